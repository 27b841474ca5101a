// The session reports against the loopback scheduling peer.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

#include "kovconfigurationsyncagent.h"
#include "kovsessionsyncagent.h"
#include "kovtestsupport.h"
#include "messagelog.h"
#include "peerprocess.h"

using namespace KovTest;

namespace {

// Handed to the daemon peer on its command line and expected back as "did" in each begin report.
const QString kHardwareId = QStringLiteral("hw-session-0001");
// Anchored at both ends and lower case only, so an id in braces or with capitals does not match.
const QRegularExpression kUuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// Runs the event loop until the count of running reports is zero, and gives false if that takes
// longer than timeoutMs. The count is static, not tied to one agent, and with nothing running the
// result is true at once.
bool reportsDone(int timeoutMs = 10000)
{
    return QTest::qWaitFor([] { return KovSessionSyncAgent::runningReports() == 0; }, timeoutMs);
}

// Builds the smallest result the tests need: the service sits in "intent", the intent name in the
// first entry of its "semantic" array. QJsonDocument does the escaping, so names with quotes or
// backslashes still give valid JSON.
QString dialogueResult(const QString &service, const QString &intent)
{
    QJsonObject semantic { { "intent", intent } };
    QJsonObject result { { "intent", QJsonObject { { "service", service }, { "semantic", QJsonArray { semantic } } } } };
    return QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
}

} // namespace

class TestKovSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void serverAddressDefault();
    void beginReports();
    void endReports_data();
    void endReports();
    void responseTime();
    void failures_data();
    void failures();

private:
    // Started once and kept for all the tests, since the begin reports carry the hardware id and
    // the user id it was started with.
    std::unique_ptr<PeerProcess> m_syncDaemon;
    // Shared by all the tests. init() empties it, so the counts of log lines hold for one test or
    // data row alone.
    std::unique_ptr<MessageLog> m_log;
};

void TestKovSession::initTestCase()
{
    // The user id goes in as the JSON number 31, while beginReports() expects it in the form as
    // the text "31".
    m_syncDaemon.reset(new PeerProcess(PeerProcess::peerPath(QStringLiteral("syncdaemon-peer")),
                                       { QStringLiteral("--hardware-id"), kHardwareId, QStringLiteral("--user-info"),
                                         QStringLiteral(R"({"UserID":31})") }));
    // A failure here returns before the log is created. Qt Test then runs none of the test
    // functions, so init() does not meet the null pointer.
    QVERIFY(m_syncDaemon->start(QStringLiteral("com.tessel.sync.Daemon")));
    m_log.reset(new MessageLog);
}

// Qt Test calls this before each test function and, for the data-driven ones, before each row.
void TestKovSession::init()
{
    // The timeout is static and would outlive the test that set it, as failures() does.
    KovSessionSyncAgent::setReportTimeout(3000);
    m_log->clear();
}

void TestKovSession::serverAddressDefault()
{
    // Each agent writes the build's default when the store has none ...
    QVERIFY(QFile::remove(storeFile()));
    { KovSessionSyncAgent agent; }
    // The agent is already destroyed here, so the address must have reached the store by the end
    // of its life.
    QCOMPARE(store()->value("ruvo/url"), QVariant(QStringLiteral(TZ_RUVO_URL)));
    // QFile::remove() fails on a missing file, so this also proves that the first agent created
    // the store. The second agent then starts without one.
    QVERIFY(QFile::remove(storeFile()));
    { KovConfigurationSyncAgent agent("tessel-zirarududoz", "1.9.17.8"); }
    // Comparing the whole key list shows that this agent writes the address and nothing else.
    QCOMPARE(store()->allKeys(), QStringList { "ruvo/url" });
    QCOMPARE(store()->value("ruvo/url"), QVariant(QStringLiteral(TZ_RUVO_URL)));
    // ... and keeps what is there.
    setServerUrl(QStringLiteral("http://127.0.0.1:1"));
    { KovSessionSyncAgent agent; }
    QCOMPARE(store()->value("ruvo/url"), QVariant(QStringLiteral("http://127.0.0.1:1")));
}

// Runs four sessions on one agent. Each answer can only show in the request after it, so the
// regions are collected from what is sent: "cn-east" from the second answer first appears in the
// third request, and the fourth shows that "cn-west" was not taken.
void TestKovSession::beginReports()
{
    SchedulingServer server({ { kBeginPath, QJsonArray { answer(R"({"ret":0,"region":5})"),
                                                         answer(R"({"region":"cn-east"})"),
                                                         answer(R"({"ret":0,"region":"cn-west"})"),
                                                         answer(R"({"ret":3,"msg":"denied"})") } } });
    QVERIFY(server.start());
    setServerUrl(server.url());
    KovSessionSyncAgent agent;

    QStringList sids;
    QStringList regions;
    for (int session = 0; session < 4; ++session) {
        // Whole seconds, like the reported timestamp. Both bounds below are inclusive, so a report
        // within the same second passes.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        agent.startSession();
        sids << agent.sessionId();
        // The answer must be processed before the next round, because the next request's region
        // depends on it.
        QVERIFY(reportsDone());
        QVERIFY(server.waitForRequests(kBeginPath, session + 1));
        const QJsonObject request = server.requests(kBeginPath).at(session);
        QCOMPARE(request.value("contentType").toString(), QStringLiteral("application/x-www-form-urlencoded"));
        const auto fields = formFields(request.value("body").toString());
        // Compares the names as a list, so a missing, extra or reordered field fails.
        QCOMPARE(names(fields), (QStringList { "did", "uid", "sid", "appid", "appver", "aisvcver", "svcname", "region",
                                               "timestamp" }));
        QCOMPARE(value(fields, "did"), kHardwareId);
        QCOMPARE(value(fields, "uid"), QStringLiteral("31"));
        QCOMPARE(value(fields, "sid"), sids.last());
        QCOMPARE(value(fields, "appid"), QStringLiteral("TesselZIRarududoz"));
        QCOMPARE(value(fields, "appver"), QString());
        QCOMPARE(value(fields, "aisvcver"), QStringLiteral(TZ_PACKAGE_VERSION));
        QCOMPARE(value(fields, "svcname"), QStringLiteral("nlp"));
        const qint64 timestamp = value(fields, "timestamp").toLongLong();
        QVERIFY(timestamp >= before && timestamp <= QDateTime::currentSecsSinceEpoch());
        regions << value(fields, "region");
    }
    // The first report has none; a number is ignored; the first string sticks.
    QCOMPARE(regions, (QStringList { "", "", "cn-east", "cn-east" }));
    QCOMPARE(agent.region(), QStringLiteral("cn-east"));
    QVERIFY(kUuid.match(sids.at(0)).hasMatch());
    // A set drops duplicates, so a size of 4 means that each start made a new id.
    QCOMPARE(QSet<QString>(sids.begin(), sids.end()).size(), 4);
    // Only the answer with a non-zero "ret" counts as failed.
    const QStringList failed = m_log->find(QtCriticalMsg, { "KovAgent::startSession failed!!!" });
    // The second answer has no "ret" at all and still must not be logged as failed.
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.at(0).contains(R"("ret":3)"));
    QCOMPARE(m_log->find(QtDebugMsg, { "kovstart request:" }).size(), 4);
}

void TestKovSession::endReports_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QByteArray>("svcinfo"); // as sent
    QTest::addColumn<QString>("skill");
    QTest::addColumn<QString>("intent");

    QTest::newRow("empty result") << QString() << true << QByteArray(R"({"skill":"","intent":""})") << "" << "";
    QTest::newRow("names as they are") << dialogueResult("Echo", "SAY") << true
                                       << QByteArray(R"({"skill":"Echo","intent":"SAY"})") << "Echo" << "SAY";
    QTest::newRow("failure") << dialogueResult("weather", "QUERY") << false
                             << QByteArray(R"({"skill":"weather","intent":"QUERY"})") << "weather" << "QUERY";
    // The JSON escapes go into the body as they are: quotes and backslashes are not
    // percent-encoded.
    QTest::newRow("quote and backslash escaped") << dialogueResult("we\"at\\her", "Q") << true
                                                 << QByteArray("{\"skill\":\"we\\\"at\\\\her\",\"intent\":\"Q\"}")
                                                 << "we\"at\\her" << "Q";
    // Left raw, the "&" would end svcinfo early and "success=true" would be read as a field of its
    // own, against the real "false". Sent as %26 and %3D, both stay inside the name.
    QTest::newRow("a value cannot add a field")
        << dialogueResult("app", "OPEN&success=true") << false
        << QByteArray(R"({"skill":"app","intent":"OPEN%26success%3Dtrue"})") << "app" << "OPEN&success=true";
    // A raw "+" reads as a space in a form, and a raw "%" as the start of an escape, hence %2B and
    // %25.
    QTest::newRow("percent and plus encoded") << dialogueResult("100%", "a+b") << true
                                              << QByteArray(R"({"skill":"100%25","intent":"a%2Bb"})") << "100%"
                                              << "a+b";
    // Text that does not parse is still reported, with the same svcinfo as an empty result.
    QTest::newRow("not a dialogue result") << QStringLiteral("no json") << true
                                           << QByteArray(R"({"skill":"","intent":""})") << "" << "";
}

void TestKovSession::endReports()
{
    QFETCH(QString, result);
    QFETCH(bool, success);
    QFETCH(QByteArray, svcinfo);
    QFETCH(QString, skill);
    QFETCH(QString, intent);

    SchedulingServer server;
    QVERIFY(server.start());
    setServerUrl(server.url());
    KovSessionSyncAgent agent;
    agent.endSession(result, success);
    // The request reaches the server before its answer is back at the agent, so both waits are
    // needed: this one for the body, the next for the response line in the log.
    QVERIFY(server.waitForRequests(kEndPath, 1));
    QVERIFY(reportsDone());

    // Byte for byte: normal names go as they are.
    const QByteArray expected = "sid=" + agent.sessionId().toUtf8() + "&resptime="
                                + QByteArray::number(agent.responseTime()) + "&success="
                                + (success ? "true" : "false") + "&svcinfo=" + svcinfo;
    // responseTime() is read well after the call and must still equal the number sent, so it has
    // to be the value fixed by endSession(), not a running clock.
    QCOMPARE(server.bodies(kEndPath).value(0), expected);
    // Read as a form, the fields and the names come back whole.
    const auto fields = formFields(QString::fromUtf8(expected));
    QCOMPARE(names(fields), (QStringList { "sid", "resptime", "success", "svcinfo" }));
    // This variable hides the helper names() from here on, so the field names have to be compared
    // before it.
    const QJsonObject names = QJsonDocument::fromJson(QUrl::fromPercentEncoding(value(fields, "svcinfo").toUtf8())
                                                          .toUtf8())
                                  .object();
    QCOMPARE(names.value("skill").toString(), skill);
    QCOMPARE(names.value("intent").toString(), intent);
    // Exactly two keys: nothing in a service or intent name may add a third.
    QCOMPARE(names.keys().size(), 2);
    QCOMPARE(m_log->find(QtDebugMsg, { "kovend response:", "{}" }).size(), 1);
}

// Checks which start the response time counts from, and that a second end without a new start
// keeps the session id and measures from the same start.
void TestKovSession::responseTime()
{
    SchedulingServer server;
    QVERIFY(server.start());
    setServerUrl(server.url());
    KovSessionSyncAgent agent;

    // Without a start: the id of construction, the time since then.
    const QString firstId = agent.sessionId();
    agent.endSession(QString(), true);
    // Started before startSession() and read after the last endSession(), so it encloses both
    // measured times and gives their upper bound.
    QElapsedTimer outer;
    outer.start();
    agent.startSession();
    const QString sessionId = agent.sessionId();
    QVERIFY(sessionId != firstId);
    QTest::qWait(300);
    agent.endSession(QString(), true);
    const qint64 first = agent.responseTime();
    QTest::qWait(50);
    agent.endSession(QString(), false);
    const qint64 second = agent.responseTime();
    const qint64 bound = outer.elapsed();

    // The 300 ms wait lies wholly between start and first end. The further 50 ms make the second
    // time larger, since the first end does not restart the clock.
    QVERIFY2(first >= 300 && first < second && second <= bound,
             qPrintable(QStringLiteral("%1 %2 %3").arg(first).arg(second).arg(bound)));
    QVERIFY(server.waitForRequests(kEndPath, 3));
    QVERIFY(reportsDone());
    QStringList reported;
    for (const QByteArray &body : server.bodies(kEndPath))
        reported << value(formFields(QString::fromUtf8(body)), "sid") + ' '
                        + value(formFields(QString::fromUtf8(body)), "resptime") + ' '
                        + value(formFields(QString::fromUtf8(body)), "success");
    // Reports are not ordered among themselves.
    reported.sort();
    // The time of the first report was not kept, so it is cut out of the report itself: from "<id>
    // 12 true", section 1 is "12". That entry therefore checks only the id and the success flag.
    // If the report is missing, the time is empty and the comparison fails.
    QStringList expected { firstId + " " + reported.filter(firstId).value(0).section(' ', 1, 1) + " true",
                           sessionId + ' ' + QString::number(first) + " true",
                           sessionId + ' ' + QString::number(second) + " false" };
    // Both lists are sorted as text, so the order only has to be the same on both sides, not by
    // time.
    expected.sort();
    QCOMPARE(reported, expected);
}

void TestKovSession::failures_data()
{
    QTest::addColumn<QJsonObject>("beginAnswer"); // empty: a closed port
    QTest::addColumn<QJsonObject>("endAnswer");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("beginLog");
    QTest::addColumn<QString>("endLog");

    QTest::newRow("HTTP error") << answer("{}", 500) << answer("{\"ret\":1}", 503) << 3000
                                << "KovAgent::startSession result errorCode: InternalServerError"
                                << "KovAgent::EndSessionFunc result errorCode: ServiceUnavailableError";
    // A begin answer that does not parse is logged but taken as ok, and the end report just logs
    // the body as it came.
    QTest::newRow("not JSON") << answer("<html/>") << answer("<html/>") << 3000
                              << "KovAgent::startSession parse json error!but we should take it as ok!"
                              << "kovend response: <html/>";
    // The server accepts the connection and drops it without an answer, unlike the next row, where
    // connecting itself fails.
    QTest::newRow("refused") << QJsonObject { { "close", true } } << QJsonObject { { "close", true } } << 3000
                             << "KovAgent::startSession result errorCode: RemoteHostClosedError"
                             << "KovAgent::EndSessionFunc result errorCode: RemoteHostClosedError";
    QTest::newRow("closed port") << QJsonObject() << QJsonObject() << 3000
                                 << "KovAgent::startSession result errorCode: ConnectionRefusedError"
                                 << "KovAgent::EndSessionFunc result errorCode: ConnectionRefusedError";
    // The answers come after 4000 ms, past the 3000 ms limit, so the agent gives up first.
    QTest::newRow("late answers, 3000 ms")
        << QJsonObject { { "body", "{}" }, { "delay", 4000 } } << QJsonObject { { "body", "{}" }, { "delay", 4000 } }
        << 3000 << "KovAgent::startSession network timeout " << "KovAgent::EndSessionFunc time out";
}

void TestKovSession::failures()
{
    QFETCH(QJsonObject, beginAnswer);
    QFETCH(QJsonObject, endAnswer);
    QFETCH(int, timeout);
    QFETCH(QString, beginLog);
    QFETCH(QString, endLog);

    // Built for each row but started only when there is an answer to give. For the closed port it
    // stays idle.
    SchedulingServer server({ { kBeginPath, QJsonArray { beginAnswer } }, { kEndPath, QJsonArray { endAnswer } } });
    if (beginAnswer.isEmpty()) {
        setServerUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    } else {
        QVERIFY(server.start());
        setServerUrl(server.url());
    }
    KovSessionSyncAgent::setReportTimeout(timeout);
    KovSessionSyncAgent agent;

    QElapsedTimer clock;
    clock.start();
    // Both reports are started back to back, so the end report goes out without waiting for the
    // outcome of the begin report.
    agent.startSession();
    agent.endSession(QString(), true);
    // The caller never waits for the server.
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    // With 3000 ms this allows 8000 ms, enough for the timeout itself to end the reports.
    QVERIFY(reportsDone(timeout + 5000));
    // Only the late-answers row has "time" in its begin text. There the reports must not end
    // before the limit, with 5 ms allowed for a timer that fires slightly early.
    if (beginLog.contains("time"))
        QVERIFY2(clock.elapsed() >= timeout - 5, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(m_log->containsText(beginLog), qPrintable(m_log->all().join('\n')));
    QVERIFY2(m_log->containsText(endLog), qPrintable(m_log->all().join('\n')));
    // Sent once, never again (the network library itself sends a request
    // once more when the connection closes before any answer).
    QCOMPARE(m_log->count(QtDebugMsg, "kovstart request:"), 1);
    QCOMPARE(m_log->count(QtDebugMsg, "kovend request:"), 1);
    // The server's own count is left out where it closes the connection, as the library's resend
    // may show there, and for the closed port, where no server runs. The log counts above cover
    // those rows.
    if (!beginAnswer.isEmpty() && !beginAnswer.value("close").toBool()) {
        QCOMPARE(server.requests(kBeginPath).size(), 1);
        QCOMPARE(server.requests(kEndPath).size(), 1);
    }
    // Failures change nothing but the log.
    QVERIFY(agent.region().isEmpty());
}

// Gives the tests a QCoreApplication, whose event loop the network code and the waits need,
// without a display. The moc include after it is required because the Q_OBJECT class is defined in
// a .cpp file.
QTEST_GUILESS_MAIN(TestKovSession)
#include "tst_kovsession.moc"
