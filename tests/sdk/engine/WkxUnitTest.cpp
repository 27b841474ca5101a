// The wake-up unit over the speech library stand-in (loaded by path), handing
// audio to a VAD unit with detection off, whose cloud unit's session records
// every block: what the session got is what the wake-up unit handed on.
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "IatUnit.h"
#include "JsonUtil.h"
#include "ParamsManager.h"
#include "UnitWorld.h"
#include "VadUnit.h"
#include "WkxUnit.h"
#include "ZsrStandIn.h"
#include "naxo/NAXODefs.h"

using android::sp;


namespace {

// The owner keeps the wake-up texts, as the speech module does.
class WakeupModule : public TestModule, public naxo::WakeupInfoStore {
public:
    explicit WakeupModule(naxo::NAXOScheduler* scheduler) : TestModule(scheduler) {}
    void setWakeupInfo(const std::string& info) override
    {
        std::lock_guard<std::mutex> hold(lock);
        infos.push_back(info);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return infos.size();
    }
    std::mutex lock;
    std::vector<std::string> infos;
};

// A block of n bytes, each the same mark.
std::string bytes(size_t n, int mark)
{
    return std::string(n, char('A' + mark % 50));
}

std::string wakeEvent(int bos, int eos)
{
    return "wakeup {\"bos\":" + std::to_string(bos) + ",\"eos\":" + std::to_string(eos) + ",\"keyword\":\"k\"}";
}

struct WkxWorld : UnitWorld {
    sp<WakeupModule> owner;
    sp<naxo::VadUnit> vad;
    sp<naxo::IatUnit> iat;
    sp<naxo::WkxUnit> wkx;

    WkxWorld()
    {
        for (const char* name : {"calls", "sync", "result.QWKXSessionBegin", "result.QWKXAudioWrite"}) {
            StandIn::drop(name);
        }
        ParamsManager::parse("{}");
        for (const char* section : {"vad", "wkx", "speech", "iat"}) {
            ParamsManager::takeSection(section);
        }
        Json::Value vadSection(Json::objectValue);
        vadSection["vad_enable"] = "0";
        ParamsManager::mergeSection("vad", vadSection);
        Json::Value wkxSection(Json::objectValue);
        wkxSection["zsr_lib_path"] = ZSR_LIBRARY;
        ParamsManager::mergeSection("wkx", wkxSection);
        owner = new WakeupModule(scheduler.get());
        vad = new naxo::VadUnit(owner.get());
        iat = new naxo::IatUnit(owner.get());
        vad->setIatUnit(iat);
        wkx = new naxo::WkxUnit(owner.get());
        wkx->setVadUnit(vad);
    }
    ~WkxWorld()
    {
        wkx->release();
        vad->release();
        iat->release();
        EXPECT_TRUE(waitUntil([] { return threadNames().count("NAXOWKX") == 0; }));
        EXPECT_TRUE(unitThreadsGone());
    }
    bool startAll() { return iat->start() == 0 && vad->start() == 0 && wkx->start() == 0; }
    void write(const std::string& data, int status = 1)
    {
        Json::Value params(Json::objectValue);
        params["data_encoding"] = "raw";
        wkx->writeAudio(audioBlock(data, status, params));
    }
    // Wake-ups are reported from inside the engine write that follows.
    void wakeAtNextFrame(const std::string& event)
    {
        StandIn::put("sync", "");
        StandIn::addWakeEvent(event);
    }
    // The unit has handled the count-th wake-up and what it posted.
    bool wokenTimes(size_t count)
    {
        if (!waitUntil([&] { return owner->count() >= count; })) {
            return false;
        }
        Barrier::pass(wkx->getLooper());
        return true;
    }
    void settle()
    {
        if (wkx->getLooper() != nullptr) {
            Barrier::pass(wkx->getLooper());
        }
        Barrier::pass(vad->getLooper());
        Barrier::pass(iat->getLooper());
        drain();
    }
    // The bytes the VAD unit passed to the session, in order.
    std::string handedOn()
    {
        std::string out;
        for (const sp<DataBlock>& b : doubles.blocks()) {
            out += bytesOf(*b);
        }
        return out;
    }
};

std::deque<int64_t> positionsFrom(int64_t first, int64_t last, int64_t step)
{
    std::deque<int64_t> out;
    for (int64_t p = first; p <= last; p += step) {
        out.push_back(p);
    }
    return out;
}

} // namespace

// The limit comes from the first block with bytes; at most 201 entries.
TEST(WkxUnit, CacheHoldsAboutFiveSecondsAndNeverMoreThan201Blocks)
{
    struct Case {
        size_t firstBytes; // 0: an empty block first
        size_t blockBytes;
        int blocks;
        uint16_t limit;
        size_t held;
    };
    for (const Case& c : {Case{1280, 1280, 130, 125, 125}, Case{640, 640, 260, 250, 201},
                          Case{0, 0, 230, 0, 201}, Case{0, 1280, 230, 125, 125}}) {
        SCOPED_TRACE(std::to_string(c.firstBytes) + "/" + std::to_string(c.blockBytes));
        WkxWorld w;
        w.write(bytes(c.firstBytes, 0));
        EXPECT_EQ(w.wkx->getCacheLimit(), c.firstBytes > 0 ? c.limit : 0);
        for (int i = 1; i < c.blocks; ++i) {
            w.write(bytes(c.blockBytes, i));
        }
        EXPECT_EQ(w.wkx->getCacheLimit(), c.limit);
        EXPECT_EQ(w.wkx->cachedPositions().size(), c.held);
    }
}

TEST(WkxUnit, FeedsTheEngine960ByteFramesAndKeepsTheRest)
{
    WkxWorld w;
    ASSERT_TRUE(w.startAll());
    w.write(bytes(1000, 1));
    w.settle();
    auto writes = StandIn::calls("QWKXAudioWrite");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][2], "960");
    EXPECT_EQ(writes[0][3], "2");
    w.write(bytes(1000, 2));
    w.settle();
    writes = StandIn::calls("QWKXAudioWrite");
    ASSERT_EQ(writes.size(), 2u) << "40 held bytes and 920 new ones";
    const std::string second = bytes(40, 1) + bytes(920, 2);
    EXPECT_EQ(writes[1][4], StandIn::hash(second));
    EXPECT_TRUE(w.handedOn().empty()) << "nothing goes on before a wake-up";
}

// eos 1000 ms ends at byte 32000: the block at 30720 holds it. The next write
// drops three more and hands the rest, then itself, to the VAD unit; from
// then on every block goes on. A second wake-up closes the VAD unit's stream
// as a re-wakeup and cuts the cache again.
TEST(WkxUnit, HandsOnTheSpeechAfterTheWakePhrase)
{
    WkxWorld w;
    ASSERT_TRUE(w.startAll());
    for (int i = 0; i < 30; ++i) {
        w.write(bytes(1280, i));
    }
    w.settle();
    w.wakeAtNextFrame(wakeEvent(200, 1000));
    w.write(bytes(1280, 30));
    ASSERT_TRUE(w.wokenTimes(1));
    EXPECT_EQ(w.wkx->cachedPositions(), positionsFrom(32000, 38400, 1280));
    EXPECT_EQ(w.owner->infos[0], wakeEvent(200, 1000).substr(7));
    w.drain();
    bool reported = false;
    for (const RecordedEvent& e : w.listener.events()) {
        reported |= e.type == naxo::EVENT_WAKEUP && e.info == w.owner->infos[0];
    }
    EXPECT_TRUE(reported) << "the scheduler hears of it";

    w.write(bytes(1280, 31));
    w.write(bytes(1280, 32));
    w.settle();
    EXPECT_EQ(w.handedOn(), bytes(1280, 28) + bytes(1280, 29) + bytes(1280, 30) + bytes(1280, 31) + bytes(1280, 32));
    EXPECT_TRUE(w.wkx->cachedPositions().size() >= 2u) << "the cache goes on filling";

    // The second phrase ends 2 * 1280 bytes into the cache: its first two
    // blocks go.
    const size_t before = w.doubles.blocks().size();
    const int64_t origin = w.wkx->cachedPositions().front();
    for (int i = 33; i < 40; ++i) {
        w.write(bytes(1280, i));
    }
    w.settle();
    const int eos = int((origin + 2 * 1280 + 1) / 32);
    w.wakeAtNextFrame(wakeEvent(0, eos));
    w.write(bytes(1280, 40));
    ASSERT_TRUE(w.wokenTimes(2));
    w.settle();
    const auto blocks = w.doubles.blocks();
    ASSERT_GT(blocks.size(), before);
    EXPECT_EQ(JsonUtil::getInt(blocks.back()->params, "rewakeup", -1), 1);
    EXPECT_EQ(blocks.back()->status, 2);
    const std::deque<int64_t> cached = w.wkx->cachedPositions();
    ASSERT_FALSE(cached.empty());
    EXPECT_EQ(cached.front(), origin + 2 * 1280);
    const size_t handed = w.handedOn().size();
    w.write(bytes(1280, 41));
    w.settle();
    EXPECT_EQ(w.handedOn().size() - handed, (cached.size() - 3 + 1) * 1280);
}

TEST(WkxUnit, UnreadableWakeupResultsLeaveTheCache)
{
    for (const char* info : {"not json", R"({"bos":1})", R"({"eos":1})", "[1,2]"}) {
        SCOPED_TRACE(info);
        WkxWorld w;
        ASSERT_TRUE(w.startAll());
        for (int i = 0; i < 6; ++i) {
            w.write(bytes(1280, i));
        }
        w.settle();
        w.wakeAtNextFrame(std::string("wakeup ") + info);
        w.write(bytes(1280, 6));
        ASSERT_TRUE(w.wokenTimes(1));
        EXPECT_EQ(w.wkx->cachedPositions(), positionsFrom(0, 6 * 1280, 1280));
        w.write(bytes(1280, 7));
        w.settle();
        EXPECT_EQ(w.handedOn(), bytes(1280, 3) + bytes(1280, 4) + bytes(1280, 5) + bytes(1280, 6) + bytes(1280, 7))
            << "the wake phrase goes along";
    }
}

TEST(WkxUnit, OnlyANewResourcePathNeedsARestart)
{
    struct Case {
        const char* key;
        const char* value;
        int expected;
    };
    for (const Case& c : {Case{"wkx_threshold", "0:-5", 0}, Case{"sst", "oneshot", 0}, Case{"res_path", "w/r.bin", 1},
                          Case{"res_path", "fo|w/r.bin", 1}}) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        WkxWorld w;
        ASSERT_TRUE(w.startAll());
        ParamsManager::setString("wkx", c.key, c.value);
        EXPECT_EQ(w.wkx->updateParams(), c.expected);
    }
    WkxWorld w;
    ParamsManager::setString("wkx", "res_path", "w/r.bin");
    ASSERT_TRUE(w.startAll());
    EXPECT_EQ(w.wkx->updateParams(), 0);
    EXPECT_EQ(w.wkx->sessionParams(), "wkx_res_path=fo|w/r.bin,wkx_threshold=0:-20,sst=wakeup");
    const auto begins = StandIn::calls("QWKXSessionBegin");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0][2], w.wkx->sessionParams());
}

TEST(WkxUnit, StopKeepsTheCacheLimitAndResetWakeupClearsIt)
{
    WkxWorld w;
    ASSERT_TRUE(w.startAll());
    w.write(bytes(1280, 0));
    w.write(bytes(1280, 1));
    w.wkx->stop();
    EXPECT_EQ(w.wkx->getCacheLimit(), 125);
    EXPECT_TRUE(w.wkx->cachedPositions().empty());
    EXPECT_EQ(StandIn::calls("QWKXSessionEnd").size(), 1u);

    w.wkx->setVadUnit(w.vad);
    ASSERT_EQ(w.wkx->start(), 0);
    w.write(bytes(640, 2));
    EXPECT_EQ(w.wkx->getCacheLimit(), 125) << "kept from before the stop";
    w.wkx->resetWakeup();
    EXPECT_EQ(w.wkx->getCacheLimit(), 0);
    EXPECT_TRUE(w.wkx->cachedPositions().empty());
    EXPECT_EQ(StandIn::calls("QWKXSessionEnd").size(), 2u) << "the session restarts";
    EXPECT_EQ(StandIn::calls("QWKXSessionBegin").size(), 3u);
    w.write(bytes(640, 3));
    EXPECT_EQ(w.wkx->getCacheLimit(), 250);
    EXPECT_EQ(w.wkx->cachedPositions(), std::deque<int64_t>{0});
}

// Without a session no thread is made; writes only fill the cache.
TEST(WkxUnit, AFailedSessionBeginFailsTheStart)
{
    WkxWorld w;
    StandIn::put("result.QWKXSessionBegin", "10106");
    EXPECT_EQ(w.wkx->start(), 10106);
    EXPECT_EQ(w.wkx->getLooper(), nullptr);
    w.write(bytes(1280, 0));
    EXPECT_EQ(w.wkx->cachedPositions().size(), 1u);
    EXPECT_TRUE(StandIn::calls("QWKXAudioWrite").empty());
    StandIn::drop("result.QWKXSessionBegin");
}

// Wake-ups come from inside the engine write on the unit's thread while the
// unit is stopped from another: neither may wait for the other.
TEST(WkxUnit, StopsRacingWakeupsInsideTheWriteNeverDeadlock)
{
    WkxWorld w;
    ASSERT_EQ(w.iat->start(), 0);
    ASSERT_EQ(w.vad->start(), 0);
    StandIn::put("sync", "");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        int i = 0;
        while (!done) {
            w.write(bytes(960, i++));
        }
    });
    for (int round = 0; round < 1000; ++round) {
        const size_t seen = w.owner->count();
        StandIn::addWakeEvent(wakeEvent(0, 10));
        StandIn::addWakeEvent(wakeEvent(0, 20));
        w.wkx->setVadUnit(w.vad);
        ASSERT_EQ(w.wkx->start(), 0);
        ASSERT_TRUE(waitUntil([&] { return w.owner->count() > seen; })) << "round " << round;
        w.wkx->stop();
        // Calls of a thousand rounds would make the file large.
        StandIn::drop("calls");
    }
    done = true;
    writer.join();
}

// The library is loaded once per process: this one never finds it.
TEST(WkxUnitFreshProcess, WithoutTheLibraryTheStartFailsWith2)
{
    WkxWorld w;
    ParamsManager::setString("wkx", "zsr_lib_path", "/nonexistent/libzsr.so");
    EXPECT_EQ(w.wkx->start(), 2);
    EXPECT_EQ(w.wkx->getLooper(), nullptr);
    w.drain();
    // errorEvents: the scheduler's EVENT_ERROR events.
    static_assert(naxo::EVENT_ERROR == 2, "errorEvents reads type 2");
    EXPECT_EQ(w.errorEvents(), std::vector<std::string>{"-1 wkx lib load fail."});
}
