#include "peerprocess.h"

#include <QDBusReply>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Qt's bus thread wakes a blocking caller before it lets go of that call's
// record and messages. When the caller's next step ends the process (a
// peer's stop is often a test's last), the leak check can find them held by
// nobody. A call queued to the bus thread runs only once that bookkeeping is
// done.
void settleBusThread(const QDBusConnection &connection)
{
    QObject *busObject = connection.interface();
    if (busObject && busObject->thread() != QThread::currentThread())
        QMetaObject::invokeMethod(busObject, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace

PeerProcess::PeerProcess(const QString &program, const QStringList &arguments)
    : m_program(program), m_arguments(arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString &busName, Bus bus, int timeoutMs)
{
    m_busName = busName;
    m_bus = bus;
    m_process.start(m_program, m_arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        qWarning() << "peer did not start:" << m_program << m_process.errorString();
        return false;
    }
    QDBusConnection connection = bus == SessionBus ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (connection.interface() && connection.interface()->isServiceRegistered(busName))
            return true;
        if (m_process.state() != QProcess::Running) {
            qWarning() << "peer ended before owning" << busName << ":" << m_program << m_process.exitCode();
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    qWarning() << "peer did not own" << busName << "in time:" << m_program;
    return false;
}

void PeerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const qint64 pid = m_process.processId();
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // The bus lets the name go a moment after the process has ended: a peer
    // started next on the same name would otherwise be taken as up while
    // this one still owns it, and its first call would go to this one.
    if (m_busName.isEmpty())
        return;
    QDBusConnection connection = m_bus == SessionBus ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
    QElapsedTimer timer;
    timer.start();
    while (connection.interface() && timer.elapsed() < 3000) {
        const QDBusReply<uint> owner = connection.interface()->servicePid(m_busName);
        if (!owner.isValid() || qint64(owner.value()) != pid)
            break;
        QThread::msleep(5);
    }
    settleBusThread(connection);
}

QString PeerProcess::peerPath(const QString &name)
{
    return QStringLiteral(TZ_PEER_DIR "/") + name;
}
