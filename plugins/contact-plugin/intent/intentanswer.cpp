/*
 * Shares the answer wording of the contact intents: fixed texts, the lookup from code to text, and
 * helpers that read slots, name friends and ask for cards. The functions keep no state between
 * calls. answerCode is the usual last step of an intent's handleReply; answers that need a card or
 * a further call are made ahead of it.
 */
#include "intentanswer.h"

#include <QString>
#include <QStringList>

#include "conferencecardinterface.h"
#include "semantic.h"

const char *const kOpenedContactsText = "已为您打开联系人。";
const char *const kTimeoutText = "抱歉，请求响应超时。";
const char *const kNoConferenceText = "抱歉，未查询到视频会议。";
const char *const kInConferenceText = "正在会议中。";
const char *const kChooseFriendText = "您需要邀请以下哪位好友:";
const char *const kJoinedText = "好的，您已成功加入会议。";
const char *const kPasscodeText = "请输入密码:";

namespace {
const char *const kFailedText = "已尝试执行，但操作失败，请稍后重试。";
}

void answerCode(Reply &reply, int code, AnswerTable texts)
{
    // The first entry with the code wins and ends the call, so a table may give its own text for a
    // code inside the generic range.
    for (const auto &entry : texts) {
        if (entry.first == code) {
            reply.update(code, QString::fromUtf8(entry.second), REPLY_TEXT);
            return;
        }
    }
    // For example -102, a missing slot, gets the generic text, while an unlisted -16013 changes
    // nothing.
    if (code >= -9999 && code <= -1)
        reply.update(code, QString::fromUtf8(kFailedText), REPLY_TEXT);
}

QVector<QString> slotValues(const CloudIntent &intent, const QString &slotName)
{
    QVector<QString> values;
    for (const CloudSlot &slot : intent.slotList) {
        if (slot.members.value(QStringLiteral("name")).toString() != slotName)
            continue;
        const QString value = slot.members.contains(QStringLiteral("normValue"))
            ? slot.members.value(QStringLiteral("normValue")).toString()
            : slot.members.value(QStringLiteral("value")).toString();
        if (!value.isEmpty())
            values << value;
    }
    return values;
}

QString foundNames(const QVector<UserInfo> &users)
{
    QStringList names;
    for (const UserInfo &user : users)
        names << (user.remarkName.isEmpty() ? user.name : user.remarkName);
    return names.join(QString(QChar(0x3001)));
}

QString chooseFriendText(bool anyMissing, const QString &missing)
{
    const QString question = QString::fromUtf8(kChooseFriendText);
    return anyMissing ? QString::fromUtf8("未找到") + missing + QString::fromUtf8("，") + question : question;
}

void requestCard(int kind, const QVariant &data, Reply &reply)
{
    ConferenceCardInterface::instance()->noticeSentActionSignals(kind, data, &reply);
}

void answerInConference(Reply &reply)
{
    // Set first, so the reply already holds its text while the next call waits and other events
    // run.
    reply.update(ERR_CONTACT_IN_OTHER_CONFERENCE, QString::fromUtf8(kInConferenceText), REPLY_TEXT);
    ConferenceCardInterface::openConferenceList(); // only shows the list: its code says nothing here
}
