/*
 * Drives the speech session client against a scripted peer that stands in for the daemon, and
 * checks results, stored object paths and the calls the peer received. Each test row gets a fresh
 * peer, scripts its answers with configure, acts on the session and then reads the recorded calls.
 * Most tests share the one object from instance(), whose stored paths outlive a row, while
 * strictBounded builds its own with options. The two differ in their rules: the shared one keeps a
 * path after a free or a non-zero code, the other does not.
 */
#include "ruvovozirsession.h"
#include "speechpeer.h"

#include <QElapsedTimer>
#include <QtTest>

// Qt Test runs the slots in the order of their declaration, so freeBeforeCreate has to stay ahead
// of the tests that open sessions on the shared object.
class TestRUVovozirSession : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void freeBeforeCreate();
    void create_data();
    void create();
    void twoCreates();
    void failedCall_data();
    void failedCall();
    void strictBounded_data();
    void strictBounded();

private:
    QScopedPointer<SpeechPeer> m_peer;
};

void TestRUVovozirSession::init()
{
    // Runs before every data row, too. The exact call counts below rely on a peer that has
    // recorded nothing yet.
    m_peer.reset(new SpeechPeer);
    QVERIFY(m_peer->start());
}

void TestRUVovozirSession::cleanup()
{
    m_peer.reset();
}

// Runs first: the client has opened nothing yet.
void TestRUVovozirSession::freeBeforeCreate()
{
    RUVovozirSession &session = RUVovozirSession::instance();
    QCOMPARE(session.queryObjectPath("iat"), QString());
    // A free goes out even though no session was opened. It may reach the peer after
    // destroySession has returned, so its arrival is polled for.
    session.destroySession("iat");
    QTRY_COMPARE(m_peer->calls("freeSession").size(), 1);
    const QJsonObject call = m_peer->calls("freeSession").at(0).toObject();
    QCOMPARE(call.value("appId").toString(), QString("TesselZIRarududoz"));
    QCOMPARE(call.value("ability").toString(), QString("iat"));
}

void TestRUVovozirSession::create_data()
{
    QTest::addColumn<QString>("ability");
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("served"); // the daemon is asked at all

    QTest::newRow("iat") << "iat" << QJsonObject() << true << true;
    QTest::newRow("tts") << "tts" << QJsonObject() << true << true;
    // The create reports failure, yet the path from the answer is stored and the free is still
    // sent; hence opened is false and served is true.
    QTest::newRow("non-zero code keeps the path") << "tts" << QJsonObject {{"createCode", 5}} << false << true;
    QTest::newRow("slow daemon is awaited") << "iat" << QJsonObject {{"createDelayMs", 300}} << true << true;
    QTest::newRow("unknown ability, no traffic") << "asr" << QJsonObject() << false << false;
}

void TestRUVovozirSession::create()
{
    QFETCH(QString, ability);
    QFETCH(QJsonObject, script);
    QFETCH(bool, opened);
    QFETCH(bool, served);

    QVERIFY(m_peer->configure(script));
    RUVovozirSession &session = RUVovozirSession::instance();
    QCOMPARE(session.createSession(ability), opened);
    const QString path = session.queryObjectPath(ability);
    if (served) {
        QVERIFY2(path.startsWith("/com/sarnova/ruvovozir/" + ability + "/"), qPrintable(path));
        const QJsonArray calls = m_peer->calls("createSession");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).toObject().value("appId").toString(), QString("TesselZIRarududoz"));
        QCOMPARE(calls.at(0).toObject().value("ability").toString(), ability);
    } else {
        QCOMPARE(path, QString());
    }

    session.destroySession(ability);
    // Freeing leaves the stored path as it was, unlike in strictBounded, where it is forgotten.
    QCOMPARE(session.queryObjectPath(ability), path);
    if (served) {
        QTRY_COMPARE(m_peer->calls("freeSession").size(), 1);
    } else {
        // A call that must not come cannot be polled for, so a stray one gets 100 ms to show up
        // before the count is checked.
        QTest::qWait(100);
        QCOMPARE(m_peer->calls().size(), 0);
    }
}

void TestRUVovozirSession::twoCreates()
{
    RUVovozirSession &session = RUVovozirSession::instance();
    QVERIFY(session.createSession("iat"));
    const QString first = session.queryObjectPath("iat");
    QVERIFY(session.createSession("iat"));
    QCOMPARE(m_peer->calls("createSession").size(), 2);
    // The second path replaces the first, so the client no longer knows the first session's path.
    QVERIFY(session.queryObjectPath("iat") != first);
    QVERIFY(!session.queryObjectPath("iat").isEmpty());
    // The first session is not freed by the second create.
    QCOMPARE(m_peer->calls("freeSession").size(), 0);
}

void TestRUVovozirSession::failedCall_data()
{
    QTest::addColumn<bool>("daemonRunning");
    QTest::newRow("daemon answers with a D-Bus error") << true;
    QTest::newRow("daemon not running") << false;
}

void TestRUVovozirSession::failedCall()
{
    QFETCH(bool, daemonRunning);
    RUVovozirSession &session = RUVovozirSession::instance();
    // Opens a session first so that there is a path to lose: a failed call must clear it, whereas
    // a mere non-zero code keeps one.
    QVERIFY(session.createSession("iat"));
    QVERIFY(!session.queryObjectPath("iat").isEmpty());

    if (daemonRunning)
        QVERIFY(m_peer->configure({{"createError", "com.sarnova.ruvovozir.Error.Busy"}}));
    else
        m_peer->stop();
    // Created only now, so that the count of one warning covers the failing create alone.
    MessageLog log;
    QVERIFY(!session.createSession("iat"));
    QCOMPARE(session.queryObjectPath("iat"), QString());
    QCOMPARE(log.messages(QtWarningMsg).size(), 1);
    QVERIFY(log.messages(QtWarningMsg).at(0).contains(daemonRunning ? "Busy" : "ServiceUnknown"));
}

// The settings module's rules: its application id, a create bounded by its
// own wait, no session without a proper answer, only an open session freed.
void TestRUVovozirSession::strictBounded_data()
{
    QTest::addColumn<QJsonObject>("script");
    // The expected result of openSession: 0 for an open session, the daemon's own code if it
    // refuses (10 here), and -1 when the answer is malformed, an error or too late.
    QTest::addColumn<int>("code");

    QTest::newRow("opened") << QJsonObject() << 0;
    QTest::newRow("refused: the daemon's code, no path") << QJsonObject {{"createCode", 10}} << 10;
    QTest::newRow("no path and code") << QJsonObject {{"createMalformed", true}} << -1;
    QTest::newRow("an error") << QJsonObject {{"createError", "com.sarnova.ruvovozir.Error.Busy"}} << -1;
    QTest::newRow("silent daemon: given up at the bound") << QJsonObject {{"createDelayMs", 5000}} << -1;
}

void TestRUVovozirSession::strictBounded()
{
    QFETCH(QJsonObject, script);
    QFETCH(int, code);
    QVERIFY(m_peer->configure(script));
    const int boundMs = 300;
    // A separate object for each row, so no path is left over from the shared instance or an
    // earlier row. It accepts only the ability "aqc" and waits at most boundMs for a create.
    RUVovozirSession session(RUVovozirSession::Options {"ovd-control-center", {"aqc"}, boundMs, true});

    // An ability outside the list is turned down with -4 without asking the daemon: the single
    // createSession counted below belongs to "aqc".
    QCOMPARE(session.openSession("record"), -4);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(session.openSession("aqc"), code);
    // The wait ends at the bound, not at the daemon's answer 5 s later.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_peer->calls("createSession").size(), 1);
    QCOMPARE(m_peer->calls("createSession").at(0).toObject().value("appId").toString(), QString("ovd-control-center"));
    const QString path = session.queryObjectPath("aqc");
    QCOMPARE(path.isEmpty(), code != 0);

    // Only an open session is freed, and then forgotten; a later free sends nothing.
    session.destroySession("aqc");
    session.destroySession("aqc");
    QCOMPARE(session.queryObjectPath("aqc"), QString());
    // Back to the default answers, so that the next open succeeds in every row, whatever the row's
    // script did.
    QVERIFY(m_peer->configure(QJsonObject()));
    QCOMPARE(session.openSession("aqc"), 0);
    // With code 0 both sessions were opened and freed, which makes two frees. In the other rows
    // the first open failed and its destroys sent nothing, so only this one counts.
    session.destroySession("aqc");
    // The frees arrive in order: the last one, of the second session, marks the end.
    QTRY_COMPARE(m_peer->calls("freeSession").size(), code == 0 ? 2 : 1);
}

QTEST_GUILESS_MAIN(TestRUVovozirSession)
#include "tst_ruvovozirsession.moc"
