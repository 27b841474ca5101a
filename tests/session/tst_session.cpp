#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QUrl>
#include <QWidget>
#include <QtTest>

// The sealed world every test runs in: private buses, a throw-away HOME, and
// the display the test asked for.
class TestSession : public QObject
{
    Q_OBJECT
private slots:
    void privateBuses();
    void throwAwayHome();
    void schedulingServerOnLoopback();
    void display();
};

namespace {
// The session's world: its temporary folder is the world's "tmp".
QString sessionWorld()
{
    return QFileInfo(QDir::tempPath()).absolutePath();
}
} // namespace

void TestSession::privateBuses()
{
    const QString session = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString system = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    QVERIFY(session.startsWith("unix:path=" + sessionWorld() + "/") || session.startsWith("unix:abstract="));
    QVERIFY(!system.isEmpty() && system != session);
    QDBusConnection sessionBus = QDBusConnection::sessionBus();
    QDBusConnection systemBus = QDBusConnection::systemBus();
    QVERIFY(sessionBus.isConnected());
    QVERIFY(systemBus.isConnected());
    // A name owned on one bus is not seen on the other.
    QVERIFY(sessionBus.registerService(QStringLiteral("com.sarnova.zirarududoz.test")));
    QVERIFY(sessionBus.interface()->isServiceRegistered(QStringLiteral("com.sarnova.zirarududoz.test")));
    QVERIFY(!systemBus.interface()->isServiceRegistered(QStringLiteral("com.sarnova.zirarududoz.test")));
}

void TestSession::throwAwayHome()
{
    QCOMPARE(QFileInfo(QDir::tempPath()).fileName(), QStringLiteral("tmp"));
    QVERIFY(QFileInfo(sessionWorld()).fileName().startsWith("tz-session."));
    QVERIFY(QDir::homePath().startsWith(sessionWorld() + "/"));
    QVERIFY(qEnvironmentVariable("XDG_CONFIG_HOME").startsWith(QDir::homePath()));
}

void TestSession::schedulingServerOnLoopback()
{
    // Whatever a test starts, the scheduling reports and synchronisation stay on the machine.
    const QSettings store(QSettings::NativeFormat, QSettings::UserScope, "sarnova", "zirarududoz-ruvo");
    const QUrl url(store.value("ruvo/url").toString());
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    QVERIFY(url.port() > 0);
}

void TestSession::display()
{
    const bool x11 = qEnvironmentVariableIsSet("DISPLAY");
    QCOMPARE(QGuiApplication::platformName(), x11 ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
