/*
 * Picks the reply text for a result code and reads the slots an intent cannot do without. The code
 * comes back from answer unchanged, so a caller can return it directly as the intent's result.
 */
#include "desktopanswer.h"

#include <QDebug>

namespace DesktopAnswer {

namespace {
// value() gives an empty string past the end of the list, so a missing quoted word leaves a gap in
// the text and no invalid access.
QString filled(const QString &text, const QStringList &quoted)
{
    // Only as many words as the text has places, so none is left over.
    if (text.contains(QLatin1String("%2")))
        return text.arg(quoted.value(0), quoted.value(1));
    if (text.contains(QLatin1String("%1")))
        return text.arg(quoted.value(0));
    return text;
}
} // namespace

int answer(Reply &reply, int code, std::initializer_list<Text> texts, const QStringList &quoted,
           std::initializer_list<int> alsoGeneric)
{
    // Tested before the caller's table, so a code listed in both gets the generic text.
    for (int generic : alsoGeneric) {
        if (code == generic) {
            IntentAnswer::answer(reply, code, QString::fromUtf8(IntentAnswer::kGenericFailureText));
            return code;
        }
    }
    if (IntentAnswer::answerGenericFailure(reply, code))
        return code;
    // The first entry with the code wins; a later duplicate is not reached.
    for (const Text &text : texts) {
        if (text.code == code) {
            IntentAnswer::answer(reply, code, filled(QString::fromUtf8(text.text), quoted));
            break;
        }
    }
    return code;
}

bool requiredSlot(const CloudIntent &intent, const QString &slot, QString &value, const char *missingLog)
{
    if (intent.getSlotValueByName(slot, value))
        return true;
    qCritical().noquote() << QString::fromUtf8(missingLog) + slot;
    return false;
}

} // namespace DesktopAnswer
