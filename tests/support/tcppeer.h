#pragma once

#include "peerprocess.h"

#include <QJsonObject>
#include <QList>
#include <functional>

// A local network peer (not a bus peer) run as a process of its own: it
// prints JSON lines on stdout, the first {"event": "listening", "port": N},
// then one line per thing it saw. Stopped on destruction.
class TcpPeer
{
public:
    TcpPeer(const QString &name, const QStringList &arguments);

    // Starts the peer and waits for the port it listens on.
    bool start(int timeoutMs = 10000);
    quint16 port() const { return m_port; }

    // Every event reported so far (reads what has arrived).
    QList<QJsonObject> events();
    QList<QJsonObject> events(const QString &type);
    // Runs the event loop until predicate holds for the events, or the time is up.
    bool waitFor(const std::function<bool(const QList<QJsonObject> &)> &predicate, int timeoutMs = 10000);
    // Waits until count events of the type have been reported.
    bool waitForCount(const QString &type, int count, int timeoutMs = 10000);
    // Writes to the peer's standard input (its commands).
    bool write(const QByteArray &bytes);

private:
    void readLines();

    QString m_program;
    QStringList m_arguments;
    PeerProcess m_peer;
    QList<QJsonObject> m_events;
    QByteArray m_partial;
    quint16 m_port = 0;
};
