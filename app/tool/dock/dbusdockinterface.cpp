/*
 * Ties the proxy to one object on the session bus and turns that object's property broadcasts into
 * local Qt signals. The constructor subscribes; each broadcast then reaches the slot, which looks
 * its keys up in the meta-object and invokes the notify signals it finds. No value is cached here,
 * so a receiver reads the property again over the bus.
 */
#include "dbusdockinterface.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QMetaProperty>
#include <QVariantMap>

namespace {
const char kService[] = "com.tessel.ovd.Dock";
const char kPath[] = "/com/tessel/ovd/Dock";
} // namespace

DBusDockInterface::DBusDockInterface(QObject *parent)
    : QDBusAbstractInterface(QLatin1String(kService), QLatin1String(kPath), staticInterfaceName(),
                             QDBusConnection::sessionBus(), parent)
{
    connection().connect(QLatin1String(kService), QLatin1String(kPath),
                         QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                         QStringLiteral("sa{sv}as"), this, SLOT(__propertyChanged__(QDBusMessage)));
}

void DBusDockInterface::__propertyChanged__(const QDBusMessage &msg)
{
    const QList<QVariant> arguments = msg.arguments();
    // The standard signal carries an interface name, a map of changed values and a list of
    // invalidated names. An object may have several interfaces, and changes of the others are
    // passed over.
    if (arguments.size() != 3 || arguments.at(0).toString() != QLatin1String(staticInterfaceName()))
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1).value<QDBusArgument>());
    const QMetaObject *meta = metaObject();
    for (auto it = changed.constBegin(); it != changed.constEnd(); ++it) {
        const int index = meta->indexOfProperty(it.key().toLatin1().constData());
        if (index < 0)
            continue;
        const QMetaProperty property = meta->property(index);
        if (property.hasNotifySignal())
            property.notifySignal().invoke(this);
    }
}
