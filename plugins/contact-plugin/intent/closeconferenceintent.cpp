/*
 * Closes the running video conference through the contacts interface, reading no slot, and words
 * the code that comes back.
 */
#include "closeconferenceintent.h"

#include "conferencecardinterface.h"
#include "intentanswer.h"

CloseConferenceIntent::CloseConferenceIntent(QObject *parent) : QObject(parent) {}

int CloseConferenceIntent::action(const CloudIntent &intent)
{
    return handleCloseConference(intent);
}

int CloseConferenceIntent::handleCloseConference(const CloudIntent &)
{
    return ConferenceCardInterface::closeVideoConference();
}

int CloseConferenceIntent::handleReply(int code, const CloudIntent &)
{
    // A code from -9999 to -1 gets answerCode's generic failure; other unlisted codes leave the
    // reply unchanged.
    answerCode(getReply(), code,
               {{0, "好的。"},
                {ERR_CONTACT_NO_CONFERENCE, "您没有正在开始的视频会议。"},
                {ERR_CONTACT_NOT_LOGIN, kOpenedContactsText},
                {ERR_CONTACT_TIMEOUT, kTimeoutText}});
    return code;
}
