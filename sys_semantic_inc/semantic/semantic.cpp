/*
 * Turns a cloud reply of the shape
 * {"semantic":[{"intent":"x","slots":[{"name":"n","value":"v"}]}]} into intents with their slots,
 * then looks slot values up by name. Parsing goes top down from CloudSemantic through CloudIntent
 * to CloudSlot, and the first bad element stops it with false. The lists are appended to and not
 * cleared, so elements read before a failure remain, and a second parse on the same object adds to
 * the first.
 */
#include "semantic.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

namespace {
const QString kName = QStringLiteral("name");
const QString kValue = QStringLiteral("value");
const QString kNormValue = QStringLiteral("normValue");
} // namespace

bool CloudSlot::parse(const QJsonValue &value)
{
    if (!value.isObject()) {
        qCritical() << "Parse slot failed, slot is not a object";
        return false;
    }
    const QJsonObject obj = value.toObject();
    if (!obj.value(kName).isString()) {
        qCritical() << "Every slot must contain a name";
        return false;
    }
    // The whole object is kept, not just the name, so the lookups can find "value" and "normValue"
    // later.
    members = obj.toVariantMap();
    return true;
}

bool CloudIntent::parse(const QJsonValue &value)
{
    const QJsonObject obj = value.toObject();
    const QJsonValue intent = obj.value(QStringLiteral("intent"));
    const QJsonValue slotArray = obj.value(QStringLiteral("slots"));
    // An empty slots array passes; a missing one does not.
    if (!intent.isString() || !slotArray.isArray()) {
        qDebug() << "Parse intent failed, json must contain: "
                 << "intent" << ", " << "slots";
        return false;
    }
    name = intent.toString();
    const QJsonArray array = slotArray.toArray();
    for (const QJsonValue &element : array) {
        CloudSlot slot;
        if (!slot.parse(element)) {
            qDebug() << "Parse slot failed, please check slot.";
            return false;
        }
        slotList.append(slot);
    }
    return true;
}

// Returns a pointer into slotList, good only while that list is unchanged. When names repeat, the
// earliest slot wins.
const CloudSlot *CloudIntent::firstSlot(const QString &slotName) const
{
    for (const CloudSlot &slot : slotList) {
        if (slot.members.value(kName).toString() == slotName)
            return &slot;
    }
    return nullptr;
}

bool CloudIntent::getSlotValueByName(const QString &slotName, QString &value) const
{
    const CloudSlot *slot = firstSlot(slotName);
    if (!slot)
        return false;
    // normValue takes precedence when present, even if empty; value is the fallback. With value
    // "ten" and normValue "10" this yields "10", while getValueOnlyByName yields "ten".
    auto it = slot->members.constFind(kNormValue);
    if (it == slot->members.constEnd())
        it = slot->members.constFind(kValue);
    if (it == slot->members.constEnd())
        return false;
    value = it->toString();
    return true;
}

bool CloudIntent::getValueOnlyByName(const QString &slotName, QString &value) const
{
    const CloudSlot *slot = firstSlot(slotName);
    if (!slot)
        return false;
    auto it = slot->members.constFind(kValue);
    if (it == slot->members.constEnd())
        return false;
    value = it->toString();
    return true;
}

bool CloudSemantic::parse(const QJsonValue &value)
{
    const QJsonValue semantic = value.toObject().value(QStringLiteral("semantic"));
    // A value that is not an object turns into an empty one, so it fails here too.
    if (!semantic.isArray()) {
        qDebug() << "Can not parse semantic, root name must be: " << "semantic";
        return false;
    }
    const QJsonArray array = semantic.toArray();
    for (const QJsonValue &element : array) {
        CloudIntent intent;
        if (!intent.parse(element)) {
            qDebug() << "Parse intent failed, please check intent.";
            return false;
        }
        intents.append(intent);
    }
    return true;
}
