#pragma once

#include <QString>

// Readers of what the settings module's peers answer, apart from the calls.
namespace ControlAnswers {

// The keybinding daemon's shortcut JSON as display text: the first of its
// "Accels" with "<" removed, ">" as "+" and "Control" as "Ctrl"; empty when
// there is none. missingAccels tells whether the answer had no "Accels".
QString shortcutText(const QString &answer, bool *missingAccels);

// A dictation result of the speech service ({"text": recognition JSON,
// "finish"}): the "w" of each "ws" slot's first "cw" joined, whether its
// "pgs" is "rpl" and whether it is the last ("ls" or "finish"); false when
// the text holds no recognition.
bool iatResult(const QString &result, QString *words, bool *replace, bool *finish);

} // namespace ControlAnswers
