/*
 * Sets up the test microphones by running pactl and, for the daemon's view of the default input,
 * by a call on the session bus. The two defaults are separate: changing one here does not change
 * the other.
 */
#include "pulseserver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>

namespace {
bool pactl(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("pactl"), arguments);
    // False also when pactl cannot be started, crashes or needs more than 5 s.
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
} // namespace

bool PulseServer::start()
{
    // Without PULSE_SERVER no module is loaded. The chain stops at the first failure, so "mic"
    // becomes the default only once both sources exist.
    return !qgetenv("PULSE_SERVER").isEmpty()
        && pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"), QStringLiteral("source_name=mic2")})
        && pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"), QStringLiteral("source_name=mic")})
        && setDefaultSource(QStringLiteral("mic"));
}

bool PulseServer::setDefaultSource(const QString &source)
{
    return pactl({QStringLiteral("set-default-source"), source});
}

bool PulseServer::setDaemonDefaultSource(const QString &source)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.tessel.daemon.Audio"), QStringLiteral("/com/tessel/daemon/Audio"),
        QStringLiteral("com.tessel.test.AudioDaemonControl"), QStringLiteral("SetDefaultSource"));
    call << source;
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}
