// The call-and-wait-for-signal helper and guiBlockingCall against the
// contacts-peer: which outcome each answer gives, that both stay within their
// bound, and that the thread's timers run while user input waits.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "contactspeer.h"
#include "guiblockingcall.h"
#include "invokeawait.h"

namespace {
const int kBoundMs = 400;
// Far beyond any bound of the rows: "never" for the test.
const int kNeverMs = 60000;

QDBusMessage invoke(const QString &action)
{
    QDBusMessage call = QDBusMessage::createMethodCall("com.tessel.tesselid.Contact", "/",
                                                       "com.tessel.ExportedInterface", "invoke");
    call << action << QString();
    return call;
}

void clickThroughTheServer(const QPoint &at)
{
    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
}
} // namespace

// A caller as the two users of the helper are: its slot takes the answer
// signal for the awaited action and quits the loop.
class Awaiter : public QObject
{
    Q_OBJECT
public:
    Awaiter()
    {
        QDBusConnection::sessionBus().connect("com.tessel.tesselid.Contact", "/com/tessel/tesselid/Contact/Ret",
                                              "com.tessel.tesselid.Contact", "actionReturn", this,
                                              SLOT(take(QString, QString)));
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
    }

    InvokeOutcome run(const QString &action, int boundMs)
    {
        awaited = action;
        return invokeAndAwaitSignal(
            invoke(action), boundMs,
            [&] { return awaitSignal({loop, timer, boundMs, [this] { return !answer.isEmpty(); }}); }, &error);
    }

    QString awaited;
    QString answer;
    QString error;
    QEventLoop loop;
    QTimer timer;

public slots:
    void take(const QString &action, const QString &text)
    {
        if (action != awaited)
            return;
        answer = text;
        loop.quit();
    }
};

class TestInvokeAwait : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_peer.start()); }
    void outcomes_data();
    void outcomes();
    void guiBlockingCallHoldsUserInput();

private:
    ContactsPeer m_peer;
};

void TestInvokeAwait::outcomes_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("bounded"); // lasts at least the bound (and far less than never)

    const QString text = R"({"ret":"真"})";
    QTest::newRow("answer") << QJsonObject{{"answer", text}, {"delay", 50}} << int(InvokeOutcome::Answered) << text
                            << false;
    QTest::newRow("answer before the reply")
        << QJsonObject{{"answer", text}, {"before", true}, {"replyDelay", 100}} << int(InvokeOutcome::Answered)
        << text << false;
    QTest::newRow("error") << QJsonObject{{"mode", "error"}} << int(InvokeOutcome::CallFailed) << "" << false;
    QTest::newRow("signal never comes") << QJsonObject{{"mode", "silent"}} << int(InvokeOutcome::NoAnswer) << ""
                                        << true;
    QTest::newRow("another action's signal only")
        << QJsonObject{{"answer", text}, {"as", "Add Friends"}} << int(InvokeOutcome::NoAnswer) << "" << true;
    QTest::newRow("reply never comes") << QJsonObject{{"mode", "silent"}, {"replyDelay", kNeverMs}}
                                       << int(InvokeOutcome::CallFailed) << "" << true;
}

void TestInvokeAwait::outcomes()
{
    QFETCH(QJsonObject, script);
    QFETCH(int, outcome);
    QFETCH(QString, answer);
    QFETCH(bool, bounded);

    const QString action = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(m_peer.script(action, script));
    // The thread's timers run throughout the call and the wait.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    Awaiter awaiter;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(int(awaiter.run(action, kBoundMs)), outcome);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(awaiter.answer, answer);
    QCOMPARE(awaiter.error.isEmpty(), outcome != int(InvokeOutcome::CallFailed));
    QVERIFY2(elapsed < kNeverMs / 2, qPrintable(QString::number(elapsed)));
    if (bounded) {
        // The bus's own time-out of the call runs on a coarse timer (5 %,
        // and whole milliseconds: 379 ms has been seen for 400).
        QVERIFY2(elapsed >= kBoundMs * 95 / 100 - 2, qPrintable(QString::number(elapsed)));
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    }
}

// A click that arrives while a click's handler waits for its call is handled
// after the call, not inside it (a second settings page was built inside the
// first one's constructor).
void TestInvokeAwait::guiBlockingCallHoldsUserInput()
{
    QVERIFY(m_peer.script("Search Conference", QJsonObject{{"mode", "silent"}, {"replyDelay", 300}}));
    QPushButton button("open");
    button.resize(80, 30);
    button.move(100, 100);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    int depth = 0;
    int deepest = 0;
    int clicks = 0;
    connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        deepest = std::max(deepest, ++depth);
        if (clicks == 1) {
            // A second click while the first one's call runs, through the window system.
            QTimer::singleShot(50, [&] { clickThroughTheServer(button.mapToGlobal(QPoint(10, 10))); });
        }
        const QDBusMessage reply = guiBlockingCall(invoke("Search Conference"), 5000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        --depth;
    });
    clickThroughTheServer(button.mapToGlobal(QPoint(10, 10)));
    QTRY_COMPARE(clicks, 2);
    QCOMPARE(deepest, 1);
}

QTEST_MAIN(TestInvokeAwait)
#include "tst_invokeawait.moc"
