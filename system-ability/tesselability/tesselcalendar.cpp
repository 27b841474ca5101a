#include "tesselcalendar.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDebug>
#include <QJsonDocument>

#include "abilitycode.h"

TesselCalendar::TesselCalendar(QObject *parent) : QObject(parent) {}

TesselCalendar::~TesselCalendar() = default;

int TesselCalendar::createSchedule(const QJsonObject &data)
{
    QVariant dropped;
    return invoke(QStringLiteral("CREATE"), data, dropped);
}

int TesselCalendar::viewSchedule(const QJsonObject &data)
{
    QVariant dropped;
    return invoke(QStringLiteral("VIEW"), data, dropped);
}

int TesselCalendar::querySchedule(const QJsonObject &data, QVariant &result)
{
    return invoke(QStringLiteral("QUERY"), data, result);
}

int TesselCalendar::cancelSchedule(const QJsonObject &data)
{
    QVariant dropped;
    return invoke(QStringLiteral("CANCEL"), data, dropped);
}

int TesselCalendar::invoke(const QString &action, const QJsonObject &data, QVariant &result)
{
    QDBusInterface calendar(QStringLiteral("com.tessel.Calendar"), QStringLiteral("/"),
                            QStringLiteral("com.tessel.ExportedInterface"), QDBusConnection::sessionBus());
    const QDBusMessage reply = calendar.call(QStringLiteral("invoke"), action,
                                             QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCritical() << "Invoke calendar failed: " << reply.errorMessage();
        return ERR_LOCK_SCREEN_FAILED;
    }
    // Anything but a variant first gives an invalid result.
    const QVariant first = reply.arguments().value(0);
    result = first.userType() == qMetaTypeId<QDBusVariant>() ? first.value<QDBusVariant>().variant() : QVariant();
    return RET_OK;
}
