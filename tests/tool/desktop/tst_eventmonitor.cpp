// The input-event monitor on a private X server, with events made through
// XTest: fresh key presses against auto-repeat, the ignored paste keys,
// clicks, the scaled release position, and a thread that ends on stop() and
// at quit.

#include "eventmonitor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
// The signals in arrival order, as "key(2)" and "mouse(type,x,y)".
class EventLog : public QObject
{
    Q_OBJECT
public:
    QStringList events;
public slots:
    void key(int type) { events << QStringLiteral("key(%1)").arg(type); }
    void mouse(int type, int x, int y) { events << QStringLiteral("mouse(%1,%2,%3)").arg(type).arg(x).arg(y); }
};
} // namespace

class TestEventMonitor : public QObject
{
    Q_OBJECT
public:
    // Every position read back is scaled by this ratio.
    static void initMain() { qputenv("QT_SCALE_FACTOR", "1.5"); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keys_data();
    void keys();
    void clickAndReleasePosition();
    void stopEndsTheThread();
    void quitWhileRecording();

private:
    void click(int x, int y);
    // Clicks at a sentinel position of its own and returns the release it
    // records; once that is logged, every event made before it is too. Each
    // sentinel is new, so a late event of an earlier click cannot pass for it.
    QString clickSentinel();
    // Waits for a fresh sentinel and empties the log.
    bool settle();

    Display *m_display = nullptr;
    int m_sentinels = 0;
    EventLog m_log;
};

void TestEventMonitor::click(int x, int y)
{
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XSync(m_display, False);
}

QString TestEventMonitor::clickSentinel()
{
    const int x = 20 + (++m_sentinels % 1000);
    click(x, 9);
    return QStringLiteral("mouse(1,%1,9)").arg(x);
}

bool TestEventMonitor::settle()
{
    const QString sentinel = clickSentinel();
    QElapsedTimer timer;
    timer.start();
    while (!m_log.events.contains(sentinel) && timer.elapsed() < 5000)
        QTest::qWait(10);
    const bool seen = m_log.events.contains(sentinel);
    m_log.events.clear();
    return seen;
}

void TestEventMonitor::initTestCase()
{
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    EventMonitor *monitor = EventMonitor::getInstance();
    connect(monitor, &EventMonitor::sendKeyPressEventsignal, &m_log, &EventLog::key, Qt::QueuedConnection);
    connect(monitor, &EventMonitor::sendMouseClickedEventsignal, &m_log, &EventLog::mouse, Qt::QueuedConnection);
    monitor->start();
    // The context is enabled some time after start(): click until it records.
    QElapsedTimer timer;
    timer.start();
    while (m_log.events.isEmpty() && timer.elapsed() < 10000) {
        click(7, 9);
        QTest::qWait(50);
    }
    QVERIFY2(!m_log.events.isEmpty(), "the monitor records nothing");
    QVERIFY(settle());
}

void TestEventMonitor::cleanupTestCase()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void TestEventMonitor::keys_data()
{
    // Presses (+code) and releases (-code) in order, and the key signals seen.
    QTest::addColumn<QList<int>>("strokes");
    QTest::addColumn<int>("keySignals");
    QTest::newRow("held key repeats") << QList<int>{38, 38, 38, -38} << 1;
    QTest::newRow("pressed again after release") << QList<int>{39, -39, 39, -39} << 2;
    QTest::newRow("release of a key never pressed") << QList<int>{-40} << 0;
    QTest::newRow("left shift") << QList<int>{50, -50} << 0;
    QTest::newRow("insert") << QList<int>{118, -118} << 0;
    QTest::newRow("other keys beside shift") << QList<int>{50, 41, -41, -50} << 1;
}

void TestEventMonitor::keys()
{
    QFETCH(QList<int>, strokes);
    QFETCH(int, keySignals);
    for (int stroke : strokes)
        XTestFakeKeyEvent(m_display, unsigned(qAbs(stroke)), stroke > 0, CurrentTime);
    XSync(m_display, False);
    const QString sentinel = clickSentinel();
    QTRY_VERIFY_WITH_TIMEOUT(m_log.events.contains(sentinel), 5000);
    QCOMPARE(m_log.events.count(QStringLiteral("key(2)")), keySignals);
    m_log.events.clear();
}

void TestEventMonitor::clickAndReleasePosition()
{
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
    XTestFakeMotionEvent(m_display, -1, 301, 299, CurrentTime);
    XTestFakeButtonEvent(m_display, 3, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 3, False, CurrentTime);
    XSync(m_display, False);
    QTRY_COMPARE_WITH_TIMEOUT(m_log.events.size(), 2, 5000);
    QCOMPARE(m_log.events, (QStringList{"mouse(0,301,299)", "mouse(1,301,299)"}));
    // 301 / 1.5 = 200.67 and 299 / 1.5 = 199.33: rounded up, not to nearest.
    int x = 0, y = 0;
    EventMonitor::getInstance()->getMouseReleasePos(x, y);
    QCOMPARE(x, 201);
    QCOMPARE(y, 200);
    QVERIFY(settle());
}

void TestEventMonitor::stopEndsTheThread()
{
    EventMonitor *monitor = EventMonitor::getInstance();
    QVERIFY(monitor->isRunning());
    monitor->stop();
    QVERIFY(monitor->isFinished());
    // Nothing is recorded any more.
    click(11, 13);
    QTest::qWait(200);
    QVERIFY(m_log.events.isEmpty());
}

void TestEventMonitor::quitWhileRecording()
{
    // A program that quits while its monitor records ends normally, without
    // the abort of a thread destroyed while running.
    QProcess probe;
    probe.start(QStringLiteral(TZ_WAKEUP_PROBE), {QStringLiteral("monitor")});
    QVERIFY(probe.waitForFinished(15000));
    const QByteArray errors = probe.readAllStandardError();
    QVERIFY2(!errors.contains("QThread: Destroyed while thread is still running"), errors.constData());
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
}

QTEST_MAIN(TestEventMonitor)
#include "tst_eventmonitor.moc"
