/*
 * Invites the spoken names into the running conference and words what came of it.
 * handleInviteConference turns the "name" slots into a request, and the call fills m_inviteDetail
 * with the members found, missing or ambiguous. handleReply reads that member together with the
 * code, so it has to follow action on the same object.
 */
#include "inviteconferenceintent.h"

#include <QDebug>

#include "conferencecardinterface.h"
#include "contactutils.h"

namespace {
// Lies in answerCode's generic range, so a request without names is answered with the common
// failure text.
const int RET_SLOT_MISSING = -102;
} // namespace

InviteConferenceIntent::InviteConferenceIntent(QObject *parent) : QObject(parent) {}

int InviteConferenceIntent::action(const CloudIntent &intent)
{
    return handleInviteConference(intent);
}

int InviteConferenceIntent::handleInviteConference(const CloudIntent &intent)
{
    const QVector<QString> names = slotValues(intent, QStringLiteral("name"));
    if (names.isEmpty()) {
        qCritical() << "Invite Conference must contain slot: " << "name";
        return RET_SLOT_MISSING;
    }
    return ConferenceCardInterface::inviteVideoConference(ContactUtils::inviteParamInit(names), names, m_inviteDetail);
}

int InviteConferenceIntent::handleReply(int code, const CloudIntent &)
{
    Reply &reply = getReply();
    const QString missing = ContactUtils::vectorToString(m_inviteDetail.notExistUsers);
    switch (code) {
    case ERR_CONTACT_DUPLICATE_USERS:
        reply.update(code, chooseFriendText(!missing.isEmpty(), missing), REPLY_CARD);
        requestCard(SIGNAL_ACTION_INVITE_DUPLICATE, QVariant::fromValue(m_inviteDetail), reply);
        break;
    case ERR_CONTACT_PART_NOT_FOUND: {
        const QString found = foundNames(m_inviteDetail.normalUsers);
        qInfo() << "strNormalUsers" << found << "strNotExistUsers" << missing;
        // Both places in one substitution: a "%2" in a name stays as spoken.
        reply.update(code, utf8Text("好的，已为您发起和%1的视频会议，未找到%2。").arg(found, missing), REPLY_TEXT);
        break;
    }
    case ERR_CONTACT_EXCEED_MEMBERS_LIMIT:
        // With no place left there is nothing to choose, so the answer is text without a card.
        // With canInviteNum at 3, the text below carries "[k1]3" and a card follows.
        if (m_inviteDetail.canInviteNum < 1) {
            reply.update(code, utf8Text("抱歉，会议人数已达上限。"), REPLY_TEXT);
            break;
        }
        reply.update(code, utf8Text("抱歉，您还可以邀请[k1]%1位成员。").arg(m_inviteDetail.canInviteNum), REPLY_CARD);
        requestCard(SIGNAL_ACTION_INVITE_LIMIT, QVariant::fromValue(m_inviteDetail), reply);
        break;
    default:
        // -16013 and -16019 leave the reply as it is.
        answerCode(reply, code,
                   {{0, "好的，已为您发出邀请。"},
                    {ERR_CONTACT_MEMBERS_NOT_FOUND, "抱歉，没有找到该联系人。"},
                    {ERR_CONTACT_NO_CONFERENCE, "抱歉，您没有正在开始的视频会议。"},
                    {ERR_CONTACT_NOT_LOGIN, kOpenedContactsText},
                    {ERR_CONTACT_TIMEOUT, kTimeoutText}});
    }
    return code;
}
