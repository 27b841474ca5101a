// The desktop session manager on the private session bus: "com.tessel.SessionManager"
// at "/com/tessel/SessionManager" with the lock state "Locked" and its signal
// "LockedChanged". Arguments: [--locked]. The test changes the state through
// SetLocked(b) on "/control" (interface "com.tessel.test.SessionManagerControl").
// It also serves the start manager at "/com/tessel/StartManager": Launch answers
// as --launch says (true, false or error; default true), SetLaunchAnswer(s)
// changes that, LaunchCalls() lists the paths it was given.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDebug>
#include <QObject>

#include "startmanager.h"
#include "startmanager_adaptor.h"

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
    Control(SessionManager *manager, StartManager *starter) : m_manager(manager), m_starter(starter) {}

public slots:
    void SetLocked(bool locked) { m_manager->setLocked(locked); }
    void SetLaunchAnswer(const QString &answer) { m_starter->setAnswer(answer); }
    QStringList LaunchCalls() { return m_starter->calls(); }

private:
    SessionManager *m_manager;
    StartManager *m_starter;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool locked = args.contains(QStringLiteral("--locked"));
    const int launch = args.indexOf(QStringLiteral("--launch"));
    const QString answer = launch > 0 ? args.value(launch + 1) : QStringLiteral("true");
    if (!QStringList{"true", "false", "error"}.contains(answer)) {
        qCritical() << "sessionmanager-peer: --launch takes true, false or error";
        return 2;
    }
    SessionManager manager(locked);
    StartManager starter(answer);
    new StartManagerAdaptor(&starter);
    Control control(&manager, &starter);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/com/tessel/SessionManager"), &manager,
                            QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals)
        || !bus.registerObject(QStringLiteral("/com/tessel/StartManager"), &starter)
        || !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.tessel.SessionManager"))) {
        qCritical() << "sessionmanager-peer: cannot register:" << bus.lastError().message();
        return 1;
    }
    return app.exec();
}

#include "main.moc"
