#include "networkmonitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>

bool NetworkMonitor::checkNetworkState()
{
    const QDBusMessage reply = QDBusConnection::systemBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("state")));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qDebug() << "dbus call network manager state failed";
        return false;
    }
    return reply.arguments().value(0).toUInt() == 70;
}
