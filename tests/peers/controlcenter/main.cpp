// The desktop's control centre as the tests need it: owns
// "com.tessel.ovd.ControlCenter" on the session bus with the object
// "/com/tessel/ovd/ControlCenter" (interface "com.tessel.ovd.ControlCenter":
// Show(), ShowModule(module), ShowPage(module, page)) and records every call;
// Calls() answers them as "Member arg1 arg2 ..." in the order received.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QStringList>
#include <cstdio>

class ControlCenter : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.ovd.ControlCenter")
public slots:
    void Show() { m_calls << QStringLiteral("Show"); }
    void ShowModule(const QString &module) { m_calls << QStringLiteral("ShowModule ") + module; }
    void ShowPage(const QString &module, const QString &page)
    {
        m_calls << QStringLiteral("ShowPage %1 %2").arg(module, page);
    }
    QStringList Calls() const { return m_calls; }

private:
    QStringList m_calls;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ControlCenter centre;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/com/tessel/ovd/ControlCenter"), &centre, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.tessel.ovd.ControlCenter"))) {
        std::fprintf(stderr, "controlcenter-peer: cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "main.moc"
