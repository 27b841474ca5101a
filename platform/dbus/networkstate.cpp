/*
 * Asks NetworkManager for its state with one blocking call on the system bus.
 */
#include "networkstate.h"

#include <QDBusConnection>
#include <QDBusMessage>

bool networkManagerState(quint32 *state, int boundMs)
{
    const QString name = QStringLiteral("org.freedesktop.NetworkManager");
    const QDBusMessage call
        = QDBusMessage::createMethodCall(name, QStringLiteral("/org/freedesktop/NetworkManager"), name,
                                         QStringLiteral("state"));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, boundMs);
    // A timeout also arrives as an error message, so *state is written only for a real reply and
    // otherwise keeps the caller's value.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    *state = reply.arguments().value(0).toUInt();
    return true;
}
