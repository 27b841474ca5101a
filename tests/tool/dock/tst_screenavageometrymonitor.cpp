// The dock monitor against the dock peer on the session's private bus: which
// rectangles it keeps and signals, the hide state and mode, the margin table,
// the width of the dock's screen, the rectangle type on the bus, and a dock
// whose front end or daemon is absent.

#include "messagelog.h"
#include "peerprocess.h"
#include "screenavageometrymonitor.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

using Screens = QList<QRect>;
Q_DECLARE_METATYPE(Screens)

class TestScreenAvaGeometryMonitor : public QObject
{
    Q_OBJECT
public:
    // The primary screen's scale the monitor reads once.
    static void initMain() { qputenv("QT_SCALE_FACTOR", "1.25"); }

private slots:
    void init();
    void cleanup();
    void bottomDockAtTheTopIsDropped();
    void hideStateStoresAndHideModeOnlyStores();
    void margin_data();
    void margin();
    void screenWidth_data();
    void screenWidth();
    void rectangleOnTheBus();
    void absentFrontend();
    void absentDock();
    void silentDockKeepsPlacementGoing();

private:
    bool startDock(const QStringList &arguments = {});
    bool control(const char *method, const QVariantList &arguments = {});
    // Once the monitor has taken a hide-mode change sent after them, it has
    // handled every signal the peer sent before.
    bool sync(ScreenAvaGeometryMonitor &monitor);

    std::unique_ptr<PeerProcess> m_peer;
    int m_syncMode = 100;
};

void TestScreenAvaGeometryMonitor::init()
{
    QVERIFY(startDock());
}

void TestScreenAvaGeometryMonitor::cleanup()
{
    m_peer.reset();
}

bool TestScreenAvaGeometryMonitor::startDock(const QStringList &arguments)
{
    m_peer = std::make_unique<PeerProcess>(PeerProcess::peerPath(QStringLiteral("tz_peer_dock")), arguments);
    return m_peer->start(QStringLiteral("com.tessel.ovd.daemon.Dock"));
}

bool TestScreenAvaGeometryMonitor::control(const char *method, const QVariantList &arguments)
{
    QDBusInterface peer(QStringLiteral("com.tessel.ovd.daemon.Dock"), QStringLiteral("/control"),
                        QStringLiteral("local.dock.Control"));
    const QDBusMessage reply = peer.callWithArgumentList(QDBus::Block, QLatin1String(method), arguments);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning() << method << reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool TestScreenAvaGeometryMonitor::sync(ScreenAvaGeometryMonitor &monitor)
{
    const int mode = ++m_syncMode;
    if (!control("SetHideMode", {mode}))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (monitor.hideMode() != mode && timer.elapsed() < 10000)
        QTest::qWait(5);
    return monitor.hideMode() == mode;
}

void TestScreenAvaGeometryMonitor::bottomDockAtTheTopIsDropped()
{
    QVERIFY(control("SetPosition", {2}));
    QVERIFY(control("SetGeometry", {360, 1020, 1200, 60}));
    ScreenAvaGeometryMonitor monitor;
    QCOMPARE(monitor.dockRect(), QRect(360, 1020, 1200, 60)); // read at construction
    QSignalSpy changes(&monitor, &ScreenAvaGeometryMonitor::dockGeometryChangedSignal);

    QVERIFY(control("SetGeometry", {0, 0, 1200, 60}));
    QVERIFY(sync(monitor));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(monitor.dockRect(), QRect(360, 1020, 1200, 60));

    // The same rectangle with the dock on the left: stored and signalled, once
    // (its PropertiesChanged raises nothing more).
    QVERIFY(control("SetPosition", {3}));
    QVERIFY(control("SetGeometry", {0, 0, 1200, 60}));
    QVERIFY(sync(monitor));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(monitor.dockRect(), QRect(0, 0, 1200, 60));

    // A bottom dock elsewhere than the top is kept.
    QVERIFY(control("SetPosition", {2}));
    QVERIFY(control("SetGeometry", {360, 1000, 1200, 80}));
    QVERIFY(sync(monitor));
    QCOMPARE(changes.count(), 2);
    QCOMPARE(monitor.dockRect(), QRect(360, 1000, 1200, 80));
}

void TestScreenAvaGeometryMonitor::hideStateStoresAndHideModeOnlyStores()
{
    QVERIFY(control("SetPosition", {2}));
    QVERIFY(control("SetHideMode", {1}));
    ScreenAvaGeometryMonitor monitor;
    QCOMPARE(monitor.hideMode(), 1); // read at construction
    QSignalSpy changes(&monitor, &ScreenAvaGeometryMonitor::dockGeometryChangedSignal);
    MessageLog log;

    QVERIFY(control("SetGeometry", {0, 0, 1200, 60}));
    QVERIFY(sync(monitor));
    QCOMPARE(changes.count(), 0);
    // A hide-state change stores even that rectangle, and signals.
    QVERIFY(control("SetHideState", {2}));
    QTRY_COMPARE(changes.count(), 1);
    QCOMPARE(monitor.dockRect(), QRect(0, 0, 1200, 60));
    QCOMPARE(log.find(QtInfoMsg, {QStringLiteral("onDockHideStateChanged"), QStringLiteral("2")}).size(), 1);

    // A hide-mode change only stores the mode.
    QVERIFY(control("SetGeometry", {360, 1020, 1200, 60}));
    QVERIFY(control("SetHideMode", {3}));
    QTRY_COMPARE(monitor.hideMode(), 3);
    QVERIFY(sync(monitor));
    QCOMPARE(changes.count(), 2); // the geometry change, not the mode
}

void TestScreenAvaGeometryMonitor::margin_data()
{
    QTest::addColumn<int>("displayMode");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("margin");
    QTest::newRow("mode 0, scale 1") << 0 << 1.0 << 10;
    QTest::newRow("mode 0, scale 1.25") << 0 << 1.25 << 8;
    QTest::newRow("mode 0, scale 1.5") << 0 << 1.5 << 6;
    QTest::newRow("mode 0, scale 2") << 0 << 2.0 << 5;
    QTest::newRow("mode 1, scale 1") << 1 << 1.0 << 0;
    QTest::newRow("mode 1, scale 2") << 1 << 2.0 << 0;
    QTest::newRow("mode 2, scale 1.25") << 2 << 1.25 << 0;
}

void TestScreenAvaGeometryMonitor::margin()
{
    QFETCH(int, displayMode);
    QFETCH(double, scale);
    QFETCH(int, margin);
    ScreenAvaGeometryMonitor monitor;
    // The primary screen's scale, read at construction.
    QCOMPARE(monitor.scale(), 1.25);
    QCOMPARE(monitor.scale(), QGuiApplication::primaryScreen()->devicePixelRatio());
    QVERIFY(control("SetDisplayMode", {displayMode}));
    QVERIFY(sync(monitor)); // kept from the daemon's change
    monitor.setScreenScale(scale);
    QCOMPARE(monitor.dockMargin(), margin);
}

void TestScreenAvaGeometryMonitor::screenWidth_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QRect>("dock");
    QTest::addColumn<Screens>("screens");
    QTest::addColumn<int>("width");
    const QRect hd(0, 0, 1920, 1080);
    const QRect qhd(1920, 0, 2560, 1440);
    QTest::newRow("bottom dock 1200 wide") << 2 << QRect(360, 1020, 1200, 60) << Screens{hd} << 1200;
    QTest::newRow("top dock") << 0 << QRect(0, 0, 1700, 60) << Screens{hd, qhd} << 1700;
    QTest::newRow("unknown edge as top or bottom") << 7 << QRect(0, 0, 900, 60) << Screens{hd, qhd} << 900;
    QTest::newRow("left dock on the primary screen") << 3 << QRect(0, 100, 60, 880) << Screens{hd, qhd} << 1920;
    QTest::newRow("left dock, one screen") << 3 << QRect(40, 0, 60, 1440) << Screens{hd} << 1920;
    QTest::newRow("right dock 1440 high: the second screen") << 1 << QRect(4420, 0, 60, 1440) << Screens{hd, qhd}
                                                             << 2560;
    QTest::newRow("right dock 1080 high: the first screen") << 1 << QRect(1860, 0, 60, 1080) << Screens{hd, qhd}
                                                            << 1920;
    QTest::newRow("no screen of its height: its own width") << 1 << QRect(4420, 0, 60, 1200) << Screens{hd, qhd}
                                                            << 60;
    QTest::newRow("the application's screens") << 3 << QRect(5000, 0, 60, 100) << Screens{} << -1;
}

void TestScreenAvaGeometryMonitor::screenWidth()
{
    QFETCH(int, position);
    QFETCH(QRect, dock);
    QFETCH(Screens, screens);
    QFETCH(int, width);
    if (width < 0) // one screen here: the primary's width
        width = QGuiApplication::primaryScreen()->geometry().width();
    QVERIFY(control("SetPosition", {position}));
    QVERIFY(control("SetFrontendWindowRect", {dock.x(), dock.y(), dock.width(), dock.height()}));
    ScreenAvaGeometryMonitor monitor;
    monitor.setScreens(screens);
    QCOMPARE(monitor.dockPosition(), position);
    QCOMPARE(monitor.currentScreenWidth(), width);
}

void TestScreenAvaGeometryMonitor::rectangleOnTheBus()
{
    ScreenAvaGeometryMonitor monitor; // registers the type
    QVERIFY(QMetaType::type("ScreenAvaGeometry") != QMetaType::UnknownType);
    QCOMPARE(QByteArray(QDBusMetaType::typeToSignature(qMetaTypeId<ScreenAvaGeometry>())), QByteArray("(iiii)"));
    QDBusArgument out;
    out << ScreenAvaGeometry{1, -2, 3, 4};
    QCOMPARE(out.currentSignature(), QStringLiteral("(iiii)"));

    // Read back in order from the peer: the daemon's window rectangle.
    QVERIFY(control("SetFrontendWindowRect", {5, -6, 700, 80}));
    QVERIFY(control("SetPosition", {0}));
    QVERIFY(sync(monitor));
    QCOMPARE(monitor.currentScreenWidth(), 700);

    MessageLog log;
    QDebug stream = qDebug();
    stream << ScreenAvaGeometry{1, 2, 3, 4};
    QVERIFY(log.contains(QtDebugMsg, QStringLiteral("x: 1 y: 2 width: 3 height: 4")));
}

void TestScreenAvaGeometryMonitor::absentFrontend()
{
    m_peer.reset();
    QVERIFY(startDock({QStringLiteral("--no-frontend")}));
    QVERIFY(control("SetPosition", {2}));
    ScreenAvaGeometryMonitor monitor;
    QVERIFY(monitor.dockRect().isNull()); // dropped at the bottom edge
    QSignalSpy changes(&monitor, &ScreenAvaGeometryMonitor::dockGeometryChangedSignal);
    // Any other edge takes the null rectangle.
    QVERIFY(control("SetPosition", {1}));
    QVERIFY(control("SetHideState", {1}));
    QTRY_COMPARE(changes.count(), 1);
    QCOMPARE(monitor.dockRect(), QRect());
    QCOMPARE(monitor.dockPosition(), 1);
}

void TestScreenAvaGeometryMonitor::absentDock()
{
    m_peer.reset();
    QElapsedTimer timer;
    timer.start();
    ScreenAvaGeometryMonitor monitor;
    QVERIFY(monitor.dockRect().isNull());
    QCOMPARE(monitor.dockPosition(), 0);
    QCOMPARE(monitor.hideMode(), 0);
    monitor.setScreens({QRect(0, 0, 1920, 1080)});
    QCOMPARE(monitor.currentScreenWidth(), 0);
    // Nothing waits for a reply that cannot come.
    QVERIFY(timer.elapsed() < 5000);
}

// A dock that stops answering: placement reads what the daemon last
// reported, without a call that would hold the GUI thread.
void TestScreenAvaGeometryMonitor::silentDockKeepsPlacementGoing()
{
    QVERIFY(control("SetPosition", {1}));
    QVERIFY(control("SetDisplayMode", {0}));
    QVERIFY(control("SetFrontendWindowRect", {1860, 0, 60, 1080}));
    ScreenAvaGeometryMonitor monitor;
    monitor.setScreens({QRect(0, 0, 1920, 1080)});
    const qint64 pid = m_peer->process().processId();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    QElapsedTimer timer;
    timer.start();
    const int position = monitor.dockPosition();
    const int margin = monitor.dockMargin();
    const int width = monitor.currentScreenWidth();
    const qint64 elapsed = timer.elapsed();
    ::kill(pid_t(pid), SIGCONT);
    QCOMPARE(position, 1);
    QCOMPARE(margin, 8);
    QCOMPARE(width, 1920);
    QVERIFY2(elapsed < 400, qPrintable(QString::number(elapsed)));
}

QTEST_MAIN(TestScreenAvaGeometryMonitor)
#include "tst_screenavageometrymonitor.moc"
