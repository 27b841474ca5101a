// The desktop session manager on the private session bus: "com.tessel.SessionManager"
// at "/com/tessel/SessionManager" with the lock state "Locked" and its signal
// "LockedChanged". Arguments: [--locked]. The test changes the state through
// SetLocked(b) on "/control" (interface "com.tessel.test.SessionManagerControl").
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDebug>
#include <QObject>

class SessionManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.SessionManager")
    Q_PROPERTY(bool Locked READ locked)
public:
    explicit SessionManager(bool locked) : m_locked(locked) {}
    bool locked() const { return m_locked; }
    void setLocked(bool locked)
    {
        if (locked == m_locked)
            return;
        m_locked = locked;
        emit LockedChanged(locked);
    }

signals:
    void LockedChanged(bool locked);

private:
    bool m_locked;
};

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.test.SessionManagerControl")
public:
    explicit Control(SessionManager *manager) : m_manager(manager) {}

public slots:
    void SetLocked(bool locked) { m_manager->setLocked(locked); }

private:
    SessionManager *m_manager;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool locked = app.arguments().contains(QStringLiteral("--locked"));
    SessionManager manager(locked);
    Control control(&manager);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/com/tessel/SessionManager"), &manager,
                            QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals)
        || !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.tessel.SessionManager"))) {
        qCritical() << "sessionmanager-peer: cannot register:" << bus.lastError().message();
        return 1;
    }
    return app.exec();
}

#include "main.moc"
