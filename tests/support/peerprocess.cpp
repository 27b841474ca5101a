#include "peerprocess.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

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
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString PeerProcess::peerPath(const QString &name)
{
    return QStringLiteral(TZ_PEER_DIR "/") + name;
}
