/*
 * Passes the intent's "account" slot to the contacts interface as a friend request, then words the
 * resulting code for the user; handleReply needs only that code, since nothing is kept between the
 * two steps.
 */
#include "addbuddyintent.h"

#include <QDebug>

#include "conferencecardinterface.h"
#include "intentanswer.h"

namespace {
// Outside the table in handleReply but within -9999 to -1, so answerCode gives the generic failure
// text for it.
const int RET_SLOT_MISSING = -102;
}

AddBuddyIntent::AddBuddyIntent(QObject *parent) : QObject(parent) {}

int AddBuddyIntent::action(const CloudIntent &intent)
{
    return handleAddBuddy(intent);
}

int AddBuddyIntent::handleAddBuddy(const CloudIntent &intent)
{
    QString account;
    if (!intent.getSlotValueByName(QStringLiteral("account"), account)) {
        qCritical() << "Add Buddy must contain slot: " << "account";
        return RET_SLOT_MISSING;
    }
    return ConferenceCardInterface::addBuddy(account);
}

int AddBuddyIntent::handleReply(int code, const CloudIntent &)
{
    answerCode(getReply(), code,
               {{0, "已成功发送好友申请。"},
                {ERR_CONTACT_IS_FRIEND, "您已经添加过该好友。"},
                {ERR_CONTACT_EXCEED_FRIEND_LIMIT, "抱歉，您的好友已超过最大限制。"},
                {ERR_CONTACT_USER_NOT_FOUND, "抱歉，没有找到该联系人。"},
                {ERR_CONTACT_NOT_LOGIN, kOpenedContactsText},
                {ERR_CONTACT_IS_YOURSELF, "抱歉，无法添加自己为好友。"},
                {ERR_CONTACT_TIMEOUT, kTimeoutText}});
    return code;
}
