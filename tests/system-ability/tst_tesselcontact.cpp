// The contact ability against the contacts-peer: which answer ends the wait,
// how long the wait lasts and from when, and the threads it runs on.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>

#include "abilitycode.h"
#include "abilitytest.h"
#include "contactspeer.h"
#include "icontact.h"
#include "messagelog.h"
#include "tesselabilitymanager.h"
#include "tesselcontact.h"

namespace {
// The wait of the rows, short; a row that must not wait shows it by the
// timer's message missing (a time bound would depend on the machine's load).
const int kWaitMs = 400;
// A row finds this text in the log exactly when its wait ran out, which tells a real timeout from
// an early return with the same code.
const char *const kTimerFired = "*** m_recvTimer timeout";
} // namespace

class TestTesselContact : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void waitStartsAtTheReply_data();
    void waitStartsAtTheReply();
    void waitTimeSetting();
    void runsOnAPlainThread();
    void keepsTheGuiThreadRunning();

private:
    // One peer serves all the tests, so each of them scripts its own action before calling it.
    ContactsPeer m_peer;
};

void TestTesselContact::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs without a peer.
    QVERIFY(m_peer.start());
}

void TestTesselContact::answers_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("result");  // "stale" when untouched
    QTest::addColumn<bool>("waits");      // the wait time runs out
    QTest::addColumn<QString>("critical"); // the operation's message, after the action

    // The Chinese text in both answers must come back unchanged, since the rows compare the whole
    // string.
    const QString created = R"({"ret":"OK","list":[{"title":"周会"}]})";
    const QString notFound = R"({"ret":"Not Found","name":"张三"})";
    QTest::newRow("the awaited action") << "Create Conference" << QJsonObject{{"answer", created}} << 0 << created
                                        << false << "";
    // The answer arrives while the invoke call is still pending, about 100 ms before its reply. It
    // must be kept, or the wait that follows would run out with nothing left to come.
    QTest::newRow("answer before the invoke reply")
        << "Create Conference" << QJsonObject{{"answer", created}, {"before", true}, {"replyDelay", 100}} << 0
        << created << false << "";
    // The foreign answer must neither end the wait nor end up in the result.
    QTest::newRow("another action's answer first")
        << "Exit Conference"
        << QJsonObject{{"answer", R"({"ret":"OK"})"},
                       {"first", QJsonObject{{"as", "Add Friends"}, {"answer", R"({"ret":"Is Yourself"})"}}}}
        << 0 << R"({"ret":"OK"})" << false << "";
    QTest::newRow("only another action's answer")
        << "Exit Conference" << QJsonObject{{"answer", R"({"ret":"OK"})"}, {"as", "Add Friends"}}
        << int(ERR_CONTACT_TIMEOUT) << "stale" << true << ">interface response timeout ...";
    QTest::newRow("wrong case") << "Exit Conference"
                                << QJsonObject{{"answer", R"({"ret":"OK"})"}, {"as", "exit conference"}}
                                << int(ERR_CONTACT_TIMEOUT) << "stale" << true << ">interface response timeout ...";
    QTest::newRow("silence") << "Exit Conference" << QJsonObject{{"mode", "silent"}} << int(ERR_CONTACT_TIMEOUT)
                             << "stale" << true << ">interface response timeout ...";
    // An empty answer gives the timeout code and message but ends the wait at once, hence false in
    // the column for the timer.
    QTest::newRow("empty answer") << "Exit Conference" << QJsonObject{{"answer", ""}} << int(ERR_CONTACT_TIMEOUT)
                                  << "stale" << false << ">interface response timeout ...";
    // The bus default would hold a card's click for 25 s.
    QTest::newRow("invoke never answered")
        << "Exit Conference" << QJsonObject{{"mode", "silent"}, {"replyDelay", 60000}} << int(ERR_CONTACT_FAILED)
        << "stale" << false << ">interface failed : ";
    QTest::newRow("error") << "Exit Conference" << QJsonObject{{"mode", "error"}} << int(ERR_CONTACT_FAILED)
                           << "stale" << false << ">interface failed : contact service failed";
    // An answer under the name "Join My Conference" also ends a wait for "Join Conference", but
    // only if it is JSON whose ret is "Not Found". The next two rows show other answers under that
    // name being ignored until the time runs out.
    QTest::newRow("join answered as joining one's own: not found")
        << "Join Conference" << QJsonObject{{"answer", notFound}, {"as", "Join My Conference"}} << 0 << notFound
        << false << "";
    QTest::newRow("join answered as joining one's own: other ret")
        << "Join Conference" << QJsonObject{{"answer", R"({"ret":"OK"})"}, {"as", "Join My Conference"}}
        << int(ERR_CONTACT_TIMEOUT) << "stale" << true << ">interface response timeout ...";
    QTest::newRow("join answered as joining one's own: no JSON")
        << "Join Conference" << QJsonObject{{"answer", "Not Found"}, {"as", "Join My Conference"}}
        << int(ERR_CONTACT_TIMEOUT) << "stale" << true << ">interface response timeout ...";
    // The exception works one way: the same "Not Found" text under "Join Conference" does not end
    // a wait for "Join My Conference".
    QTest::newRow("joining one's own: only its own answer")
        << "Join My Conference" << QJsonObject{{"answer", notFound}, {"as", "Join Conference"}}
        << int(ERR_CONTACT_TIMEOUT) << "stale" << true << ">interface response timeout ...";
}

void TestTesselContact::answers()
{
    QFETCH(QString, action);
    QFETCH(QJsonObject, script);
    QFETCH(int, code);
    QFETCH(QString, result);
    QFETCH(bool, waits);
    QFETCH(QString, critical);

    QVERIFY(m_peer.script(action, script));
    QVERIFY(m_peer.clearCalls());
    // The caller owns the object that the manager creates; the unique_ptr deletes it at the end of
    // the row.
    std::unique_ptr<IContact> contact(TesselAbilityManager::instance()->createContact());
    QVERIFY(dynamic_cast<TesselContact *>(contact.get()));
    QCOMPARE(contact->setWaitTimeOut(kWaitMs), kWaitMs);
    MessageLog log;
    // The preset text shows whether a failed call wrote to its output: such rows expect "stale" to
    // survive.
    QString out = QStringLiteral("stale");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(contact->executeInvokeAction(action, R"({"userId":"李四"})", out), code);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(out, result);
    // One entry, made of the action, a bar and the unchanged parameter, shows that a failed call
    // is not repeated.
    QCOMPARE(m_peer.calls(), QStringList{action + R"(|{"userId":"李四"})"});
    QCOMPARE(log.contains(QtCriticalMsg, kTimerFired), waits);
    // A loaded machine can only lengthen the wait, so a lower bound holds where a tight upper one
    // would not.
    if (waits)
        QVERIFY2(elapsed >= kWaitMs, qPrintable(QString::number(elapsed)));
    // This bound catches a hang. In the row whose reply is due after 60000 ms, it also proves that
    // the call gave up by itself.
    QVERIFY2(elapsed < 30000, qPrintable(QString::number(elapsed)));
    if (critical.isEmpty()) {
        QVERIFY_NO_CRITICAL(log);
    } else {
        // A failure is logged once, as in "Invoke contact<Exit Conference>interface response
        // timeout ...".
        const QStringList lines = log.find(QtCriticalMsg, {"Invoke contact<" + action + critical});
        QCOMPARE(lines.size(), 1);
    }
}

// With a wait of 400 ms, the answer in the second row comes at about 300 + 200 = 500 ms. A wait
// counted from the start of the call would have ended before it.
void TestTesselContact::waitStartsAtTheReply_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("code");
    // The reply itself must come within the wait time.
    QTest::newRow("silence after a late reply") << QJsonObject{{"mode", "silent"}, {"replyDelay", 300}}
                                                << int(ERR_CONTACT_TIMEOUT);
    // Later than the wait after the call began, within it after the reply.
    QTest::newRow("answer within the wait after a late reply")
        << QJsonObject{{"answer", R"({"ret":"OK"})"}, {"replyDelay", 300}, {"delay", 200}} << 0;
}

void TestTesselContact::waitStartsAtTheReply()
{
    QFETCH(QJsonObject, script);
    QFETCH(int, code);

    QVERIFY(m_peer.script("Open Conference List", script));
    TesselContact contact;
    contact.setWaitTimeOut(kWaitMs);
    QString out;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(contact.executeInvokeAction("Open Conference List", QString(), out), code);
    // The silent row cannot end before 300 + 400 = 700 ms; about 400 ms would mean that the time
    // before the reply was counted too.
    if (code != 0)
        QVERIFY2(timer.elapsed() >= 300 + kWaitMs, qPrintable(QString::number(timer.elapsed())));
}

void TestTesselContact::waitTimeSetting()
{
    TesselContact contact;
    QCOMPARE(contact.waitTimeOut(), 15000);
    // The setter returns its argument even when it ignores it: 0 and -5 come back, yet the stored
    // time stays at 15000, and later at 300. The return value therefore does not tell whether the
    // setting was taken.
    QCOMPARE(contact.setWaitTimeOut(0), 0);
    QCOMPARE(contact.setWaitTimeOut(-5), -5);
    QCOMPARE(contact.waitTimeOut(), 15000);
    QCOMPARE(contact.setWaitTimeOut(300), 300);
    QCOMPARE(contact.setWaitTimeOut(0), 0);
    QCOMPARE(contact.waitTimeOut(), 300);
}

// As on the plugin's worker: a thread Qt did not start, with no loop of its own.
void TestTesselContact::runsOnAPlainThread()
{
    const QString answer = R"({"ret":"Success"})";
    QVERIFY(m_peer.script("Delete Conference", QJsonObject{{"answer", answer}, {"delay", 50}}));
    // The code starts at 1, so a worker that never stored a result could not pass for success.
    int code = 1;
    QString out;
    // The ability is created, used and destroyed inside the worker, so whatever it sets up for
    // waiting belongs to that thread.
    std::thread worker([&] {
        TesselContact contact;
        contact.setWaitTimeOut(5000);
        code = contact.executeInvokeAction("Delete Conference", R"({"conferenceId":"9"})", out);
    });
    // The worker writes code and out by reference; they may be read only after the join.
    worker.join();
    QCOMPARE(code, 0);
    QCOMPARE(out, answer);
}

// On the GUI thread the wait runs the thread's events: a timer goes on firing.
void TestTesselContact::keepsTheGuiThreadRunning()
{
    QVERIFY(m_peer.script("Search Conference", QJsonObject{{"answer", R"({"ret":"OK"})"}, {"delay", 300}}));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    TesselContact contact;
    contact.setWaitTimeOut(5000);
    QString out;
    QCOMPARE(contact.executeInvokeAction("Search Conference", QString(), out), 0);
    // A 300 ms delay leaves room for about 15 ticks of 20 ms. Three are enough on a slow machine,
    // while a blocked thread would not reach them.
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
}

// The main function creates a QCoreApplication, which timers and D-Bus need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestTesselContact)
#include "tst_tesselcontact.moc"
