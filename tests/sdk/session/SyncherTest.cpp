// The HTTP(S) data synchroniser against the loopback cloud peer's sync
// endpoints: what each kind sends, how answers and failures come back to the
// session, and what reaches the log.
#include "DNSResolver.h"
#include "DataSyncher.h"
#include "NAXOSession.h"
#include "JsonParamsHolder.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "NetConfig.h"
#include "ParamsManager.h"
#include "SdkCloudWorld.h"
#include "SdkTestWait.h"
#include "SessionMsg.h"
#include "StringUtil.h"
#include "SystemUtil.h"
#include "base/connection/LogCapture.h"

#include <QByteArray>
#include <QJsonObject>

#include <memory>
#include <mutex>

namespace {

// main() stores the channel id under this number, so the two have to agree.
const int kSessionNo = 65;
// The plain form of the parameter header. Its three values are the appid, uid and channel id that
// main() sets up.
const char* const kXPar = "appid=app-65&uid=uid-65&cid=chid-65";

// A message taken apart: kind is its first number, code its second. hasObject keeps "no object"
// apart from an empty one, which extra alone could not show.
struct Posted {
    int what;
    int kind;
    int code;
    std::string text;
    bool hasObject;
    Json::Value extra;
};

// Held through a shared pointer by both the fixture and the session, since a request may still
// post after the fixture has let its session go.
struct PostLog {
    std::mutex lock;
    std::vector<Posted> posted;

    // Returns a copy, so callers can go through the entries without holding the lock against a
    // request that is still posting.
    std::vector<Posted> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return posted;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> guard(lock);
        return posted.size();
    }
};

// The synchroniser's owner: keeps what is posted to it.
class RecordingSession : public SessionContext {
public:
    explicit RecordingSession(std::shared_ptr<PostLog> log) : log(std::move(log)) {}
    int getSessionNo() override { return kSessionNo; }
    void sendMessage(const LooperMessage& msg, bool) override
    {
        // The cast is unchecked, so an object posted here has to be a JsonParamsHolder; a null one
        // stays null. The values are copied out, because the message ends with the call.
        auto* holder = static_cast<naxo::JsonParamsHolder*>(msg.obj.get());
        std::lock_guard<std::mutex> guard(log->lock);
        log->posted.push_back({msg.what, msg.arg1, msg.arg2, msg.str, holder != nullptr,
                               holder != nullptr ? *holder->get() : Json::Value()});
    }
    // Delivered at once, so a test need not wait for the delay.
    void sendMessageDelayed(const LooperMessage& msg, long) override { sendMessage(msg, false); }
    bool isPushConnected() override { return true; }
    bool isQuickRestart() override { return false; }

private:
    std::shared_ptr<PostLog> log;
};

// The payload travels in the parameters, and the block's own data stays null. The tag is left out
// when empty, so a test can tell a missing tag from an empty one.
android::sp<DataBlock> syncBlock(int kind, const std::string& data, const std::string& tag = std::string())
{
    Json::Value params(Json::objectValue);
    params["sync_dtype"] = kind;
    params["sync_data"] = data;
    if (!tag.empty()) {
        params["tag"] = tag;
    }
    return new DataBlock(nullptr, params, 3, 0, 0);
}

// 3 is the query type that gets sent; another test passes 2 to see a query dropped.
android::sp<DataBlock> queryBlock(const std::string& query, int queryType = 3)
{
    Json::Value params(Json::objectValue);
    params["sync_dtype"] = 4;
    params["query_type"] = queryType;
    params["query_str"] = query;
    return new DataBlock(nullptr, params, 0, 0, 0);
}

// An absent header arrives as an empty text and decodes to an empty string, so it can be compared
// without a special case.
std::string fromBase64(const QString& text)
{
    return QByteArray::fromBase64(text.toLatin1()).toStdString();
}

// Requests run on threads of this name. Waiting until none is left means that what they post or
// log has been posted or logged. The result is false when the time runs out.
bool noSyncThread()
{
    return waitUntil([] { return threadNames().count("NAXOSync") == 0; });
}

class SyncherTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Every request has ended before the peer goes.
        EXPECT_TRUE(noSyncThread());
    }

    // modes lists how the peer treats the requests, in the order they arrive; a lone mode serves
    // as many as its test sends. The assertion leaves only this helper, not the test.
    void startPeer(const QString& modes)
    {
        const TestCa::Server& server = SdkCloudWorld::instance()->cloud;
        peer = std::make_unique<TcpPeer>(
            "naxocloud", QStringList{"--cert", server.certFile, "--key", server.keyFile, "--sync", modes});
        ASSERT_TRUE(peer->start());
        // The ports are known only once the peer listens, so the URLs cannot be set before this
        // event.
        const QJsonObject listening = peer->events("listening").value(0);
        plainPort = std::to_string(listening.value("port").toInt());
        tlsPort = std::to_string(listening.value("tls_port").toInt());
        // The uploads over plain HTTP, the operation pushes over TLS.
        useUrls("http://cloud.test:" + plainPort, "https://cloud.test:" + tlsPort);
    }

    // The URLs a synchroniser made next reads.
    static void useUrls(const std::string& uploads, const std::string& operations)
    {
        // These settings belong to the process and survive the test. One that starts no peer has
        // to set its own, or it would use the ports of a peer that is gone.
        NetConfig* net = NetConfig::getInstance();
        net->setUrl("naxo_sync_status_url", uploads + "/sync/v1/upload.do");
        net->setUrl("naxo_sync_account_url", uploads + "/sync/v1/syncthird.do");
        net->setUrl("naxo_opsync_url", operations + "/pelora/opsync");
        net->setUrl("naxo_opsync_ins_url", operations + "/pelora/instant");
    }

    // The fixture keeps its own reference to the session, which the next call replaces. The log is
    // common to them, so a test that makes several has to clear it in between.
    android::sp<DataSyncher> makeSyncher()
    {
        session = new RecordingSession(log);
        return new DataSyncher(session);
    }

    // Accepts more than asked for, so surplus messages do not turn into a time-out; tests that
    // care check the size themselves.
    bool waitPosted(size_t count) { return waitUntil([&] { return log->size() >= count; }); }

    std::unique_ptr<TcpPeer> peer;
    std::string plainPort;
    std::string tlsPort;
    std::shared_ptr<PostLog> log = std::make_shared<PostLog>();
    android::sp<RecordingSession> session;
};

TEST_F(SyncherTest, EachKindReachesItsMethodPathAndHeaders)
{
    // The uploads carry base64 bodies and the parameter header over plain HTTP. The pushes and the
    // query go over TLS without that header, and the pushes send their JSON as it is: {"s":1} is 7
    // bytes and becomes 12 characters, while {"r":1} stays at 7.
    struct Case {
        const char* what;
        android::sp<DataBlock> block;
        std::string operationsScheme; // of the configured operation URLs
        std::string method, path, contentType, encode, body, tag;
        bool xPar, tls;
    } cases[] = {
        {"status upload", syncBlock(0, R"({"s":1})", "t0"), "https", "POST", "/sync/v1/upload.do",
         "application/json", "base64", "eyJzIjoxfQ==", "t0", true, false},
        {"account upload", syncBlock(2, R"({"a":1})", "t2"), "https", "POST", "/sync/v1/syncthird.do",
         "application/json", "base64", "eyJhIjoxfQ==", "t2", true, false},
        {"resource push", syncBlock(3, R"({"r":1})", "t3"), "https", "POST", "/pelora/opsync?type=resource",
         "application/json", "", R"({"r":1})", "t3", false, true},
        {"instance push", syncBlock(5, R"({"i":1})"), "https", "POST", "/pelora/instant", "application/json", "",
         R"({"i":1})", "", false, true},
        // The package query goes over TLS even when the URL says plain HTTP; it returns no tag.
        {"package query", queryBlock("id=7"), "http", "GET", "/pelora/opsync?type=pkgresult&id=7", "", "", "", "",
         false, true},
    };
    startPeer("ok");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->posted.clear();
        // Has to come before makeSyncher(), since the URLs are read when the object is made.
        useUrls("http://cloud.test:" + plainPort, c.operationsScheme + "://cloud.test:" + tlsPort);
        // The peer keeps the events of earlier cases, so this count is also the index of the event
        // this request will add.
        const int before = peer->events("sync").size();
        makeSyncher()->syncData(c.block);
        ASSERT_TRUE(peer->waitForCount("sync", before + 1));
        const QJsonObject got = peer->events("sync").value(before);
        EXPECT_EQ(got.value("method").toString().toStdString(), c.method);
        EXPECT_EQ(got.value("path").toString().toStdString(), c.path);
        EXPECT_EQ(got.value("host").toString(), "cloud.test");
        EXPECT_EQ(got.value("tls").toBool(), c.tls);
        EXPECT_EQ(got.value("content_type").toString().toStdString(), c.contentType);
        EXPECT_EQ(got.value("content_encode").toString().toStdString(), c.encode);
        EXPECT_EQ(got.value("body").toString().toStdString(), c.body);
        // A request without a body has no length header at all, rather than one saying 0.
        EXPECT_EQ(got.value("content_length").toString().toStdString(),
                  c.body.empty() ? std::string() : std::to_string(c.body.size()));
        EXPECT_EQ(fromBase64(got.value("x_par").toString()), c.xPar ? kXPar : "");

        ASSERT_TRUE(waitPosted(1));
        const Posted p = log->all().at(0);
        EXPECT_EQ(p.what, MSG_SYNC_RESULT);
        EXPECT_EQ(p.kind, JsonUtil::getInt(c.block->params, "sync_dtype", -1));
        EXPECT_EQ(p.code, 0);
        EXPECT_EQ(p.text, R"({"result":"done"})");
        // The time spent is reported for every kind here, so there is an object even for the
        // blocks without a tag.
        ASSERT_TRUE(p.hasObject);
        EXPECT_GE(JsonUtil::getInt(p.extra, "time_spent", -1), 0);
        EXPECT_EQ(p.extra.isMember("tag"), !c.tag.empty());
        EXPECT_EQ(JsonUtil::getString(p.extra, "tag", ""), c.tag);
    }
}

TEST_F(SyncherTest, AnswersBecomeCodesByKind)
{
    const char* modes[] = {"ok", "500", "error:3", "nonjson"};
    struct Case {
        const char* what;
        // A function rather than a block, so that each of the four modes gets a fresh one.
        android::sp<DataBlock> (*make)();
        int codes[4]; // for the modes above
    } cases[] = {
        // An upload reads the status only; a push or query reads the body's "error" when it is JSON.
        {"upload", [] { return syncBlock(2, "{}"); }, {0, 500, 0, 0}},
        {"push", [] { return syncBlock(3, "{}"); }, {0, 500, 3, 200}},
        {"query", [] { return queryBlock("id=1"); }, {0, 500, 3, 200}},
    };
    // Twelve modes for twelve requests: the four in the order of the columns, once for each kind.
    // The list has to change with either table.
    startPeer("ok,500,error:3,nonjson,ok,500,error:3,nonjson,ok,500,error:3,nonjson");
    const char* bodies[] = {R"({"result":"done"})", "server busy", R"({"error":3})", "not json"};
    for (const Case& c : cases) {
        for (int m = 0; m < 4; ++m) {
            SCOPED_TRACE(std::string(c.what) + " " + modes[m]);
            log->posted.clear();
            // The synchroniser is a temporary and is released at the end of this statement; the
            // running request keeps it alive until its answer.
            makeSyncher()->syncData(c.make());
            // The next request starts only after this answer, which keeps requests and modes in
            // step.
            ASSERT_TRUE(waitPosted(1));
            const Posted p = log->all().at(0);
            // For a push or query, the 200 in the last column is the HTTP status itself, used
            // because "not json" has no "error" to read. The same body in an upload gives 0.
            EXPECT_EQ(p.code, c.codes[m]);
            EXPECT_EQ(p.text, bodies[m]);
        }
    }
}

TEST_F(SyncherTest, RefusedConnectionsGive10200WithTheRequestsDescription)
{
    // Nothing listens on port 1.
    useUrls("http://cloud.test:1", "https://cloud.test:1");
    // The text is a fixed description chosen by kind, since there is no answer whose body could be
    // passed on.
    struct Case {
        android::sp<DataBlock> block;
        int kind;
        std::string description;
    } cases[] = {
        {syncBlock(2, "{}", "tg"), 2, "syncaccounterror."},
        {syncBlock(0, "{}", "tg"), 0, "syncstatuserror."},
        {syncBlock(5, "{}", "tg"), 5, "sync schema error."},
        {queryBlock("id=2"), 4, "query schema error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        log->posted.clear();
        makeSyncher()->syncData(c.block);
        ASSERT_TRUE(waitPosted(1));
        const Posted p = log->all().at(0);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.code, 10200);
        EXPECT_EQ(p.text, c.description);
        // The query answers without a tag, so without an object.
        EXPECT_EQ(p.hasObject, c.kind != 4);
        EXPECT_EQ(JsonUtil::getString(p.extra, "tag", ""), c.kind != 4 ? "tg" : "");
    }
}

TEST_F(SyncherTest, ATimeOutGives10114AndErasesTheHostsDnsEntry)
{
    startPeer("stall");
    // Puts an entry into the DNS table beforehand; without it the check at the end would hold even
    // if nothing was erased.
    HostAddressList resolved;
    resolved.add("127.0.0.1", 0);
    DNSResolver::setAddresses(SOURCE_DNS, "cloud.test", resolved);
    android::sp<DataSyncher> syncher = makeSyncher();
    syncher->syncData(syncBlock(2, "{}", "late"));
    syncher->syncData(syncBlock(3, "{}"));
    ASSERT_TRUE(waitPosted(2));
    // The two requests run side by side and may time out in either order, so what to expect is
    // decided by the kind and not by the position.
    for (const Posted& p : log->all()) {
        SCOPED_TRACE(p.kind);
        EXPECT_EQ(p.code, 10114);
        EXPECT_EQ(p.text, "connect to server timeout.");
        // A tag only when the block had one; without it no object at all.
        EXPECT_EQ(p.hasObject, p.kind == 2);
        EXPECT_EQ(JsonUtil::getString(p.extra, "tag", ""), p.kind == 2 ? "late" : "");
    }
    EXPECT_TRUE(DNSResolver::getDnsAddresses("cloud.test").empty());
}

TEST_F(SyncherTest, NothingIsSentWithoutAPayloadOrForAnotherKind)
{
    startPeer("ok");
    android::sp<DataSyncher> syncher = makeSyncher();
    // Five blocks have an empty payload or query. Of the rest, one has query type 2, one is a
    // query of kind 4 without its query fields, and three have the kinds 1, 6 and -1, which are
    // not sent.
    for (const android::sp<DataBlock>& b :
         {syncBlock(0, ""), syncBlock(2, ""), syncBlock(3, ""), syncBlock(5, ""), queryBlock(""),
          queryBlock("id=3", 2), syncBlock(4, "x"), syncBlock(1, "x"), syncBlock(6, "x"), syncBlock(-1, "x")}) {
        syncher->syncData(b);
    }
    ASSERT_TRUE(noSyncThread());
    // A request that does go out shows that the peer was reachable all along, so the totals of 1
    // below really mean that the ten before it sent nothing.
    syncher->syncData(syncBlock(2, "{}"));
    ASSERT_TRUE(waitPosted(1));
    ASSERT_TRUE(noSyncThread());
    ASSERT_TRUE(peer->waitForCount("sync", 1));
    EXPECT_EQ(peer->events("sync").size(), 1);
    EXPECT_EQ(log->size(), 1u);
}

TEST_F(SyncherTest, OverlappingRequestsAnswerInTheirOwnOrder)
{
    // The first request stalls until its time-out; the second is answered meanwhile.
    startPeer("stall,ok");
    android::sp<DataSyncher> syncher = makeSyncher();
    syncher->syncData(syncBlock(2, "{}", "first"));
    // Makes sure the first request has taken the "stall" mode; otherwise the second could arrive
    // before it and be the one that stalls.
    ASSERT_TRUE(peer->waitForCount("sync", 1));
    syncher->syncData(syncBlock(2, "{}", "second"));
    ASSERT_TRUE(waitPosted(2));
    const std::vector<Posted> posted = log->all();
    // Messages are kept in the order they were posted, so the later request comes first.
    EXPECT_EQ(JsonUtil::getString(posted[0].extra, "tag", ""), "second");
    EXPECT_EQ(posted[0].code, 0);
    EXPECT_EQ(JsonUtil::getString(posted[1].extra, "tag", ""), "first");
    EXPECT_EQ(posted[1].code, 10114);
}

TEST_F(SyncherTest, ARequestOutlivesItsSessionsReleaseAndStillAnswers)
{
    startPeer("stall");
    android::wp<RecordingSession> weak;
    {
        android::sp<DataSyncher> syncher = makeSyncher();
        // A weak reference watches the session without keeping it alive, so the test can tell when
        // the last holder lets go.
        weak = session;
        syncher->syncData(syncBlock(2, "{}", "after"));
        // The request must be under way before the synchroniser's reference goes at the end of
        // this block.
        ASSERT_TRUE(peer->waitForCount("sync", 1));
    }
    session.clear();
    // Only the running request holds the synchroniser and the session now.
    ASSERT_TRUE(waitPosted(1));
    EXPECT_EQ(log->all().at(0).code, 10114);
    // Waits rather than checks once, because the request's thread lets go of the session a moment
    // after it has posted.
    EXPECT_TRUE(waitUntil([&] { return weak.promote() == nullptr; }));
}

TEST_F(SyncherTest, TheLogShowsMethodPathStatusLengthsAndTimeButNoUserData)
{
    startPeer("ok,500");
    LogCapture capture;
    // Opens the log to the lowest level, so that the search below covers the most detailed records
    // too.
    naxo::Logger::setNetLevel(0);
    const std::string payload = R"({"contact":"Alice Private"})";
    android::sp<DataSyncher> syncher = makeSyncher();
    syncher->syncData(syncBlock(2, payload, "t"));
    ASSERT_TRUE(waitPosted(1));
    syncher->syncData(syncBlock(3, payload, "t"));
    ASSERT_TRUE(waitPosted(2));
    // A request may still write its last line after posting the answer, so the records are
    // complete only when its thread is gone.
    ASSERT_TRUE(noSyncThread());
    naxo::Logger::setNetLevel(naxo::LOG_NONE);

    // The payload is looked for in the encoded form as well, because that is how an upload sends
    // it.
    const std::string encoded = StringUtil::base64Encode(payload.data(), unsigned(payload.size()));
    const std::string xPar = StringUtil::base64Encode(kXPar, unsigned(strlen(kXPar)));
    // Declared after capture, so the lock is released before the object that owns it is destroyed.
    std::lock_guard<std::mutex> hold(capture.lock);
    std::string all;
    for (const std::string& r : capture.records) {
        all += r + "\n";
    }
    EXPECT_NE(all.find("DataSyncher: sync account, request: POST /sync/v1/syncthird.do, body " +
                       std::to_string(encoded.size()) + " bytes."),
              std::string::npos)
        << all;
    // The path appears without its "?type=resource". The length is that of the plain payload, as a
    // push is not encoded, whereas the upload above logs the encoded length.
    EXPECT_NE(all.find("DataSyncher: sync resource, request: POST /pelora/opsync, body " +
                       std::to_string(payload.size()) + " bytes."),
              std::string::npos)
        << all;
    // {"result":"done"} is 17 bytes, and "server busy" below is 11. The lengths are logged, the
    // texts are not.
    EXPECT_NE(all.find("ms, response: status 200, body 17 bytes."), std::string::npos) << all;
    EXPECT_NE(all.find("DataSyncher: sync resource, spent "), std::string::npos) << all;
    EXPECT_NE(all.find("ms, response: status 500, body 11 bytes."), std::string::npos) << all;
    for (const std::string& secret : {std::string("Alice"), encoded, xPar, std::string(kXPar),
                                      std::string("X-Par"), std::string("done"), std::string("server busy")}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
}

// The session with the real synchroniser as its only worker.
class SyncherOnly : public SessionWorkerFactory {
public:
    // Registers itself as the factory for as long as it lives, so it has to be made before the
    // session begins and outlive it.
    SyncherOnly() { SessionWorkerFactory::set(this); }
    ~SyncherOnly() override { SessionWorkerFactory::set(nullptr); }
    // No worker is made for this role, nor for the receiver and name server; begin() still has to
    // succeed without them.
    android::sp<SenderPort> makeSender(const android::sp<SessionContext>&) override { return nullptr; }
    android::sp<ReceiverPort> makeReceiver(const android::sp<SessionContext>&) override { return nullptr; }
    android::sp<SyncherPort> makeSyncher(const android::sp<SessionContext>& session) override
    {
        return new DataSyncher(session);
    }
    android::sp<NameServerPort> makeNameServer(const android::sp<SessionContext>&) override { return nullptr; }
    SessionStatsSink* statsSink() override { return nullptr; }
};

class SyncListener : public SessionListener {
public:
    void onConnectionStatus(bool) override {}
    void onResult(const Json::Value&, const std::map<std::string, std::string>&) override {}
    // The code is added to a copy under "ret", so that the test finds the whole answer in one
    // value. The lock is needed because the call comes from the session's side while the test
    // reads.
    void onSyncResult(const Json::Value& result, int ret) override
    {
        std::lock_guard<std::mutex> guard(lock);
        Json::Value r = result;
        r["ret"] = ret;
        results.push_back(r);
    }
    void onError(int, const Json::Value&) override {}
    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return results.size();
    }
    std::mutex lock;
    std::vector<Json::Value> results;
};

TEST_F(SyncherTest, TheSessionHandsAnswersOnUntilItEnds)
{
    startPeer("ok,stall");
    // Declared before the session, so it is destroyed after it.
    SyncherOnly workers;
    android::sp<SyncListener> listener = new SyncListener();
    android::sp<NAXOSession> real = new NAXOSession();
    ASSERT_EQ(real->begin(Json::Value(Json::objectValue), listener), 0);
    ASSERT_EQ(real->syncData(syncBlock(2, R"({"a":1})", "t-1")), 0);
    ASSERT_TRUE(waitUntil([&] { return listener->count() == 1; }));
    {
        std::lock_guard<std::mutex> guard(listener->lock);
        const Json::Value& r = listener->results[0];
        // The message's number, text and object end up as one flat value: the kind as "dtype", the
        // body as "result", with the tag and time beside them.
        EXPECT_EQ(r["dtype"], 2);
        EXPECT_EQ(r["ret"], 0);
        EXPECT_EQ(r["result"], R"({"result":"done"})");
        EXPECT_EQ(r["tag"], "t-1");
        EXPECT_GE(r["time_spent"].asInt(), 0);
    }
    // A request still under way when the session ends answers into nothing.
    ASSERT_EQ(real->syncData(syncBlock(3, "{}", "t-2")), 0);
    // The second request has to be stalling at the peer before end() is called, or it might not
    // have been under way at all.
    ASSERT_TRUE(peer->waitForCount("sync", 2));
    EXPECT_EQ(real->end(), 0);
    real.clear();
    // By now the request has timed out and posted its answer to the ended session, so a count
    // still at 1 means the answer was dropped.
    ASSERT_TRUE(noSyncThread());
    EXPECT_EQ(listener->count(), 1u);
}

// A body that is JSON decides alone: its "error" is the code, even against a status of 500, and a
// missing or unusable one gives 0. Only when the body cannot be parsed does the status count, so
// "not json" with 200 gives 200 and an empty body with 404 gives 404.
TEST(SyncherAnswers, CodeFromTheBodyOrTheStatus)
{
    struct Case {
        int status;
        std::string body;
        int code;
    } cases[] = {
        {200, R"({"error":3})", 3},   {200, R"({"ok":1})", 0},        {500, R"({"error":0})", 0},
        {200, "not json", 200},        {404, "", 404},                 {200, "[1,2]", 0},
        {200, R"({"error":"7"})", 7},  {200, R"({"error":{}})", 0},   {500, "{", 500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataSyncher::answerCode(c.status, c.body), c.code) << c.body;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Makes the certificates the peer is started with, so it has to succeed before any test runs.
    auto* world = new SdkCloudWorld();
    if (!world->make()) {
        fprintf(stderr, "cannot make the test CA\n");
        return 1;
    }
    // The fixture's startPeer() finds the certificate files through this pointer.
    SdkCloudWorld::instance() = world;
    // Stalled requests give up after two seconds.
    ZsrConfig::getInstance()->setZsrCfg("[naxo]\nca_file = " + world->ca.caFile.toStdString() +
                                        "\nsync_data_timeout = 2000\n[host]\ncloud.test = 127.0.0.1\n");
    // Comes after the settings text, whose [host] section leads cloud.test to the local peer
    // without a real lookup.
    SdkCloudWorld::loadHosts();
    // This and the next two lines supply the appid, uid and cid that kXPar spells out; a change in
    // one has to be made in the other.
    ParamsManager::parse(R"({"login":{"appid":"app-65"}})");
    SystemUtil::setInfo("uid", "uid-65");
    NetConfig::getInstance()->setChid(kSessionNo, "chid-65", 1);
    const int rc = RUN_ALL_TESTS();
    // Only after the tests, because the peers they start read their certificate and key from these
    // files.
    world->removeFiles();
    return rc;
}
