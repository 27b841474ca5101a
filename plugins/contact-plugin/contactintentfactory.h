#pragma once

#include "dynamicregisterintentfactory.h"

// The intents of the service "contact", by the cloud's names (matched with
// their case; "ENETR_ID_CONFERENCE" is the cloud's own spelling).
class ContactIntentFactory : public DynamicRegisterIntentFactory
{
    Q_OBJECT
public:
    static const char *const kCreateConference;
    static const char *const kInviteConference;
    static const char *const kEnterIdConference;
    static const char *const kEnterMyConference;
    static const char *const kCloseConference;
    static const char *const kAddBuddy;
    static const char *const kQueryConference;

    // Defined out of line: an inline accessor's static would be shared by
    // every plugin loaded into the process.
    static ContactIntentFactory *instance();

private:
    ContactIntentFactory();
};
