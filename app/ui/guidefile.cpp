/*
 * Turns the guide JSON into titled example lists with Qt's lenient conversions, so malformed parts
 * become empty values instead of errors.
 */
#include "guidefile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace GuideFile {

Groups parse(const QByteArray &json)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    Groups groups;
    if (!root.contains(QLatin1String("message")))
        return groups;
    const QJsonArray message = root.value(QLatin1String("message")).toArray();
    // An entry that is no object still adds a group, with an empty title and no examples.
    for (const QJsonValue &entry : message) {
        const QJsonObject group = entry.toObject();
        QVector<QString> examples;
        const QJsonArray values = group.value(QLatin1String("value")).toArray();
        for (const QJsonValue &value : values)
            examples.append(value.toString());
        groups.append(qMakePair(group.value(QLatin1String("title")).toString(), examples));
    }
    return groups;
}

} // namespace GuideFile
