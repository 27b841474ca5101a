/*
 * Runs NlpWrapperPrivate against a WebSocket peer process on the local machine and checks the
 * frames it sends, the signals it raises and the state it keeps between wakeup() and sleep(). A
 * test gives startPeer() the answers to play, builds the engine with the peer's address and
 * attaches a Recorder before the first request. Sent frames are then read back from the peer's
 * events, and raised signals from the Recorder's log. Signals from other threads reach that log
 * through the event loop, so most checks on it are QTRY macros, which keep the loop running while
 * they wait.
 */
#include "nlpwrapperprivate.h"
#include "peerprocess.h"
#include "tcppeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

namespace {

// The inner texts of an answer frame hold JSON texts themselves.
QString text(const QJsonObject &object)
{
    // Compact output has no spaces or line breaks, so the expected log entries can be put together
    // from the same strings.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

const QString kRecognised = text({{"sn", 1}, {"ws", QJsonArray{QJsonObject{{"w", "hi"}}}}});
// QJsonObject keeps its keys sorted, so this text is {"semantic":[],"service":"echo"} whatever the
// order written here.
const QString kSemantic = text({{"service", "echo"}, {"semantic", QJsonArray{}}});

// Inside an answer frame this makes three layers of JSON: the frame, the string under "iat", and
// the string under its "text".
QString iat() { return text({{"text", kRecognised}}); }
QString nlp(bool last) { return text({{"text", kSemantic}, {"lastResult", last}}); }

// Builds an answer frame around the given results. An undefined code leaves errCode out and a null
// errStr leaves errStr out, which is not the same as sending 0 or an empty string.
QJsonObject answer(const QJsonObject &results, const QJsonValue &code = 0, const QString &errStr = QString())
{
    QJsonObject result{{"dialogEndFlag", false}, {"result", results}};
    if (!code.isUndefined())
        result.insert("errCode", code);
    if (!errStr.isNull())
        result.insert("errStr", errStr);
    return {{"result", result}};
}

// Turns the steps into the one command line argument the peer takes. The elements of a step's
// "send" array may be objects, as answer() gives, or plain strings.
QByteArray script(const QJsonArray &steps)
{
    return QJsonDocument(steps).toJson(QJsonDocument::Compact);
}

// Everything the engine raises, in order, on the test's thread.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // Passing this as the context makes the lambdas run on the Recorder's thread, queued if the
    // signal comes from another one. It also ends the connections with the Recorder, which the
    // tests declare after the engine and which is therefore destroyed first.
    explicit Recorder(NlpInterface *engine)
    {
        connect(engine, &NlpInterface::onNAXOIatResult, this, [this](QString r) { log << "iat:" + r; });
        connect(engine, &NlpInterface::onNAXONlpResult, this, [this](QString r) { log << "nlp:" + r; });
        connect(engine, &NlpInterface::onNAXOTTSResult, this, [this](QByteArray audio, bool last) {
            // A final piece of audio gets a suffix, as in "tts:PCM last".
            log << QStringLiteral("tts:%1%2").arg(QString::fromLatin1(audio)).arg(last ? " last" : "");
        });
        connect(engine, &NlpInterface::onNAXOError, this,
                [this](long code, QString info) { log << QStringLiteral("error:%1 %2").arg(code).arg(info); });
        connect(engine, &NlpInterface::onNAXOEos, this, [this] { log << "eos"; });
        connect(engine, &NlpInterface::notifyAutoFreeSession, this,
                [this](QString ability, QString appid) { log << "free:" + ability + " " + appid; });
    }
    QStringList log;
};

// Returns the peer's text frames in the order of its events and leaves out frames of other types.
QList<QJsonObject> textFrames(TcpPeer &peer)
{
    QList<QJsonObject> frames;
    for (const QJsonObject &frame : peer.events("frame")) {
        if (frame.value("type").toString() == QLatin1String("text"))
            frames << frame;
    }
    return frames;
}

} // namespace

class TestNlpWrapperPrivate : public QObject
{
    Q_OBJECT

    std::unique_ptr<TcpPeer> startPeer(const QJsonArray &steps = {})
    {
        auto peer = std::make_unique<TcpPeer>(QStringLiteral("cloudws-peer"),
                                              QStringList{"--path", "/private", "--script", script(steps)});
        // QVERIFY cannot be used in a function that returns a value, so a failed start comes back
        // as null and the caller has to check it before using the peer.
        if (!peer->start())
            return nullptr;
        return peer;
    }

    static NlpServerInfo server(const QString &url)
    {
        NlpServerInfo info;
        info.url = url;
        info.type = 1;
        return info;
    }

    // The path must match the --path argument in startPeer(). The port is read from the peer, so
    // the peer has to be started first.
    static NlpServerInfo server(const TcpPeer &peer)
    {
        return server(QStringLiteral("ws://127.0.0.1:%1/private").arg(peer.port()));
    }

private slots:
    void clientIdIsTheHardwareIdCut_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("hardwareId");
        QTest::addColumn<QString>("clientId");
        // 64 characters plus the 5 of "-tail" make 69, of which the client id keeps the first 64.
        const QString longId = QString(64, QLatin1Char('a')) + QStringLiteral("-tail");
        QTest::newRow("longer") << "answer" << longId << longId.left(64);
        QTest::newRow("shorter") << "answer" << "hw-1" << "hw-1";
        QTest::newRow("daemon fails") << "error" << "hw-1" << QString();
        // An empty mode starts no daemon at all, whereas "error" starts one that is told to fail.
        // Both have to end in an empty client id.
        QTest::newRow("no daemon") << QString() << QString() << QString();
    }

    void clientIdIsTheHardwareIdCut()
    {
        QFETCH(QString, mode);
        QFETCH(QString, hardwareId);
        QFETCH(QString, clientId);
        // Declared before the engine and so destroyed after it: the daemon is there for as long as
        // the engine lives.
        std::unique_ptr<PeerProcess> daemon;
        if (!mode.isEmpty()) {
            daemon.reset(new PeerProcess(PeerProcess::peerPath("syncdaemon-peer"),
                                         {"--hardware-id", hardwareId, "--mode", mode}));
            QVERIFY(daemon->start("com.tessel.sync.Daemon"));
        }
        NlpWrapperPrivate engine(QString(), server(QStringLiteral("ws://127.0.0.1:1/")));
        QCOMPARE(engine.clientId(), clientId);
        if (!clientId.isEmpty())
            QVERIFY(engine.buildRequest("x").contains("\"client_id\":\"" + clientId + "\""));
    }

    void textRequestIsOneFrameAndItsResultComesBack()
    {
        // lastResult is false here, so no "eos" entry comes before the result and the log holds a
        // single line.
        auto peer = startPeer({QJsonObject{{"after", 1}, {"send", QJsonArray{answer({{"nlp", nlp(false)}})}}}});
        QVERIFY(peer);
        NlpWrapperPrivate engine("app-1", server(*peer));
        Recorder recorder(&engine);
        QCOMPARE(engine.nlpPaser("abc"), 0);
        QTRY_COMPARE(recorder.log, QStringList{"nlp:{\"intent\":" + kSemantic + "}"});
        const QList<QJsonObject> frames = textFrames(*peer);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.at(0).value("check").toString(), QStringLiteral("ok"));
        const QJsonObject request = frames.at(0).value("request").toObject();
        // The request carries its data in Base64: "abc" becomes "YWJj".
        QCOMPARE(request.value("data").toString(), QStringLiteral("YWJj"));
        // The default of -1 keeps a missing field from passing as 0.
        QCOMPARE(request.value("dataType").toInt(-1), 0);
        QCOMPARE(request.value("scheduler").toString(), QStringLiteral("nlp"));
        QCOMPARE(request.value("version").toString(), QStringLiteral("1.0"));
        const QJsonObject params = request.value("params").toObject();
        QCOMPARE(params.value("which_ability").toString(), QStringLiteral("nlp"));
        QCOMPARE(params.value("vad_switch").toString(), QStringLiteral("false"));
        QCOMPARE(params.value("session_id").toString(), engine.sessionId());
        // The iat settings belong to audio requests; audioLeavesInChunksAndTheRestWaits() checks
        // that they are present there.
        QVERIFY(!params.contains("iat.dwa"));
        QCOMPARE(engine.sleep(), 0);
        QVERIFY(!engine.hasSession());
        QVERIFY(!engine.isRunning());
    }

    void synthesisRequestCarriesTheVoice()
    {
        // The audio is Base64 inside the answer, and the log must show it decoded, as "PCM".
        const QString audio = text({{"data", QString::fromLatin1(QByteArray("PCM").toBase64())}, {"lastResult", true}});
        auto peer = startPeer({QJsonObject{{"after", 1}, {"send", QJsonArray{answer({{"tts", audio}})}}}});
        QVERIFY(peer);
        NlpWrapperPrivate engine(QString(), server(*peer));
        Recorder recorder(&engine);
        QCOMPARE(engine.startTTS("你好"), 0);
        QTRY_COMPARE(recorder.log, QStringList{"tts:PCM last"});
        // value(0) gives an empty object if no frame arrived, so the comparisons below fail
        // instead of reading past the end of the list.
        const QJsonObject request = textFrames(*peer).value(0).value("request").toObject();
        // Compares bytes, which shows that the text is encoded as UTF-8 before it is turned into
        // Base64.
        QCOMPARE(QByteArray::fromBase64(request.value("data").toString().toLatin1()), QByteArray("你好"));
        QCOMPARE(request.value("scheduler").toString(), QStringLiteral("tts"));
        QCOMPARE(request.value("params").toObject().value("tts.native_voice_name").toString(),
                 QStringLiteral(TZ_DEFAULT_SPEAKER));
    }

    void audioLeavesInChunksAndTheRestWaits()
    {
        auto peer = startPeer();
        QVERIFY(peer);
        NlpWrapperPrivate engine(QString(), server(*peer));
        QCOMPARE(engine.appendAudio(QByteArray(100, 'x')), 0); // no session yet: dropped
        QCOMPARE(engine.wakeup({}), 0);
        // Audio leaves in chunks of 1280 bytes, so 3000 bytes give two frames and 3000 - 2 * 1280
        // = 440 stay behind. Had the 100 bytes from before wakeup() been kept, 540 would be left.
        QCOMPARE(engine.appendAudio(QByteArray(3000, '\x05')), 0);
        QVERIFY(peer->waitForCount("frame", 2));
        // Two more passes of the sender: the 440 bytes left are not sent.
        QTRY_VERIFY(engine.senderPasses() >= 4);
        QCOMPARE(engine.bufferedAudio(), 440);
        const QList<QJsonObject> frames = textFrames(*peer);
        QCOMPARE(frames.size(), 2);
        for (const QJsonObject &frame : frames) {
            QCOMPARE(frame.value("check").toString(), QStringLiteral("ok"));
            QCOMPARE(frame.value("dataSize").toInt(), 1280);
            const QJsonObject request = frame.value("request").toObject();
            QCOMPARE(request.value("dataType").toInt(-1), 1);
            QCOMPARE(request.value("scheduler").toString(), QStringLiteral("iat,nlp"));
            // The default is the opposite of the expected value, so a missing flag fails the
            // check.
            QCOMPARE(request.value("dialogEndFlag").toBool(true), false);
            const QJsonObject params = request.value("params").toObject();
            QCOMPARE(params.value("which_ability").toString(), QStringLiteral("iat,nlp"));
            QCOMPARE(params.value("iat.dwa").toString(), QStringLiteral("wpgs"));
            QCOMPARE(params.value("iat.aue").toString(), QStringLiteral("raw"));
            QCOMPARE(params.value("iat.rst").toString(), QStringLiteral("json"));
            QCOMPARE(params.value("iat.eos").toString(), QStringLiteral("1500"));
            QCOMPARE(params.value("vad_eos").toString(), QStringLiteral("1500"));
        }
        QCOMPARE(engine.sleep(), 0);
        QVERIFY(!engine.isRunning());
        // sleep() throws the waiting 440 bytes away, so they cannot end up in the next session.
        QCOMPARE(engine.bufferedAudio(), 0);
        QCOMPARE(engine.appendAudio(QByteArray(100, 'x')), 0);
        QCOMPARE(engine.bufferedAudio(), 0);
    }

    // Each row is one frame from the peer and the exact log it must cause. In this table an error
    // is followed by notifyAutoFreeSession with "nlp" and the app id the engine was built with.
    void answerFrames_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QStringList>("log");
        const QString free = QStringLiteral("free:nlp app-1");
        const QString nlpResult = "nlp:{\"intent\":" + kSemantic + "}";
        QTest::newRow("iat and nlp")
            << text(answer({{"iat", iat()}, {"nlp", nlp(false)}}))
            << QStringList{"iat:{\"text\":" + kRecognised + "}", nlpResult};
        // lastResult true raises onNAXOEos before the result itself, so a receiver learns that
        // speech has ended before it handles the answer.
        QTest::newRow("final nlp: end of speech first") << text(answer({{"nlp", nlp(true)}}))
                                                        << QStringList{"eos", nlpResult};
        QTest::newRow("errCode absent counts as 0") << text(answer({{"nlp", nlp(false)}}, QJsonValue::Undefined))
                                                    << QStringList{nlpResult};
        // The code 10105 is not passed on: the receiver gets -1 with the text from errStr. The nlp
        // part is marked as last, yet neither it nor an end of speech is raised.
        QTest::newRow("errCode not 0: only the error")
            << text(answer({{"nlp", nlp(true)}}, 10105, "auth failed")) << QStringList{"error:-1 auth failed", free};
        // The iat part is parsed first, and its failure ends the handling of the frame, so the
        // valid nlp part next to it is not raised.
        QTest::newRow("iat not JSON drops the nlp")
            << text(answer({{"iat", "not json"}, {"nlp", nlp(false)}}))
            << QStringList{"error:-1 nlp json iat parse error", free};
        QTest::newRow("nlp not JSON") << text(answer({{"nlp", "{"}}))
                                      << QStringList{"error:-1 json parse error", free};
        QTest::newRow("tts not JSON") << text(answer({{"tts", "["}}))
                                      << QStringList{"error:-1 nlp json tts parse error", free};
        // A broken frame gives the same message as a broken nlp text, so a receiver cannot tell
        // the two apart.
        QTest::newRow("frame not JSON") << QStringLiteral("{\"result\":") << QStringList{"error:-1 json parse error", free};
        QTest::newRow("text up to a NUL byte")
            << text(answer({{"nlp", nlp(false)}})) + QChar(0) + QStringLiteral("garbage") << QStringList{nlpResult};
    }

    void answerFrames()
    {
        QFETCH(QString, frame);
        QFETCH(QStringList, log);
        // The frame goes in as a string and not as an object, which lets a row send text that is
        // not valid JSON.
        auto peer = startPeer({QJsonObject{{"after", 1}, {"send", QJsonArray{frame}}}});
        QVERIFY(peer);
        NlpWrapperPrivate engine("app-1", server(*peer));
        Recorder recorder(&engine);
        engine.nlpPaser("x");
        // Waiting for the peer first separates an answer that was never sent from one that the
        // engine did not handle.
        QVERIFY(peer->waitForCount("sent", 1));
        QTRY_COMPARE(recorder.log, log);
    }

    void secondWakeupIsRefusedWithANewSessionId()
    {
        auto peer = startPeer();
        QVERIFY(peer);
        NlpWrapperPrivate engine(QString(), server(*peer));
        Recorder recorder(&engine);
        // A receiver that ends the session at once, on the same thread, as
        // the controller does on an error.
        connect(&engine, &NlpInterface::onNAXOError, &engine, [&engine] { engine.sleep(); }, Qt::DirectConnection);
        QCOMPARE(engine.wakeup({}), 0);
        const QString first = engine.sessionId();
        // 36 characters are the 32 hex digits and 4 dashes of a UUID without braces.
        QCOMPARE(first.size(), 36);
        QVERIFY(QUuid(first).isNull() == false);
        QCOMPARE(first, first.toLower());
        // The refused call raises its error while wakeup() is still running, and the receiver
        // above calls sleep() from inside it. wakeup() must therefore not raise the error under a
        // non-recursive lock that sleep() also takes, or this would hang.
        QCOMPARE(engine.wakeup({}), -1);
        // The refused call has already replaced the session id, so an id read before it no longer
        // matches the engine.
        QVERIFY(engine.sessionId() != first);
        QTRY_COMPARE(recorder.log, QStringList{"error:-1 last wsclient not free"});
        // Slept while still connecting: nothing is left in the way.
        QVERIFY(!engine.hasSession());
        // Succeeds because the receiver's sleep() removed the first session; without it this call
        // would be refused as well.
        QCOMPARE(engine.wakeup({}), 0);
        QVERIFY(peer->waitForCount("open", 1));
    }

    void addressTheClientCannotServe_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("wss") << QStringLiteral("wss://127.0.0.1:1/private");
        QTest::newRow("no URL") << QStringLiteral("not a url");
    }

    // An unusable address fails inside wakeup() with -2 but still leaves a session, so a further
    // wakeup() returns -1 until sleep() is called. nlpPaser() returns 0 for the same address and
    // reports the failure through the signal alone.
    void addressTheClientCannotServe()
    {
        QFETCH(QString, url);
        NlpWrapperPrivate engine(QString(), server(url));
        Recorder recorder(&engine);
        QCOMPARE(engine.wakeup({}), -2);
        QVERIFY(engine.hasSession()); // kept until sleep()
        QCOMPARE(engine.wakeup({}), -1);
        engine.sleep();
        QVERIFY(!engine.hasSession());
        QCOMPARE(engine.nlpPaser("abc"), 0);
        QVERIFY(!engine.hasSession()); // nlpPaser slept again
        QCOMPARE(engine.requestType(), int(NlpWrapperPrivate::REQUEST_AUDIO));
        // One entry for each failed attempt: -2 from the first wakeup(), -1 from the second and -2
        // again from nlpPaser().
        QTRY_COMPARE(recorder.log.size(), 3);
        QVERIFY(recorder.log.at(0).startsWith("error:-2 "));
        QCOMPARE(recorder.log.at(1), QStringLiteral("error:-1 last wsclient not free"));
        QCOMPARE(recorder.log.at(2), recorder.log.at(0));
    }

    // Here wakeup() returns 0, because the connection is refused only after it has returned. The
    // caller learns of it from onNAXOError and still has to call sleep() to drop the session.
    void refusedConnectionIsReported()
    {
        TcpPeer *none = nullptr;
        Q_UNUSED(none);
        NlpWrapperPrivate engine(QString(), server(QStringLiteral("ws://127.0.0.1:1/private")));
        Recorder recorder(&engine);
        QCOMPARE(engine.wakeup({}), 0);
        QTRY_COMPARE(recorder.log, QStringList{"error:-1 websocket connect failed"});
        QVERIFY(engine.hasSession()); // until sleep()
        engine.sleep();
        QVERIFY(!engine.hasSession());
    }

    // clearhistory() opens no connection and only sets the request type. The next wakeup() uses
    // that up: its connection opens, the session ends by itself without a frame, and the type goes
    // back to audio.
    void clearHistoryEndsTheNextConnectionUnused()
    {
        auto peer = startPeer();
        QVERIFY(peer);
        NlpWrapperPrivate engine(QString(), server(*peer));
        engine.clearhistory();
        QCOMPARE(engine.requestType(), int(NlpWrapperPrivate::REQUEST_CLEAN_HISTORY));
        QVERIFY(!engine.hasSession());
        QCOMPARE(peer->events("open").size(), 0);
        QCOMPARE(engine.wakeup({}), 0);
        // Enough for three chunks of 1280, none of which may go out on this connection.
        engine.appendAudio(QByteArray(4000, '\x01'));
        QTRY_VERIFY(!engine.hasSession());
        QCOMPARE(engine.requestType(), int(NlpWrapperPrivate::REQUEST_AUDIO));
        QCOMPARE(peer->events("open").size(), 1);
        // The following turn runs normally.
        QCOMPARE(engine.wakeup({}), 0);
        // One byte more than a chunk, so exactly one frame is due.
        engine.appendAudio(QByteArray(1281, '\x01'));
        QVERIFY(peer->waitForCount("frame", 1));
        const QList<QJsonObject> frames = peer->events("frame");
        QCOMPARE(frames.size(), 1);
        // The peer's only frame came on its second connection, which also proves that the first
        // one carried none.
        QCOMPARE(frames.at(0).value("conn").toInt(), 2);
        engine.sleep();
    }

    void sleepWhileSendingEndsBothThreads()
    {
        auto peer = startPeer();
        QVERIFY(peer);
        NlpWrapperPrivate engine(QString(), server(*peer));
        QCOMPARE(engine.wakeup({}), 0);
        // Fifty chunks keep the sender busy, so that sleep() arrives while there is still audio to
        // send. It has to end the threads without waiting for the buffer to drain.
        engine.appendAudio(QByteArray(1280 * 50, '\x02'));
        QVERIFY(peer->waitForCount("frame", 1));
        QCOMPARE(engine.sleep(), 0);
        QVERIFY(!engine.isRunning());
        QVERIFY(!engine.hasSession());
        QCOMPARE(engine.bufferedAudio(), 0);
        // A second sleep is harmless; the destructor sleeps once more.
        QCOMPARE(engine.sleep(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNlpWrapperPrivate)
#include "tst_nlpwrapperprivate.moc"
