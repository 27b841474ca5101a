#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariantMap>
#include <QVector>

// One slot of a recognised intent: every member of the slot's JSON object
// ("name", "value", "normValue" and any other).
struct CloudSlot
{
    QVariantMap members;

    bool parse(const QJsonValue &value);
};

struct CloudIntent
{
    QString name;
    QVector<CloudSlot> slotList;

    bool parse(const QJsonValue &value);

    // The first slot of the name: its "normValue" when present (even empty),
    // else its "value".
    bool getSlotValueByName(const QString &slotName, QString &value) const;
    // The first slot of the name: its "value" only.
    bool getValueOnlyByName(const QString &slotName, QString &value) const;

private:
    const CloudSlot *firstSlot(const QString &slotName) const;
};

struct CloudSemantic
{
    QVector<CloudIntent> intents;

    bool parse(const QJsonValue &value);
};
