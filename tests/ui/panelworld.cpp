#include "panelworld.h"

#include "networkmonitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QTest>

namespace {
constexpr quint32 kOnline = 70;
constexpr quint32 kDisconnected = 20;
} // namespace

PanelWorld::PanelWorld()
    : m_networkManager(PeerProcess::peerPath(QStringLiteral("tz_peer_networkmanager")),
                       {QStringLiteral("--state"), QString::number(kOnline)})
    , m_display(PeerProcess::peerPath(QStringLiteral("display-peer")), {QStringLiteral("1920"), QStringLiteral("1080")})
{
    // The chain stops at the first failure. The monitor comes last because getInstance() may build
    // it, and it has to find the network manager already online.
    m_ready = m_networkManager.start(QStringLiteral("org.freedesktop.NetworkManager"), PeerProcess::SystemBus)
              && m_display.start(QStringLiteral("com.tessel.daemon.Display")) && startAudioDaemon() && m_cloud.init()
              && NetworkMonitor::getInstance()->isOnline();
}

bool PanelWorld::setOnline(bool online)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("com.tessel.test.NetworkManagerControl"), QStringLiteral("SetState"));
    call << (online ? kOnline : kDisconnected);
    if (QDBusConnection::systemBus().call(call).type() != QDBusMessage::ReplyMessage)
        return false;
    // Waiting runs the event loop, through which the monitor can learn of the change.
    return QTest::qWaitFor([online] { return NetworkMonitor::getInstance()->isOnline() == online; }, 5000);
}

QVariant PanelWorld::audioControl(const QString &method, const QVariant &argument)
{
    // Mute and volume are set on the default source itself, as the desktop sets them.
    const bool onSource = method == QLatin1String("SetMute") || method == QLatin1String("SetVolume");
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.tessel.daemon.Audio"),
        onSource ? QStringLiteral("/com/tessel/daemon/Audio/Source_default") : QStringLiteral("/com/tessel/daemon/Audio"),
        onSource ? QStringLiteral("com.tessel.daemon.Audio.Source") : QStringLiteral("com.tessel.test.AudioDaemonControl"),
        method);
    if (argument.isValid())
        call << argument;
    // SetVolume takes a second, boolean argument after the volume.
    if (method == QLatin1String("SetVolume"))
        call << true;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QVariant();
    // A reply without values becomes true, so an invalid QVariant means that the call failed.
    return reply.arguments().isEmpty() ? QVariant(true) : reply.arguments().first();
}

bool PanelWorld::startAudioDaemon()
{
    // An earlier process object is destroyed before the new one starts.
    m_audioDaemon.reset(new PeerProcess(PeerProcess::peerPath(QStringLiteral("tz_peer_audiodaemon"))));
    return m_audioDaemon->start(QStringLiteral("com.tessel.daemon.Audio"));
}

void PanelWorld::stopAudioDaemon()
{
    m_audioDaemon.reset();
}

bool PanelWorld::resetAudioDaemon(double volume)
{
    // A running daemon is kept and only set back.
    if (!m_audioDaemon && !startAudioDaemon())
        return false;
    return audioControl(QStringLiteral("SetMode"), QStringLiteral("normal")).isValid()
           && audioControl(QStringLiteral("SetMute"), false).isValid()
           && audioControl(QStringLiteral("SetVolume"), volume).isValid();
}
