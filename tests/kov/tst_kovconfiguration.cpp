// The scheduling configuration: the reader with its store and encrypted
// caches, and the synchronisation against the loopback scheduling peer.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

#include "kovconfigurationlocalreader.h"
#include "kovconfigurationsyncagent.h"
#include "kovtestsupport.h"
#include "messagelog.h"
#include "peerprocess.h"
#include "testscale.h"
#include "util.h"

using namespace KovTest;

namespace {

// Sent as the form fields "package" and "version"; roundTrip() compares them.
const QString kProduct = QStringLiteral("tessel-zirarududoz");
const QString kVersion = QStringLiteral("1.9.17.8");
// Longer than the 64 characters the requests send.
const QString kHardwareId = QStringLiteral("hw-") + QString(77, QLatin1Char('a'));
// The path follows this text in the log line, so the tests search for both parts together.
const char kOpenFailed[] = "KovConfigurationLocalReader::loadConfiguration open src file failed:";

// Covers the address rules in one document: three spellings of the private tag, a missing and an
// empty tag, and "iat" listed twice. Loading it must leave iat at iat2.example.test and trans,
// without nlp, tts and ocr, plus three plugin entries.
const QByteArray kBaseConfig = "{\"config\":{\"svraddr\":["
    "{\"svcname\":\"iat\",\"svctag\":\"public\",\"svcaddr\":\"wss://iat.example.test\"},"
    "{\"svcname\":\"nlp\",\"svctag\":\"private\",\"svcaddr\":\"ws://10.0.0.1/nlp\"},"
    "{\"svcname\":\"tts\",\"svctag\":\"PRIVATE\",\"svcaddr\":\"ws://10.0.0.1/tts\"},"
    "{\"svcname\":\"ocr\",\"svctag\":\"PrIvAtE\",\"svcaddr\":\"ws://10.0.0.1/ocr\"},"
    "{\"svcname\":\"trans\",\"svcaddr\":\"https://trans.example.test\"},"
    "{\"svcname\":\"iat\",\"svctag\":\"\",\"svcaddr\":\"wss://iat2.example.test\"}],"
    "\"services\":[{\"service\":\"weather\",\"semantic\":[{\"intent\":\"QUERY\",\"respobj\":\"weather-plugin\"},"
    "{\"intent\":\"ALERT\",\"respobj\":\"alert-plugin\"}]},"
    "{\"service\":\"app\",\"semantic\":[{\"intent\":\"OPEN\",\"respobj\":\"os-control\"}]}],"
    "\"unnamed\":{\"x\":1}}}";

// "data" is text that itself holds JSON, so the reader has to parse twice; hence the doubled
// escapes.
const QByteArray kCustomConfig = "{\"data\":\"{\\\"base\\\":{\\\"logSwitch\\\":true,\\\"logLevel\\\":\\\"debug\\\"}}\"}";

using Table = QMap<QString, QString>;

// Missing files are no error here. QFile::remove does not delete a folder, so unwritableCache()
// removes the one it makes itself.
void removeFiles()
{
    QFile::remove(baseCacheFile());
    QFile::remove(customCacheFile());
}

// Tells a file replaced by a new one from a file rewritten in place, which keeps its inode.
// Returns 0 when the path cannot be read.
ino_t inodeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

// The alias also keeps the comma of the map type out of the macro arguments here and in QFETCH.
Q_DECLARE_METATYPE(Table)

class TestKovConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Qt Test runs the slots in the order of their declaration, so this one runs before another
    // test has opened the store in this process.
    void firstStartWithEmptyHome();
    void forcedAddressesNeverAnswer();
    void baseCache_data();
    void baseCache();
    void customCache_data();
    void customCache();

    void roundTrip();
    void answers_data();
    void answers();
    void unreachableServer_data();
    void unreachableServer();
    void unwritableCache();
    void readerWaitsForItsThread();

private:
    // Kept for the whole run, because the process reads its identity from this daemon only once.
    std::unique_ptr<PeerProcess> m_syncDaemon;
    std::unique_ptr<MessageLog> m_log;
};

void TestKovConfiguration::initTestCase()
{
    // The daemon has to be up before the first request is built. Its user id 4242 and the start of
    // its hardware id are what roundTrip() finds in the forms.
    m_syncDaemon.reset(new PeerProcess(PeerProcess::peerPath(QStringLiteral("syncdaemon-peer")),
                                       { QStringLiteral("--hardware-id"), kHardwareId, QStringLiteral("--user-info"),
                                         QStringLiteral(R"({"UserID":4242,"name":"u"})") }));
    QVERIFY(m_syncDaemon->start(QStringLiteral("com.tessel.sync.Daemon")));
    m_log.reset(new MessageLog);
}

void TestKovConfiguration::init()
{
    removeFiles();
    // Both limits are static and outlive a test: readerWaitsForItsThread(), for one, leaves 600
    // and 100 ms behind.
    KovConfigurationSyncAgent::setRequestTimeout(3000);
    KovConfigurationSyncAgent::setWaitLimit(3000);
    // The log is shared by all tests, so counts such as "exactly 3" only hold after clearing it.
    m_log->clear();
}

void TestKovConfiguration::firstStartWithEmptyHome()
{
    // The session's store names a closed port; a first start has none.
    QVERIFY(QFile::remove(storeFile()));
    QVERIFY(QDir(configDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // Creating the reader already writes the defaults into the missing store, which is why the
    // store is opened after it.
    KovConfigurationLocalReader reader;
    auto settings = store();
    // One "enable" switch and five addresses make six keys.
    QCOMPARE(settings->allKeys().size(), 6);
    QCOMPARE(settings->value("private-cloud-force/enable"), QVariant(false));
    for (const char *name : { "iat", "tts", "nlp", "trans", "ocr" })
        QCOMPARE(settings->value(QStringLiteral("private-cloud-force/%1-url").arg(name)), QVariant(QString()));
    QVERIFY(!reader.forceEnabled());

    // A missing cache gives two messages per file: the failed open, then a parse warning, as the
    // empty content is no JSON. The getters below keep their starting values, switch off and level
    // empty.
    reader.reloadConfiguration(kProduct, kVersion);
    QCOMPARE(m_log->find(QtCriticalMsg, QStringList { kOpenFailed, baseCacheFile() }).size(), 1);
    QCOMPARE(m_log->find(QtCriticalMsg, QStringList { kOpenFailed, customCacheFile() }).size(), 1);
    QVERIFY(m_log->contains(QtWarningMsg, "loadBaseConfiguration parse json error!"));
    QVERIFY(m_log->contains(QtWarningMsg, "loadCustomConfiguration parse json error!"));
    QVERIFY(reader.serviceAddresses().isEmpty());
    QVERIFY(reader.pluginTable().isEmpty());
    QVERIFY(!reader.getLogSwitch());
    QVERIFY(reader.getLogLevel().isEmpty());
    QVERIFY(reader.queryServiceAddress("nlp").isNull());
    QVERIFY(reader.queryPluginId("weather", "QUERY").isNull());
    // Nothing was synchronised, so nothing else was written.
    QVERIFY(!QFile::exists(baseCacheFile()) && !QFile::exists(customCacheFile()));
    // The store file was deleted above, so it gets a server address again, one on the local
    // machine.
    setServerUrl(QStringLiteral("http://127.0.0.1:1"));
}

void TestKovConfiguration::forcedAddressesNeverAnswer()
{
    {
        // The block ends the QSettings object, which writes its changes out, before the reader is
        // created and loads them.
        auto settings = store();
        settings->setValue("private-cloud-force/enable", true);
        settings->setValue("private-cloud-force/nlp-url", "ws://10.1.1.1/nlp");
        settings->setValue("private-cloud-force/tts-url", "ws://10.1.1.1/tts");
    }
    KovConfigurationLocalReader reader;
    QVERIFY(reader.forceEnabled());
    const Table forced = reader.serviceAddresses();
    // All five names are listed although only two got an address here; the other three come from
    // the defaults written by the first start.
    QCOMPARE(forced.keys(), (QStringList { "iat", "nlp", "ocr", "trans", "tts" }));
    QCOMPARE(forced.value("nlp"), QStringLiteral("ws://10.1.1.1/nlp"));
    // The address is in the table, yet the query is expected to return null; the table and the
    // query are separate results.
    QVERIFY(reader.queryServiceAddress("nlp").isNull());
    QVERIFY(reader.queryServiceAddress("tts").isNull());

    // A base configuration that parses drops the forced addresses and takes none.
    QVERIFY(writeCache(baseCacheFile(), kBaseConfig));
    reader.reloadConfiguration(kProduct, kVersion);
    QVERIFY(reader.serviceAddresses().isEmpty());
    // The three are weather-QUERY, weather-ALERT and app-OPEN: forcing addresses does not keep
    // plugins from being loaded.
    QCOMPARE(reader.pluginTable().size(), 3);
    QVERIFY(reader.queryPluginId("weather", "QUERY").isNull());
    QVERIFY(reader.queryServiceAddress("iat").isNull());

    // The store outlives this test, and with the switch left on later readers would take no
    // addresses from the caches.
    store()->setValue("private-cloud-force/enable", false);
}

void TestKovConfiguration::baseCache_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Table>("addresses");
    QTest::addColumn<Table>("plugins");

    // "iat" appears twice under the same key, so the second entry overwrites the first; "trans"
    // has no tag and is taken like a public one.
    const Table taken { { "iat", "wss://iat2.example.test" }, { "trans", "https://trans.example.test" } };
    // The key is the service and the intent joined by a hyphen.
    const Table plugins { { "weather-QUERY", "weather-plugin" },
                          { "weather-ALERT", "alert-plugin" },
                          { "app-OPEN", "os-control" } };
    // What baseCache() loads before the row's file. A row expecting it says that the file must be
    // rejected without touching the tables.
    const Table before { { "kept", "from the last load" } };
    const Table beforePlugins { { "kept-KEPT", "from the last load" } };

    QTest::newRow("private tags in any case skipped, later entry wins") << encrypt(kBaseConfig) << taken << plugins;
    // The explicit size 21 is 1 zero byte + 13 characters of JSON + 7 of "garbage"; without it the
    // literal would end at its leading zero byte. All of it must be ignored.
    QTest::newRow("plaintext cut at a zero byte")
        << encrypt(kBaseConfig + QByteArray("\0{\"config\":{}}garbage", 21)) << taken << plugins;
    // The JSON has 54 characters and is filled with spaces to 64, four AES blocks of 16, so its
    // last block is full. Spaces after the document are valid JSON.
    QTest::newRow("ends on a block boundary, no padding")
        << encrypt(QByteArray(R"({"config":{"svraddr":[{"svcname":"a","svcaddr":"b"}]}})").leftJustified(64, ' '))
        << Table { { "a", "b" } } << Table();
    // The number 1 as a name reads as an empty key, and the array as an empty address. Both
    // semantic entries lack a text intent and share the key "s-", so the second one's "p" wins.
    QTest::newRow("members not text read empty")
        << encrypt(R"({"config":{"svraddr":[{"svcname":1,"svcaddr":"x"},{"svcname":"n","svcaddr":[1]}],"services":[{"service":"s","semantic":[{"intent":2},{"respobj":"p"}]}]}})")
        << Table { { "", "x" }, { "n", "" } } << Table { { "s-", "p" } };
    // Valid JSON without "config" counts as a successful load of nothing, unlike the rows below,
    // where parsing fails and the old tables stay.
    QTest::newRow("no config empties the tables") << encrypt("{}") << Table() << Table();
    QTest::newRow("not JSON keeps the tables") << encrypt("not json") << before << beforePlugins;
    // 64 bytes are four whole blocks, so they still decrypt, but the JSON is cut off in the
    // middle.
    QTest::newRow("half a file keeps the tables") << encrypt(kBaseConfig).left(64) << before << beforePlugins;
    QTest::newRow("foreign bytes keep the tables") << QByteArray(96, 'x') << before << beforePlugins;
    QTest::newRow("empty file keeps the tables") << QByteArray() << before << beforePlugins;
}

void TestKovConfiguration::baseCache()
{
    QFETCH(QByteArray, file);
    QFETCH(Table, addresses);
    QFETCH(Table, plugins);

    KovConfigurationLocalReader reader;
    const QByteArray kept = R"({"config":{"svraddr":[{"svcname":"kept","svcaddr":"from the last load"}],"services":[{"service":"kept","semantic":[{"intent":"KEPT","respobj":"from the last load"}]}]}})";
    // Filling the tables first makes a difference between tables kept and tables emptied visible.
    QVERIFY(writeCache(baseCacheFile(), kept));
    reader.loadBaseConfiguration();
    // Written without encryption, as the rows hold the final bytes of the file, some of them
    // deliberately no valid cache.
    QVERIFY(writeFile(baseCacheFile(), file));
    m_log->clear();

    reader.loadBaseConfiguration();
    QCOMPARE(reader.serviceAddresses(), addresses);
    QCOMPARE(reader.pluginTable(), plugins);
    // "kept" among the expected addresses marks the rows whose file must be rejected, and exactly
    // those must log the parse warning.
    QCOMPARE(m_log->contains(QtWarningMsg, "loadBaseConfiguration parse json error!"),
             addresses.contains("kept"));
    QVERIFY(reader.queryServiceAddress("iat").isNull());
    QVERIFY(reader.queryPluginId("weather", "QUERY").isNull());
}

void TestKovConfiguration::customCache_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("logSwitch");
    QTest::addColumn<QString>("logLevel");

    // The reader starts from switch on and level "info".
    QTest::newRow("base read") << QByteArray("{\"data\":\"{\\\"base\\\":{\\\"logSwitch\\\":false,\\\"logLevel\\\":\\\"warn\\\"}}\"}")
                               << false << "warn";
    QTest::newRow("data empty: kept") << QByteArray(R"({"data":""})") << true << "info";
    QTest::newRow("data absent: kept") << QByteArray(R"({"other":1})") << true << "info";
    // An object in place of the text is treated like a missing "data" member, so the false inside
    // it is not applied.
    QTest::newRow("data not text: kept") << QByteArray(R"({"data":{"base":{"logSwitch":false}}})") << true << "info";
    QTest::newRow("inner not JSON: kept") << QByteArray("{\"data\":\"{base\"}") << true << "info";
    // Once the inner text parses, its values replace the old ones even if "base" is missing: false
    // and empty, not the previous true and "info".
    QTest::newRow("inner without base: off and empty") << QByteArray("{\"data\":\"{\\\"other\\\":{}}\"}") << false << "";
    // There is no conversion between types: the text "true" is not the boolean and reads as false,
    // and the number 3 gives an empty level.
    QTest::newRow("members of the wrong type: off and empty")
        << QByteArray("{\"data\":\"{\\\"base\\\":{\\\"logSwitch\\\":\\\"true\\\",\\\"logLevel\\\":3}}\"}") << false << "";
    QTest::newRow("not JSON: kept") << QByteArray("{\"data\":") << true << "info";
    // QByteArray(1, '\0') adds a real zero byte, at which reading stops; with the "xx" behind it
    // the document would not parse.
    QTest::newRow("cut at a zero byte")
        << QByteArray("{\"data\":\"{\\\"base\\\":{\\\"logSwitch\\\":true,\\\"logLevel\\\":\\\"error\\\"}}\"}") + QByteArray(1, '\0')
               + "xx"
        << true << "error";
}

void TestKovConfiguration::customCache()
{
    QFETCH(QByteArray, plain);
    QFETCH(bool, logSwitch);
    QFETCH(QString, logLevel);

    KovConfigurationLocalReader reader;
    QVERIFY(writeCache(customCacheFile(), "{\"data\":\"{\\\"base\\\":{\\\"logSwitch\\\":true,\\\"logLevel\\\":\\\"info\\\"}}\"}"));
    reader.loadCustomConfiguration();
    // Confirms the first load, so that an "off" below can only come from the second one.
    QVERIFY(reader.getLogSwitch());
    QVERIFY(writeCache(customCacheFile(), plain));

    reader.loadCustomConfiguration();
    QCOMPARE(reader.getLogSwitch(), logSwitch);
    QCOMPARE(reader.getLogLevel(), logLevel);
}

void TestKovConfiguration::roundTrip()
{
    // Each path gets one good answer, so each configuration should need a single attempt.
    SchedulingServer server({ { kBasePath, QJsonArray { answer(QString::fromUtf8(kBaseConfig)) } },
                              { kCustomPath, QJsonArray { answer(QString::fromUtf8(kCustomConfig)) } } });
    QVERIFY(server.start());
    setServerUrl(server.url());

    KovConfigurationLocalReader reader;
    // Taken before the start as the lower bound for the timestamps, which are whole seconds.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // Waits for the synchronisation and then loads the caches it wrote, so the answers pass
    // through both files before the getters show them.
    reader.syncAndReloadConfiguration(kProduct, kVersion);
    QVERIFY(reader.syncAgent()->isSyncFinished());

    // The answers are stored whole, in the cache format.
    QCOMPARE(decryptFile(baseCacheFile()), kBaseConfig);
    QCOMPARE(decryptFile(customCacheFile()), kCustomConfig);
    QCOMPARE(readFile(baseCacheFile()).size() % 32, 0);
    QVERIFY(m_log->contains(QtInfoMsg, "success write to file " + baseCacheFile()));
    // No temporary file is left beside them.
    QCOMPARE(QDir(configDir()).entryList(QDir::Files).size(), 3);

    QCOMPARE(reader.serviceAddresses(),
             (Table { { "iat", "wss://iat2.example.test" }, { "trans", "https://trans.example.test" } }));
    QCOMPARE(reader.pluginTable().value("weather-ALERT"), QStringLiteral("alert-plugin"));
    QVERIFY(reader.getLogSwitch());
    QCOMPARE(reader.getLogLevel(), QStringLiteral("debug"));
    QVERIFY(reader.queryServiceAddress("iat").isNull());
    QVERIFY(reader.queryPluginId("weather", "ALERT").isNull());

    // One request each, form fields in order.
    const QList<QJsonObject> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    // The two requests go out one after the other, the base configuration first.
    QCOMPARE(requests.at(0).value("path").toString(), kBasePath);
    QCOMPARE(requests.at(1).value("path").toString(), kCustomPath);
    QStringList sids;
    for (const QJsonObject &request : requests) {
        QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(request.value("contentType").toString(), QStringLiteral("application/x-www-form-urlencoded"));
        const auto fields = formFields(request.value("body").toString());
        // Compares the list of names, so a changed order or a repeated field fails as well as a
        // missing one.
        QCOMPARE(names(fields), (QStringList { "did", "uid", "sid", "os", "package", "version", "timestamp",
                                               "assistver" }));
        // The id has 80 characters, "hw-" and 77 letters; 64 are sent, "hw-" and 61 letters.
        QCOMPARE(value(fields, "did"), kHardwareId.left(64));
        QCOMPARE(value(fields, "uid"), QStringLiteral("4242"));
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(value(fields, "sid"))
                    .hasMatch());
        sids << value(fields, "sid");
        QCOMPARE(value(fields, "os"), Util::getOsVersion());
        QCOMPARE(value(fields, "package"), kProduct);
        QCOMPARE(value(fields, "version"), kVersion);
        QCOMPARE(value(fields, "assistver"), value(fields, "version"));
        // Text that is no number converts to 0 and fails the lower bound.
        const qint64 timestamp = value(fields, "timestamp").toLongLong();
        QVERIFY(timestamp >= before && timestamp <= QDateTime::currentSecsSinceEpoch());
    }
    // The session id is generated for each request, not once per agent.
    QVERIFY(sids.at(0) != sids.at(1));
    // The form, byte for byte.
    QCOMPARE(server.bodies(kBasePath).value(0), requests.at(0).value("body").toString().toUtf8());
}

void TestKovConfiguration::answers_data()
{
    QTest::addColumn<QJsonArray>("baseAnswers");
    QTest::addColumn<int>("baseRequests");
    QTest::addColumn<QByteArray>("stored"); // empty: the old cache stays
    QTest::addColumn<QString>("logged");

    const QString text = QStringLiteral(R"({"config":{}})");
    // The one scripted answer serves all three attempts. Although the log text speaks of taking it
    // as ok, the answer is asked for again and the old cache stays.
    QTest::newRow("not JSON: three times, never stored")
        << QJsonArray { answer("<html>busy</html>") } << 3 << QByteArray()
        << "KovConfigurationSyncAgent parse json error!but we should take it as ok!";
    QTest::newRow("{} stored") << QJsonArray { answer("{}") } << 1 << QByteArray("{}") << "success write to file ";
    // The spaces in the array must survive, which shows that the received bytes are stored and not
    // the parsed document written out anew.
    QTest::newRow("any JSON shape stored whole")
        << QJsonArray { answer(R"([1, "two", {"three": 3}])") } << 1 << QByteArray(R"([1, "two", {"three": 3}])")
        << "success write to file ";
    // "no" is not JSON and costs one attempt; the second answer is stored and ends the attempts.
    QTest::newRow("second attempt answers") << QJsonArray { answer("no"), answer(text) } << 2 << text.toUtf8()
                                            << "success write to file ";
    QTest::newRow("answer cut at a zero byte")
        << QJsonArray { answer(text + QChar(0) + "junk") } << 1 << text.toUtf8() << "success write to file ";
    // The body would be valid JSON, so only the status 500 keeps it from being stored.
    QTest::newRow("HTTP error") << QJsonArray { answer(text, 500) } << 3 << QByteArray()
                                << "KovConfigurationSyncAgent result errorCode: InternalServerError";
    QTest::newRow("refused: connection closed")
        << QJsonArray { QJsonObject { { "close", true } } } << 3 << QByteArray()
        << "KovConfigurationSyncAgent result errorCode: RemoteHostClosedError";
    // Answers take 1500 ms against a limit of 400 ms, so each of the three attempts times out.
    QTest::newRow("late answers") << QJsonArray { QJsonObject { { "body", text }, { "delay", 1500 } } } << 3
                                  << QByteArray() << "KovConfigurationSyncAgent network timeout";
}

void TestKovConfiguration::answers()
{
    QFETCH(QJsonArray, baseAnswers);
    QFETCH(int, baseRequests);
    QFETCH(QByteArray, stored);
    QFETCH(QString, logged);

    // A known old cache makes it visible whether the file was overwritten.
    const QByteArray old = R"({"config":{"svraddr":[{"svcname":"old","svcaddr":"cache"}]}})";
    QVERIFY(writeCache(baseCacheFile(), old));
    SchedulingServer server({ { kBasePath, baseAnswers }, { kCustomPath, QJsonArray { answer("{}") } } });
    QVERIFY(server.start());
    setServerUrl(server.url());
    // Only the late answers are about the time-out; for the other rows a
    // loaded machine's slow peer must not look like one.
    const bool late = baseAnswers.at(0).toObject().contains("delay");
    // Scaling the late row could spoil it: four times 400 ms is 1600 ms, and the answer after 1500
    // ms would arrive in time.
    KovConfigurationSyncAgent::setRequestTimeout(late ? 400 : scaledMs(400));
    // Long enough for all attempts, about 1200 ms in the late row, so that syncAndWait() returns
    // after the work is done.
    KovConfigurationSyncAgent::setWaitLimit(10000);

    KovConfigurationSyncAgent agent(kProduct, kVersion);
    agent.syncAndWait();
    QVERIFY(agent.isSyncFinished());
    // Counts the agent's own log lines, one per attempt, which repeats made inside the network
    // library do not change.
    QCOMPARE(m_log->find(QtDebugMsg, { "KovConfigurationSyncAgent request url:", kBasePath }).size(), baseRequests);
    // The network library sends a request once more itself when the
    // connection closes before any answer.
    if (baseAnswers.at(0).toObject().value("close").toBool())
        QVERIFY(server.requests(kBasePath).size() >= baseRequests);
    else
        QCOMPARE(server.requests(kBasePath).size(), baseRequests);
    // The custom configuration is asked for whatever became of the base one.
    QCOMPARE(server.requests(kCustomPath).size(), 1);
    // An empty "stored" column stands for the old content.
    QCOMPARE(decryptFile(baseCacheFile()), stored.isEmpty() ? old : stored);
    QCOMPARE(decryptFile(customCacheFile()), QByteArray("{}"));
    QVERIFY2(m_log->containsText(logged), qPrintable(m_log->all().join('\n')));
}

void TestKovConfiguration::unreachableServer_data()
{
    QTest::addColumn<bool>("silentPeer");
    QTest::newRow("peer that never answers") << true;
    QTest::newRow("closed port") << false;
}

void TestKovConfiguration::unreachableServer()
{
    QFETCH(bool, silentPeer);

    const QByteArray oldBase = R"({"config":{"svraddr":[{"svcname":"iat","svcaddr":"old"}]}})";
    QVERIFY(writeCache(baseCacheFile(), oldBase));
    QVERIFY(writeCache(customCacheFile(), kCustomConfig));
    // The encrypted bytes are kept for comparison, so the last checks cover the files as they are
    // on disk.
    const QByteArray baseBytes = readFile(baseCacheFile());
    const QByteArray customBytes = readFile(customCacheFile());

    const QJsonArray silent { QJsonObject { { "silent", true } } };
    // Built in both rows but started only for the silent one; the other row never uses it.
    SchedulingServer server({ { kBasePath, silent }, { kCustomPath, silent } });
    if (silentPeer) {
        QVERIFY(server.start());
        setServerUrl(server.url());
        // Six attempts outlast start-up's wait.
        KovConfigurationSyncAgent::setRequestTimeout(700);
    } else {
        // Nothing listens on this port, so connections are refused at once instead of timing out.
        setServerUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    }

    KovConfigurationLocalReader reader;
    QElapsedTimer clock;
    clock.start();
    reader.syncAndReloadConfiguration(kProduct, kVersion);
    const qint64 waited = clock.elapsed();
    // The wait limit from init() is 3000 ms; the extra 1000 ms leave room for loading the caches.
    QVERIFY2(waited < 3000 + 1000, qPrintable(QString::number(waited)));
    // Start-up goes on with the old caches.
    QCOMPARE(reader.serviceAddresses(), (Table { { "iat", "old" } }));
    QVERIFY(reader.getLogSwitch());

    KovConfigurationSyncAgent *agent = reader.syncAgent();
    if (silentPeer) {
        // The silent peer must use up the whole wait limit: six attempts of 700 ms take 4200 ms.
        // The 5 ms allow for timer rounding.
        QVERIFY2(waited >= 3000 - 5, qPrintable(QString::number(waited)));
        QVERIFY(!agent->isSyncFinished());
        // The agent goes on in its thread after start-up stopped waiting, so it has to end before
        // its requests are counted.
        QVERIFY(agent->wait(20000));
        QCOMPARE(server.requests(kBasePath).size(), 3);
        QCOMPARE(server.requests(kCustomPath).size(), 3);
        // Three attempts for the base configuration and three for the custom one.
        QCOMPARE(m_log->count(QtCriticalMsg, "KovConfigurationSyncAgent network timeout"), 6);
    } else {
        QVERIFY(agent->isSyncFinished());
        QCOMPARE(m_log->count(QtCriticalMsg, "KovConfigurationSyncAgent result errorCode: ConnectionRefusedError"),
                 6);
    }
    QVERIFY(agent->isSyncFinished());
    QCOMPARE(readFile(baseCacheFile()), baseBytes);
    QCOMPARE(readFile(customCacheFile()), customBytes);
}

void TestKovConfiguration::unwritableCache()
{
    QVERIFY(writeCache(customCacheFile(), kCustomConfig));
    // Taken while the old file exists; a replacement created beside it must have another inode.
    const ino_t before = inodeOf(customCacheFile());
    // A folder where the base cache belongs cannot be written.
    QVERIFY(QDir().mkpath(baseCacheFile()));
    SchedulingServer server({ { kBasePath, QJsonArray { answer("{}") } }, { kCustomPath, QJsonArray { answer("{}") } } });
    QVERIFY(server.start());
    setServerUrl(server.url());

    KovConfigurationSyncAgent agent(kProduct, kVersion);
    agent.syncAndWait();
    QVERIFY(agent.isSyncFinished());
    // The answer "{}" is valid, but an attempt whose result cannot be saved counts as failed and
    // is repeated, up to three in all.
    QCOMPARE(server.requests(kBasePath).size(), 3);
    QCOMPARE(m_log->count(QtCriticalMsg, "save ruvo sync file failed: " + baseCacheFile()), 3);
    QVERIFY(QFileInfo(baseCacheFile()).isDir());
    // The custom cache was replaced by a new file, not rewritten in place.
    QCOMPARE(decryptFile(customCacheFile()), QByteArray("{}"));
    QVERIFY(inodeOf(customCacheFile()) != before);
    // init() only removes files, so the folder would stay in the way of the tests that follow.
    QVERIFY(QDir(baseCacheFile()).removeRecursively());
}

void TestKovConfiguration::readerWaitsForItsThread()
{
    const QJsonArray silent { QJsonObject { { "silent", true } } };
    SchedulingServer server({ { kBasePath, silent }, { kCustomPath, silent } });
    QVERIFY(server.start());
    setServerUrl(server.url());
    // An attempt lasts 600 ms but the reader waits only 100, so the call below returns while the
    // first attempt is still open.
    KovConfigurationSyncAgent::setRequestTimeout(600);
    KovConfigurationSyncAgent::setWaitLimit(100);

    // Held by pointer so that the reader can be destroyed in the middle of the test.
    auto reader = std::make_unique<KovConfigurationLocalReader>();
    reader->syncAndReloadConfiguration(kProduct, kVersion);
    QVERIFY(!reader->syncAgent()->isSyncFinished());
    // Makes sure the first request is really under way before the reader goes; otherwise the count
    // of 1 below could be 0.
    QVERIFY(server.waitForRequests(kBasePath, 1));
    // Released while it runs: the attempt under way ends, no further one starts.
    reader.reset();
    // A second base attempt or the first custom request would raise this count.
    QCOMPARE(server.requests().size(), 1);
    // The message is there as soon as reset() returns, so the destructor waited for the thread to
    // leave run().
    QVERIFY(m_log->contains(QtDebugMsg, "Leave KovConfigurationSyncAgent::run"));
}

QTEST_GUILESS_MAIN(TestKovConfiguration)
#include "tst_kovconfiguration.moc"
