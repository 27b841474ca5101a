// The push channel's registration and the receiver against the loopback
// cloud peer's registration endpoint.
#include "ScriptedWorkers.h"

#include "DataReceiver.h"
#include "ErrorList.h"
#include "FileUtil.h"
#include "HandlerThreadPool.h"
#include "IdUtil.h"
#include "LocalCache.h"
#include "Logger.h"
#include "NAXODirectory.h"
#include "NAXOSession.h"
#include "NetConfig.h"
#include "ParamsManager.h"
#include "PushConnection.h"
#include "SdkCloudWorld.h"
#include "SdkTestWait.h"
#include "SessionMsg.h"
#include "StringUtil.h"
#include "SystemUtil.h"
#include "utils/RingReader.h"

#include <QJsonObject>

#include <Poco/Base64Decoder.h>

#include <iterator>
#include <sstream>

#include <chrono>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// Error records are found by these exact strings. The first key marks a request that got no
// answer, such as a timeout or a closed connection, and the second an answer that refused the
// registration.
const std::string kRequestKey = "base/connection/PushConnection, line:392, func:getChidHttps";
const std::string kAnswerKey = "base/connection/PushConnection, line:471, func:getChidHttps";
// These must stay the same as the login values that main parses, because the log test first checks
// that each one was really sent.
const char* const kSecrets[] = {"SECRET-KEY-31", "SECRET-PWD-32", "SECRET-ENC-33", "SECRET-AUTH-34"};
std::string gDir;

// What a connection tells its listener, stamped.
class PushRecorder : public ConnectionListener {
public:
    // Each callback becomes one string, so a whole exchange can be compared as a list. A refused
    // registration, for example, reads 1->2, error:10407:refused 10407, 2->4. The lock is needed
    // because the connect thread calls in while the test reads.
    void onStatusChanged(int oldStatus, int newStatus) override
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(std::to_string(oldStatus) + "->" + std::to_string(newStatus));
    }
    void onData(const char*, int) override {}
    void onError(int code, const Json::Value& desc) override
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back("error:" + std::to_string(code) + ":" + desc["des"].asString());
    }
    void onEvent(int type, const std::string&) override
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back("event:" + std::to_string(type));
    }
    // Returns a copy made under the lock, so a caller can compare or print it while further calls
    // arrive.
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    std::mutex lock;
    std::vector<std::string> calls;
};

// The receiver's owner: records what is posted to it, with the time.
class RecordingSession : public SessionContext {
public:
    explicit RecordingSession(int no, bool quick) : no(no), quick(quick) {}
    int getSessionNo() override { return no; }
    // A message is kept as what:arg1:arg2, so a status change from 2 to 5 reads 1:2:5. The text
    // and its time are added under one lock, which keeps the two lists in step by index.
    void sendMessage(const LooperMessage& msg, bool) override
    {
        std::lock_guard<std::mutex> guard(lock);
        posted.push_back(std::to_string(msg.what) + ":" + std::to_string(msg.arg1) + ":" + std::to_string(msg.arg2));
        times.push_back(Clock::now());
    }
    // The delay is ignored: the message is recorded at once, with the time of posting and not the
    // time it would be due.
    void sendMessageDelayed(const LooperMessage& msg, long) override { sendMessage(msg, false); }
    bool isPushConnected() override { return false; }
    bool isQuickRestart() override { return quick; }
    int count(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(lock);
        return int(std::count(posted.begin(), posted.end(), what));
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return posted;
    }
    // When the n-th (from 0) message equal to what was posted.
    Clock::time_point timeOf(const std::string& what, int n)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (size_t i = 0; i < posted.size(); ++i) {
            // The count goes down only when the text matches, because the second condition is not
            // evaluated otherwise. With n = 1 the first match is passed over and the second one's
            // time is returned. Without enough matches the result is the clock's zero time.
            if (posted[i] == what && n-- == 0) {
                return times[i];
            }
        }
        return Clock::time_point();
    }

    int no;
    bool quick;
    std::mutex lock;
    std::vector<std::string> posted;
    std::vector<Clock::time_point> times;
};

// Keeps the two push times for the test to read. They are atomic because the connection may set
// them from its own thread.
class TimesSink : public SessionStatsSink {
public:
    void logHeartbeat() override {}
    void setPushConnectStartTime(int64_t ms) override { start = ms; }
    void setPushConnectedTime(int64_t ms) override { connected = ms; }
    std::atomic<int64_t> start{0};
    std::atomic<int64_t> connected{0};
};

// Key, type and code must all match. An empty text accepts any description, which suits errors
// whose wording is not fixed.
bool hasRecord(const std::string& key, int type, int code, const std::string& text = std::string())
{
    for (const auto& e : ErrorList::instance().getByType(type)) {
        if (e->getKey() == key && e->getCode() == code && (text.empty() || e->getDescription() == text)) {
            return true;
        }
    }
    return false;
}

std::string fileLog() { return FileUtil::readFile(gDir + "zsr/naxo.log"); }

// Everything logged so far: the ring (drained as another process does) and
// the file log.
RingReader* gRing = nullptr;
// Drained records are kept here, so a later call still sees lines that an earlier one took out of
// the ring. The text therefore reaches back to the start of the run, not just of the current test.
std::string gRingText;
std::string logs()
{
    for (const auto& r : gRing->drain()) {
        gRingText += r + "\n";
    }
    return gRingText + fileLog();
}
bool logged(const std::string& line)
{
    // A line may be written by another thread some time after the event the test saw, so the logs
    // are read again until it appears or 20 seconds pass.
    return waitUntil([&] { return logs().find(line) != std::string::npos; }, std::chrono::seconds(20));
}

class PushTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The error list is shared by the whole process, so records of an earlier registration
        // must go before a test looks for its own.
        ErrorList::instance().removeByKey(kRequestKey);
        ErrorList::instance().removeByKey(kAnswerKey);
    }

    // A peer with the given registration answers; the chid URL points at it.
    void startPeer(const QString& modes)
    {
        const TestCa::Server& server = SdkCloudWorld::instance()->cloud;
        // The modes are separated by commas and used one per registration, in order. The last one
        // goes on being used, as in the expiry test, where a single ok answers two registrations.
        peer = std::make_unique<TcpPeer>(
            "naxocloud", QStringList{"--cert", server.certFile, "--key", server.keyFile, "--chid", modes});
        ASSERT_TRUE(peer->start());
        // The port is known only once the peer reports that it is listening, so the URL can be set
        // only after the start.
        const int port = peer->events("listening").value(0).value("tls_port").toInt();
        // The scheme does not matter: the registration is always TLS.
        ASSERT_TRUE(NetConfig::getInstance()->setUrl("naxo_chid_url",
                                                     "http://cloud.test:" + std::to_string(port) + "/chid"));
    }

    // Registers once through a bare connection; waits for its thread's end.
    android::sp<PushConnection> registerOnce(const android::sp<PushRecorder>& recorder, int sessionNo,
                                             SessionStatsSink* sink = nullptr)
    {
        // The sink is set before connect, because connect starts the thread that reports to it.
        // The wait is long enough for a registration that has to time out. On return the last
        // callbacks may still be on their way, so callers check them through callsBecome.
        android::sp<PushConnection> c = new PushConnection(sessionNo);
        c->setStatsSink(sink);
        c->connect(recorder);
        EXPECT_TRUE(waitUntil([&] { return !c->isConnectThreadRunning(); }, std::chrono::seconds(30)));
        return c;
    }

    // The connect thread clears its running mark before its last calls.
    static bool callsBecome(const android::sp<PushRecorder>& recorder, const std::vector<std::string>& expected)
    {
        return waitUntil([&] { return recorder->all() == expected; }, std::chrono::seconds(10));
    }

    std::unique_ptr<TcpPeer> peer;
};

TEST_F(PushTest, RegistrationStoresTheChannelIdAndTheUid)
{
    // Both places that hold the uid are emptied, so the value found in them later must come from
    // the registration's answer.
    LocalCache::set("uid", "");
    SystemUtil::setInfo("uid", "");
    // Built while the uid is still empty, as it is when the request goes out; the answer then
    // changes it.
    const std::string body = ParamsManager::buildLoginParams();
    // An older id with the time 5 is planted to show that a success replaces both the id and its
    // time.
    NetConfig::getInstance()->setChid(41, "older-chid", 5);
    startPeer("ok");
    android::sp<PushRecorder> recorder = new PushRecorder();
    const int64_t before = naxo::TimeBase::bootMs();
    // Declared before the connection, so the test's own reference to the connection is released
    // before the sink it points to is destroyed.
    TimesSink sink;
    android::sp<PushConnection> c = registerOnce(recorder, 41, &sink);
    EXPECT_GE(sink.start.load(), before);
    EXPECT_GE(sink.connected.load(), sink.start.load());
    // Success takes the status from 2 to 5 and then sends event 1; a failed registration goes from
    // 2 to 4 and sends no event.
    EXPECT_TRUE(callsBecome(recorder, {"1->2", "2->5", "event:1"})) << testing::PrintToString(recorder->all());
    EXPECT_EQ(c->getStatus(), Connection::STATUS_DISCONNECTED); // silently
    EXPECT_EQ(NetConfig::getInstance()->getChid(41), "chid000000000000015f5e1000tail");
    EXPECT_GE(NetConfig::getInstance()->getChidTime(41), before);
    EXPECT_LE(NetConfig::getInstance()->getChidTime(41), naxo::TimeBase::bootMs());
    EXPECT_EQ(LocalCache::get("uid", ""), "uid-1");
    EXPECT_EQ(SystemUtil::getInfo("uid"), "uid-1");
    // The stored id has the shape the sid maker reads: its time advanced.
    std::string chidOut;
    const std::string sid = IdUtil::getSid("stream-1", 41, chidOut);
    EXPECT_EQ(chidOut, "chid000000000000015f5e1000tail");
    EXPECT_EQ(sid.substr(0, 18), "chid00000000000001");
    // The first 18 characters are kept as they were, and the next eight are a hexadecimal time.
    // The stored id carries 5f5e1000, which is 1600000000, and the sid may only hold that value or
    // a later one.
    EXPECT_GE(std::stoul(sid.substr(18, 8), nullptr, 16), 0x5f5e1000ul);

    ASSERT_TRUE(peer->waitForCount("register", 1));
    const QJsonObject request = peer->events("register").value(0);
    EXPECT_EQ(request.value("content_type").toString(), "text/json");
    EXPECT_EQ(request.value("connection").toString(), "Close");
    EXPECT_EQ(request.value("host").toString(), "cloud.test");
    EXPECT_EQ(request.value("body").toString().toStdString(), body);
    EXPECT_EQ(request.value("content_length").toString().toInt(), int(body.size()));
    EXPECT_EQ(c->send("x", 1), 0);
    // Ids are stored per session number for the whole process, so the test takes its own away
    // again.
    NetConfig::getInstance()->removeChid(41);
}

TEST_F(PushTest, FailedRegistrationsEndInConnectFailed)
{
    // Only a refusal with a code reaches the listener as an error, between the two status changes.
    // An empty id, an HTTP error and an unreadable answer show as the failed status alone. A
    // timeout and a closed connection also leave a record under the request key, and the empty
    // text in the last row means that its wording is not compared.
    struct Case {
        const char* mode;
        std::vector<std::string> calls;
        int recordType; // 0: no record
        std::string key;
        int code;
        std::string text;
    } cases[] = {
        {"ret:10407", {"1->2", "error:10407:refused 10407", "2->4"}, 2, kAnswerKey, 10407, "refused 10407"},
        {"empty", {"1->2", "2->4"}, 0, "", 0, ""},
        {"500", {"1->2", "2->4"}, 0, "", 0, ""},
        {"nonjson", {"1->2", "2->4"}, 0, "", 0, ""},
        {"stall", {"1->2", "2->4"}, 4, kRequestKey, 10114, "get chid timeout."},
        {"close", {"1->2", "2->4"}, 4, kRequestKey, 10200, ""},
    };
    for (const Case& c : cases) {
        // The framework runs this once per test, but each row needs a clean error list, so it is
        // called again by hand.
        SetUp();
        startPeer(c.mode);
        android::sp<PushRecorder> recorder = new PushRecorder();
        registerOnce(recorder, 42);
        EXPECT_TRUE(callsBecome(recorder, c.calls)) << c.mode << " " << testing::PrintToString(recorder->all());
        // An empty string is what a session number without a stored id gives.
        EXPECT_EQ(NetConfig::getInstance()->getChid(42), "") << c.mode;
        if (c.recordType != 0) {
            EXPECT_TRUE(hasRecord(c.key, c.recordType, c.code, c.text)) << c.mode;
        } else {
            EXPECT_TRUE(ErrorList::instance().getByType(6).empty()) << c.mode;
        }
    }
    EXPECT_TRUE(logged("getChid, failed, chid is empty."));
    EXPECT_TRUE(logged("getChid, failed, ret=10407, refused 10407."));
    EXPECT_TRUE(logged("error=10114, getChid timeout."));
}

TEST_F(PushTest, ABodyEndedByTheCloseIsReadWhole)
{
    startPeer("closebody");
    android::sp<PushRecorder> recorder = new PushRecorder();
    registerOnce(recorder, 43);
    EXPECT_TRUE(callsBecome(recorder, {"1->2", "2->5", "event:1"})) << testing::PrintToString(recorder->all());
    EXPECT_EQ(NetConfig::getInstance()->getChid(43), "chid000000000000015f5e1000tail");
    NetConfig::getInstance()->removeChid(43);
}

TEST_F(PushTest, CloseWhileRegisteringIsToldAtOnceAndNothingFollows)
{
    // "held": the peer's answer comes only after the close, which an answer
    // sent at once could beat
    for (const char* mode : {"stall", "held"}) {
        startPeer(mode);
        android::sp<PushRecorder> recorder = new PushRecorder();
        android::sp<PushConnection> c = new PushConnection(44);
        c->connect(recorder);
        // Waiting for the request to reach the peer makes sure that the close really falls in the
        // middle of a registration.
        ASSERT_TRUE(peer->waitForCount("register", 1));
        c->close();
        // Read without waiting, because close must have told the listener by the time it returns.
        EXPECT_EQ(recorder->all(), (std::vector<std::string>{"1->2", "8->9"})) << mode;
        if (std::string(mode) == "held") {
            ASSERT_TRUE(peer->write("answer\n"));
        }
        ASSERT_TRUE(waitUntil([&] { return !c->isConnectThreadRunning(); }, std::chrono::seconds(30)));
        // Checked again once the thread has ended: neither the timeout nor the late answer may add
        // a call after the close.
        EXPECT_EQ(recorder->all(), (std::vector<std::string>{"1->2", "8->9"})) << mode;
        EXPECT_EQ(c->getStatus(), Connection::STATUS_CLOSED);
        c->connect(recorder); // closed for good
        c->reconnect();
        EXPECT_FALSE(c->isConnectThreadRunning());
        NetConfig::getInstance()->removeChid(44);
    }
}

TEST_F(PushTest, TheLoginCredentialsNeverReachALog)
{
    startPeer("ok");
    android::sp<PushRecorder> recorder = new PushRecorder();
    registerOnce(recorder, 45);
    ASSERT_TRUE(peer->waitForCount("register", 1));
    for (const char* secret : kSecrets) {
        // The secrets must first be seen in the request; otherwise their absence from the logs
        // would prove nothing.
        ASSERT_NE(peer->events("register").value(0).value("body").toString().indexOf(secret), -1) << "sent";
    }
    // Waiting for the success line makes sure that the text taken next covers the finished
    // registration.
    ASSERT_TRUE(logged("getChid, success, chid=chid000000000000015f5e1000tail."));
    // The request and answer are logged in their encoded form: decode them too.
    const std::string all = logs();
    std::string decoded;
    size_t at = 0;
    while ((at = all.find("enlog:\n", at)) != std::string::npos) {
        // The marker is 7 characters long, counting its line break, so this moves to the start of
        // the encoded text. That text ends at the next line break or #, or at the end of the log
        // if neither follows.
        at += 7;
        const size_t end = all.find_first_of("\n#", at);
        std::istringstream in(all.substr(at, end - at));
        Poco::Base64Decoder decoder(in);
        std::string text((std::istreambuf_iterator<char>(decoder)), std::istreambuf_iterator<char>());
        for (char& ch : text) {
            // XOR with the same key undoes itself, so this gives back the text as it was before it
            // was scrambled and encoded.
            ch = char(ch ^ StringUtil::SCRAMBLE_KEY);
        }
        decoded += text + "\n";
    }
    // These two checks show that the decoding works on both the request and the answer. Without
    // them a wrongly decoded text would pass the search for secrets just as well.
    EXPECT_NE(decoded.find("POST /chid HTTP/1.1"), std::string::npos);
    EXPECT_NE(decoded.find("chid000000000000015f5e1000tail"), std::string::npos);
    for (const char* secret : kSecrets) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
        EXPECT_EQ(decoded.find(secret), std::string::npos) << secret;
    }
    NetConfig::getInstance()->removeChid(45);
}

// Adds a receiver with a recording owner and a timer thread to the push fixture. Tests start the
// peer before the receiver, because the peer sets the URL that the registration uses.
class ReceiverTest : public PushTest {
protected:
    void TearDown() override
    {
        // A test may have stopped the receiver itself or failed before making one, so both cases
        // are checked before it is stopped here.
        if (receiver != nullptr && receiver->isStarted()) {
            receiver->stop();
        }
        HandlerThreadPool::quitSession(sessionNo);
        NetConfig::getInstance()->removeChid(sessionNo);
    }

    void make(bool quick)
    {
        // Numbers count up from 501, which keeps them apart from 41 to 45 used by the bare
        // connections above.
        sessionNo = ++gSessionNo;
        HandlerThreadPool::obtain(sessionNo, "NAXOTimer", 0);
        owner = new RecordingSession(sessionNo, quick);
        receiver = new DataReceiver(owner);
    }

    static int gSessionNo;
    int sessionNo = 0;
    android::sp<RecordingSession> owner;
    android::sp<DataReceiver> receiver;
};
int ReceiverTest::gSessionNo = 500;

TEST_F(ReceiverTest, AfterAQuickRestartItAttachesWithoutConnecting)
{
    startPeer("ok");
    make(true);
    // With a quick restart the receiver only creates its connection, and nothing is sent until a
    // reconnect is asked for. The second start changes nothing and is merely logged.
    receiver->start();
    receiver->start();
    EXPECT_TRUE(logged("already started, invalid operation."));
    EXPECT_EQ(receiver->getConnection()->getStatus(), Connection::STATUS_CREATED);
    EXPECT_FALSE(receiver->getConnection()->isConnectThreadRunning());
    receiver->reconnect();
    receiver->reconnect(); // within 2000 ms: not passed on
    ASSERT_TRUE(waitUntil([&] { return owner->count("8:0:0") == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return !receiver->getConnection()->isConnectThreadRunning(); }));
    ASSERT_TRUE(peer->waitForCount("register", 1));
    // Two reconnects were asked for but only one registration arrived, so the second was dropped
    // and not put off until later.
    EXPECT_EQ(peer->events("register").size(), 1);
    EXPECT_EQ(owner->all(), (std::vector<std::string>{"1:1:2", "1:2:5", "8:0:0"}));
}

TEST_F(ReceiverTest, StatusesAfterStopAreIgnored)
{
    startPeer("stall");
    make(false);
    receiver->start();
    ASSERT_TRUE(peer->waitForCount("register", 1));
    // Keeps the connection alive and reachable, because the receiver lets go of its own reference
    // when it stops.
    android::sp<PushConnection> old = receiver->getConnection();
    receiver->stop();
    receiver->stop();
    EXPECT_TRUE(logged("already stopped, invalid operation."));
    ASSERT_TRUE(waitUntil([&] { return !old->isConnectThreadRunning(); }, std::chrono::seconds(30)));
    // The stalled registration ends only after the stop. Its failure must not reach the owner, so
    // the list closes with the status change that the stop itself caused.
    EXPECT_EQ(owner->all(), (std::vector<std::string>{"1:1:2", "1:8:9"}));
    EXPECT_EQ(receiver->getConnection(), nullptr);
}

TEST_F(ReceiverTest, BackOffAfter2_4And8SecondsThenNoneUntilAReset)
{
    // Failures 1 to 4; the fifth registration is asked for by hand.
    startPeer("close,500,ret:10500,close,ok,close,ok");
    make(false);
    receiver->start();
    const double scale = naxo::TimeBase::delayScale();
    for (int n = 0; n < 4; ++n) {
        // The first failure and the three automatic retries each end in 1:2:4, so four are awaited
        // in turn.
        ASSERT_TRUE(waitUntil([&] { return owner->count("1:2:4") == n + 1; }, std::chrono::seconds(60))) << n;
        if (n > 0) {
            // The failure is stamped here just after the retry was timed: a
            // tenth of slack, still far from the shorter back-off before.
            const auto gap = owner->timeOf("1:4:2", n - 1) - owner->timeOf("1:2:4", n - 1);
            // Round n compares the n-th retry with the failure before it. Before scaling, the
            // limits are 1800, 3600 and 7200 ms, nine tenths of 2, 4 and 8 seconds.
            EXPECT_GE(gap, std::chrono::milliseconds(int64_t((1 << n) * 900 * scale))) << n;
        }
    }
    ASSERT_TRUE(logged("reconnect count reaches 3, won't auto reconnect."));
    EXPECT_TRUE(logged("auto reconnect push in 2s if not broken."));
    EXPECT_TRUE(logged("auto reconnect push in 4s if not broken."));
    EXPECT_TRUE(logged("auto reconnect push in 8s if not broken."));
    EXPECT_EQ(owner->count("3:10500:0"), 1); // the refusal, as an error
    // Four failures but only three retries: the last failure schedules nothing, so the count stays
    // at 3 until the test steps in.
    EXPECT_EQ(owner->count("1:4:2"), 3);

    // What the session's reset does; the reconnect is refused within 2000 ms
    // of the last one, as the session's resets are.
    for (int i = 0; i < 100 && owner->count("1:4:2") == 3; ++i) {
        // Asking every 100 ms gets past the 2000 ms limit without knowing exactly when it ends.
        // The loop stops as soon as a fourth retry shows, so a reconnect that was accepted is not
        // followed by another.
        receiver->reconnect();
        waitUntil([&] { return owner->count("1:4:2") == 4; }, std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(waitUntil([&] { return owner->count("8:0:0") == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(peer->waitForCount("register", 5));

    // The success reset the count: the next failure is retried after 2 s again.
    for (int i = 0; i < 100 && owner->count("1:7:2") == 0; ++i) {
        // After a success the connection has quietly gone to disconnected, so this reconnect
        // starts from status 7 and not from the failed status 4.
        receiver->reconnect();
        waitUntil([&] { return owner->count("1:7:2") == 1; }, std::chrono::milliseconds(100));
    }
    // The sixth registration is closed by the peer, so the second success can only come from the
    // automatic retry, which makes the seventh.
    ASSERT_TRUE(waitUntil([&] { return owner->count("8:0:0") == 2; }, std::chrono::seconds(30)));
    const std::string text = logs();
    int twoSeconds = 0;
    // Moving on by one character after each match keeps the search from finding the same line
    // again. The text covers the whole run, so earlier tests must not cause a 2 s retry of their
    // own, or the total would no longer be 2.
    for (size_t at = 0; (at = text.find("auto reconnect push in 2s if not broken.", at)) != std::string::npos; ++at) {
        ++twoSeconds;
    }
    EXPECT_EQ(twoSeconds, 2);
    ASSERT_TRUE(peer->waitForCount("register", 7));
}

TEST_F(ReceiverTest, ChannelIdExpiryRebuildsThePushChannel)
{
    // Longer than a registration takes, or every one is cut by the next expiry.
    NetConfig::getInstance()->setChidExpireTimeout(15000);
    startPeer("ok");
    make(false);
    receiver->start();
    // The first of these messages comes from the initial registration, the second from the one
    // made after the id expired.
    ASSERT_TRUE(waitUntil([&] { return owner->count("8:0:0") == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(owner->count("1:8:9"), 1); // the first connection closed by the rebuild
    EXPECT_TRUE(logged("chid expired, rebuild push connection."));
    ASSERT_TRUE(peer->waitForCount("register", 2));
    // The setting belongs to the whole process, so a long time is put back for the tests that
    // follow.
    NetConfig::getInstance()->setChidExpireTimeout(36000000);
}

// The session with the real receiver and name server against refusals.
class DroppedRegistration : public PushTest {
protected:
    void TearDown() override
    {
        // A test may have ended the session itself, so it is ended here only if it is still
        // running.
        if (session != nullptr && session->isBegan()) {
            session->end();
        }
    }

    // A session begun against a peer answering its registrations so.
    void beginAgainst(const QString& modes)
    {
        startPeer(modes);
        listener = new RecordingListener(log);
        session = new NAXOSession();
        LocalCache::set("ssb_mt", ""); // no quick restart: the receiver connects at once
        ASSERT_EQ(session->begin(Json::Value(Json::objectValue), listener), 0);
    }

    // Declared first and so destroyed last: the listener writes into this log, which has to
    // outlast the fixture's references to the listener and the session.
    CallLog log;
    android::sp<RecordingListener> listener;
    android::sp<NAXOSession> session;
};

TEST_F(DroppedRegistration, FourthAttemptRegistersWithOneConnectedAndNoDisconnected)
{
    // Three failures use up exactly the three automatic retries, so the fourth registration
    // succeeds without a reset from the session.
    beginAgainst("close,500,close,ok");
    ASSERT_TRUE(waitUntil([&] { return log.count("connected") == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(session->isPushConnected());
    ASSERT_TRUE(peer->waitForCount("register", 4));
    EXPECT_EQ(peer->events("register").size(), 4);
    // The failed attempts before the success stay hidden from the session's listener, which hears
    // of one connection and no loss.
    EXPECT_EQ(log.count("disconnected"), 0);
    EXPECT_EQ(NetConfig::getInstance()->getChid(session->getSessionNo()).substr(0, 4), "chid");
    session->end();
    EXPECT_EQ(log.count("disconnected"), 0);
    // Ending the session also removes the id that was stored under its number.
    EXPECT_EQ(NetConfig::getInstance()->getChid(session->getSessionNo()), "");
}

TEST_F(DroppedRegistration, AFourthFailureWaitsForTheSessionsReset)
{
    // Four closed registrations cover the first attempt and all three retries, so the ok in fifth
    // place can be reached only through a reset.
    beginAgainst("close,close,close,close,ok");
    ASSERT_TRUE(peer->waitForCount("register", 4, 60000));
    ASSERT_TRUE(logged("reconnect count reaches 3, won't auto reconnect."));
    EXPECT_EQ(log.count("connected"), 0);
    // The sender's resets come at most every 2000 ms; so does the reconnect.
    for (int i = 0; i < 100 && log.count("connected") == 0; ++i) {
        // Posts the message that asks the session for a reset, repeating it because requests that
        // come too soon after the last reconnect are dropped.
        session->sendMessage(LooperMessage(MSG_RESET_CONNECTION), false);
        waitUntil([&] { return log.count("connected") == 1; }, std::chrono::milliseconds(100));
    }
    // The loop gives up after about 10 seconds, so a registration that is still under way then
    // gets more time here.
    ASSERT_TRUE(waitUntil([&] { return log.count("connected") == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(peer->waitForCount("register", 5));
    EXPECT_EQ(peer->events("register").size(), 5);
    EXPECT_EQ(log.count("disconnected"), 0);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's application object has to exist before the tests start their peers and use Qt's event
    // handling.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Shortens or stretches delays for the whole run, which is why the back-off test multiplies
    // its limits by the current scale.
    naxo::TimeBase::setDelayScaleForTest(kCloudTestScale);
    auto* world = new SdkCloudWorld();
    if (!world->make()) {
        fprintf(stderr, "cannot make the test CA\n");
        return 1;
    }
    // The tests reach the certificates through this shared pointer, so it must be set before any
    // of them starts a peer. The object is never deleted; its files are removed explicitly at the
    // end.
    SdkCloudWorld::instance() = world;
    gDir = world->dir.path().toStdString() + "/";
    // Both directories are set before the logger is used, because the ring reader and fileLog look
    // for the logs under these same paths.
    NAXODirectory::set(gDir + "NAXO/");
    ZsrConfig::getInstance()->setZsrDir(gDir + "zsr/");
    LocalCache::setAppId("");
    ZsrConfig::getInstance()->setZsrCfg(world->cfgText());
    SdkCloudWorld::loadHosts();
    // The real logger: the ring and the file log are read back.
    naxo::Logger::setNetLevel(naxo::LOG_INFO);
    gRing = new RingReader(gDir + "NAXO/log/log_map");
    // Gives the login a value for each of the secrets, so that they are part of the registration
    // request and the log test has something to look for.
    ParamsManager::parse(R"({"login":{"appid":"app-31","key":"SECRET-KEY-31","pwd":"SECRET-PWD-32",)"
                         R"("encrypt_key":"SECRET-ENC-33","auth_id":"SECRET-AUTH-34"}})");
    // The upload address keeps a fixed port of its own, while startPeer changes only the
    // registration URL, so the peers are asked for nothing but registrations.
    NetConfig::getInstance()->setUrl("naxo_up_url", "wss://cloud.test:1/up");
    const int rc = RUN_ALL_TESTS();
    // The logger must let go of its files before the directory that holds them is removed.
    naxo::Logger::destroy();
    world->removeFiles();
    return rc;
}
