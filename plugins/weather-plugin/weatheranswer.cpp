/*
 * Turns the cloud's JSON text into the strings the weather card shows. readWeatherAnswer() checks
 * for the intent, passes each element of its result array to readWeatherEntry() and then looks for
 * the text to speak. Missing or mistyped fields become empty values instead of errors, and icons
 * stay null here because only their URLs are read.
 */
#include "weatheranswer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Strips the unit because the callers add their own degree sign: "12℃" becomes "12". The parameter
// is a copy, so it can be edited in place.
QString withoutUnit(QString value)
{
    return value.remove(QStringLiteral("℃"));
}

} // namespace

weatherDetailMsg readWeatherEntry(const QJsonObject &o)
{
    // A missing key or a value that is not a string, such as a bare number, reads as an empty
    // string.
    const auto text = [&o](const char *key) { return o.value(QLatin1String(key)).toString(); };
    weatherDetailMsg entry;
    const QString current = withoutUnit(text("tempReal"));
    entry.currentTemp = current.isEmpty() ? QStringLiteral("-") : current + QStringLiteral("°");
    entry.iconUrl = text("img");
    entry.weather = text("weather");
    // An empty bound still shows its degree sign: "°/°".
    entry.tempRange = withoutUnit(text("tempLow")) + QStringLiteral("°/") + withoutUnit(text("tempHigh"))
        + QStringLiteral("°");
    const QDateTime updated = QDateTime::fromString(text("lastUpdateTime"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A time that cannot be read shows nothing rather than a made-up clock time.
    if (updated.isValid())
        entry.updateTime = updated.time().toString(QStringLiteral("H:mm"));
    entry.city = text("city");
    entry.humidity = text("humidity");
    entry.wind = text("wind");
    entry.date = text("date");
    // "下周日" first loses "下", then becomes "星期日" and at last "星期天".
    entry.week = text("week")
                     .remove(QStringLiteral("下"))
                     .replace(QStringLiteral("周"), QStringLiteral("星期"))
                     .replace(QStringLiteral("日"), QStringLiteral("天"));
    return entry;
}

WeatherAnswer readWeatherAnswer(const QString &data)
{
    WeatherAnswer answer;
    // Text that is not valid JSON gives an empty object here, so it ends at the same early return
    // as a missing intent.
    const QJsonValue intentValue = QJsonDocument::fromJson(data.toUtf8()).object().value(QStringLiteral("intent"));
    const QJsonObject intent = intentValue.toObject();
    if (!intentValue.isObject() || intent.isEmpty())
        return answer;
    answer.hasIntent = true;
    if (intent.contains(QStringLiteral("data"))) {
        const QJsonArray result =
            intent.value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
        // An element that is not an object still adds an entry, with "-" as its current
        // temperature and blank texts.
        for (const QJsonValue &value : result)
            answer.entries.append(readWeatherEntry(value.toObject()));
    }
    const QJsonValue voice = intent.value(QStringLiteral("voice_answer"));
    for (const QJsonValue &value : voice.toArray()) {
        const QJsonObject item = value.toObject();
        const QJsonValue type = item.value(QStringLiteral("type"));
        const QJsonValue content = item.value(QStringLiteral("content"));
        // The first item that passes ends the search, even when its content is an empty string.
        if (type.isString() && type.toString() == QLatin1String("TTS") && content.isString()) {
            answer.ttsText = content.toString();
            break;
        }
    }
    return answer;
}
