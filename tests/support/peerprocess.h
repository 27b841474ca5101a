#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

// A local peer running as a process of its own for one test: started with
// arguments, considered up once it owns its bus name, stopped (and its
// output shown when it failed) on destruction.
class PeerProcess
{
public:
    enum Bus { SessionBus, SystemBus };

    PeerProcess(const QString &program, const QStringList &arguments = QStringList());
    ~PeerProcess();

    // Starts the process and waits until busName is owned on the bus.
    bool start(const QString &busName, Bus bus = SessionBus, int timeoutMs = 10000);
    void stop();
    QProcess &process() { return m_process; }

    // Path of a peer executable built into the tests' peer folder.
    static QString peerPath(const QString &name);

private:
    QString m_program;
    QStringList m_arguments;
    QProcess m_process;
    QString m_busName;
    Bus m_bus = SessionBus;
};
