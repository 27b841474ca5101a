/*
 * Runs TtsSocketServer against a peer that CloudFixture starts on the path "/v2/tts" and that
 * answers by a JSON script. A test starts the peer, builds a server, attaches its signal spies and
 * then calls sendText(). What came back is read from the spied signals, and what went out from the
 * peer's event log. The cutting of texts is also checked alone, through splitText() and without a
 * peer. The tests share one fixture, which has to be initialised before the first peer starts.
 */
#include "cloudfixture.h"
#include "ttssocketserver.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// Keeps the order of the log, so the caller can index the result as open, frame, closed. An event
// without "conn" reads as connection 0 and matches no number counted from 1.
QList<QJsonObject> ofConnection(const QList<QJsonObject> &events, int connection)
{
    QList<QJsonObject> result;
    for (const QJsonObject &event : events) {
        if (event.value("conn").toInt() == connection)
            result.append(event);
    }
    return result;
}

} // namespace

class TestTtsSocketServer : public QObject
{
    Q_OBJECT
private slots:
    // When this check fails, Qt Test runs none of the test functions, so no test meets an
    // uninitialised fixture.
    void initTestCase() { QVERIFY(m_fixture.init()); }

    // The rows fix two rules: separators cut the text into parts, and neighbouring parts are
    // joined again with one blank while the piece stays within 1000 characters.
    void splitText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        const QString a600(600, 'a'), b300(300, 'b'), c300(300, 'c');
        QTest::newRow("two sentences, final separator becomes a blank")
            << QString::fromUtf8("你好。再见！") << QStringList{QString::fromUtf8("你好 再见 ")};
        QTest::newRow("leading separators dropped")
            << QString::fromUtf8("，。 你好") << QStringList{QString::fromUtf8("你好")};
        QTest::newRow("full-width question mark and colon do not cut")
            << QString::fromUtf8("你好？是:的") << QStringList{QString::fromUtf8("你好？是:的")};
        QTest::newRow("runs of mixed separators become one blank")
            << QString::fromUtf8("a, .；b\t\nc") << QStringList{"a b c"};
        // U+3000 is the ideographic space; it stays inside the piece as typed and is not turned
        // into an ASCII blank.
        QTest::newRow("non-ASCII blank does not cut")
            << QString::fromUtf8("a\u3000b") << QStringList{QString::fromUtf8("a\u3000b")};
        // A part is not cut inside, so a text without separators gives one piece of 2500
        // characters, above the limit of 1000.
        QTest::newRow("one part longer than a piece") << QString(2500, 'x') << QStringList{QString(2500, 'x')};
        // 600 + 1 + 300 = 901 fits; a further 1 + 300 would make 1202, so the third part starts a
        // new piece. The separator at that cut leaves no blank, the one at the end of the text
        // does.
        QTest::newRow("600, 300, 300") << a600 + "." + b300 + "." + c300 + "."
                                       << QStringList{a600 + " " + b300, c300 + " "};
        // 499 + 1 + 500 = 1000: the limit itself still fits, and the joining blank counts towards
        // it.
        QTest::newRow("exactly 1000") << QString(499, 'a') + "," + QString(500, 'b')
                                      << QStringList{QString(499, 'a') + " " + QString(500, 'b')};
        // The result is an empty list, not a list holding one empty piece.
        QTest::newRow("separators only") << QString::fromUtf8("，。！ ;") << QStringList{};
    }
    void splitText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QCOMPARE(TtsSocketServer::splitText(text), pieces);
    }

    // Every piece gets a connection of its own, strictly after the previous one
    // closed; only the last piece's final frame ends the reading, with or
    // without audio.
    void reading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("finalAudio");
        QTest::addColumn<QStringList>("pieces");
        // Sizes and flags of the audio signals in order, over all pieces of the reading together.
        QTest::addColumn<QList<int>>("blockSizes");
        QTest::addColumn<QList<bool>>("lastFlags");
        const QString a600(600, 'a'), b300(300, 'b'), c300(300, 'c');
        QTest::newRow("one piece") << QString::fromUtf8("你好。") << 320 << QStringList{QString::fromUtf8("你好 ")}
                                   << QList<int>{640, 320} << QList<bool>{false, true};
        // Each of the two connections delivers 640 and 320 bytes. The 320 bytes that end the first
        // piece still carry false, because a second piece follows.
        QTest::newRow("two pieces") << a600 + "." + b300 + "." + c300 + "." << 320
                                    << QStringList{a600 + " " + b300, c300 + " "}
                                    << QList<int>{640, 320, 640, 320} << QList<bool>{false, false, false, true};
        // 1500 is over the limit alone and 900 + 1 + 200 = 1101 is too, so nothing is joined. A
        // final frame without audio gives no signal after the first two pieces; after the third it
        // gives an empty block, which carries the true flag.
        QTest::newRow("three pieces, final frames without audio")
            << QString(1500, 'x') + "!" + QString(900, 'y') + "!" + QString(200, 'z') << 0
            << QStringList{QString(1500, 'x'), QString(900, 'y'), QString(200, 'z')} << QList<int>{640, 640, 640, 0}
            << QList<bool>{false, false, false, true};
    }
    void reading()
    {
        QFETCH(QString, text);
        QFETCH(int, finalAudio);
        QFETCH(QStringList, pieces);
        QFETCH(QList<int>, blockSizes);
        QFETCH(QList<bool>, lastFlags);
        // Once one frame has come in, the peer sends a block with status 1 and a final one with
        // status 2. Each connection of the reading gets this same answer.
        const QByteArray script = QStringLiteral(R"([{"after": 1, "send": [{"status": 1, "audioBytes": 640},
                                                       {"status": 2, "audioBytes": %1}]}])")
                                      .arg(finalAudio)
                                      .toUtf8();
        auto peer = m_fixture.startPeer("/v2/tts", script);
        QVERIFY(peer);

        TtsSocketServer server(QStringLiteral("{reading-1}"), nullptr);
        QSignalSpy audio(&server, &TtsServer::appendAudioData);
        QSignalSpy errors(&server, &TtsServer::error);
        server.start();
        server.sendText(text, true, true);
        // Waiting this way keeps the event loop running, which the server's socket needs to make
        // progress.
        QVERIFY(QTest::qWaitFor([&] { return audio.size() == blockSizes.size(); }, 15000));
        const int n = pieces.size();
        // The last audio signal can come before the peer has logged the close, so the log is read
        // after all n closes are in it.
        QVERIFY(peer->waitForCount("closed", n));
        // Gives a surplus connection time to show up in the count of open events below.
        QTest::qWait(100);

        QCOMPARE(errors.size(), 0);
        for (int i = 0; i < audio.size(); ++i) {
            QCOMPARE(audio.at(i).at(0).toString(), QStringLiteral("{reading-1}"));
            QCOMPARE(audio.at(i).at(1).toByteArray().size(), blockSizes.at(i));
            QCOMPARE(audio.at(i).at(2).toBool(), lastFlags.at(i));
        }

        const QList<QJsonObject> events = peer->events();
        QCOMPARE(peer->events("open").size(), n);
        // The peer counts connections from 1, the pieces count from 0, hence pieces.at(c - 1).
        for (int c = 1; c <= n; ++c) {
            const QList<QJsonObject> conn = ofConnection(events, c);
            // open, one frame, closed by the client with 1000
            QCOMPARE(conn.size(), 3);
            QCOMPARE(conn.at(0).value("event").toString(), QStringLiteral("open"));
            QCOMPARE(conn.at(0).value("auth").toString(), QStringLiteral("ok"));
            const QJsonObject frame = conn.at(1);
            QCOMPARE(frame.value("event").toString(), QStringLiteral("frame"));
            QCOMPARE(frame.value("common").toObject().value("app_id").toString(), CloudFixture::appId);
            const QJsonObject business = frame.value("business").toObject();
            QCOMPARE(business.value("aue").toString(), QStringLiteral("raw"));
            QCOMPARE(business.value("auf").toString(), QStringLiteral("audio/L16;rate=16000"));
            QCOMPARE(business.value("vcn").toString(), CloudFixture::voice);
            QCOMPARE(business.value("tte").toString(), QStringLiteral("utf8"));
            // Status 2 in the single frame: each connection carries its piece as a complete text.
            QCOMPARE(frame.value("data").toObject().value("status").toInt(), 2);
            QCOMPARE(frame.value("data").toObject().value("text").toString(), pieces.at(c - 1));
            QCOMPARE(conn.at(2).value("event").toString(), QStringLiteral("closed"));
            QCOMPARE(conn.at(2).value("code").toInt(), 1000);
            // Both times come from the peer's log. Equal stamps pass, as two events can fall into
            // the same tick.
            if (c > 1) {
                const double previousClosed = ofConnection(events, c - 1).at(2).value("t").toDouble();
                QVERIFY(conn.at(0).value("t").toDouble() >= previousClosed);
            }
        }
    }

    // Text without the last-text flag under 1000 characters waits for more;
    // a text of separators only gives no piece at all.
    void nothingSentYet_data()
    {
        // A null "rest" ends the test after the silent phase, and a null "sent" also announces the
        // warning about the text.
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("firstIsLast");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("sent");
        QTest::newRow("unfinished text waits for the rest")
            << QString(600, 'a') << false << " end" << QString(600, 'a') + " end";
        QTest::newRow("separators only") << QString::fromUtf8("，。！") << true << QString() << QString();
    }
    void nothingSentYet()
    {
        QFETCH(QString, first);
        QFETCH(bool, firstIsLast);
        QFETCH(QString, rest);
        QFETCH(QString, sent);
        auto peer = m_fixture.startPeer(
            "/v2/tts", R"([{"after": 1, "send": [{"status": 2, "audioBytes": 320}]}])");
        QVERIFY(peer);
        TtsSocketServer server(QStringLiteral("{reading-2}"), nullptr);
        QSignalSpy audio(&server, &TtsServer::appendAudioData);
        // Has to stand before sendText(), which causes the warning. A message announced here that
        // does not come fails the test.
        if (sent.isNull())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^split text error  \""));
        server.start();
        server.sendText(first, true, firstIsLast);
        // The connection opens although there is nothing to send yet, so the missing frame below
        // is not just a peer that was not reached.
        QVERIFY(peer->waitForCount("open", 1));
        QTest::qWait(300);
        QCOMPARE(peer->events("frame").size(), 0);
        if (rest.isNull()) {
            QCOMPARE(audio.size(), 0);
            return;
        }

        // The second argument is false for a continuation. 600 + 4 characters then go out together
        // as one piece.
        server.sendText(rest, false, true);
        QVERIFY(QTest::qWaitFor([&] { return audio.size() == 1; }, 10000));
        QCOMPARE(audio.at(0).at(2).toBool(), true);
        const QList<QJsonObject> frames = peer->events("frame");
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.at(0).value("data").toObject().value("text").toString(), sent);
    }

    // The signal carries the client's own code 201 with the peer's message; the peer's 10160 does
    // not appear as the code.
    void errorFrame()
    {
        auto peer = m_fixture.startPeer(
            "/v2/tts", R"([{"after": 1, "send": [{"code": 10160, "message": "parse request json error"}]}])");
        QVERIFY(peer);
        TtsSocketServer server(QStringLiteral("{reading-4}"), nullptr);
        QSignalSpy audio(&server, &TtsServer::appendAudioData);
        QSignalSpy errors(&server, &TtsServer::error);
        server.sendText(QStringLiteral("hello."), true, true);
        // wait() needs a signal that arrives after it is called, so the error has to come through
        // the event loop and not from inside sendText().
        QVERIFY(errors.wait(10000));
        QCOMPARE(errors.at(0).at(0).toInt(), 201);
        QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("parse request json error"));
        QCOMPARE(audio.size(), 0);
    }

    // A stop() with no connection leaves no closing flag behind to swallow
    // the peer's abrupt close of the next reading.
    void abruptCloseAfterOwnStopIsReported()
    {
        auto peer = m_fixture.startPeer("/v2/tts", R"([{"after": 1, "then": "abort"}])");
        QVERIFY(peer);
        TtsSocketServer server(QStringLiteral("{reading-5}"), nullptr);
        QSignalSpy errors(&server, &TtsServer::error);
        server.stop();
        server.sendText(QStringLiteral("hello."), true, true);
        QVERIFY(errors.wait(10000));
        QCOMPARE(errors.at(0).at(0).toInt(), 2);
    }

    // A stop() in the moment between two pieces ends the reading: the next
    // piece's connection is not opened.
    void stopBetweenPiecesOpensNoMore()
    {
        auto peer = m_fixture.startPeer("/v2/tts", R"([{"after": 1, "send": [{"status": 2, "audioBytes": 320}]}])");
        QVERIFY(peer);
        TtsSocketServer server(QStringLiteral("{reading-7}"), nullptr);
        QSignalSpy audio(&server, &TtsServer::appendAudioData);
        // Runs right after the first piece's last frame has been handled.
        connect(&server, &TtsServer::appendAudioData, &server, &TtsSocketServer::stop, Qt::QueuedConnection);
        server.start();
        // 600 + 1 + 600 = 1201 makes two pieces, so without the stop a second connection would
        // follow.
        server.sendText(QString(600, 'a') + "." + QString(600, 'b') + ".", true, true);
        QVERIFY(peer->waitForCount("closed", 1));
        QTest::qWait(300);
        QCOMPARE(audio.size(), 1);
        QCOMPARE(peer->events("open").size(), 1);
    }

    void connectionFailures_data() { CloudFixture::connectionFailureRows(); }
    void connectionFailures()
    {
        // The fixture gets a server that already has its text, and owns it through the returned
        // pointer.
        m_fixture.checkConnectionFailure("/v2/tts", [] {
            auto server = std::make_unique<TtsSocketServer>(QStringLiteral("{reading-6}"), nullptr);
            server->sendText(QStringLiteral("hello."), true, true);
            return server;
        });
    }

private:
    CloudFixture m_fixture;
};

// No display is needed: the guiless main gives a core application, whose event loop is enough for
// the sockets.
QTEST_GUILESS_MAIN(TestTtsSocketServer)
#include "tst_ttssocketserver.moc"
