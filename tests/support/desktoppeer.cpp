/*
 * Controls a separate desktop process over the session bus: tests start it, script its answers or
 * set its state, then read back the calls it recorded. All requests after the start share one
 * blocking helper, and the setters count as successful only when a normal reply arrives.
 */
#include "desktoppeer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>

namespace {
QDBusMessage control(const QString &method, const QVariantList &args = QVariantList())
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.tessel.test.Desktop"),
                                                       QStringLiteral("/control"),
                                                       QStringLiteral("com.tessel.test.DesktopControl"), method);
    call.setArguments(args);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning() << "desktop-peer control" << method << "failed:" << reply.errorMessage();
    return reply;
}
} // namespace

DesktopPeer::DesktopPeer(const QStringList &absent)
    : m_process(PeerProcess::peerPath(QStringLiteral("desktop-peer")),
                absent.isEmpty() ? QStringList() : QStringList{QStringLiteral("--absent"), absent.join(',')})
{
}

bool DesktopPeer::start()
{
    return m_process.start(QStringLiteral("com.tessel.test.Desktop"));
}

QStringList DesktopPeer::calls() const
{
    // An error reply converts to an empty list, which looks the same as no recorded calls; the
    // warning logged by control() tells them apart.
    return QDBusReply<QStringList>(control(QStringLiteral("Calls"))).value();
}

bool DesktopPeer::clearCalls()
{
    return control(QStringLiteral("ClearCalls")).type() == QDBusMessage::ReplyMessage;
}

bool DesktopPeer::script(const QString &call, const QString &kind, const QVariant &value)
{
    // Wrapping the value in QDBusVariant sends it as D-Bus type "v" whatever it holds, so the
    // signature stays "ssv". Unwrapped, a bool would make it "ssb" and no longer match a method
    // taking a variant.
    return control(QStringLiteral("Script"), {call, kind, QVariant::fromValue(QDBusVariant(value))}).type()
           == QDBusMessage::ReplyMessage;
}

bool DesktopPeer::setState(const QString &name, const QVariant &value)
{
    // The value is wrapped as in script(), giving the signature "sv" for every value type.
    return control(QStringLiteral("SetState"), {name, QVariant::fromValue(QDBusVariant(value))}).type()
           == QDBusMessage::ReplyMessage;
}
