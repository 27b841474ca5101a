/*
 * Writes text answers into a Reply and reads slots on behalf of the intents. The reply helpers
 * build on one another and end in answer().
 */
#include "intentanswer.h"

#include "systemservice.h"

namespace IntentAnswer {

const char kGenericFailureText[] = "已尝试执行，但操作失败，请稍后重试。";

bool isGenericFailure(int code)
{
    // Both ends belong to the band: -9999 and -1 are generic, -10000 and 0 are not.
    return code >= RET_GENERIC_FAILURE_MIN && code <= -1;
}

void answer(Reply &reply, int code, const QString &text)
{
    reply.update(code, text, REPLY_TEXT);
}

bool answerGenericFailure(Reply &reply, int code)
{
    if (!isGenericFailure(code))
        return false;
    answer(reply, code, QString::fromUtf8(kGenericFailureText));
    return true;
}

void answerFixed(Reply &reply, int code, const QString &successText)
{
    // A code such as -10006 fails both tests and leaves the reply as it was.
    if (!answerGenericFailure(reply, code) && code == 0)
        answer(reply, code, successText);
}

int answerUnsupportedIntent(Reply &reply)
{
    answer(reply, RET_UNSUPPORTED_INTENT, QString::fromUtf8(SystemService::kUnsupportedIntentText));
    return RET_UNSUPPORTED_INTENT;
}

bool hasSlot(const CloudIntent &intent, const QString &slot)
{
    for (const CloudSlot &candidate : intent.slotList) {
        if (candidate.members.value(QStringLiteral("name")).toString() == slot)
            return true;
    }
    return false;
}

QString spokenWords(const CloudIntent &intent, const QString &slot)
{
    QString words;
    // The result needs no check, since words starts out empty.
    intent.getValueOnlyByName(slot, words);
    return words;
}

} // namespace IntentAnswer
