/*
 * Pulls the service name, intent name and end-of-session flag out of a JSON dialogue result. parse
 * checks the fields in order and returns at the first one that fails, so values stored before that
 * point stay in the members. Nothing is reset at the start, so each result needs a fresh object.
 */
#include "naxoparser.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

NaxoParser::ParseResult NaxoParser::parse(const QString &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (doc.isNull())
        return PARSE_INVALID;
    const QJsonObject root = doc.object();
    if (!root.contains(QLatin1String("intent")))
        return PARSE_INVALID;
    // A null or non-object value reads as an empty object and so counts as no intent, not as
    // invalid.
    const QJsonObject intentObject = root.value(QLatin1String("intent")).toObject();
    if (intentObject.isEmpty())
        return PARSE_NO_INTENT;

    const QJsonArray semantic = intentObject.value(QLatin1String("semantic")).toArray();
    if (!semantic.isEmpty()) {
        const QString name = semantic.first().toObject().value(QLatin1String("intent")).toString();
        if (name.isEmpty())
            return PARSE_NO_INTENT;
        intent = name;
    }

    const QJsonValue sid = intentObject.value(QLatin1String("sid"));
    if (sid.isString())
        qDebug().noquote() << "NaxoParser | "
                           << "sid=" + sid.toString();

    const QJsonValue serviceValue = intentObject.value(QLatin1String("service"));
    if (!serviceValue.isString())
        return PARSE_INVALID;

    // A string can only clear the flag, and one other than "false" leaves it as it was; a boolean
    // sets it either way.
    const QJsonValue end = intentObject.value(QLatin1String("shouldEndSession"));
    if (end.isString()) {
        if (end.toString().toLower() == QLatin1String("false"))
            shouldEndSession = false;
    } else if (end.isBool()) {
        shouldEndSession = end.toBool();
    }

    service = serviceValue.toString();
    // An owner-qualified name ("owner.name") is reduced to the bare name.
    const QStringList parts = service.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() == 2)
        service = parts.at(1);
    return PARSE_OK;
}
