/*
 * Drives a peer process that reports events as JSON lines on its standard output and takes raw
 * bytes on its standard input. Each look at the events first reads new output into m_events, which
 * only grows, so waits also see events from before the call. start() has to succeed before the
 * port is known.
 */
#include "tcppeer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonDocument>

TcpPeer::TcpPeer(const QString &name, const QStringList &arguments)
    : m_program(PeerProcess::peerPath(name)), m_arguments(arguments), m_peer(m_program, arguments)
{
}

bool TcpPeer::start(int timeoutMs)
{
    // Starts the process directly, as PeerProcess::start() would wait for a bus name.
    m_peer.process().start(m_program, m_arguments);
    if (!m_peer.process().waitForStarted(timeoutMs)) {
        qWarning() << "peer did not start:" << m_program << m_peer.process().errorString();
        return false;
    }
    // The very first event must be "listening"; its "port" becomes m_port.
    const bool listening = waitFor(
        [](const QList<QJsonObject> &events) {
            return !events.isEmpty() && events.first().value("event").toString() == QLatin1String("listening");
        },
        timeoutMs);
    if (!listening) {
        qWarning() << "peer did not listen:" << m_program;
        return false;
    }
    m_port = quint16(m_events.first().value("port").toInt());
    return true;
}

void TcpPeer::readLines()
{
    // An unfinished last line waits in m_partial for its newline.
    m_partial += m_peer.process().readAllStandardOutput();
    int end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            m_events.append(document.object());
        else
            qWarning() << "peer line is no JSON object:" << line;
    }
}

QList<QJsonObject> TcpPeer::events()
{
    readLines();
    return m_events;
}

QList<QJsonObject> TcpPeer::events(const QString &type)
{
    QList<QJsonObject> result;
    for (const QJsonObject &event : events()) {
        if (event.value("event").toString() == type)
            result.append(event);
    }
    return result;
}

bool TcpPeer::waitFor(const std::function<bool(const QList<QJsonObject> &)> &predicate, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate(events())) {
        // One more look on giving up catches what the peer wrote just before it ended.
        if (timer.elapsed() > timeoutMs || m_peer.process().state() == QProcess::NotRunning)
            return predicate(events());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_peer.process().waitForReadyRead(5);
    }
    return true;
}

bool TcpPeer::waitForCount(const QString &type, int count, int timeoutMs)
{
    // More events than count satisfy it as well.
    return waitFor([&](const QList<QJsonObject> &) { return events(type).size() >= count; }, timeoutMs);
}

bool TcpPeer::write(const QByteArray &bytes)
{
    if (m_peer.process().write(bytes) != bytes.size())
        return false;
    // waitForBytesWritten() also returns false when nothing is left to write, so an empty write
    // buffer counts as success.
    return m_peer.process().waitForBytesWritten(5000) || m_peer.process().bytesToWrite() == 0;
}
