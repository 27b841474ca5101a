// The network manager on the private system bus: "org.freedesktop.NetworkManager"
// at "/org/freedesktop/NetworkManager" with its method state() and its signal
// StateChanged(u). Started with --state N (default 0) and, with --error,
// answering state() with an error, with --silent never answering it. The test steers it through
// "com.tessel.test.NetworkManagerControl" on the same object.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <cstdio>

// The state both adaptors share. Registration in main exports only the adaptors, so these members
// are not themselves on the bus; stateReported carries a change from the control side to the
// adaptor that signals it.
class NetworkManager : public QObject
{
    Q_OBJECT
public:
    quint32 state = 0;
    bool failing = false;
    bool silent = false;
    quint32 stateCalls = 0;

signals:
    void stateReported(quint32 state);
};

class NetworkManagerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
public:
    explicit NetworkManagerAdaptor(NetworkManager *nm) : QDBusAbstractAdaptor(nm), m_nm(nm)
    {
        // Forwards to the adaptor's own signal, which Qt sends out on the bus under the interface
        // name declared above.
        connect(nm, &NetworkManager::stateReported, this, &NetworkManagerAdaptor::StateChanged);
    }

public slots:
    // Qt fills in the message parameter itself and leaves it out of the D-Bus signature, so
    // callers pass no arguments.
    quint32 state(const QDBusMessage &message)
    {
        // Counted before the branches, so unanswered and failed calls are included.
        ++m_nm->stateCalls;
        // Tested first, so silent wins when both flags are set.
        if (m_nm->silent) {
            // Stops Qt from replying by itself; the 0 returned below goes nowhere.
            message.setDelayedReply(true);
            return 0;
        }
        if (m_nm->failing) {
            // The error is sent by hand, so the automatic reply must be held back or a normal
            // answer of 0 would follow it.
            message.setDelayedReply(true);
            QDBusConnection::systemBus().send(
                message.createErrorReply(QDBusError::Failed, QStringLiteral("network manager is not ready")));
            return 0;
        }
        return m_nm->state;
    }

signals:
    void StateChanged(quint32 state);

private:
    NetworkManager *m_nm;
};

class ControlAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.test.NetworkManagerControl")
public:
    explicit ControlAdaptor(NetworkManager *nm) : QDBusAbstractAdaptor(nm), m_nm(nm) {}

public slots:
    // Takes the state and reports it, changed or not.
    void SetState(quint32 state)
    {
        // Stored before the signal goes out, so a client that reacts by calling state() gets the
        // new value.
        m_nm->state = state;
        emit m_nm->stateReported(state);
    }
    // Takes effect from the next state() call, but shows no effect while silent is set.
    void SetFailing(bool failing) { m_nm->failing = failing; }
    quint32 StateCalls() { return m_nm->stateCalls; }

private:
    NetworkManager *m_nm;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"state", "Initial state.", "state", "0"});
    parser.addOption({"error", "Answer state() with an error."});
    parser.addOption({"silent", "Never answer state()."});
    parser.process(app);

    NetworkManager nm;
    // Text that is not a number gives 0, the same as the default.
    nm.state = parser.value("state").toUInt();
    nm.failing = parser.isSet("error");
    nm.silent = parser.isSet("silent");
    // Both adaptors are children of nm, which deletes them, and they exist before the object is
    // registered so that their interfaces and signals are exported with it.
    new NetworkManagerAdaptor(&nm);
    new ControlAdaptor(&nm);

    QDBusConnection bus = QDBusConnection::systemBus();
    // The object comes before the name, so a client that sees the name appear finds the object
    // already there. If either step fails, the process ends with status 1.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), &nm)
        || !bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"))) {
        std::fprintf(stderr, "networkmanager peer: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "main.moc"
