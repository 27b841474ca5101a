/*
 * Reads the monitor list over the session bus, then asks each monitor object for its name, with
 * blocking calls throughout.
 */
#include "displaymonitors.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>

#include "__display_interface.h"

bool readDisplayMonitorNames(QObject *parent, QStringList &names)
{
    const QString service = QStringLiteral("com.tessel.daemon.Display");
    __Display display(service, QStringLiteral("/com/tessel/daemon/Display"), QDBusConnection::sessionBus(), parent);
    const QVariant monitors = display.property("Monitors");
    QStringList found;
    // An unreadable list casts to an empty one, so names is emptied and false returned; a readable
    // empty list gives true.
    for (const QDBusObjectPath &path : qvariant_cast<QList<QDBusObjectPath>>(monitors)) {
        QDBusInterface monitor(service, path.path(), QStringLiteral("com.tessel.daemon.Display.Monitor"),
                               QDBusConnection::sessionBus());
        found.append(monitor.property("Name").toString());
    }
    names = found;
    return monitors.isValid();
}
