/*
 * Looks up the user's conferences for a spoken time and shows them as a card.
 * handleQueryConference builds the query and collects the results in m_conferences; handleReply
 * then chooses between the card and a text by the code and whether that list is empty.
 */
#include "queryconferenceintent.h"

#include <QDebug>

#include "conferencecardinterface.h"
#include "contactutils.h"

QueryConferenceIntent::QueryConferenceIntent(QObject *parent) : QObject(parent) {}

int QueryConferenceIntent::action(const CloudIntent &intent)
{
    return handleQueryConference(intent);
}

int QueryConferenceIntent::handleQueryConference(const CloudIntent &intent)
{
    QString timeSlot;
    if (!intent.getSlotValueByName(QStringLiteral("datetime"), timeSlot))
        qWarning() << "Query Conference must contain slot: " << "datetime";
    // Cleared before the early return too, so a day that cannot be queried leaves no old results
    // for the card.
    m_conferences.clear();
    qint64 momentStart = 0;
    // Null for a past day, and for a day that cannot be read.
    const QString param = ContactUtils::queryParamInit(timeSlot, momentStart);
    if (param.isEmpty())
        return ERR_CONTACT_CONFERENCE_NOT_FOUND;
    return ConferenceCardInterface::QueryVideoConference(param, momentStart, m_conferences);
}

int QueryConferenceIntent::handleReply(int code, const CloudIntent &)
{
    Reply &reply = getReply();
    // Code 0 with an empty list falls through to the table, where 0 means nothing was found.
    if (code == 0 && !m_conferences.isEmpty()) {
        ContactQueryConferenceDetail detail;
        detail.meetingDetail = m_conferences;
        requestCard(SIGNAL_ACTION_QUERY_LIST, QVariant::fromValue(detail), reply);
        reply.update(code, QString::fromUtf8("以下是您查询的视频会议:"), REPLY_CARD);
        return code;
    }
    answerCode(reply, code,
               {{0, kNoConferenceText},
                {ERR_CONTACT_CONFERENCE_NOT_FOUND, kNoConferenceText},
                {ERR_CONTACT_NOT_LOGIN, kOpenedContactsText},
                {ERR_CONTACT_TIMEOUT, kTimeoutText}});
    return code;
}
