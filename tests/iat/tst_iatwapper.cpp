/*
 * Runs the speech recognition client against a scripted peer that stands in for the daemon. init()
 * starts a new peer before a test function or data row, the test scripts it through configure(),
 * and the client then goes through startIat(), putAudio() and stopIat(). Results come back as
 * signals caught by spies, while the calls that reached the peer are read back with calls(). The
 * parser test uses no session and checks paserIatResultPgs() directly.
 */
#include "iatconfigmanager.h"
#include "iatwapper.h"
#include "speechpeer.h"

#include <QtTest>

// Lets the enum travel in a QVariant, which the "type" column and its QFETCH need.
Q_DECLARE_METATYPE(IatWapper::IatResultType)

namespace {

// A null sessionId leaves the member out of the event; an empty but non-null one would still be
// inserted. Tests leave it out for events of the client's own session.
QJsonObject result(const QString &text, bool finish, const QString &sessionId = QString())
{
    QJsonObject event {{"signal", "result"}, {"text", text}, {"finish", finish}};
    if (!sessionId.isNull())
        event.insert("sessionId", sessionId);
    return event;
}

QJsonObject error(int code, const QString &info, const QString &sessionId = QString())
{
    QJsonObject event {{"signal", "error"}, {"errCode", code}, {"errInfo", info}};
    if (!sessionId.isNull())
        event.insert("sessionId", sessionId);
    return event;
}

} // namespace

class TestIatWapper : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void paserIatResultPgs_data();
    void paserIatResultPgs();
    void storeParameters();
    void ownSessionOnly();
    void stopFreesSession();
    void failedStart_data();
    void failedStart();

private:
    // Replaced around each data row too, so the call counts a test compares start from a new peer.
    QScopedPointer<SpeechPeer> m_peer;
};

void TestIatWapper::init()
{
    m_peer.reset(new SpeechPeer);
    // A failure here makes Qt Test skip the test function, so no test runs without its peer.
    QVERIFY(m_peer->start());
}

void TestIatWapper::cleanup()
{
    m_peer.reset();
}

void TestIatWapper::paserIatResultPgs_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<IatWapper::IatResultType>("type");
    QTest::addColumn<bool>("last");

    // Outputs start as "pre", IAT_RESULT_REPLACE and true, to show what is written.
    const auto R = IatWapper::IAT_RESULT_REPLACE;
    // The first word of each "ws" entry is appended to the text already there: "pre" + "今天" + "好".
    // Type and last equal their starting values here; the "apd" row shows them change.
    QTest::newRow("rpl, last") << QByteArray(R"({"ls":true,"pgs":"rpl","ws":[{"cw":[{"w":"今天"}]},{"cw":[{"w":"好"}]}]})")
                               << 0 << "pre今天好" << R << true;
    QTest::newRow("apd") << QByteArray(R"({"ls":false,"pgs":"apd","ws":[{"cw":[{"w":"a"}]}]})") << 0 << "prea"
                         << IatWapper::IAT_RESULT_APPEND << false;
    // A "pgs" that is present but not exactly "rpl" counts as append, while the next row shows
    // that a missing one gives IAT_RESULT_NONE.
    QTest::newRow("pgs is case-sensitive") << QByteArray(R"({"ls":true,"pgs":"RPL","ws":[]})") << 0 << "pre"
                                           << IatWapper::IAT_RESULT_APPEND << true;
    QTest::newRow("no pgs, no ls") << QByteArray(R"({"ws":[{"cw":[{"w":"x"}]}]})") << 0 << "prex"
                                   << IatWapper::IAT_RESULT_NONE << false;
    // "two" is a second candidate and is skipped, and the empty "cw" adds nothing, so "pre"
    // becomes "preone". The missing "ls" reads as false.
    QTest::newRow("first candidate only") << QByteArray(R"({"pgs":"apd","ws":[{"cw":[{"w":"one"},{"w":"two"}]},{"cw":[]}]})")
                                          << 0 << "preone" << IatWapper::IAT_RESULT_APPEND << false;
    QTest::newRow("no JSON, outputs untouched") << QByteArray("{\"ls\":true,") << -1 << "pre" << R << true;
    QTest::newRow("empty text") << QByteArray("") << -1 << "pre" << R << true;
    // Unlike the row before, this array is null, which the test turns into a null pointer
    // argument.
    QTest::newRow("null pointer") << QByteArray() << -1 << "pre" << R << true;
}

void TestIatWapper::paserIatResultPgs()
{
    QFETCH(QByteArray, json);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(IatWapper::IatResultType, type);
    QFETCH(bool, last);

    IatWapper client;
    QString outText = "pre";
    IatWapper::IatResultType outType = IatWapper::IAT_RESULT_REPLACE;
    bool outLast = true;
    // constData() of a null array still points to an empty string, so nullptr has to be passed
    // explicitly.
    QCOMPARE(client.paserIatResultPgs(json.isNull() ? nullptr : json.constData(), outText, outType, outLast), code);
    QCOMPARE(outText, text);
    QCOMPARE(outType, type);
    QCOMPARE(outLast, last);
}

void TestIatWapper::storeParameters()
{
    IatWapper client;
    QVERIFY(client.startIat());
    const QJsonArray starts = m_peer->calls("startIat");
    QCOMPARE(starts.size(), 1);
    const QVariantMap params = IatConfigManager::getInstance()->getIatParams();
    // Keeps the comparison below from passing on two empty maps.
    QVERIFY(params.contains("language"));
    QCOMPARE(starts.at(0).toObject().value("params").toObject(), QJsonObject::fromVariantMap(params));
    QCOMPARE(starts.at(0).toObject().value("nonString").toArray(), QJsonArray());
}

// Results and errors of another session id are dropped; an error with code 0
// of the own session gives no signal.
void TestIatWapper::ownSessionOnly()
{
    // Of the seven events, "r1", error 11 and "r2" must come out as signals. The two with
    // "sid-other" and the error with code 0 must not.
    QVERIFY(m_peer->configure({{"events", QJsonArray {result("r1", false), result("foreign", false, "sid-other"),
                                                      error(0, "fine"), error(9, "foreign", "sid-other"),
                                                      error(11, "bad"), result("r2", true), QJsonObject {{"signal", "end"}}}}}));
    IatWapper client;
    QSignalSpy results(&client, &IatWapper::onIatResult);
    QSignalSpy errors(&client, &IatWapper::onIatError);
    MessageLog log;
    QVERIFY(client.startIat());
    client.putAudio(QByteArray(320, '\x02'), false);
    // "r2" is scripted after the errors, so once it has arrived they have been handled and can be
    // counted without another wait.
    QTRY_COMPARE(results.size(), 2);
    QCOMPARE(results.at(0), (QVariantList {"r1", false}));
    QCOMPARE(results.at(1), (QVariantList {"r2", true}));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).value<long>(), 11L);
    QCOMPARE(errors.at(0).at(1).toString(), QString("bad"));
    QVERIFY(log.messages(QtCriticalMsg).contains("Iat handleResult error! sid-other:sid-1"));
    // Codes 0, 9 and 11 are all logged, so the log line is written even for errors that give no
    // signal.
    QCOMPARE(log.messages(QtCriticalMsg).filter("IatWapper::handleError=").size(), 3);
}

// Stopping frees the session; a second session's results are forwarded, and
// the time-measurement line is written for the first result only.
void TestIatWapper::stopFreesSession()
{
    QVERIFY(m_peer->configure({{"events", QJsonArray {result("one", true)}}}));
    IatWapper client;
    QSignalSpy results(&client, &IatWapper::onIatResult);
    MessageLog log;
    // Both rounds use the same client and peer, so the counts add up and equal the round number.
    for (int round = 1; round <= 2; ++round) {
        QVERIFY(client.startIat());
        client.putAudio(QByteArray(320, '\x03'), true);
        QTRY_COMPARE(results.size(), round);
        QCOMPARE(client.stopIat(), 0);
        // The call reaches the peer asynchronously and has to be waited for. stopIat is then
        // counted without a wait, so it must arrive before freeSession.
        QTRY_COMPARE(m_peer->calls("freeSession").size(), round);
        QCOMPARE(m_peer->calls("stopIat").size(), round);
        QCOMPARE(m_peer->calls("freeSession").last().toObject().value("freed").toInt(), 1);
    }
    QCOMPARE(m_peer->calls("putAudio").at(0).toObject().value("finish").toBool(), true);
    QCOMPARE(log.all().filter("[time measurement] iat first data received").size(), 1);

    // Stopped: nothing more reaches the daemon.
    QCOMPARE(client.putAudio(QByteArray(320, '\x03'), false), 0);
    QCOMPARE(client.stopIat(), 0);
    // A call that should not happen cannot be waited for, so a stray one gets 100 ms to show up.
    // The two putAudio calls counted next are those of the rounds.
    QTest::qWait(100);
    QCOMPARE(m_peer->calls("putAudio").size(), 2);
    QCOMPARE(m_peer->calls("freeSession").size(), 2);
}

// A start that failed in any way frees the session it opened and leaves the
// client idle.
void TestIatWapper::failedStart_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("freed");

    // No session was opened, so there is none to free; in the other rows the session exists before
    // the start fails.
    QTest::newRow("session refused") << QJsonObject {{"createCode", 4}} << 0;
    QTest::newRow("status not 0") << QJsonObject {{"startStatus", 2}} << 1;
    QTest::newRow("startIat D-Bus error") << QJsonObject {{"startError", "com.sarnova.ruvovozir.Error.Busy"}} << 1;
    QTest::newRow("reply no JSON") << QJsonObject {{"startReply", "ok"}} << 1;
    // Valid JSON is not enough: a missing status must not be read as the success value 0.
    QTest::newRow("reply without status") << QJsonObject {{"startReply", R"({"session_id":"sid-9"})"}} << 1;
}

void TestIatWapper::failedStart()
{
    QFETCH(QJsonObject, script);
    QFETCH(int, freed);

    QVERIFY(m_peer->configure(script));
    IatWapper client;
    MessageLog log;
    QVERIFY(!client.startIat());
    if (freed == 0)
        QVERIFY(log.messages(QtCriticalMsg).contains("Iat createSession failed"));
    // Audio after a failed start must be dropped, which the putAudio count of 0 confirms.
    client.putAudio(QByteArray(320, '\x04'), false);
    QTRY_COMPARE(m_peer->calls("freeSession").size(), freed);
    // With freed at 0 the check above passes at once, so the pause and the second count catch a
    // late or repeated freeSession.
    QTest::qWait(100);
    QCOMPARE(m_peer->calls("freeSession").size(), freed);
    QCOMPARE(m_peer->calls("putAudio").size(), 0);
}

QTEST_GUILESS_MAIN(TestIatWapper)
#include "tst_iatwapper.moc"
