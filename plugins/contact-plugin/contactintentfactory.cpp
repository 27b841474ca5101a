/*
 * Maps the cloud's intent names to the intent classes that carry them out. The constructor fills
 * the table once, and a caller that later asks the factory for an intent by name gets an object of
 * the class registered here. The one factory is shared through instance().
 */
#include "contactintentfactory.h"

#include "addbuddyintent.h"
#include "closeconferenceintent.h"
#include "createconferenceintent.h"
#include "inviteconferenceintent.h"
#include "joinconferenceintent.h"
#include "joinmyconferenceintent.h"
#include "queryconferenceintent.h"

const char *const ContactIntentFactory::kCreateConference = "CREATE_CONFERENCE";
const char *const ContactIntentFactory::kInviteConference = "INVITE_CONFERENCE";
const char *const ContactIntentFactory::kEnterIdConference = "ENETR_ID_CONFERENCE";
const char *const ContactIntentFactory::kEnterMyConference = "ENTER_MY_CONFERENCE";
const char *const ContactIntentFactory::kCloseConference = "CLOSE_CONFERENCE";
const char *const ContactIntentFactory::kAddBuddy = "ADD_BUDDY";
const char *const ContactIntentFactory::kQueryConference = "QUERY_CONFERENCE";

// In the order of the cloud's table: create, invite, join by number, join
// one's own, close, add buddy, query.
ContactIntentFactory::ContactIntentFactory() : DynamicRegisterIntentFactory(nullptr)
{
    registerIntent<CreateConferenceIntent>(QString::fromLatin1(kCreateConference));
    registerIntent<InviteConferenceIntent>(QString::fromLatin1(kInviteConference));
    registerIntent<JoinConferenceIntent>(QString::fromLatin1(kEnterIdConference));
    registerIntent<JoinMyConferenceIntent>(QString::fromLatin1(kEnterMyConference));
    registerIntent<CloseConferenceIntent>(QString::fromLatin1(kCloseConference));
    registerIntent<AddBuddyIntent>(QString::fromLatin1(kAddBuddy));
    registerIntent<QueryConferenceIntent>(QString::fromLatin1(kQueryConference));
}

ContactIntentFactory *ContactIntentFactory::instance()
{
    // Built on the first call, which C++11 guards against concurrent callers, so the names are
    // registered exactly once. The object has static storage and lives until the process or
    // library shuts down; a caller must not delete the pointer.
    static ContactIntentFactory factory;
    return &factory;
}
