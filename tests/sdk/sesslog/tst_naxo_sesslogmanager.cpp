// The session-log manager on its two threads, with an upload of the test's
// own that records what it is handed and answers with a chosen code.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FileUtil.h"
#include "Handler.h"
#include "JsonUtil.h"
#include "LocalCache.h"
#include "SdkTestWait.h"
#include "SessLogManager.h"
#include "SessLogTestFiles.h"
#include "SessLogTestThreads.h"
#include "TimeBase.h"
#include "ZsrConfig.h"
#include "scratchdir.h"

namespace {

// One upload as the test saw it. The code is the answer in force at that moment, so a later
// setCode does not rewrite what earlier uploads were told.
struct Sent {
    int32_t type;
    Json::Value body;
    int32_t fromCache;
    int32_t key;
    int code; // the answer it got
};

// Stands in for the real upload. The manager calls it from its send thread while the test reads
// the record from its own, so everything mutable is touched under mLock.
class TestUpload : public SessLogUpload {
public:
    void setListener(const android::sp<SessLogResultListener>& listener) override
    {
        std::lock_guard<std::mutex> lock(mLock);
        mListener = listener;
    }
    void sendLog(const android::sp<SessLog>& log, int32_t fromCache, int32_t key) override
    {
        // Listener and code are copied under the lock and used after it is let go: std::mutex is
        // not recursive, so an answer that led back into this object with the lock held would
        // hang.
        android::sp<SessLogResultListener> listener;
        int code;
        {
            std::lock_guard<std::mutex> lock(mLock);
            mSent.push_back({log->logType, log->body, fromCache, key, mCode});
            listener = mListener;
            code = mCode;
        }
        // An accepted heartbeat gets no answer at all. A failed one is answered like any other
        // record, but with an empty log_sid.
        if (listener == nullptr || (log->logType == SessLog::TYPE_HEART && code == 0)) {
            return;
        }
        Json::Value result(Json::objectValue);
        result["log_result"] = code;
        result["log_sid"] = log->logType == SessLog::TYPE_HEART ? "" : log->body["log_sid"].asString();
        // A record from the cache carries the file and the index it was read from. Both go back in
        // the answer, so that it names the entry it belongs to.
        if (fromCache != 0) {
            result["log_path"] = log->body["log_path"];
            result["log_index"] = log->body["log_index"];
        }
        listener->postResult(fromCache, key, JsonUtil::toString(result));
    }
    void setCode(int code)
    {
        std::lock_guard<std::mutex> lock(mLock);
        mCode = code;
    }
    // Returns a copy, so a test can walk the list while the send thread goes on adding to it.
    std::vector<Sent> sent()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mSent;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mSent.size();
    }

private:
    std::mutex mLock;
    android::sp<SessLogResultListener> mListener;
    std::vector<Sent> mSent;
    int mCode = 0;
};

// Held outside the fixture because makeUpload hands the same object to each manager. After a
// destroyInstance and createInstance in one test, the uploads of both managers therefore stand in
// one list.
android::sp<TestUpload> gUpload;
android::sp<SessLogUpload> makeUpload() { return gUpload; }

android::sp<SessLog> record(const Json::Value& body, int32_t type = SessLog::TYPE_NORMAL)
{
    android::sp<SessLog> log = new SessLog();
    log->logType = type;
    log->body = body;
    return log;
}

// The body as a caller puts it. On upload the session id is found as log_sid, and for a cached
// record this whole object comes back as text in log_data.
Json::Value withSid(const std::string& sid)
{
    Json::Value body(Json::objectValue);
    body["sid"] = sid;
    body["n"] = 1;
    return body;
}

class SessLogManagerTest : public ::testing::Test {
protected:
    // The directory, the delay scale and the upload factory are set before createInstance, so that
    // the manager's threads never work with the real waits or the real upload.
    void SetUp() override
    {
        mTop = makeScratchDir("naxo-sesslog");
        ASSERT_FALSE(mTop.empty());
        ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(mTop + "/zsr/"));
        naxo::TimeBase::setDelayScaleForTest(0.001);
        gUpload = new TestUpload();
        setSessLogUploadFactory(makeUpload);
        SessLogManager::createInstance();
        mManager = SessLogManager::getInstanceForTest();
        ASSERT_NE(nullptr, mManager.get());
        mCacheDir = LocalCache::getDataDir() + "cache/sessinfo/";
    }
    // The manager goes first, while its upload and its cache directory still exist. Factory and
    // delay scale are process-wide and must be put back for whatever test runs next.
    void TearDown() override
    {
        SessLogManager::destroyInstance();
        setSessLogUploadFactory(nullptr);
        mManager = nullptr;
        gUpload = nullptr;
        naxo::TimeBase::setDelayScaleForTest(1.0);
        FileUtil::removeAll(mTop);
    }
    void drainQueueThread(long delayMs) { drainLooper(mManager->getQueueLooper(), delayMs); }
    void settle()
    {
        settleManager(mManager, [] { return gUpload->count(); });
    }

    std::string mTop;
    std::string mCacheDir;
    android::sp<SessLogManager> mManager;
};

TEST_F(SessLogManagerTest, RecordBeyondTwoHundredQueuedGoesToTheCacheUnsent)
{
    // With the queue thread held nothing leaves the queue, so the counts below are exact and do
    // not depend on timing.
    android::sp<Gate> gate = holdLooper(mManager->getQueueLooper());
    for (int i = 0; i < 200; ++i) {
        SessLogManager::putLog(record(withSid("s" + std::to_string(i))));
    }
    EXPECT_EQ(200u, mManager->getQueued());
    SessLogManager::putLog(record(withSid("s200")));
    EXPECT_EQ(200u, mManager->getQueued());

    std::vector<std::string> names = namesIn(mCacheDir);
    ASSERT_EQ(1u, names.size());
    // The offsets are into the raw file. Those written as 20 + n count from byte 20, so 20 + 53 is
    // byte 73, and the text at byte 40 is read up to its first zero byte.
    std::string bytes = FileUtil::readFile(mCacheDir + names[0]);
    EXPECT_EQ(1, intAt(bytes, 12)) << "written";
    EXPECT_EQ(1, intAt(bytes, 16)) << "its not-sent mark booked";
    EXPECT_EQ(1, intAt(bytes, 20 + 4));
    EXPECT_EQ(0, intAt(bytes, 20 + 8));
    EXPECT_EQ(0, bytes[20 + 53]) << "free for the reader";
    EXPECT_EQ("s200", std::string(bytes.c_str() + 40));

    gate->open();
    // 200 queued records plus the one from the cache make 201. The queued ones go first, in the
    // order they were put and with keys 0 to 199; the cached one follows at index 200.
    ASSERT_TRUE(waitUntil([&] { return gUpload->count() == 201; }));
    std::vector<Sent> sent = gUpload->sent();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(0, sent[i].fromCache);
        ASSERT_EQ(i, sent[i].key);
        ASSERT_EQ("s" + std::to_string(i), sent[i].body["log_sid"].asString());
        ASSERT_FALSE(sent[i].body.isMember("log_path"));
    }
    EXPECT_EQ(1, sent[200].fromCache);
    EXPECT_EQ("s200", sent[200].body["log_sid"].asString());
    EXPECT_EQ(mCacheDir + names[0], sent[200].body["log_path"].asString());
    EXPECT_EQ(0, sent[200].body["log_index"].asInt());
    EXPECT_EQ(JsonUtil::toString(withSid("s200")), sent[200].body["log_data"].asString());
}

TEST_F(SessLogManagerTest, IdleChainEndsAfterTwelveSlowPasses)
{
    const int64_t started = naxo::TimeBase::wallMs();
    // A heartbeat needs no session id.
    SessLogManager::putLog(record(Json::Value(Json::objectValue), SessLog::TYPE_HEART));
    // One pass with the heartbeat, twelve idle ones and the one that ends the chain: 1 + 12 + 1 =
    // 14.
    ASSERT_TRUE(waitUntil([&] { return mManager->getPassCount() == 14; }));
    const int64_t spent = naxo::TimeBase::wallMs() - started;
    EXPECT_EQ(0, mManager->getIdlePasses());
    // One pass sends the heartbeat, twelve find nothing and wait 500 ms
    // (scaled) each, the thirteenth ends the chain.
    EXPECT_GE(spent, naxo::TimeBase::scaleDelayMs(12 * 500));
    // Twenty idle waits are more than the twelve a chain lasts, so a pass still scheduled would
    // have run and raised the count by now.
    drainQueueThread(20 * 500);
    EXPECT_EQ(14, mManager->getPassCount());
    std::vector<Sent> sent = gUpload->sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(SessLog::TYPE_HEART, sent[0].type);
    EXPECT_EQ(0, sent[0].key);

    // A new record starts a new chain.
    SessLogManager::putLog(record(withSid("again")));
    // 14 + 14 = 28: the second chain is as long as the first, which needs the idle count to have
    // gone back to zero when the first one ended.
    ASSERT_TRUE(waitUntil([&] { return mManager->getPassCount() == 28; }));
    EXPECT_EQ(2u, gUpload->count());
}

TEST_F(SessLogManagerTest, RecordWithoutSidIsDroppedAtPut)
{
    Json::Value emptySid = withSid("");
    Json::Value numberSid(Json::objectValue);
    numberSid["sid"] = 7;
    // The five bodies are an object without sid, an empty sid, a sid that is a number, a plain
    // text and a null value.
    const Json::Value bodies[] = {Json::Value(Json::objectValue), emptySid, numberSid, Json::Value("text"),
                                  Json::Value()};
    for (const Json::Value& body : bodies) {
        SessLogManager::putLog(record(body));
    }
    drainQueueThread(0);
    EXPECT_EQ(0, mManager->getPassCount()) << "nothing scheduled";
    EXPECT_EQ(0u, mManager->getQueued());
    SessLogManager::putLog(record(withSid("kept")));
    ASSERT_TRUE(waitUntil([&] { return gUpload->count() == 1; }));
    std::vector<Sent> sent = gUpload->sent();
    EXPECT_EQ("kept", sent[0].body["log_sid"].asString());
    EXPECT_EQ(0, sent[0].key) << "dropped records took no key";
}

// Eleven network errors while connected stop the chain; a success resumes it
// at once, and every record that failed comes back from the cache exactly
// once more. Uploads handed over before the switch still run: the state is
// judged once both threads are quiet.
TEST_F(SessLogManagerTest, NetworkErrorsDisconnectAndASuccessResumes)
{
    gUpload->setCode(10200);
    for (int i = 0; i < 11; ++i) {
        SessLogManager::putLog(record(withSid("f" + std::to_string(i))));
    }
    ASSERT_TRUE(waitUntil([&] { return mManager->isNetDisconnected(); }));
    settle();
    // Taken once both threads are quiet. It is also the index of the first upload after the switch
    // to success, which the last loop of this test starts from.
    const size_t tries = gUpload->count();
    const int32_t passes = mManager->getPassCount();
    drainQueueThread(20 * 500);
    drainLooper(mManager->getSendLooper(), 0);
    EXPECT_EQ(tries, gUpload->count()) << "no upload while disconnected";
    EXPECT_EQ(passes, mManager->getPassCount()) << "no pass runs while disconnected";
    EXPECT_EQ(0u, mManager->getPending()) << "every failure booked into the cache";

    gUpload->setCode(0);
    SessLogManager::putLog(record(withSid("ok")));
    std::set<std::string> expected = {"ok"};
    for (int i = 0; i < 11; ++i) {
        expected.insert("f" + std::to_string(i));
    }
    // Sids of the uploads answered with 0. A multiset keeps duplicates, which a set would hide.
    auto accepted = [&] {
        std::multiset<std::string> sids;
        for (const Sent& s : gUpload->sent()) {
            if (s.code == 0) {
                sids.insert(s.body["log_sid"].asString());
            }
        }
        return sids;
    };
    // Compared as a set, so a record sent twice does not keep the wait from ending. The multiset
    // checks below then report it as a duplicate and not as a timeout.
    ASSERT_TRUE(waitUntil([&] {
        std::multiset<std::string> sids = accepted();
        return std::set<std::string>(sids.begin(), sids.end()) == expected;
    }));
    EXPECT_FALSE(mManager->isNetDisconnected());
    settle();
    std::multiset<std::string> delivered;
    std::vector<Sent> sent = gUpload->sent();
    for (size_t i = tries; i < sent.size(); ++i) {
        delivered.insert(sent[i].body["log_sid"].asString());
    }
    const std::multiset<std::string> once(expected.begin(), expected.end());
    EXPECT_EQ(once, delivered) << "each record delivered once after the reconnect";
    EXPECT_EQ(once, accepted()) << "each record accepted once in all";
}

// Records still queued when the manager stops are kept in the cache and
// reach the service after the next start.
TEST_F(SessLogManagerTest, StopKeepsQueuedRecordsForTheNextStart)
{
    android::sp<Gate> gate = holdLooper(mManager->getQueueLooper());
    for (const char* sid : {"q0", "q1", "q2"}) {
        SessLogManager::putLog(record(withSid(sid)));
    }
    // The heartbeat is queued as well but is missing from the expected sids: it is not kept over a
    // stop. If it were, it would show up as an empty sid.
    SessLogManager::putLog(record(Json::Value(Json::objectValue), SessLog::TYPE_HEART));
    // The gate opens only after the stop, so the queue thread cannot hand the records over first.
    SessLogManager::destroyInstance();
    gate->open();
    EXPECT_EQ(0u, gUpload->count());

    SessLogManager::createInstance();
    mManager = SessLogManager::getInstanceForTest();
    SessLogManager::putLog(record(withSid("after")));
    std::multiset<std::string> expected = {"after", "q0", "q1", "q2"};
    ASSERT_TRUE(waitUntil([&] { return gUpload->count() == 4; }));
    // Waits past the fourth upload, so that a record sent twice would be in the list before it is
    // compared.
    drainQueueThread(20 * 500);
    std::multiset<std::string> delivered;
    for (const Sent& s : gUpload->sent()) {
        delivered.insert(s.body["log_sid"].asString());
    }
    EXPECT_EQ(expected, delivered);
}

// Answers that came in before the stop but were not booked yet are booked
// at the stop: those records are not kept as unanswered and sent again.
TEST_F(SessLogManagerTest, AnswersInBeforeTheStopAreBookedNotSentAgain)
{
    // Holding the send thread leaves the three records handed over but unanswered, which is what
    // the pending count of 3 shows.
    android::sp<Gate> sendGate = holdLooper(mManager->getSendLooper());
    for (const char* sid : {"a0", "a1", "a2"}) {
        SessLogManager::putLog(record(withSid(sid)));
    }
    ASSERT_TRUE(waitUntil([&] { return mManager->getPending() == 3; }));
    // The answers wait behind the held queue thread.
    android::sp<Gate> queueGate = holdLooper(mManager->getQueueLooper());
    android::sp<naxo::Looper> sendLooper = mManager->getSendLooper();
    sendGate->open();
    // Once this returns, the three uploads have run and posted their answers. The queue thread is
    // still held, so none of them is booked when the manager stops.
    drainLooper(sendLooper, 0);
    ASSERT_EQ(3u, gUpload->count());
    SessLogManager::destroyInstance();
    queueGate->open();

    SessLogManager::createInstance();
    mManager = SessLogManager::getInstanceForTest();
    SessLogManager::putLog(record(withSid("after")));
    // At least 4, not exactly: a record sent again must fail the comparison below, not slip past
    // the wait.
    ASSERT_TRUE(waitUntil([&] { return gUpload->count() >= 4; }));
    settle();
    std::multiset<std::string> delivered;
    for (const Sent& s : gUpload->sent()) {
        delivered.insert(s.body["log_sid"].asString());
    }
    EXPECT_EQ((std::multiset<std::string>{"a0", "a1", "a2", "after"}), delivered);
}

// Outside the fixture no manager is created, and TearDown has destroyed those of earlier tests.
// Both putLog and destroyInstance have to cope with that.
TEST(SessLogManagerLifecycle, PutWithoutManagerDoesNothing)
{
    android::sp<TestUpload> upload = new TestUpload();
    SessLogManager::putLog(record(withSid("early")));
    EXPECT_EQ(nullptr, SessLogManager::getInstanceForTest().get());
    SessLogManager::destroyInstance();
    EXPECT_EQ(0u, upload->count());
}

} // namespace
