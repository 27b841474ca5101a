/*
 * Picks single values out of JSON answers without making calls. Qt's JSON classes turn malformed
 * text, missing keys and wrong types into empty values, so neither function needs a separate parse
 * check.
 */
#include "controlanswers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ControlAnswers {

QString shortcutText(const QString &answer, bool *missingAccels)
{
    const QJsonObject object = QJsonDocument::fromJson(answer.toUtf8()).object();
    *missingAccels = !object.contains(QStringLiteral("Accels"));
    // An empty "Accels" list gives empty text too, but missingAccels stays false because the key
    // is there.
    QString shortcut = object.value(QStringLiteral("Accels")).toArray().first().toString();
    // "<Control><Alt>T" becomes "Control>Alt>T", then "Control+Alt+T", then "Ctrl+Alt+T".
    shortcut.remove(QLatin1Char('<'));
    shortcut.replace(QLatin1Char('>'), QLatin1Char('+'));
    shortcut.replace(QLatin1String("Control"), QLatin1String("Ctrl"));
    return shortcut;
}

// The outputs are written only when the result is true.
bool iatResult(const QString &result, QString *words, bool *replace, bool *finish)
{
    const QJsonObject outer = QJsonDocument::fromJson(result.toUtf8()).object();
    // "text" is a string that itself holds JSON, hence the second parse.
    const QJsonObject recognition = QJsonDocument::fromJson(outer.value(QStringLiteral("text")).toString().toUtf8()).object();
    if (recognition.isEmpty())
        return false;
    words->clear();
    for (const QJsonValue &slot : recognition.value(QStringLiteral("ws")).toArray()) {
        const QJsonArray candidates = slot.toObject().value(QStringLiteral("cw")).toArray();
        if (!candidates.isEmpty())
            *words += candidates.first().toObject().value(QStringLiteral("w")).toString();
    }
    *replace = recognition.value(QStringLiteral("pgs")).toString() == QLatin1String("rpl");
    *finish = recognition.value(QStringLiteral("ls")).toBool() || outer.value(QStringLiteral("finish")).toBool();
    // Also reached with no words, so a closing result without text still reports finish.
    return true;
}

} // namespace ControlAnswers
