// The session-log upload against the loopback cloud peer's log service:
// the request, the bodies as the service opens them, and every answer and
// fault the service can give.
#include "SdkCloudWorld.h"

#include "JsonUtil.h"
#include "FileUtil.h"
#include "LocalCache.h"
#include "SessLogManager.h"
#include "SessLogSender.h"
#include "SdkTestWait.h"
#include "sesslog/SessLogTestFiles.h"
#include "sesslog/SessLogTestThreads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <map>
#include <mutex>
#include <set>

using android::sp;

namespace {

// One report from the sender. fromCache and key are the second and third arguments of the sendLog
// call it answers, so a test can tell which upload a result belongs to; json is the report text,
// parsed.
struct Result {
    int fromCache;
    int key;
    Json::Value json;
};

class RecordingListener : public SessLogResultListener {
public:
    // The text is parsed before the lock is taken, so the lock covers just the append. A text that
    // fails to parse is still recorded, so the number of results stays the number of reports.
    void postResult(int32_t fromCache, int32_t key, const std::string& text) override
    {
        Json::Value v;
        JsonUtil::parse(text, v);
        std::lock_guard<std::mutex> guard(lock);
        results.push_back({fromCache, key, v});
    }
    // Hands out a copy made under the lock, so a test can index and compare it while further
    // reports arrive.
    std::vector<Result> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return results;
    }

    std::mutex lock;
    std::vector<Result> results;
};

// An index of -1 means the record has no place in the cache: path is then ignored and neither
// log_path nor log_index is set. The sender echoes those two fields in its report when they are
// present. data goes in as JSON text, not as a parsed object.
sp<SessLog> record(const std::string& sid, const std::string& data, const std::string& path = "", int index = -1)
{
    sp<SessLog> log = new SessLog();
    log->body["log_sid"] = sid;
    log->body["log_data"] = data;
    if (index != -1) {
        log->body["log_path"] = path;
        log->body["log_index"] = index;
    }
    return log;
}

// Keeps the parameters in the order the peer saw them, because the tests compare by position.
QStringList queryOf(const QJsonObject& event)
{
    QStringList out;
    for (const QJsonValue& v : event.value("query").toArray()) {
        out << v.toString();
    }
    return out;
}

// One log service peer and a sender pointed at it.
struct LogWorld {
    std::unique_ptr<TcpPeer> peer;
    sp<SessLogSender> sender;
    sp<RecordingListener> listener = new RecordingListener();
    // The address with the real port filled in, for tests that build a second sender for the
    // manager.
    std::string url;

    // url: "%s" stands for the port.
    LogWorld(const QStringList& answers, bool tls, const std::string& url = "")
    {
        const TestCa::Server& server = SdkCloudWorld::instance()->log;
        // The answers travel as one comma-joined argument and are used up one per upload; the last
        // one stays in force, so {"ok"} serves two uploads and {"reset"} resets them until the
        // mode is changed.
        peer = std::make_unique<TcpPeer>("naxocloud", QStringList{"--cert", server.certFile, "--key", server.keyFile,
                                                                  "--log", answers.join(',')});
        // EXPECT rather than ASSERT, since a constructor cannot hold the return statement that
        // ASSERT expands to.
        EXPECT_TRUE(peer->start());
        // The ports are known only once the peer reports them, which is why the address, and then
        // the sender, are built after this. With no such event value(0) is an empty object and the
        // port becomes 0.
        const QJsonObject listening = peer->events("listening").value(0);
        const int port = tls ? listening.value("tls_port").toInt() : listening.value("port").toInt();
        std::string u = url.empty() ? std::string(tls ? "https" : "http") + "://log.test:%s/log" : url;
        // A caller's own address must contain "%s": without it find gives npos and replace throws.
        // Its scheme must also agree with tls, which here just selects the port.
        u.replace(u.find("%s"), 2, std::to_string(port));
        this->url = u;
        sender = new SessLogSender(u);
        sender->setListener(listener);
    }

    // n counts from 0, so upload(1) waits for two "log" events. The peer reports them
    // asynchronously, hence the wait. If it times out, value(n) yields an empty object and the
    // caller's checks fail instead of reading out of range.
    QJsonObject upload(int n)
    {
        EXPECT_TRUE(peer->waitForCount("log", n + 1));
        return peer->events("log").value(n);
    }
    int connections() { return peer->events("open").size(); }
};

} // namespace

TEST(SessLogSenderTest, RecordGoesCompressedAndScrambledWithTheQueryInOrderAndTheHeaders)
{
    LogWorld w({"ok"}, true);
    w.sender->sendLog(record("sid-1", R"({"sid":"sid-1","up_info":{"n_datal":5}})"), 0, 7);
    w.sender->sendLog(record("sid-2", R"({"sid":"sid-2"})", "/cache/f1", 3), 1, 8);

    const QJsonObject first = w.upload(0);
    EXPECT_EQ(first.value("check").toString(), "ok");
    EXPECT_TRUE(first.value("tls").toBool());
    EXPECT_EQ(first.value("method").toString(), "POST");
    EXPECT_EQ(first.value("path").toString(), "/log");
    const QStringList query = queryOf(first);
    ASSERT_EQ(query.size(), 6) << query.join('&').toStdString();
    EXPECT_EQ(query.mid(0, 4), (QStringList{"product=freelog", "appid=b07e3c15e2", "source=daas", "platform=naxo"}));
    // size is the length of the body as transmitted, after compression, so it differs per upload
    // and can only be compared with the request's own Content-Length.
    EXPECT_EQ(query[4], "size=" + first.value("content_length").toString());
    EXPECT_EQ(query[5], "pv=0.1");
    EXPECT_EQ(first.value("host").toString(), "log.test");
    EXPECT_EQ(first.value("connection").toString(), "Keep-Alive");
    EXPECT_EQ(first.value("user_agent").toString(), "SarnCloud");
    EXPECT_EQ(first.value("cache_control").toString(), "no-cache");
    EXPECT_EQ(first.value("accept").toString(), "*/*");

    Json::Value body;
    ASSERT_TRUE(JsonUtil::parse(first.value("text").toString().toStdString(), body));
    ASSERT_EQ(body["body"].size(), 1u);
    ASSERT_EQ(body["body"][0]["log"].size(), 1u);
    // The log_data text arrives as an object inside a body/log envelope, one record per upload.
    const Json::Value sent = body["body"][0]["log"][0];
    EXPECT_EQ(sent["sid"].asString(), "sid-1");
    EXPECT_EQ(sent["up_info"]["n_datal"].asInt(), 5);
    // The record had no send_time, so the sender added it. A clock in seconds would be far below
    // this bound, so the check also pins the unit to milliseconds.
    EXPECT_GT(sent["send_time"].asInt64(), 1600000000000LL);

    EXPECT_EQ(w.upload(1).value("check").toString(), "ok");
    // Keep-alive: both uploads on one connection.
    EXPECT_EQ(w.upload(1).value("conn").toInt(), first.value("conn").toInt());
    // No wait is needed for results: sendLog reports before it returns, so two calls leave two
    // results in call order.
    const std::vector<Result> results = w.listener->all();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].key, 7);
    EXPECT_EQ(results[0].fromCache, 0);
    // Comparing the serialized text also proves that no cache fields appear for a record that had
    // none; the second result below carries both.
    EXPECT_EQ(JsonUtil::toString(results[0].json), R"({"log_result":0,"log_sid":"sid-1"})");
    EXPECT_EQ(results[1].fromCache, 1);
    EXPECT_EQ(JsonUtil::toString(results[1].json),
              R"({"log_index":3,"log_path":"/cache/f1","log_result":0,"log_sid":"sid-2"})");
}

TEST(SessLogSenderTest, WithoutAConfiguredUrlTheBuiltInServiceIsUsed)
{
    sp<SessLogSender> sender = new SessLogSender();
    // size and pv are absent because they belong to a single upload and are added when it is sent.
    EXPECT_EQ(sender->getUri(), std::string("https://") + NAXO_LOG_HOST +
                                    "/log?product=freelog&appid=b07e3c15e2&source=daas&platform=naxo");
}

TEST(SessLogSenderTest, ConfiguredQueryKeysStayAndOnlyTheMissingOnesFollow)
{
    LogWorld w({"ok"}, false, "http://log.test:%s/log?appid=own&x=1");
    w.sender->sendLog(record("s", R"({"sid":"s"})"), 0, 1);
    const QJsonObject upload = w.upload(0);
    EXPECT_FALSE(upload.value("tls").toBool());
    // The configured appid suppresses the default one, and the remaining defaults keep their usual
    // order behind x=1. Taking five entries leaves out size and pv.
    EXPECT_EQ(queryOf(upload).mid(0, 5),
              (QStringList{"appid=own", "x=1", "product=freelog", "source=daas", "platform=naxo"}));
}

TEST(SessLogSenderTest, LiteralAddressIsContactedWithTheBuiltInHostName)
{
    LogWorld w({"ok"}, false, "http://127.0.0.1:%s/log");
    w.sender->sendLog(record("s", R"({"sid":"s"})"), 0, 1);
    EXPECT_EQ(w.upload(0).value("host").toString(), NAXO_LOG_HOST);
}

TEST(SessLogSenderTest, HeartbeatIsEncryptedUnderAWrappedKeyAndReportsOnlyFailures)
{
    // The first answer succeeds and the second fails, so one result out of two uploads shows that
    // success is silent.
    LogWorld w({"ok", "empty"}, true);
    sp<SessLog> heart = new SessLog();
    heart->logType = SessLog::TYPE_HEART;
    // A heartbeat's body is the JSON to send itself, not a log_data string inside it.
    JsonUtil::parse(R"({"dev":"box","uptime":42})", heart->body);
    w.sender->sendLog(heart, 0, 0);
    w.sender->sendLog(heart, 0, 0);
    const QJsonObject first = w.upload(0);
    EXPECT_EQ(first.value("check").toString(), "ok");
    EXPECT_EQ(queryOf(first).value(5), "pv=1.1");
    // The text comes back exactly as given: no envelope and no send_time, unlike a record.
    EXPECT_EQ(first.value("text").toString().toStdString(), R"({"dev":"box","uptime":42})");
    // "empty" affects the answer alone; the peer could still open this upload's body.
    EXPECT_EQ(w.upload(1).value("check").toString(), "ok");
    const std::vector<Result> results = w.listener->all();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].key, 0);
    // The heartbeat had no log_sid, so the report carries an empty one.
    EXPECT_EQ(JsonUtil::toString(results[0].json), R"({"log_result":-1,"log_sid":""})");
}

TEST(SessLogSenderTest, AnswersAndFaultsGiveTheirCodes)
{
    // Every answer but a 200 with "rsp" holding "code" fails; 500, a stall
    // and a reset drop the connection, so the next upload opens a new one.
    struct Case {
        // code is the log_result expected for the first upload; newConnection tells whether the
        // second upload must arrive on a different connection.
        const char* answer;
        int code;
        bool newConnection;
    };
    // "code1" counts as success because the presence of code decides, not its value.
    const Case cases[] = {{"ok", 0, false},     {"code1", 0, false},   {"empty", -1, false},
                          {"flat", -1, false},  {"nonjson", -1, false}, {"500", -1, true},
                          {"stall", 10114, true}, {"reset", 10200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // A fresh peer per case keeps connection numbers and results apart. The trailing "ok"
        // shows that the same sender works again after the fault.
        LogWorld w({c.answer, "ok"}, true);
        w.sender->sendLog(record("s", R"({"sid":"s"})"), 0, 5);
        w.sender->sendLog(record("t", R"({"sid":"t"})"), 0, 6);
        // ASSERT, because the lines below index both results.
        ASSERT_EQ(w.listener->all().size(), 2u);
        EXPECT_EQ(w.listener->all()[0].json["log_result"].asInt(), c.code);
        EXPECT_EQ(w.listener->all()[0].key, 5);
        EXPECT_EQ(w.listener->all()[1].json["log_result"].asInt(), 0);
        EXPECT_EQ(w.upload(1).value("conn").toInt() != w.upload(0).value("conn").toInt(), c.newConnection);
    }
}

TEST(SessLogSenderTest, RecordWithoutSidOrJsonIsNotSentNorReported)
{
    LogWorld w({"ok"}, false);
    w.sender->sendLog(record("", R"({"sid":""})"), 0, 1);
    w.sender->sendLog(record("s", "not json"), 0, 2);
    w.sender->sendLog(record("s", R"({"sid":"s"})"), 0, 3);
    ASSERT_EQ(w.listener->all().size(), 1u);
    EXPECT_EQ(w.listener->all()[0].key, 3);
    // The peer's first upload is the third record. Waiting for it here also makes the count on the
    // next line meaningful, since both skipped calls came earlier.
    EXPECT_EQ(w.upload(0).value("index").toInt(), 0);
    EXPECT_EQ(w.peer->events("log").size(), 1);
}

TEST(SessLogSenderTest, NoAddressReportsANetworkError)
{
    // The .invalid domain is reserved and never resolves, so the upload fails before any
    // connection; the port is filled in but plays no part.
    LogWorld w({"ok"}, false, "http://nowhere.invalid:%s/log");
    w.sender->sendLog(record("s", R"({"sid":"s"})"), 0, 4);
    ASSERT_EQ(w.listener->all().size(), 1u);
    EXPECT_EQ(w.listener->all()[0].json["log_result"].asInt(), 10200);
}

namespace {
// What managerUpload hands to the manager. It has to be set before createInstance and is replaced
// between two instances to point a restarted manager at another address.
sp<SessLogSender> gManagerUpload;
sp<SessLogUpload> managerUpload()
{
    return gManagerUpload;
}

// The sids of the records the service accepted, each with how often.
std::map<std::string, int> accepted(TcpPeer& peer)
{
    std::map<std::string, int> sids;
    for (const QJsonObject& e : peer.events("log")) {
        Json::Value body;
        // Uploads that were reset also appear as "log" events, so the mode has to be checked as
        // well as the body. Counting per sid instead of collecting a set lets a comparison catch a
        // record delivered twice.
        if (e.value("mode").toString() == "ok" && e.value("check").toString() == "ok" &&
            JsonUtil::parse(e.value("text").toString().toStdString(), body)) {
            sids[body["body"][0]["log"][0]["sid"].asString()] += 1;
        }
    }
    return sids;
}
} // namespace

TEST(SessLogSenderTest, ManagerDisconnectsAfterElevenResetsAndResumesAtTheFirstSuccess)
{
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(top.path().toStdString() + "/zsr/"));
    // The service resets every upload until it is told otherwise.
    LogWorld w({"reset"}, false);
    // The manager's own listener: a sender of its own.
    gManagerUpload = new SessLogSender(w.url);
    setSessLogUploadFactory(&managerUpload);
    SessLogManager::createInstance();
    sp<SessLogManager> manager = SessLogManager::getInstanceForTest();
    ASSERT_NE(manager, nullptr);
    // Eleven records go out from the queue one after another, so eleven
    // resets are counted however soon an idle chain of passes ends.
    std::set<std::string> expected;
    for (int i = 0; i < 11; ++i) {
        sp<SessLog> log = new SessLog();
        log->body["sid"] = "r" + std::to_string(i);
        expected.insert(log->body["sid"].asString());
        SessLogManager::putLog(log);
    }
    // Uploads run on the manager's threads, so the state is polled; the queue figures are printed
    // if it never comes.
    EXPECT_TRUE(waitUntil([&] { return manager->isNetDisconnected(); }))
        << manager->getQueued() << " queued, " << manager->getPending() << " pending";
    EXPECT_TRUE(w.peer->waitForCount("log", 11));
    ASSERT_TRUE(w.peer->write("log ok\n"));
    // The switch must be confirmed before the next record is put, or that record could still meet
    // a reset.
    ASSERT_TRUE(w.peer->waitForCount("logmodes", 1));
    sp<SessLog> last = new SessLog();
    last->body["sid"] = "ok";
    expected.insert("ok");
    SessLogManager::putLog(last);
    // A success reconnects and the cached records go out at once.
    std::map<std::string, int> once;
    // Comparing with a count of 1 for each of the twelve sids rejects a lost record and a
    // duplicate alike.
    for (const std::string& sid : expected) {
        once[sid] = 1;
    }
    EXPECT_TRUE(w.peer->waitFor([&](const QList<QJsonObject>&) { return accepted(*w.peer) == once; }, 20000));
    EXPECT_FALSE(manager->isNetDisconnected());
    // The manager goes first, while the factory and the sender it was given still exist.
    SessLogManager::destroyInstance();
    setSessLogUploadFactory(nullptr);
    gManagerUpload = nullptr;
}

namespace {
// What one cache file says: records written, results counted in its header, and slots whose sent
// field is still 0. The last two are kept apart because a failed upload raises the result counter
// without marking the record sent.
struct CacheFile {
    int32_t writeCount;
    int32_t resultCount;
    int32_t unsent;
};

std::vector<CacheFile> cacheFiles(const std::string& dir)
{
    std::vector<CacheFile> files;
    for (const std::string& name : namesIn(dir)) {
        // The header holds the write count at byte 12 and the result count at byte 16. intAt gives
        // INT32_MIN beyond the end of the data, which max turns into 0 for a header not yet
        // written.
        const std::string bytes = FileUtil::readFile(dir + name);
        // Polled while the manager writes: a file caught short counts as
        // holding only the records it already has.
        CacheFile f{std::max(intAt(bytes, 12), 0), std::max(intAt(bytes, 16), 0), 0};
        for (int i = 0; i < f.writeCount; ++i) {
            // Slots start at byte 20 and take 56 bytes, with the sent field 8 bytes in: slot 2 is
            // read at 20 + 112 + 8 = 140.
            const int32_t sent = intAt(bytes, 20 + 56 * size_t(i) + 8);
            // The file ends before this slot although the header already counts it. Lowering
            // writeCount to i keeps the polled total from running ahead of what is on disk.
            if (sent == INT32_MIN) {
                f.writeCount = i;
                break;
            }
            f.unsent += sent == 0 ? 1 : 0;
        }
        files.push_back(f);
    }
    return files;
}
} // namespace

// The service down while 450 records pile up in the cache: two full files
// whose result counters reached 200 with every record still unsent, and a
// third. After a clean stop and start, with the service back, one more record
// brings every one of them to it exactly once.
TEST(SessLogSenderTest, NothingIsLostWhileTheServiceIsDownAcrossARestart)
{
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(top.path().toStdString() + "/zsr/"));
    // Down: nothing listens on the service's port.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port must be read while the server listens, since serverPort gives 0 once it is closed.
    // Closing it then leaves a port that refuses connections.
    const std::string downUrl = "http://log.test:" + std::to_string(closed.serverPort()) + "/log";
    closed.close();
    gManagerUpload = new SessLogSender(downUrl);
    setSessLogUploadFactory(&managerUpload);
    SessLogManager::createInstance();
    sp<SessLogManager> manager = SessLogManager::getInstanceForTest();
    ASSERT_NE(manager, nullptr);
    const std::string cacheDir = LocalCache::getDataDir() + "cache/sessinfo/";

    // Held, so that 200 records are queued and all 450 handed over in one
    // burst, before the first failure is booked.
    sp<Gate> gate = holdLooper(manager->getQueueLooper());
    std::map<std::string, int> once;
    for (int i = 0; i < 450; ++i) {
        sp<SessLog> log = new SessLog();
        log->body["sid"] = "n" + std::to_string(i);
        log->body["n"] = i;
        once[log->body["sid"].asString()] = 1;
        SessLogManager::putLog(log);
    }
    gate->open();
    auto written = [&] {
        int32_t n = 0;
        for (const CacheFile& f : cacheFiles(cacheDir)) {
            n += f.writeCount;
        }
        return n;
    };
    // Both conditions matter: the records can all be on disk while failures are still to be
    // booked, and the result counters checked below would then be too low.
    EXPECT_TRUE(waitUntil([&] { return written() >= 450 && manager->getPending() == 0; }))
        << written() << " in the cache, " << manager->getPending() << " pending";
    // No peer is running here, so the count passed is a constant 0; after the restart it is the
    // number of uploads seen.
    settleManager(manager, [] { return size_t(0); });
    EXPECT_TRUE(manager->isNetDisconnected());
    EXPECT_EQ(manager->getQueued(), 0u);
    EXPECT_EQ(manager->getPending(), 0u);
    std::vector<CacheFile> files = cacheFiles(cacheDir);
    // A multiset, because two files have the same count and the order in which they are listed
    // should not matter: 200 + 200 + 50 = 450.
    std::multiset<int32_t> counts;
    for (const CacheFile& f : files) {
        counts.insert(f.writeCount);
        EXPECT_EQ(f.unsent, f.writeCount);
        if (f.writeCount == 200) {
            EXPECT_GE(f.resultCount, 200) << "its counter says every slot has a result";
        }
    }
    EXPECT_EQ(counts, (std::multiset<int32_t>{50, 200, 200}));
    // Ends the first instance before the peer starts, so the 450 records can reach the next one
    // only through the files.
    SessLogManager::destroyInstance();

    LogWorld w({"ok"}, false);
    // The factory is still registered and returns this new sender when the next instance is
    // created.
    gManagerUpload = new SessLogSender(w.url);
    SessLogManager::createInstance();
    manager = SessLogManager::getInstanceForTest();
    ASSERT_NE(manager, nullptr);
    sp<SessLog> last = new SessLog();
    last->body["sid"] = "last";
    once["last"] = 1;
    SessLogManager::putLog(last);
    // Counted as they come, opened once they are all there.
    int answered = 0;
    EXPECT_TRUE(w.peer->waitFor([&](const QList<QJsonObject>& events) {
        answered = 0;
        for (const QJsonObject& e : events) {
            answered += e.value("event").toString() == "log" && e.value("mode").toString() == "ok" ? 1 : 0;
        }
        return answered >= int(once.size());
    }, 60000)) << answered << " of " << once.size();
    // The wait above ends at 451 answers, but a duplicate could still be on its way. Settling
    // first lets it arrive, so the exact comparison below would catch it.
    settleManager(manager, [&] {
        // A predicate that is never true with a zero timeout gives the peer's waiting events a
        // chance to be taken in before they are counted.
        w.peer->waitFor([](const QList<QJsonObject>&) { return false; }, 0);
        return size_t(w.peer->events("log").size());
    });
    EXPECT_EQ(accepted(*w.peer), once);
    // Read after settling, because a record is marked sent when its result comes back, later than
    // the peer's event.
    for (const CacheFile& f : cacheFiles(cacheDir)) {
        EXPECT_EQ(f.unsent, 0);
    }
    SessLogManager::destroyInstance();
    setSessLogUploadFactory(nullptr);
    gManagerUpload = nullptr;
}

NAXO_CLOUD_TEST_MAIN()
