/*
 * Turns each conference notice into a card widget placed in the reply that came with the notice.
 * The constructor connects the shared ConferenceCardInterface to slotNoticeAction, which flags the
 * reply, builds a ConferenceMsgStaticWidget, fills it by action type and hands it over through
 * reply->widget. The card's later signal is forwarded as signaleSendShowMessage, so listeners need
 * no access to the card itself.
 */
#include "contactreplywidget.h"

#include <QDebug>

#include "conferencemsgstaticwidget.h"

ContactReplyWidget::ContactReplyWidget(QObject *parent)
    : QObject(parent), cardInterface(ConferenceCardInterface::instance())
{
    // Direct: the card is built inside the emit, while the reply is alive.
    connect(cardInterface, &ConferenceCardInterface::sentActionSignals, this, &ContactReplyWidget::slotNoticeAction,
            Qt::DirectConnection);
}

void ContactReplyWidget::slotNoticeAction(const ActionType &type, const QVariant &qVarData, Reply *reply)
{
    // Or-ed in, so flags already set on the reply survive.
    reply->type |= REPLY_SHOW_WIDGET;
    reply->widget = nullptr;
    // Created without a parent, and the next notice overwrites the pointer without deleting the
    // earlier card.
    card = new ConferenceMsgStaticWidget;
    connect(card, &ConferenceMsgStaticWidget::signalSendShowMessgae, this, &ContactReplyWidget::signaleSendShowMessage);
    switch (type) {
    case SIGNAL_ACTION_CREATE_CONFERENCE:
        createdDetail = qVarData.value<ContactCreatedConferenceDetail>();
        card->createInviteConference(createdDetail.meetingDetail);
        break;
    case SIGNAL_ACTION_CREATE_DUPLICATE:
        card->createMultiplePerson(qVarData.value<ContactCreatedConferenceDetail>(), true);
        break;
    case SIGNAL_ACTION_CREATE_OVERLAP:
        card->singleInit(qVarData.value<ContactCreatedConferenceDetail>().meetingDetail);
        break;
    case SIGNAL_ACTION_INVITE_DUPLICATE:
        card->inviteMultiplePerson(qVarData.value<ContactInviteMemberDetail>());
        break;
    case SIGNAL_ACTION_INVITE_LIMIT: {
        const ContactInviteMemberDetail detail = qVarData.value<ContactInviteMemberDetail>();
        qDebug() << "+++++Invite_ExceedLimit:" << detail.canInviteNum << detail.normalUsers.size()
                 << detail.notExistUsers;
        card->invitePersonLimit(detail);
        break;
    }
    // Two or more conferences get the list layout; one or none goes to singleInit, which therefore
    // also receives an empty vector.
    case SIGNAL_ACTION_JOIN_MY_LIST:
    case SIGNAL_ACTION_QUERY_LIST: {
        const QVector<ContactDetailMsg> conferences = qVarData.value<ContactQueryConferenceDetail>().meetingDetail;
        if (conferences.size() > 1)
            card->multipleInit(conferences);
        else
            card->singleInit(conferences);
        break;
    }
    // An action without a case still puts a card in the reply, just one that was not filled.
    default:
        break;
    }
    reply->widget = card;
}
