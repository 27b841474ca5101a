/*
 * Drives WsClient against servers on this machine and checks three views of each connection: the
 * signals it emits, what it prints, and what the peer recorded. The tests share one CloudFixture,
 * which supplies the test authority and starts the scripted peers, while each test makes its own
 * client. A session runs from setCaFile() through beginSession() to endSession(), and its outcome
 * arrives later as a signal, so the tests wait with the QTRY macros, which also keep the event
 * loop running. The log level test works on stored user settings instead and removes its group
 * before and after use.
 */
#include "cloudfixture.h"
#include "naxowapperagent.h"
#include "stdoutcapture.h"
#include "wsclient.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

namespace {

// Collects what a client reports, on the test's thread (the client emits
// from its own).
class Probe : public QObject
{
    Q_OBJECT
public:
    // The probe is the context object of both connections, so a signal from the client's thread is
    // queued and its lambda runs in the test's thread. The lists therefore need no lock, but they
    // grow only while events are processed. The tests declare the probe after the client, so it is
    // destroyed first.
    explicit Probe(WsClient *client)
    {
        connect(client, &WsClient::signalNetworkState, this, [this](WsClient::NetworkState s) { states << s; });
        connect(client, &WsClient::signalSendMessage, this, [this](QString text) { messages << text; });
    }
    QList<WsClient::NetworkState> states;
    QStringList messages;
};

// The URL leads to localhost, where the peer listens. The name that the certificate must carry
// goes to beginSession() separately, so a test can ask for naxo.cloud.test without a name lookup.
// The signature includes the current time, so a URL is made fresh for each session.
QString dialogueUrl(quint16 port)
{
    return NaxoWapperAgent::signedUrl(QStringLiteral("localhost:%1").arg(port), CloudFixture::nlpAppId,
                                      CloudFixture::nlpAppKey, QDateTime::currentSecsSinceEpoch(), "{}");
}

} // namespace

class TestWsClient : public QObject
{
    Q_OBJECT
private slots:
    // When this check fails, Qt Test runs none of the test functions, so they can rely on a
    // working fixture.
    void initTestCase() { QVERIFY(m_fixture.init()); }

    // Open, a text answer (an empty one is dropped), text echoed, a binary
    // frame sent, closed by the server; then the loop ends on endSession.
    void openEchoClose()
    {
        // The numbers after "after" count the frames that the client sends: the text is frame 1
        // and is echoed, the audio is frame 2 and makes the server close.
        auto peer = m_fixture.startNaxoPeer(R"([{"after": "open", "send": ["", "hello"]},
                                               {"after": 1, "echo": true},
                                               {"after": 2, "then": "close"}])");
        QVERIFY(peer);
        WsClient client;
        client.setCaFile(m_fixture.ca().caFile);
        Probe probe(&client);
        // Has to be set before the message can come. It is also a check, since Qt Test fails the
        // function if the warning never appears.
        QTest::ignoreMessage(QtWarningMsg, "receive naxo server message is empty()");
        // 0 only says that the attempt has begun; a refused port gives 0 as well and reports
        // WS_FAILED later.
        QCOMPARE(client.beginSession(dialogueUrl(peer->port()), "localhost"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(probe.messages, QStringList{"hello"}, 10000);
        QCOMPARE(probe.states, QList<WsClient::NetworkState>{WsClient::WS_OPENED});
        // The states seen in these tests are 0 while the handshake waits, 1 when open and -1 when
        // there is no session.
        QCOMPARE(client.connectionState(), 1);

        // Text outside ASCII shows that the UTF-8 conversion holds in both directions.
        client.sendData(QString::fromUtf8("回声 echo"));
        QTRY_COMPARE_WITH_TIMEOUT(probe.messages.size(), 2, 10000);
        QCOMPARE(probe.messages.at(1), QString::fromUtf8("回声 echo"));
        const QByteArray audio(1280, '\x05');
        client.sendData(audio.constData(), audio.size());
        QTRY_COMPARE_WITH_TIMEOUT(probe.states.size(), 2, 10000);
        QCOMPARE(probe.states.at(1), WsClient::WS_CLOSED);

        const QList<QJsonObject> opens = peer->events("open");
        QCOMPARE(opens.size(), 1);
        QCOMPARE(opens.at(0).value("auth").toString(), QStringLiteral("ok"));
        // The origin is built from the host argument, without the port.
        QCOMPARE(opens.at(0).value("origin").toString(), QStringLiteral("http://localhost"));
        const QList<QJsonObject> frames = peer->events("frame");
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames.at(0).value("type").toString(), QStringLiteral("text"));
        QCOMPARE(frames.at(1).value("type").toString(), QStringLiteral("binary"));
        QCOMPARE(frames.at(1).value("size").toInt(), 1280);

        // A close by the server does not end the client's thread; endSession() does.
        QVERIFY(!client.isRunFinished());
        client.endSession();
        QTRY_VERIFY_WITH_TIMEOUT(client.isRunFinished(), 10000);
        QCOMPARE(client.connectionState(), -1);
        client.endSession(); // again: nothing
    }

    void certificates_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("san");
        QTest::addColumn<bool>("otherAuthority");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("accepted");
        // certificates() takes the second authority's own certificate for this row and does not
        // use the subject and SAN columns.
        QTest::newRow("untrusted authority") << "/CN=localhost" << "DNS:localhost" << true << "localhost" << false;
        QTest::newRow("host mismatch") << "/CN=other.test" << "DNS:other.test" << false << "naxo.cloud.test" << false;
        // Common matching rules would let *.cloud.test cover naxo.cloud.test; this client wants
        // the name itself.
        QTest::newRow("wildcard only") << "/CN=*.cloud.test" << "DNS:*.cloud.test" << false << "naxo.cloud.test"
                                       << false;
        // The match comes last, behind an IP entry and two other names, so the search must not
        // stop at the first entry.
        QTest::newRow("host anywhere in the SAN list")
            << "/CN=first.test" << "DNS:first.test,IP:127.0.0.1,DNS:second.test,DNS:naxo.cloud.test" << false
            << "naxo.cloud.test" << true;
        // The common name does not match here, so the SAN alone decides.
        QTest::newRow("SAN in another letter case") << "/CN=x.test" << "DNS:NAXO.cloud.TEST" << false
                                                    << "naxo.cloud.test" << true;
        QTest::newRow("no SAN, CN in another letter case")
            << "/CN=NAXO.Cloud.Test" << "" << false << "naxo.cloud.test" << true;
        // The common name counts when the SAN list holds no DNS name, even if the list is not
        // empty.
        QTest::newRow("IP-only SAN, CN") << "/CN=naxo.cloud.test" << "IP:127.0.0.1" << false << "naxo.cloud.test"
                                         << true;
        // The common name does not stand in for DNS names that name other hosts.
        QTest::newRow("CN only, SAN names another host")
            << "/CN=naxo.cloud.test" << "DNS:other.test" << false << "naxo.cloud.test" << false;
    }
    void certificates()
    {
        QFETCH(QString, subject);
        QFETCH(QString, san);
        QFETCH(bool, otherAuthority);
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        TestCa::Server server;
        if (otherAuthority) {
            TestCa other;
            QVERIFY(QDir().mkpath(m_fixture.path() + "/other"));
            QVERIFY(TestCa::make(m_fixture.path() + "/other", &other));
            server = {other.certFile, other.keyFile};
        } else {
            QVERIFY(m_fixture.ca().issue(QTest::currentDataTag() + QString::number(++m_issued), subject, san, &server));
        }
        auto peer = m_fixture.startNaxoPeer("[]", server);
        QVERIFY(peer);
        WsClient client;
        // The client trusts the fixture's authority in every row, so a certificate from the other
        // one has no valid chain.
        client.setCaFile(m_fixture.ca().caFile);
        Probe probe(&client);
        QCOMPARE(client.beginSession(dialogueUrl(peer->port()), host), 0);
        // Waits for a state of either kind and compares it afterwards, so a wrong outcome fails at
        // once instead of using up the 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(probe.states.size(), 1, 10000);
        QCOMPARE(probe.states.at(0), accepted ? WsClient::WS_OPENED : WsClient::WS_FAILED);
        if (accepted) {
            // The client can report the open connection before the peer's record of it can be
            // read, hence the wait.
            QVERIFY(peer->waitForCount("open", 1));
            QCOMPARE(peer->events("open").at(0).value("origin").toString(), "http://" + host);
        } else {
            // Refusing the certificate ends the TLS handshake, so the request with the signed URL
            // must never have reached the peer.
            QCOMPARE(peer->events("open").size(), 0);
        }
        client.endSession();
    }

    // A configured authority that cannot be loaded fails the connection; the
    // system's store (here one that trusts the test CA) only serves when no
    // file is configured.
    void unloadableCaFile_data()
    {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("opened");
        QTest::newRow("none configured: the system's store") << QString() << true;
        QTest::newRow("missing") << m_fixture.path() + "/missing-ca.pem" << false;
        QTest::newRow("no certificate in it") << m_fixture.path() + "/empty-ca.pem" << false;
    }
    void unloadableCaFile()
    {
        QFETCH(QString, caFile);
        QFETCH(bool, opened);
        // Made in every row, although only the last one names it; it exists but holds no
        // certificate.
        QFile empty(m_fixture.path() + "/empty-ca.pem");
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        const QByteArray before = qgetenv("SSL_CERT_FILE");
        // OpenSSL takes its default store from this variable. As that store now trusts the peer, a
        // client that fell back to it in the two failing rows would connect and be noticed.
        qputenv("SSL_CERT_FILE", m_fixture.ca().caFile.toLocal8Bit());
        auto peer = m_fixture.startNaxoPeer("[]");
        QVERIFY(peer);
        WsClient client;
        client.setCaFile(caFile);
        Probe probe(&client);
        // Without a configured file there is no warning to expect, and an expected message that
        // never comes would fail the row.
        if (!caFile.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable("no CA certificate in \"" + caFile + '"'));
        QCOMPARE(client.beginSession(dialogueUrl(peer->port()), "localhost"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(probe.states.size(), 1, 10000);
        // Put back only once the outcome is known, since the connection may need the store until
        // then.
        qputenv("SSL_CERT_FILE", before);
        QCOMPARE(probe.states.at(0), opened ? WsClient::WS_OPENED : WsClient::WS_FAILED);
        if (opened)
            QVERIFY(peer->waitForCount("open", 1));
        else
            QCOMPARE(peer->events("open").size(), 0);
        client.endSession();
    }

    void refusedPortFails()
    {
        WsClient client;
        client.setCaFile(m_fixture.ca().caFile);
        Probe probe(&client);
        QCOMPARE(client.beginSession(dialogueUrl(CloudFixture::unusedPort()), "localhost"), 0);
        // Comparing the whole list also shows that no other state came along with the failure.
        QTRY_COMPARE_WITH_TIMEOUT(probe.states, QList<WsClient::NetworkState>{WsClient::WS_FAILED}, 10000);
        client.endSession();
        QTRY_VERIFY_WITH_TIMEOUT(client.isRunFinished(), 10000);
    }

    // A URL that does not parse: -1, the line on stdout, no signal; the
    // thread ends by itself.
    void badUrl()
    {
        // The port is a word instead of a number, which makes the URL invalid.
        WsClient client;
        Probe probe(&client);
        StdoutCapture capture;
        QCOMPARE(client.beginSession("wss://localhost:port/v1/naxo", "localhost"), -1);
        // Ends the capture before the checks, so that their own output goes to the real stdout
        // again.
        const QString printed = capture.take();
        // The test's own log lines go to stdout too, from the client's thread
        // as well: the line is one of what was printed.
        const QStringList lines = printed.split('\n');
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [](const QString &line) { return line.startsWith("could not create connection because: "); }),
                 qPrintable(printed));
        QTRY_VERIFY_WITH_TIMEOUT(client.isRunFinished(), 10000);
        // A signal from the client's thread would still be queued here; without this call the list
        // could be empty just because nothing had delivered it.
        QCoreApplication::processEvents();
        QVERIFY(probe.states.isEmpty());
        QCOMPARE(client.connectionState(), -1);
        client.endSession();
    }

    // Before beginSession and after endSession a send does nothing; while
    // the handshake waits, the frame is refused with a line on stdout.
    void sendingWhileConnecting()
    {
        QTcpServer silent; // accepts and never answers the handshake
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        WsClient client;
        StdoutCapture before;
        client.sendData(QStringLiteral("too early"));
        QCOMPARE(before.take(), QString());

        QCOMPARE(client.beginSession(dialogueUrl(silent.serverPort()), "localhost"), 0);
        // From here on the TCP connection stands while its handshake goes unanswered, which holds
        // the client in state 0 for the two sends.
        QVERIFY(silent.waitForNewConnection(10000));
        QCOMPARE(client.connectionState(), 0);
        StdoutCapture during;
        client.sendData(QStringLiteral("while connecting"));
        const QByteArray audio(1280, '\0');
        client.sendData(audio.constData(), audio.size());
        const QString printed = during.take();
        // One line for the text and one for the binary frame. They are counted because log lines
        // may be printed between them.
        QCOMPARE(printed.count("> Error sending message: "), 2);

        client.endSession();
        StdoutCapture after;
        client.sendData(QStringLiteral("too late"));
        QCOMPARE(after.take(), QString());
    }

    // Each setting names one channel (exact case, no lists); anything else
    // means every channel. The library's configuration compiles its devel
    // channels out, so they never switch on.
    void logLevels_data()
    {
        QTest::addColumn<QString>("all");
        QTest::addColumn<QString>("clear");
        QTest::addColumn<QString>("error");
        QTest::addColumn<quint32>("access"); // the table's mask of "all" (or of "error")
        QTest::addColumn<quint32>("errors");
        const quint32 every = 0xFFFFFFFFu;
        // The defaults of the two groups are opposite: no access channel, but all the error
        // channels.
        QTest::newRow("nothing written: access silent, every error channel") << "" << "" << "" << 0u << every;
        // access_core is 1 + 2 + 4096 + 8192 = 0x3003: connect, disconnect, http and fail. The
        // last two rows show that a wrong letter case and a list both count as unknown and give
        // every channel.
        const QList<QPair<QString, quint32>> access = {
            {"none", 0},           {"connect", 1},          {"disconnect", 2},       {"control", 4},
            {"frame_header", 8},   {"frame_payload", 16},   {"message_header", 32},  {"message_payload", 64},
            {"endpoint", 128},     {"debug_handshake", 256}, {"debug_close", 512},   {"devel", 1024},
            {"app", 2048},         {"http", 4096},          {"fail", 8192},          {"access_core", 0x3003},
            {"all", every},        {"Connect", every},      {"connect,disconnect", every},
        };
        for (const auto &row : access)
            QTest::newRow(qPrintable("access " + row.first)) << row.first << "none" << "none" << row.second << 0u;
        // Clearing only takes bits away, so connect stays off.
        QTest::newRow("none whatever clear says") << "none" << "connect" << "none" << 0u << 0u;
        QTest::newRow("all less frame_header") << "all" << "frame_header" << "none" << (every & ~8u) << 0u;
        // The same word can mean another bit here: devel is 1 among the error channels and 1024
        // among the access channels.
        const QList<QPair<QString, quint32>> errors = {
            {"none", 0}, {"devel", 1}, {"library", 2}, {"info", 4}, {"warn", 8},
            {"rerror", 16}, {"fatal", 32}, {"all", every}, {"WARN", every},
        };
        for (const auto &row : errors)
            QTest::newRow(qPrintable("error " + row.first)) << "none" << "none" << row.first << 0u << row.second;
    }
    void logLevels()
    {
        QFETCH(QString, all);
        QFETCH(QString, clear);
        QFETCH(QString, error);
        QFETCH(quint32, access);
        QFETCH(quint32, errors);
        // The access column holds the mask after clearing. For "all less frame_header" the
        // function returns 0xFFFFFFFF and the column holds 0xFFFFFFF7, so the direct comparison is
        // made only where nothing is cleared.
        if (!all.isEmpty() && clear == QLatin1String("none"))
            QCOMPARE(WsClient::accessLevelFromString(all), access);
        if (!error.isEmpty())
            QCOMPARE(WsClient::errorLevelFromString(error), errors);
        {
            // The block ends this object, and its destructor writes out the values before the
            // client is made.
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "sarnova", "zirarududoz");
            // A row that failed returned before the removal at the end, so its values may still be
            // there.
            settings.remove("wss");
            if (!all.isEmpty())
                settings.setValue("wss/allLevel", all);
            if (!clear.isEmpty())
                settings.setValue("wss/clearLevel", clear);
            if (!error.isEmpty())
                settings.setValue("wss/errorLevel", error);
        }
        WsClient client;
        // The table keeps the bit that the names stand for, and the devel bit is taken off here:
        // "devel" expects 1024 from the function above but 0 from the client, and "all" becomes
        // 0xFFFFFBFF.
        QCOMPARE(client.accessChannels(), access & ~1024u);
        QCOMPARE(client.errorChannels(), errors & ~1u);
        // Defaults are not written back.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "sarnova", "zirarududoz");
        // The key may exist only if this row wrote it, so a default stored by the client would
        // show up.
        QCOMPARE(settings.contains("wss/allLevel"), !all.isEmpty());
        settings.remove("wss");
    }

private:
    CloudFixture m_fixture;
    // Raised for each certificate, so the names passed to issue() stay different.
    int m_issued = 0;
};

QTEST_GUILESS_MAIN(TestWsClient)
#include "tst_wsclient.moc"
