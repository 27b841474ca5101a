/*
 * Asks the contacts application to join the user's own conference and words the result. The call
 * may fill m_conferences, which handleReply shows as a card when the code reports overlapping
 * conferences, so both must run on the same object in that order.
 */
#include "joinmyconferenceintent.h"

#include "conferencecardinterface.h"

JoinMyConferenceIntent::JoinMyConferenceIntent(QObject *parent) : QObject(parent) {}

int JoinMyConferenceIntent::action(const CloudIntent &intent)
{
    return handleJoinMyConference(intent);
}

int JoinMyConferenceIntent::handleJoinMyConference(const CloudIntent &)
{
    // Without this, an overlap card could list conferences from an earlier request.
    m_conferences.clear();
    return ConferenceCardInterface::JoinMyVideoConference(m_conferences);
}

int JoinMyConferenceIntent::handleReply(int code, const CloudIntent &)
{
    Reply &reply = getReply();
    switch (code) {
    case ERR_CONTACT_IN_OTHER_CONFERENCE:
        answerInConference(reply);
        break;
    case ERR_CONTACT_TIME_OVERLAP: {
        reply.update(code, QString::fromUtf8("以下是您要参与的视频会议:"), REPLY_CARD);
        // The card takes its conferences wrapped in this detail type; just the list is filled.
        ContactQueryConferenceDetail detail;
        detail.meetingDetail = m_conferences;
        requestCard(SIGNAL_ACTION_JOIN_MY_LIST, QVariant::fromValue(detail), reply);
        break;
    }
    default:
        // Not started and full are the join by number's answers only.
        answerCode(reply, code,
                   {{0, kJoinedText},
                    {ERR_CONTACT_CONFERENCE_NOT_FOUND, kNoConferenceText},
                    {ERR_CONTACT_INVALID_PASSCODE, kPasscodeText},
                    {ERR_CONTACT_NOT_LOGIN, kOpenedContactsText},
                    {ERR_CONTACT_TIMEOUT, kTimeoutText}});
    }
    return code;
}
