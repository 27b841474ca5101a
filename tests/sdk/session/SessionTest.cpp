/*
 * Drives a session whose workers are scripted and write their calls as text into one shared log,
 * so the tests count entries such as "receiver.start". A test posts the messages a worker would
 * send, then waits at a barrier until the session's thread has handled them. The session's clock
 * is a variable the tests move by hand, while its delays are shortened by a scale. The factory,
 * clock, cache and session counter outlive a single test, so the fixture resets what the next one
 * relies on. The entry point has to make the first session before any test does, because its
 * number is checked.
 */
#include "ScriptedWorkers.h"

#include "DNSResolver.h"
#include "JsonParamsHolder.h"
#include "JsonUtil.h"
#include "LocalCache.h"
#include "NAXOSession.h"
#include "NetConfig.h"
#include "SdkTestWait.h"
#include "SessionMsg.h"
#include "TimeBase.h"
#include "ZsrConfig.h"
#include "CloudCodec.h"
#include "RecvResult.h"
#include "base/connection/LogCapture.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace {

// Atomic because the session's own thread reads the clock while a test moves it. It stands still
// between such moves, so intervals are exact to the millisecond.
std::atomic<int64_t> gNow{100000};
int64_t testClock() { return gNow.load(); }
// Filled in by main() before the tests run; by the time a test could look, the fixture has already
// used up further numbers.
int gFirstSessionNo = -1;
ScriptedFactory* gFactory = nullptr;

// The session and listener are new for each test, but they write into the factory's log and use
// the process-wide cache and clock.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gFactory->log.clear();
        // Turned back on here because the status test switches it off in the shared factory.
        gFactory->withSyncher = true;
        ParamsManager_clearUid();
        // The last begin time stays in the cache across tests. A jump of 100000 ms is far beyond
        // the 5000 ms limit, so a test's first begin is not taken for a quick restart.
        gNow += 100000; // far from every earlier begin
        listener = new RecordingListener(gFactory->log);
        session = new NAXOSession();
    }
    // Ends a session the test left running, so that nothing of it can write into the log of the
    // next test.
    void TearDown() override
    {
        if (session->isBegan()) {
            session->end();
        }
    }

    // An empty uid counts as none, so a uid stored by one sync test does not change the path taken
    // in the next.
    static void ParamsManager_clearUid() { LocalCache::set("uid", ""); }

    CallLog& log() { return gFactory->log; }

    // The assertion inside a helper leaves only the helper. After a failed begin the test goes on,
    // and its later checks fail as well.
    void begin()
    {
        ASSERT_EQ(session->begin(Json::Value(Json::objectValue), listener), 0);
    }

    // The description is copied into the message, so one desc can serve several posts. Without it
    // the message carries no object at all, which is a case of its own for errors.
    void post(int what, int arg1 = 0, int arg2 = 0, const Json::Value* desc = nullptr)
    {
        android::sp<android::RefBase> obj;
        if (desc != nullptr) {
            obj = new naxo::JsonParamsHolder(new Json::Value(*desc));
        }
        session->sendMessage(LooperMessage(what, arg1, arg2, std::string(), obj), false);
    }

    // Everything posted before has been handled once the listener hears this
    // synchronisation answer (a delay puts it behind delayed messages too).
    void barrier(long delayMs = 0)
    {
        // A new mark for each call, because the log keeps old answers and a reused mark would be
        // satisfied at once.
        const std::string mark = "mark" + std::to_string(++marks);
        // The text and the second number come back in the listener's entry: the first barrier
        // sends "mark1" with code 0 and waits for "sync:mark1:0".
        LooperMessage msg(MSG_SYNC_RESULT, 1, 0, mark);
        if (delayMs > 0) {
            session->sendMessageDelayed(msg, delayMs);
        } else {
            session->sendMessage(msg, false);
        }
        ASSERT_TRUE(waitUntil([&] { return log().count("sync:" + mark + ":0") == 1; }));
    }

    // The order matters: status 5 has to be seen before the readiness message, or the listener is
    // not told of the connection. The barrier makes both effects visible on return.
    void pushReady()
    {
        post(MSG_PUSH_STATUS, 2, 5);
        post(MSG_PUSH_READY);
        barrier();
    }

    android::sp<RecordingListener> listener;
    android::sp<NAXOSession> session;
    int marks = 0;
};

TEST_F(SessionTest, NumbersStartAtOneAndWrapAfterTheLargest)
{
    EXPECT_EQ(gFirstSessionNo, 1);
    // From 2147483646 the next number is 0, then 1, so the largest int is not handed out.
    NAXOSession::setSessionCounterForTest(2147483646);
    android::sp<NAXOSession> last = new NAXOSession();
    android::sp<NAXOSession> wrapped = new NAXOSession();
    EXPECT_EQ(last->getSessionNo(), 2147483646);
    EXPECT_EQ(wrapped->getSessionNo(), 0);
    EXPECT_EQ(NAXOSession::nextSessionNo(), 1);
    // Moves the counter away from the wrap for the sessions of later tests.
    NAXOSession::setSessionCounterForTest(100);
}

// The rule is 0 < now - stored < 5000. 54999 - 50000 = 4999 is quick and 55000 - 50000 = 5000 is
// not; a stored time later than now gives a negative difference and is not quick either.
TEST_F(SessionTest, QuickRestartIsOneTo4999MsAfterTheStoredBegin)
{
    struct Case {
        const char* stored;
        int64_t now;
        bool quick;
    } cases[] = {
        {"", 50000, false},         // no earlier begin
        {"50000", 54999, true},     // 4999 ms
        {"50000", 55000, false},    // 5000 ms
        {"50000", 50000, false},    // the same millisecond
        {"50000", 50001, true},     // 1 ms
        {"90000000", 1200, false},  // stored before a reboot
    };
    for (const Case& c : cases) {
        // Stored anew for each case, since the call below replaces the value with its own time.
        LocalCache::set("ssb_mt", c.stored);
        EXPECT_EQ(NAXOSession::checkQuickRestart(c.now), c.quick) << c.stored << " -> " << c.now;
        // The new time is stored whatever the answer was, ready for the next begin to compare
        // with.
        EXPECT_EQ(LocalCache::get("ssb_mt", ""), std::to_string(c.now));
    }
}

// The second begin is refused with 10132, yet it has two effects: it stores the new time and works
// out the quick-restart flag again. The workers are neither stopped nor started.
TEST_F(SessionTest, BeginTwiceKeepsTheWorkersButReplacesTheBeginTime)
{
    begin();
    EXPECT_FALSE(session->isQuickRestart());
    const int starts = log().count("receiver.start");
    gNow += 1000;
    EXPECT_EQ(session->begin(Json::Value(Json::objectValue), listener), 10132);
    EXPECT_EQ(LocalCache::get("ssb_mt", ""), std::to_string(gNow.load()));
    EXPECT_TRUE(session->isQuickRestart()); // 1000 ms after the first begin
    EXPECT_EQ(log().count("receiver.start"), starts);
    EXPECT_EQ(log().count("receiver.stop"), 0);
    EXPECT_EQ(log().count("sender.stop"), 0);
    EXPECT_TRUE(session->isBegan());
}

// 10132 is also the answer of end() when nothing has begun. pushReady() needs a living session
// thread to get past its barrier, so it shows that begin() started one after that early end().
TEST_F(SessionTest, EndWithoutBeginStopsTheThreadAndALaterBeginStartsAnew)
{
    EXPECT_EQ(session->end(), 10132);
    begin();
    pushReady(); // the new session thread answers
    EXPECT_EQ(log().count("connected"), 1);
    EXPECT_EQ(session->end(), 0);
    EXPECT_EQ(session->end(), 10132);
}

TEST_F(SessionTest, EndLetsTheSessionsThreadsGo)
{
    // Thread names are counted for the whole process, so threads of earlier tests' sessions have
    // to be gone before the counts below mean anything.
    ASSERT_TRUE(waitUntil([] {
        const auto names = threadNames();
        return names.count("NAXOSession") == 0 && names.count("NAXOTimer") == 0;
    })) << "threads of earlier sessions";
    begin();
    pushReady();
    // A thread takes its name once it runs, a moment after it was started.
    EXPECT_TRUE(waitUntil([] {
        const auto names = threadNames();
        return names.count("NAXOSession") == 1 && names.count("NAXOTimer") == 1;
    })) << "the session's threads";
    // Checked again one by one, so that a failure tells which thread is wrong and how many there
    // are.
    EXPECT_EQ(threadNames().count("NAXOSession"), 1u);
    EXPECT_EQ(threadNames().count("NAXOTimer"), 1u);
    EXPECT_EQ(session->end(), 0);
    EXPECT_TRUE(waitUntil([] {
        const auto names = threadNames();
        return names.count("NAXOSession") == 0 && names.count("NAXOTimer") == 0;
    }));
}

// An address in the URL gives no name to look up, so the default cloud host is resolved instead; a
// host name is used as it is. The bracketed IPv6 form counts as an address too.
TEST_F(SessionTest, IpLiteralUpHostResolvesTheDefaultCloudHost)
{
    struct Case {
        const char* url;
        std::string host;
    } cases[] = {
        {"wss://127.0.0.1:9000/up", NetConfig::defaultCloudHost},
        {"wss://[::1]:9000/up", NetConfig::defaultCloudHost},
        {"wss://cloud.test:9000/up", "cloud.test"},
    };
    for (const Case& c : cases) {
        // Cleared per case, as both address cases resolve the same host and the count has to be 1
        // for each.
        log().clear();
        android::sp<NAXOSession> s = new NAXOSession();
        Json::Value params(Json::objectValue);
        params["naxo_up_url"] = c.url;
        ASSERT_EQ(s->begin(params, listener), 0);
        EXPECT_EQ(s->getHost(), c.host) << c.url;
        // The two closing zeros say that this is neither a reset nor a lookup past the cache; the
        // reset test further down sees them change.
        EXPECT_EQ(log().count("ns.resolve:" + c.host + ":300:0:0"), 1) << c.url;
        s->end();
    }
}

TEST_F(SessionTest, HostListsAreSplitAtCommaAndBlanks)
{
    // Fills the tables from the settings text given in main(). Its lists mix a comma with two
    // blanks, a bare comma and a comma with a tab, and none of these leaves an empty entry.
    NAXOSession::loadHostTables();
    struct Case {
        std::string host;
        bool configured;
        std::vector<std::string> ips;
    } cases[] = {
        {"split.test", true, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {"fallback.test", false, {"10.1.1.1", "10.1.1.2"}},
    };
    for (const Case& c : cases) {
        // The two sections are kept as separate tables with separate sources, so a host of one is
        // asked for only in that table.
        const HostAddressList list =
            c.configured ? DNSResolver::getConfigAddresses(c.host) : DNSResolver::getDefaultAddresses(c.host);
        std::vector<std::string> ips;
        for (const auto& a : list.getAddresses()) {
            ips.push_back(a.ipText());
        }
        EXPECT_EQ(ips, c.ips) << c.host;
        EXPECT_EQ(list.getSource(), c.configured ? SOURCE_CONFIG : SOURCE_DEFAULT);
    }
}

// Status 0 turns the state on and 2 turns it off, while 1 and 3 leave it as it was. That is why 1
// and 3 give true before the 2 and false after it, until the next 0.
TEST_F(SessionTest, WritingStateFollowsTheDataStatus)
{
    // Without a begin the answer is 10132 even for a real block; only a begun session gets as far
    // as refusing a null one with 10106.
    EXPECT_EQ(session->writeData(new DataBlock()), 10132);
    begin();
    EXPECT_EQ(session->writeData(nullptr), 10106);
    struct Step {
        int status;
        bool writing;
    } steps[] = {{0, true}, {1, true}, {3, true}, {2, false}, {1, false}, {3, false}, {0, true}};
    for (const Step& s : steps) {
        android::sp<DataBlock> block = new DataBlock();
        block->status = s.status;
        EXPECT_EQ(session->writeData(block), 0);
        EXPECT_EQ(session->isWritingData(), s.writing) << "status " << s.status;
    }
    // The writing state holds nothing back: the seven blocks all reach the sender, while the two
    // refused calls above do not.
    EXPECT_EQ(log().countPrefix("sender.send:"), 7);
}

TEST_F(SessionTest, StatusSyncGoesThroughTheUpChannelWithoutAUid)
{
    // With no synchroniser to be had, a block that arrives at the sender must have gone through
    // the up channel.
    gFactory->withSyncher = false;
    begin();
    android::sp<DataBlock> block = new DataBlock();
    block->params["sync_dtype"] = 0;
    block->params["sync_data"] = "{\"volume\":3}";
    block->params["sync_params"] = "x=1";
    EXPECT_EQ(session->syncData(block), 0);
    ASSERT_EQ(gFactory->lastSender->blocks.size(), 1u);
    // Kind 0 is rewritten as an ordinary data block. "sync_data" becomes the "content" string,
    // escaped rather than nested as an object, and the number 0 becomes the word "status".
    const android::sp<DataBlock> sent = gFactory->lastSender->blocks[0];
    EXPECT_EQ(std::string(sent->getData(), size_t(sent->getDataLen())),
              "{\"content\":\"{\\\"volume\\\":3}\",\"sync_dtype\":\"status\"}");
    // The sender recognises the block by this type. The sync keys are taken out, so they do not
    // travel along as parameters.
    EXPECT_EQ(sent->params["vcmsg_type"], Json::Value(4));
    EXPECT_FALSE(sent->params.isMember("sync_params"));
    EXPECT_FALSE(sent->params.isMember("sync_data"));

    // Any other kind needs a uid, then a synchroniser.
    struct Case {
        const char* kind; // null: no "sync_dtype"
        std::string uid;
        int code;
    } cases[] = {{"1", "", 10132}, {nullptr, "", 10132}, {"2", "u-7", 10132}};
    // The three cases share one code for two reasons: the first two lack a uid, and the third has
    // one but no synchroniser. A missing "sync_dtype" is not read as 0, or the second case would
    // have been sent as a status.
    for (const Case& c : cases) {
        LocalCache::set("uid", c.uid);
        android::sp<DataBlock> other = new DataBlock();
        if (c.kind != nullptr) {
            other->params["sync_dtype"] = std::atoi(c.kind);
        }
        EXPECT_EQ(session->syncData(other), c.code);
    }
    EXPECT_EQ(log().count("syncher.sync"), 0);
}

// The counterpart of the failing cases above: with a uid and a synchroniser both present, kind 1
// is accepted and passed on once.
TEST_F(SessionTest, OtherSyncKindsGoToTheSynchroniser)
{
    begin();
    LocalCache::set("uid", "u-7");
    android::sp<DataBlock> block = new DataBlock();
    block->params["sync_dtype"] = 1;
    EXPECT_EQ(session->syncData(block), 0);
    EXPECT_EQ(log().count("syncher.sync"), 1);
}

// Two separate conditions are at work. Readiness alone registers the push and wakes the sender,
// but the listener hears "connected" only if status 5 came before.
TEST_F(SessionTest, ConnectedOnPushReadyOnlyWhileThePushIsUp)
{
    begin();
    post(MSG_PUSH_READY); // no status 5 seen
    barrier();
    EXPECT_EQ(log().count("connected"), 0);
    EXPECT_TRUE(session->isPushConnected()); // registered all the same
    pushReady();
    EXPECT_EQ(log().count("connected"), 1);
    // One from the bare readiness message and one from pushReady(), so the sender's work is done
    // even when the listener is not told.
    EXPECT_EQ(log().count("sender.clearAck"), 2);
    EXPECT_EQ(log().count("sender.trigger"), 2);
}

// The status before any connection is silent. Afterwards 6 is reported and the following 7 is not,
// since the first report has already ended the connected state.
TEST_F(SessionTest, DisconnectedIsReportedOnlyAfterConnected)
{
    LogCapture capture;
    begin();
    post(MSG_PUSH_STATUS, 2, 7);
    barrier();
    EXPECT_EQ(log().count("disconnected"), 0);
    pushReady();
    for (int status : {6, 7}) {
        post(MSG_PUSH_STATUS, 5, status);
        barrier();
        EXPECT_FALSE(session->isPushConnected());
    }
    EXPECT_EQ(log().count("disconnected"), 1);
    EXPECT_EQ(capture.count("NAXOSession: server disconnected."), 1);
    EXPECT_EQ(capture.count("NAXOSession: connected to server."), 1);
}

TEST_F(SessionTest, Error11800RebuildsThePushOnlyAfter2000MsAndOnce)
{
    LogCapture capture;
    begin();
    pushReady();
    // Readiness was handled at this very time, because the clock has not moved since; the two
    // limits below are measured from here.
    const int64_t ready = gNow;
    Json::Value desc(Json::objectValue);
    desc["stmid"] = "stream-1";
    desc["des"] = "ack error";

    // Exactly 2000 ms still counts as too early, as the interval has to be greater than the limit.
    gNow = ready + 2000;
    post(MSG_UP_ERROR, 11800, 0, &desc);
    barrier();
    EXPECT_EQ(capture.count("NAXOSession: interval less than 2000ms, ignore 11800."), 1);
    EXPECT_EQ(log().count("receiver.stop"), 0);
    EXPECT_TRUE(session->isPushConnected());

    gNow = ready + 2001;
    post(MSG_UP_ERROR, 11800, 0, &desc);
    // Posted at the same clock time as the error before it, so it is the running rebuild and not
    // the interval that makes the session ignore it.
    post(MSG_STREAM_ERROR, 11800, 0, &desc); // during the rebuild
    barrier();
    EXPECT_EQ(log().count("receiver.stop"), 1);
    EXPECT_EQ(log().count("receiver.start"), 2); // begin's and the rebuild's
    // The stream named in the description goes back to the front of the sender's queue, so its
    // data is sent again after the rebuild.
    EXPECT_EQ(log().count("sender.resend:stream-1:front"), 1);
    EXPECT_EQ(capture.count("NAXOSession: error=11800, push connection is rebuilding."), 1);
    EXPECT_FALSE(session->isPushConnected());
    EXPECT_EQ(log().countPrefix("error:"), 0); // the listener never hears of it

    // The rebuilt channel's readiness ends the rebuild.
    pushReady();
    // The interval now counts from the second readiness, so 2001 ms more is enough for a second
    // rebuild.
    gNow += 2001;
    post(MSG_UP_ERROR, 11800, 0, &desc);
    barrier();
    EXPECT_EQ(log().count("receiver.stop"), 2);
}

// Of the four errors only 10114 from the up channel stays inside the session. The others reach the
// listener in the order posted, and a missing description does not hold an error back.
TEST_F(SessionTest, ErrorsAreSwallowedOrPassedOn)
{
    begin();
    Json::Value desc(Json::objectValue);
    desc["des"] = "x";
    post(MSG_UP_ERROR, 10114, 0, &desc);
    post(MSG_STREAM_ERROR, 10120, 0, &desc);
    post(MSG_UP_ERROR, 10200); // no description holder
    post(MSG_PUSH_ERROR, 10407, 0, &desc);
    barrier();
    const std::vector<std::string> errors = {"error:10120", "error:10200", "error:10407"};
    std::vector<std::string> seen;
    for (const auto& c : log().all()) {
        if (c.compare(0, 6, "error:") == 0) {
            seen.push_back(c);
        }
    }
    EXPECT_EQ(seen, errors);
}

TEST_F(SessionTest, SixthAllFailedResetResolvesPastTheCache)
{
    LogCapture capture;
    begin();
    const std::string host = session->getHost();
    // Waits for each reconnect before posting the next reset, so the resets are counted one by
    // one. The assertion leaves only the lambda, not the test.
    auto resets = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const int before = log().count("receiver.reconnect");
            post(MSG_RESET_CONNECTION);
            ASSERT_TRUE(waitUntil([&] { return log().count("receiver.reconnect") == before + 1; }));
        }
    };
    resets(5);
    // The last two fields are the all-failed flag and the flag to pass over the cache. Resets 1 to
    // 5 give ":1:0", the sixth gives ":1:1".
    EXPECT_EQ(log().count("ns.resolve:" + host + ":300:1:0"), 5);
    resets(1);
    EXPECT_EQ(log().count("ns.resolve:" + host + ":300:1:1"), 1);
    EXPECT_EQ(capture.count("NAXOSession: allFailed count reaches 5, ignore ns cache."), 1);
    EXPECT_EQ(capture.count("NAXOSession: reset connection, allFailed=1."), 6);
    EXPECT_FALSE(session->isPushConnected());
    // Readiness starts the count again.
    pushReady();
    resets(1);
    // The count began anew at readiness, so this reset uses the cache again and adds one to the
    // five before.
    EXPECT_EQ(log().count("ns.resolve:" + host + ":300:1:0"), 6);
}

TEST_F(SessionTest, UpStatusConnectedCancelsAPendingReset)
{
    begin();
    // The reset is due long after the status is posted, so a test thread descheduled
    // between the two posts cannot let it run first.
    session->sendMessageDelayed(LooperMessage(MSG_RESET_CONNECTION), 2000);
    // Status 5 on the up channel takes the waiting reset out of the queue, so none is left when
    // the barrier is reached.
    post(MSG_UP_STATUS, 2, 5);
    barrier(2200); // behind the reset's due time
    EXPECT_EQ(log().count("receiver.reconnect"), 0);
    session->sendMessageDelayed(LooperMessage(MSG_RESET_CONNECTION), 2000);
    // Any cancelling must depend on the status: 7 leaves the reset in the queue, and it runs.
    post(MSG_UP_STATUS, 2, 7);
    barrier(2200);
    EXPECT_EQ(log().count("receiver.reconnect"), 1);
}

// A second readiness within the same begin adds no heartbeat, while end() followed by begin()
// allows one more. The same session object is used throughout, so this state has to be reset
// between the two.
TEST_F(SessionTest, OneHeartbeatPerBegin)
{
    begin();
    pushReady();
    pushReady();
    barrier(6000); // after both heartbeats' due times
    EXPECT_EQ(log().count("heartbeat"), 1);
    session->end();
    begin();
    pushReady();
    barrier(6000);
    EXPECT_EQ(log().count("heartbeat"), 2);
}

// Encodes a result message into a frame and parses that frame back, so the session gets a packet
// with the form of one from the network. The parse also fills resultData, which the result is then
// built with.
android::sp<RecvResult> received(int retCode, const std::string& data)
{
    NAXODataMsg::NAXOCSMsg cs;
    cs.set_mmsgtype(NAXODataMsg::CS_MSG_DOWNLOAD_RESULT);
    auto* r = cs.mutable_mdownloadresult();
    r->set_mretcode(retCode);
    r->set_msvrsub("iat");
    r->set_mdescripion("refused");
    auto* sd = r->mutable_mstructdata();
    sd->set_mdatatype(NAXODataMsg::DATA_TYPE_TEXT);
    sd->mutable_mstreaminfo()->set_mstreamid("text-1");
    sd->mutable_mcontent()->set_mdata(data);
    const std::string frame = CloudCodec::encodeFrame(cs, {});
    std::string resultData;
    android::sp<RecvPacket> packet = RecvPacket::fromPBTPData(frame.data(), int(frame.size()), resultData);
    return new RecvResult(packet, resultData);
}

TEST_F(SessionTest, ReceivedResultsReachTheListenerAndEachRearmsTheExpiry)
{
    LogCapture capture;
    begin();
    // begin() may already have armed the expiry, so the check below counts from here.
    const int armed = log().count("receiver.expiry");
    struct Case {
        android::sp<RecvResult> result;
        const char* heard; // null: nothing
    } cases[] = {
        {received(0, "hello"), "result:text-1:hello"},
        {received(10300, ""), "error:10300"},
        {new RecvResult(new RecvPacket(), "x"), nullptr}, // not a result message
    };
    for (const Case& c : cases) {
        session->sendMessage(LooperMessage(MSG_RECV_RESULT, 0, 0, "scene", c.result), false);
    }
    barrier();
    EXPECT_EQ(log().count("result:text-1:hello"), 1);
    EXPECT_EQ(log().count("error:10300"), 1);
    EXPECT_EQ(log().count("sender.notify"), 1); // only for the good result
    EXPECT_EQ(capture.count("NAXOSession: unsupported push result type."), 1);
    // The refused result and the one of an unsupported type count as well: anything received shows
    // that the push is alive.
    EXPECT_EQ(log().count("receiver.expiry"), armed + 3);
    // The time is written into the packet itself, which the test still holds through its own
    // reference.
    EXPECT_GT(cases[0].result->packet->getCallbackTime(), 0);
}

TEST_F(SessionTest, EndStopsEveryWorkerAndForgetsTheChannelId)
{
    begin();
    // Stored under the session's number, so that end() has something to remove and the empty
    // answer below means more than "was never set".
    NetConfig::getInstance()->setChid(session->getSessionNo(), "chid-x", 1);
    EXPECT_EQ(session->end(), 0);
    for (const char* call : {"sender.stop", "receiver.stop", "ns.stop"}) {
        EXPECT_EQ(log().count(call), 1) << call;
    }
    EXPECT_EQ(NetConfig::getInstance()->getChid(session->getSessionNo()), "");
    EXPECT_FALSE(session->isPushConnected());
    // No barrier can follow here, because after end() there is no thread left to answer one.
    post(MSG_PUSH_READY); // no handler: dropped
    EXPECT_EQ(log().count("connected"), 0);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const std::string tmpl = makeScratchDir("naxo-session");
    if (tmpl.empty()) {
        return 1;
    }
    ZsrConfig::getInstance()->setZsrDir(std::string(tmpl) + "/zsr/");
    LocalCache::setAppId("");
    // The session logs into the file log, whose records the tests read.
    naxo::Logger::init(std::string(tmpl) + "/log/", true);
    naxo::Logger::setNetLevel(naxo::LOG_INFO);
    ZsrConfig::getInstance()->setZsrCfg("[host]\nsplit.test = 10.0.0.1,  10.0.0.2,10.0.0.3\n"
                                        "[def_host]\nfallback.test = 10.1.1.1,\t10.1.1.2\n");
    {
        // The very first session of the process, made in a scope of its own so that it is gone
        // before the tests start and only its number stays.
        android::sp<NAXOSession> first = new NAXOSession();
        gFirstSessionNo = first->getSessionNo();
    }
    // The 5000 ms heartbeat and the 40 ms end pause shrink; the session's own
    // clock is the test's.
    naxo::TimeBase::setDelayScaleForTest(0.01);
    NAXOSession::setBootClockForTest(testClock);
    gFactory = new ScriptedFactory();
    // Set before the tests run, as begin() gets its workers from it, and taken away again
    // afterwards.
    SessionWorkerFactory::set(gFactory);
    const int rc = RUN_ALL_TESTS();
    SessionWorkerFactory::set(nullptr);
    return rc;
}
