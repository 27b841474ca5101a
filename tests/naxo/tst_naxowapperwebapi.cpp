#include "cloudfixture.h"
#include "naxowapperagent.h"
#include "naxowapperwebapi.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

const QByteArray kStarted = R"({"action":"started","code":"0","desc":"success","sid":"sid-1"})";

QByteArray iat(const QString &word)
{
    return QStringLiteral(R"({"action":"result","code":"0","desc":"success","sid":"sid-1","data":{"sub":"iat",)"
                          R"("text":{"sn":1,"pgs":"apd","ls":false,"ws":[{"cw":[{"w":"%1"}]}]}}})")
        .arg(word)
        .toUtf8();
}

QByteArray nlp(const QString &service, bool finish)
{
    const QString intent = service.isEmpty()
        ? QStringLiteral("{}")
        : QStringLiteral(R"({"service":"%1","semantic":[{"intent":"OPEN","slots":[]}],"shouldEndSession":true})")
              .arg(service);
    return QStringLiteral(R"({"action":"result","code":"0","desc":"success","sid":"sid-1","data":{"sub":"nlp",)"
                          R"("intent":%1,"is_finish":%2}})")
        .arg(intent, finish ? "true" : "false")
        .toUtf8();
}

QByteArray tts(int bytes, bool last, bool finish)
{
    return QStringLiteral(R"({"action":"result","code":"0","desc":"success","sid":"sid-1","data":{"sub":"tts",)"
                          R"("content":"%1","is_last":%2,"is_finish":%3}})")
        .arg(QString::fromLatin1(QByteArray(bytes, '\x21').toBase64()), last ? "true" : "false",
             finish ? "true" : "false")
        .toUtf8();
}

// One script step as the peer reads it.
QByteArray step(const QString &kind, const QJsonValue &after, const QList<QByteArray> &answers,
                const QString &then = QString())
{
    QJsonArray send;
    for (const QByteArray &answer : answers)
        send.append(QString::fromUtf8(answer));
    QJsonObject object{{"kind", kind}, {"after", after}, {"send", send}};
    if (!then.isEmpty())
        object.insert("then", then);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray script(const QList<QByteArray> &steps)
{
    return "[" + QByteArrayList(steps).join(',') + "]";
}

// Everything the engine reports, in order, as "kind:detail".
class Recorder : public QObject
{
    Q_OBJECT
public:
    explicit Recorder(NAXOWapperWebapi *engine) : m_engine(engine)
    {
        connect(engine, &NlpInterface::onNAXOIatResult, this, [this](QString r) {
            log << "iat:" + QJsonDocument::fromJson(r.toUtf8()).object().value("text").toObject().value("ws")
                               .toArray().at(0).toObject().value("cw").toArray().at(0).toObject().value("w").toString();
        });
        connect(engine, &NlpInterface::onNAXONlpResult, this, [this](QString r) {
            // The connection went to disposal before the result is handed on.
            log << QStringLiteral("nlp:%1%2")
                       .arg(QJsonDocument::fromJson(r.toUtf8()).object().value("intent").toObject().value("service")
                                .toString(),
                            m_engine->currentAgent() ? "" : " (disposed)");
        });
        connect(engine, &NlpInterface::onNAXOTTSResult, this, [this](QByteArray a, bool last) {
            log << QStringLiteral("tts:%1%2").arg(a.size()).arg(last ? " last" : "");
        });
        connect(engine, &NlpInterface::onNAXOError, this,
                [this](long code, QString info) { log << QStringLiteral("error:%1 %2").arg(code).arg(info); });
        connect(engine, &NlpInterface::onNAXOEos, this, [this] { log << "eos"; });
    }
    QStringList log;

private:
    NAXOWapperWebapi *m_engine;
};

QList<QJsonObject> binaryFrames(TcpPeer &peer, int conn = -1)
{
    QList<QJsonObject> frames;
    for (const QJsonObject &frame : peer.events("frame")) {
        if (frame.value("type").toString() == QLatin1String("binary")
            && (conn < 0 || frame.value("conn").toInt() == conn))
            frames << frame;
    }
    return frames;
}

} // namespace

class TestNaxoWapperWebapi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.init());
        NaxoWapperAgent::setClosePollInterval(5);
    }

    // Audio buffered before the open leaves after it, one 1280-byte frame
    // per slot of 40 ms; what is left under a full chunk stays.
    void spokenRequestPacing()
    {
        auto peer = m_fixture.startNaxoPeer(script({step("audio", "open", {kStarted})}));
        QVERIFY(peer);
        NAXOWapperWebapi engine;
        engine.appendAudio(QByteArray(5000, 'x')); // before any request: dropped
        QCOMPARE(NAXOWapperWebapi::bufferedAudio(), 0);
        QCOMPARE(engine.wakeup({}), 0);
        engine.appendAudio(QByteArray(10 * 1280 + 100, 'a'));
        QVERIFY(peer->waitFor([&](const QList<QJsonObject> &) { return binaryFrames(*peer).size() == 10; }));
        QTRY_COMPARE_WITH_TIMEOUT(NAXOWapperWebapi::bufferedAudio(), 100, 10000);

        const QList<QJsonObject> frames = binaryFrames(*peer);
        const double opened = peer->events("open").at(0).value("t").toDouble();
        for (const QJsonObject &frame : frames) {
            QCOMPARE(frame.value("size").toInt(), 1280);
            QVERIFY(frame.value("t").toDouble() > opened);
        }
        // Nine slots of 40 ms at least between the open and the tenth frame:
        // load only delays what the peer sees of frames, so a shorter time
        // means frames went out faster than the clock (a sender late by less
        // than a slot may shorten one gap, hence two slots of slack). The
        // first frame's own time is no anchor: the peer may be late to it.
        const double span = frames.last().value("t").toDouble() - opened;
        QVERIFY2(span >= 9 * 40 - 80, qPrintable(QString::number(span)));

        // Nothing more leaves for the 100 bytes left.
        const quint64 passes = engine.senderPasses();
        QTRY_VERIFY_WITH_TIMEOUT(engine.senderPasses() >= passes + 3, 10000);
        QCOMPARE(binaryFrames(*peer).size(), 10);
    }

    // Between spoken requests the sender sleeps: an idle program uses no CPU.
    void senderSleepsWithoutASpokenRequest()
    {
        auto peer = m_fixture.startNaxoPeer();
        QVERIFY(peer);
        NAXOWapperWebapi engine;
        const quint64 idle = engine.senderPasses();
        QTest::qWait(300); // several 40 ms slots
        QCOMPARE(engine.senderPasses(), idle);
        engine.wakeup({});
        engine.appendAudio(QByteArray(3 * 1280, 'a'));
        QVERIFY(peer->waitFor([&](const QList<QJsonObject> &) { return binaryFrames(*peer).size() == 2; }));
        engine.sleep();
        const quint64 after = engine.senderPasses();
        QTest::qWait(300);
        QVERIFY2(engine.senderPasses() <= after + 1, qPrintable(QString::number(engine.senderPasses() - after)));
    }

    // 1280 bytes exactly are not enough for a frame; one more byte is.
    void exactlyOneChunkWaits()
    {
        auto peer = m_fixture.startNaxoPeer();
        QVERIFY(peer);
        NAXOWapperWebapi engine;
        engine.wakeup({});
        engine.appendAudio(QByteArray(2 * 1280, 'a'));
        QVERIFY(peer->waitFor([&](const QList<QJsonObject> &) { return binaryFrames(*peer).size() == 1; }));
        const quint64 passes = engine.senderPasses();
        QTRY_VERIFY_WITH_TIMEOUT(engine.senderPasses() >= passes + 3, 10000);
        QCOMPARE(NAXOWapperWebapi::bufferedAudio(), 1280);
        engine.appendAudio(QByteArray(1, 'b'));
        QVERIFY(peer->waitFor([&](const QList<QJsonObject> &) { return binaryFrames(*peer).size() == 2; }));
        QCOMPARE(NAXOWapperWebapi::bufferedAudio(), 1);
        // sleep empties the buffer and stops the sending.
        engine.sleep();
        QCOMPARE(NAXOWapperWebapi::bufferedAudio(), 0);
        QVERIFY(!engine.isAudioSending());
    }

    // A final understanding: end of speech, the connection disposed of,
    // then the result; started and vad raise nothing.
    void finalResultOrder()
    {
        auto peer = m_fixture.startNaxoPeer(
            script({step("audio", "open", {kStarted}), step("audio", 2, {iat("打开")}),
                    step("audio", 4, {R"({"action":"vad","code":"0","desc":"success","sid":"sid-1"})",
                                      nlp("", false), nlp("app", true)})}));
        QVERIFY(peer);
        NAXOWapperWebapi engine;
        Recorder recorder(&engine);
        engine.wakeup({});
        engine.appendAudio(QByteArray(8 * 1280, 'a'));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.log.size(), 3, 10000);
        QCOMPARE(recorder.log, (QStringList{QString::fromUtf8("iat:打开"), "eos", "nlp:app (disposed)"}));
        QCOMPARE(engine.currentAgent(), nullptr);
        QVERIFY(!engine.isAwaitingAnswer());
        QVERIFY(peer->waitForCount("closed", 1));
        const QJsonObject param = peer->events("open").at(0).value("param").toObject();
        QCOMPARE(param.value("data_type").toString(), QStringLiteral("audio"));
        QCOMPARE(param.value("auth_id").toString(), engine.authId());
    }

    // A final answer with an empty intent raises nothing; the request stays.
    void emptyIntentRaisesNothing()
    {
        auto peer = m_fixture.startNaxoPeer(script({step("audio", 1, {nlp("", true), iat("marker")})}));
        QVERIFY(peer);
        NAXOWapperWebapi engine;
        Recorder recorder(&engine);
        engine.wakeup({});
        engine.appendAudio(QByteArray(3 * 1280, 'a'));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.log, QStringList{"iat:marker"}, 10000);
        QVERIFY(engine.currentAgent());
        engine.cancelTts();
        QCOMPARE(engine.currentAgent(), nullptr);
    }

    // Typed text while a spoken request runs: the audio connection's answers
    // that have already arrived are not delivered.
    void textDuringAudioDropsLateAnswers()
    {
        // The late answers come a few frames after the open, well after the
        // test has stopped taking events.
        auto peer = m_fixture.startNaxoPeer(script({step("audio", 6, {iat("late"), nlp("late", true)}),
                                                    step("text", 1, {nlp("browser", true)})}));
        QVERIFY(peer);
        NAXOWapperWebapi engine;
        Recorder recorder(&engine);
        engine.wakeup({});
        engine.appendAudio(QByteArray(20 * 1280, 'a'));
        QVERIFY(QTest::qWaitFor([&] { return engine.isAudioSending(); }, 10000));
        // From here the GUI thread takes no events: the late answers queue up.
        // Counted on the client's thread. The slot captures nothing: what it
        // would capture is written here and read there through Qt's own
        // lock, which the thread sanitizer cannot see.
        static std::atomic<int> received;
        received = 0;
        connect(engine.currentAgent()->client(), &WsClient::signalSendMessage, this, [] { ++received; },
                Qt::DirectConnection);
        const QDeadlineTimer deadline(10000);
        while (received < 2 && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCOMPARE(received.load(), 2);
        engine.nlpPaser(QString::fromUtf8("打开浏览器"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.log.size(), 2, 10000);
        QCOMPARE(recorder.log, (QStringList{"eos", "nlp:browser (disposed)"}));
        const QList<QJsonObject> frames = peer->events("frame");
        QCOMPARE(frames.last().value("text").toString(), QString::fromUtf8("打开浏览器"));
        QCOMPARE(peer->events("open").last().value("kind").toString(), QStringLiteral("text"));
    }

    // Synthesis: the text goes out once open; the last piece keeps the
    // connection until the service says it is finished.
    void synthesis()
    {
        auto peer = m_fixture.startNaxoPeer(script(
            {step("tts", 1, {tts(640, false, false), tts(320, true, false)}), step("tts", 2, {tts(0, false, true)})}));
        QVERIFY(peer);
        NAXOWapperWebapi engine;
        Recorder recorder(&engine);
        engine.startTTS(QString::fromUtf8("你好。"));
        const int buffered = NAXOWapperWebapi::bufferedAudio();
        engine.appendAudio(QByteArray(4000, 'a')); // not a spoken request: dropped
        QCOMPARE(NAXOWapperWebapi::bufferedAudio(), buffered);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.log.size(), 2, 10000);
        QCOMPARE(recorder.log, (QStringList{"tts:640", "tts:320 last"}));
        QVERIFY(engine.currentAgent());
        QCOMPARE(peer->events("open").at(0).value("kind").toString(), QStringLiteral("tts"));
        QCOMPARE(peer->events("frame").at(0).value("text").toString(), QString::fromUtf8("你好。"));
        // Disposed of, the client is deleted on the thread it then belongs to.
        static std::atomic<int> deletedOnItsThread;
        deletedOnItsThread = -1;
        connect(engine.currentAgent()->client(), &QObject::destroyed, [](QObject *client) {
            deletedOnItsThread = client->thread() == QThread::currentThread();
        });
        // A second text frame on the same connection draws the final answer.
        engine.currentAgent()->sendText("more");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.log.size(), 3, 10000);
        QCOMPARE(recorder.log.last(), QStringLiteral("tts:0"));
        QCOMPARE(engine.currentAgent(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(deletedOnItsThread.load(), 1, 10000);
    }

    // Clearing the history: closed by the client as soon as it opened, no signal.
    void clearHistory()
    {
        auto peer = m_fixture.startNaxoPeer();
        QVERIFY(peer);
        NAXOWapperWebapi engine;
        engine.createAgent(); // the defaults: no file is installed
        Recorder recorder(&engine);
        engine.clearhistory();
        QVERIFY(peer->waitForCount("closed", 1));
        const QJsonObject open = peer->events("open").at(0);
        QCOMPARE(open.value("kind").toString(), QStringLiteral("clean"));
        QCOMPARE(open.value("param").toObject().value("clean_dialog_history").toString(), QStringLiteral("user"));
        QTRY_COMPARE_WITH_TIMEOUT(engine.currentAgent(), nullptr, 10000);
        QVERIFY(recorder.log.isEmpty());
        QCOMPARE(peer->events("frame").size(), 0);
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("nlpHost"); // "" : the peer's
        QTest::addColumn<QString>("error");
        QTest::newRow("error code") << script({step("text", 1, {R"({"action":"result","code":"10110","desc":"no licence","sid":"s"})"})})
                                    << "" << "error:10110 no licence";
        QTest::newRow("action error, code 0") << script({step("text", 1, {R"({"action":"error","code":"0","desc":"bad","sid":"s"})"})})
                                              << "" << "error:0 bad";
        QTest::newRow("numeric code") << script({step("text", 1, {R"({"action":"started","code":0,"desc":"num","sid":"s"})"})})
                                      << "" << "error:0 num";
        QTest::newRow("not JSON") << script({step("text", 1, {"{\"action\":"})}) << ""
                                  << "error:-1 json parse error!";
        QTest::newRow("refused port") << QByteArray("[]") << QStringLiteral("localhost:%1").arg(CloudFixture::unusedPort())
                                      << "error:-1 websocket connect failed";
        QTest::newRow("start refused") << QByteArray("[]") << "localhost:port"
                                       << "error:-1 websocket connect failed";
        QTest::newRow("closed by the service") << script({step("text", 1, {kStarted}, "close")}) << ""
                                               << "error:-1 websocket closed before the request finished";
        QTest::newRow("aborted by the service") << script({step("text", 1, {kStarted}, "abort")}) << ""
                                                << "error:-1 websocket closed before the request finished";
        QTest::newRow("silent service") << QByteArray("[]") << ""
                                        << "error:-1 naxo server gave no answer in time";
    }
    void errors()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, nlpHost);
        QFETCH(QString, error);
        auto peer = m_fixture.startNaxoPeer(script);
        QVERIFY(peer);
        if (!nlpHost.isEmpty())
            QVERIFY(m_fixture.writeSettings(peer->port(), true, nlpHost));
        NAXOWapperWebapi engine;
        // Short only where the time-out is the case: a loaded machine may take
        // longer than that to open a connection.
        engine.setAnswerTimeout(error.contains("in time") ? 500 : NAXOWapperWebapi::kAnswerTimeoutMs);
        Recorder recorder(&engine);
        QElapsedTimer clock;
        clock.start();
        engine.nlpPaser("hello");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.log.size(), 1, 10000);
        QCOMPARE(recorder.log.at(0), error);
        if (error.contains("in time"))
            QVERIFY(clock.elapsed() >= 500);
        // Reported once: nothing is left to time out.
        QVERIFY(!engine.isAwaitingAnswer());
        QCoreApplication::processEvents();
        QCOMPARE(recorder.log.size(), 1);
    }

    // closeConnect returns ten polls of 200 ms after the network loop ended.
    void closeConnectWaits()
    {
        // Never connected: not a single poll.
        NaxoWapperAgent::setClosePollInterval(10000);
        QElapsedTimer clock;
        NaxoWapperAgent unconnected;
        clock.start();
        unconnected.closeConnect();
        QVERIFY(clock.elapsed() < 5000);

        NaxoWapperAgent::setClosePollInterval(200);

        auto peer = m_fixture.startNaxoPeer();
        QVERIFY(peer);
        NaxoWapperAgent agent;
        QSignalSpy states(&agent, &NaxoWapperAgent::signalNetworkState);
        agent.createConnect(QStringLiteral("{}"));
        QVERIFY(states.wait(10000));
        QCOMPARE(states.at(0).at(0).value<WsClient::NetworkState>(), WsClient::WS_OPENED);
        clock.restart();
        agent.closeConnect();
        QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(agent.client()->isRunFinished());
        NaxoWapperAgent::setClosePollInterval(5);
    }

private:
    CloudFixture m_fixture;
};

QTEST_GUILESS_MAIN(TestNaxoWapperWebapi)
#include "tst_naxowapperwebapi.moc"
