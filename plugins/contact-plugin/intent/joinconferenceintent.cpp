/*
 * Joins a conference by its number and words the result. The "id" slot is required, the "password"
 * slot is not, and handleReply works from the code alone because nothing is kept between the
 * calls.
 */
#include "joinconferenceintent.h"

#include <QDebug>

#include "conferencecardinterface.h"

namespace {
// Falls in answerCode's generic failure range.
const int RET_SLOT_MISSING = -102;
}

JoinConferenceIntent::JoinConferenceIntent(QObject *parent) : QObject(parent) {}

int JoinConferenceIntent::action(const CloudIntent &intent)
{
    return handleJoinVideoMeeting(intent);
}

int JoinConferenceIntent::handleJoinVideoMeeting(const CloudIntent &intent)
{
    // The number as spoken: a normalised value may have lost its digits.
    QString conferenceId;
    if (!intent.getValueOnlyByName(QStringLiteral("id"), conferenceId)) {
        qCritical() << "Join Conference must contain slot: " << "id";
        return RET_SLOT_MISSING;
    }
    QString password;
    // A missing password does not stop the join; the call goes out without one.
    intent.getSlotValueByName(QStringLiteral("password"), password);
    return ConferenceCardInterface::JoinVideoConference(conferenceId, password);
}

int JoinConferenceIntent::handleReply(int code, const CloudIntent &)
{
    // Handled ahead of the table, which can only set a text: this answer also opens the conference
    // list.
    if (code == ERR_CONTACT_IN_OTHER_CONFERENCE) {
        answerInConference(getReply());
        return code;
    }
    answerCode(getReply(), code,
               {{0, kJoinedText},
                {ERR_CONTACT_NO_CONFERENCE, "会议还未开始。"},
                {ERR_CONTACT_CONFERENCE_NOT_FOUND, kNoConferenceText},
                {ERR_CONTACT_INVALID_PASSCODE, kPasscodeText},
                {ERR_CONTACT_NOT_LOGIN, kOpenedContactsText},
                {ERR_CONTACT_TIMEOUT, kTimeoutText},
                {ERR_CONTACT_PARTICIPANT_OUT_LIMIT, "会议人数已满。"}});
    return code;
}
