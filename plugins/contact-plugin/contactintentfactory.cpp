#include "contactintentfactory.h"

#include "addbuddyintent.h"
#include "closeconferenceintent.h"

const char *const ContactIntentFactory::kCreateConference = "CREATE_CONFERENCE";
const char *const ContactIntentFactory::kInviteConference = "INVITE_CONFERENCE";
const char *const ContactIntentFactory::kEnterIdConference = "ENETR_ID_CONFERENCE";
const char *const ContactIntentFactory::kEnterMyConference = "ENTER_MY_CONFERENCE";
const char *const ContactIntentFactory::kCloseConference = "CLOSE_CONFERENCE";
const char *const ContactIntentFactory::kAddBuddy = "ADD_BUDDY";
const char *const ContactIntentFactory::kQueryConference = "QUERY_CONFERENCE";

// In the order of the cloud's table: create, invite, join by number, join
// one's own, close, add buddy, query. The conference intents join it as they come.
ContactIntentFactory::ContactIntentFactory() : DynamicRegisterIntentFactory(nullptr)
{
    registerIntent<CloseConferenceIntent>(QString::fromLatin1(kCloseConference));
    registerIntent<AddBuddyIntent>(QString::fromLatin1(kAddBuddy));
}

ContactIntentFactory *ContactIntentFactory::instance()
{
    static ContactIntentFactory factory;
    return &factory;
}
