/*
 * Checks the dictation client against a scripted peer that plays the server. The fixture starts a
 * peer for a path, optionally with a JSON script of what to do after a given frame, and the peer
 * records opens, frames and closes with their times. A test drives the client through start(),
 * appendAudio() and stop(), then compares the peer's records and the client's signals, caught by
 * spies. Peer and client notice an event at different moments, so the tests wait on the side they
 * are about to rely on.
 */
#include "cloudfixture.h"
#include "iatsocketserver.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {

// A result frame of the dictation API holding one word.
QString result(int status, int sn, const QString &pgs, const QString &word, bool ls, const QString &range = "")
{
    // The single arg() calls fill %1 and %2; the last one gives its values to %3 to %6 by number,
    // though %6 stands before %5 in the text. range is raw JSON: "[1, 1]" becomes "rg": [1, 1]
    // with the comma the next member needs.
    return QStringLiteral(R"({"code": 0, "message": "success", "sid": "iat-test", "data": {"status": %1,
        "result": {"sn": %2, "pgs": "%3", %6 "ls": %5, "ws": [{"bg": 0, "cw": [{"w": "%4"}]}]}}})")
        .arg(status)
        .arg(sn)
        .arg(pgs, word, ls ? "true" : "false", range.isEmpty() ? QString() : "\"rg\": " + range + ",");
}

// The peer records a frame's audio as its length in bytes. A missing value would read as 0, just
// like an empty last frame.
QList<int> sizes(const QList<QJsonObject> &frames)
{
    QList<int> result;
    for (const QJsonObject &frame : frames)
        result << frame.value("data").toObject().value("audio").toInt();
    return result;
}

QList<int> statuses(const QList<QJsonObject> &frames)
{
    QList<int> result;
    for (const QJsonObject &frame : frames)
        result << frame.value("data").toObject().value("status").toInt();
    return result;
}

// Starts a dictation and waits until its connection stands.
bool startConnected(IatSocketServer &server, TcpPeer &peer)
{
    // Counted before start(), so that an earlier connection to the same peer is not taken for the
    // new one.
    const int opened = peer.events("open").size();
    server.start();
    if (!peer.waitForCount("open", opened + 1))
        return false;
    // The peer has answered the handshake; the client sees it a little later.
    return QTest::qWaitFor([&server] { return server.isConnected(); }, 10000);
}

} // namespace

class TestIatSocketServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_fixture.init()); }

    // Audio is streamed in paced 1280-byte chunks; stop() drains the buffer
    // and always ends with a last frame; the results assemble into the text.
    void dictation_data()
    {
        QTest::addColumn<int>("streamed"); // appended and sent before stop()
        QTest::addColumn<int>("atStop");   // appended right before stop()
        QTest::addColumn<QList<int>>("expectedSizes");
        QTest::addColumn<QList<int>>("expectedStatuses");
        QList<int> twelve, streaming;
        for (int i = 0; i < 12; ++i) {
            twelve << 1280;
            streaming << (i == 0 ? 0 : 1);
        }
        // 10 * 1280 + 3000 = 15800 bytes make 12 full chunks and a rest of 440. The first frame
        // has status 0, the next eleven 1 and the last 2.
        QTest::newRow("3000 buffered at stop") << 10 * 1280 << 3000 << twelve + QList<int>{440}
                                               << streaming + QList<int>{2};
        // The full chunks use up the audio, so an extra empty frame with status 2 has to tell the
        // end.
        QTest::newRow("audio ends on a chunk boundary")
            << 0 << 2560 << QList<int>{1280, 1280, 0} << QList<int>{0, 1, 2};
        QTest::newRow("nothing buffered at stop") << 1280 << 0 << QList<int>{1280, 0} << QList<int>{0, 2};
        // The only frame is both first and last; the last one's status wins, so no 0 is sent.
        QTest::newRow("first frame is also the last") << 0 << 440 << QList<int>{440} << QList<int>{2};
    }
    void dictation()
    {
        QFETCH(int, streamed);
        QFETCH(int, atStop);
        QFETCH(QList<int>, expectedSizes);
        QFETCH(QList<int>, expectedStatuses);
        // After the first frame the peer sends result 1, "今天". After the last it replaces results
        // 1 to 1 with "今天天气", then appends "很好" with the final status, so the text grows from two
        // to four to six characters.
        const QByteArray script = "[{\"after\": 1, \"send\": [" + result(1, 1, "apd", "今天", false).toUtf8()
            + "]}, {\"after\": \"last\", \"send\": ["
            + result(1, 2, "rpl", "今天天气", false, "[1, 1]").toUtf8() + ", "
            + result(2, 3, "apd", "很好", true).toUtf8() + "]}]";
        auto peer = m_fixture.startPeer("/v2/iat", script);
        QVERIFY(peer);

        IatSocketServer server(nullptr);
        QSignalSpy texts(&server, &IatServer::textReceived);
        QSignalSpy errors(&server, &IatServer::error);
        QSignalSpy closed(&server, &IatServer::closed);
        server.start();
        // Audio that comes before the connection stands waits in the buffer.
        server.appendAudio(QByteArray(streamed, 'a'));
        // Once all streamed frames have arrived the buffer is empty, so stop() finds just the
        // atStop bytes. With nothing streamed no frame will come yet, and only the opening can be
        // awaited.
        if (streamed > 0)
            QVERIFY(peer->waitForCount("frame", streamed / 1280));
        else
            QVERIFY(peer->waitForCount("open", 1));
        QTRY_VERIFY_WITH_TIMEOUT(server.isConnected(), 10000);
        server.appendAudio(QByteArray(atStop, 'b'));
        server.stop();

        QVERIFY(peer->waitForCount("closed", 1));
        const QList<QJsonObject> frames = peer->events("frame");
        QCOMPARE(sizes(frames), expectedSizes);
        QCOMPARE(statuses(frames), expectedStatuses);
        QCOMPARE(peer->events("open").at(0).value("auth").toString(), QStringLiteral("ok"));
        // 1000 is the WebSocket code for a normal closure.
        QCOMPARE(peer->events("closed").at(0).value("code").toInt(), 1000);

        // Only the first frame carries the common and business parts.
        const QJsonObject first = frames.first();
        QCOMPARE(first.value("parts").toArray(), QJsonArray({"business", "common", "data"}));
        QCOMPARE(first.value("common").toObject(), QJsonObject({{"app_id", CloudFixture::appId}}));
        QCOMPARE(first.value("business").toObject(),
                 QJsonObject({{"domain", "iat"}, {"language", "zh_cn"}, {"accent", "mandarin"},
                              {"vad_eos", 10000}, {"dwa", "wpgs"}}));
        for (const QJsonObject &frame : frames) {
            const QJsonObject data = frame.value("data").toObject();
            QCOMPARE(data.value("format").toString(), QStringLiteral("audio/L16;rate=16000"));
            QCOMPARE(data.value("encoding").toString(), QStringLiteral("raw"));
            if (frame != first)
                QCOMPARE(frame.value("parts").toArray(), QJsonArray({"data"}));
        }
        // About one chunk every 40 ms, never all at once.
        if (frames.size() >= 10) {
            // Only the 13-frame row gets here. Nine gaps of 40 ms make 360 ms; the accepted 270 to
            // 1350 ms leave room for a slow machine but not for a burst.
            const double span = frames.at(9).value("t").toDouble() - frames.at(0).value("t").toDouble();
            QVERIFY2(span >= 9 * 30 && span <= 9 * 150, qPrintable(QString::number(span)));
        }

        QVERIFY(QTest::qWaitFor([&] { return texts.size() == 3; }, 5000));
        // Each signal carries the whole text so far, not just the new piece, and true only with
        // the final one.
        QCOMPARE(texts.at(0), QVariantList({QString::fromUtf8("今天"), false}));
        QCOMPARE(texts.at(1), QVariantList({QString::fromUtf8("今天天气"), false}));
        QCOMPARE(texts.at(2), QVariantList({QString::fromUtf8("今天天气很好"), true}));
        QCOMPARE(errors.size(), 0);
        // The connection's end is told once, after the final answer.
        QVERIFY(QTest::qWaitFor([&] { return closed.size() == 1; }, 5000));
        QCOMPARE(closed.size(), 1);
    }

    // A frame with a nonzero code is signalled as error 201 with the peer's message, not with the
    // peer's own 10165. The dictation goes on: both chunks arrive, and no close has been recorded
    // by then.
    void errorFrameKeepsTheConnection()
    {
        auto peer = m_fixture.startPeer(
            "/v2/iat", R"([{"after": 1, "send": [{"code": 10165, "message": "invalid handle", "sid": "x"}]}])");
        QVERIFY(peer);
        IatSocketServer server(nullptr);
        QSignalSpy errors(&server, &IatServer::error);
        QSignalSpy texts(&server, &IatServer::textReceived);
        server.start();
        server.appendAudio(QByteArray(2 * 1280, 'a'));
        QVERIFY(errors.wait(10000));
        QCOMPARE(errors.at(0), QVariantList({201, QStringLiteral("invalid handle")}));
        QVERIFY(peer->waitForCount("frame", 2));
        QCOMPARE(peer->events("closed").size(), 0);
        QCOMPARE(texts.size(), 0);
    }

    void noFinalResultClosesAfterThreeSeconds()
    {
        // Without a script the peer sends no result, so the client itself has to end this
        // dictation.
        auto peer = m_fixture.startPeer("/v2/iat");
        QVERIFY(peer);
        IatSocketServer server(nullptr);
        QSignalSpy errors(&server, &IatServer::error);
        QSignalSpy texts(&server, &IatServer::textReceived);
        QVERIFY(startConnected(server, *peer));
        server.appendAudio(QByteArray(1280 + 100, 'a'));
        server.stop();
        QVERIFY(peer->waitForCount("closed", 1, 10000));
        const QList<QJsonObject> frames = peer->events("frame");
        QCOMPARE(statuses(frames), QList<int>({0, 2}));
        // Both times come from the peer's records. The lower limit lets the measured wait fall 50
        // ms short of three seconds.
        const double waited =
            peer->events("closed").at(0).value("t").toDouble() - frames.last().value("t").toDouble();
        // The wait starts at the send tick after the last frame.
        QVERIFY2(waited >= 2950 && waited <= 6000, qPrintable(QString::number(waited)));
        QCOMPARE(peer->events("closed").at(0).value("code").toInt(), 1000);
        // Running into the time limit is a quiet end: neither an error nor an empty text is
        // signalled.
        QCOMPARE(errors.size(), 0);
        QCOMPARE(texts.size(), 0);
    }

    // A close of our own that no remote-close error followed must not
    // swallow the peer's genuine abrupt close of a later dictation.
    void abruptCloseIsReported_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("abortedConnection");
        // A stop() before any start() uses up no connection, so the dictation to be cut is the
        // peer's first; in the other row the finished dictation has taken number 1.
        QTest::newRow("after a stop without connection") << "stop" << 1;
        QTest::newRow("after a finished dictation") << "dictation" << 2;
    }
    void abruptCloseIsReported()
    {
        QFETCH(QString, before);
        QFETCH(int, abortedConnection);
        // In the "stop" row both entries concern connection 1, but the first never fires: that
        // dictation is not stopped, so it sends no last frame.
        const QByteArray script = QStringLiteral(R"([{"conn": 1, "after": "last", "send": [%1]},
                                                     {"conn": %2, "after": 1, "then": "abort"}])")
                                      .arg(result(2, 1, "apd", "好", true))
                                      .arg(abortedConnection)
                                      .toUtf8();
        auto peer = m_fixture.startPeer("/v2/iat", script);
        QVERIFY(peer);
        IatSocketServer server(nullptr);
        QSignalSpy errors(&server, &IatServer::error);
        QSignalSpy texts(&server, &IatServer::textReceived);
        if (before == QLatin1String("stop")) {
            server.stop();
        } else {
            QVERIFY(startConnected(server, *peer));
            server.appendAudio(QByteArray(500, 'a'));
            server.stop();
            QVERIFY(texts.wait(10000));
            QVERIFY(peer->waitForCount("closed", 1));
            // The peer can record the close before the client knows of it, and the next start()
            // has to find the client disconnected.
            QTRY_VERIFY_WITH_TIMEOUT(!server.isConnected(), 10000);
        }
        QCOMPARE(errors.size(), 0);
        server.start();
        server.appendAudio(QByteArray(1280, 'a'));
        QVERIFY(errors.wait(10000));
        QCOMPARE(errors.at(0).at(0).toInt(), 2);
    }

    void connectionFailures_data() { CloudFixture::connectionFailureRows(); }
    void connectionFailures()
    {
        // The connection attempt goes on after start() returns, so the server has to outlive the
        // lambda; returning the unique_ptr hands it to the caller.
        m_fixture.checkConnectionFailure("/v2/iat", [] {
            auto server = std::make_unique<IatSocketServer>(nullptr);
            server->start();
            server->appendAudio(QByteArray(1280, 'a'));
            return server;
        });
    }

private:
    CloudFixture m_fixture;
};

QTEST_GUILESS_MAIN(TestIatSocketServer)
#include "tst_iatsocketserver.moc"
