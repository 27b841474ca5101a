// The cloud unit's streams into a recording session: what is sent, the
// re-wakeup windows on its own clock, the local engine, the stop's end.
#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DataLogger.h"
#include "IatUnit.h"
#include "JsonUtil.h"
#include "ParamsManager.h"
#include "UnitWorld.h"

using android::sp;

namespace {

std::atomic<int64_t> gNow{100000};
int64_t fakeNow()
{
    return gNow.load();
}

struct IatWorld : UnitWorld {
    sp<naxo::IatUnit> iat;

    IatWorld()
    {
        naxo::IatUnit::setBootClockForTest(&fakeNow);
        iat = new naxo::IatUnit(module.get());
    }
    ~IatWorld()
    {
        iat->release();
        EXPECT_TRUE(unitThreadsGone());
        naxo::IatUnit::setBootClockForTest(nullptr);
    }
    // One block, processed on the unit's thread at boot time `at`.
    void write(const std::string& stream, int status, int64_t at, const Json::Value& extra = Json::Value())
    {
        gNow = at;
        Json::Value params = extra.isObject() ? extra : Json::Value(Json::objectValue);
        params["stream_id"] = stream;
        params["data_encoding"] = "raw";
        iat->writeAudio(audioBlock(status == 2 ? std::string() : std::string(1280, '\x11'), status, params), true);
        Barrier::pass(iat->getLooper());
    }
    // "stmid:status" of every block the session got.
    std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        for (const sp<DataBlock>& b : doubles.blocks()) {
            out.push_back(JsonUtil::getString(b->params, "stmid", "") + ":" + std::to_string(b->status));
        }
        return out;
    }
    Json::Value paramsOf(size_t i) { return doubles.blocks().at(i)->params; }
};

class IatUnitStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        ParamsManager::parse("{}");
        ParamsManager::takeSection("speech");
    }
};

TEST_F(IatUnitStreams, OnlyBegunStreamsAreSent)
{
    IatWorld w;
    ASSERT_EQ(w.iat->start(), 0);
    w.write("audio-1", 1, 1000);
    w.write("audio-1", 2, 1010);
    EXPECT_TRUE(w.sent().empty()) << "a continue or end before a begin";
    w.write("audio-2", 0, 1020);
    w.write("audio-2", 1, 1030);
    w.write("audio-2", 2, 1040);
    w.write("audio-2", 1, 1050);
    EXPECT_EQ(w.sent(), (std::vector<std::string>{"audio-2:0", "audio-2:1", "audio-2:2"}));
    // Every block it sends carries its raw length and the result time-out.
    for (const sp<DataBlock>& b : w.doubles.blocks()) {
        EXPECT_EQ(b->timeout, 5000);
        EXPECT_EQ(b->startTime >= 1020, true);
    }
    EXPECT_EQ(JsonUtil::getInt(w.paramsOf(1), "uncompress_block_len", -1), 1280);
}

struct RewakeupCase {
    const char* name;
    int64_t endAfterEnd;   // the stop's end with "rewakeup" 1, after the last stream's end
    int64_t beginAfterIt;  // the next begin, after that
    bool marked;
};

class IatRewakeup : public ::testing::TestWithParam<RewakeupCase> {
protected:
    void SetUp() override { ParamsManager::parse("{}"); }
};

TEST_P(IatRewakeup, MarksTheNextStreamWithinTheWindows)
{
    const RewakeupCase& c = GetParam();
    IatWorld w;
    w.write("audio-1", 0, 1000);
    w.write("audio-1", 2, 2000);
    Json::Value rewakeup(Json::objectValue);
    rewakeup["rewakeup"] = 1;
    w.write("audio-1", 2, 2000 + c.endAfterEnd, rewakeup);
    w.write("audio-2", 0, 2000 + c.endAfterEnd + c.beginAfterIt);
    ASSERT_EQ(w.sent(), (std::vector<std::string>{"audio-1:0", "audio-1:2", "audio-2:0"}));
    EXPECT_EQ(JsonUtil::getInt(w.paramsOf(2), "rewakeup", 0), c.marked ? 1 : 0);
    // The mark is used once.
    w.write("audio-2", 2, 2000 + c.endAfterEnd + c.beginAfterIt + 10);
    w.write("audio-3", 0, 2000 + c.endAfterEnd + c.beginAfterIt + 500);
    EXPECT_EQ(JsonUtil::getInt(w.paramsOf(4), "rewakeup", 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, IatRewakeup,
                         ::testing::Values(RewakeupCase{"EndAt99BeginAt599", 99, 599, true},
                                           RewakeupCase{"EndAt0BeginAt0", 0, 0, true},
                                           RewakeupCase{"EndAt100", 100, 10, false},
                                           RewakeupCase{"BeginAt600", 10, 600, false}),
                         [](const ::testing::TestParamInfo<RewakeupCase>& info) { return info.param.name; });

TEST_F(IatUnitStreams, ALocalIntentEngineSendsNothing)
{
    Json::Value speech(Json::objectValue);
    speech["intent_engine_type"] = "local";
    ParamsManager::mergeSection("speech", speech);
    IatWorld w;
    w.write("audio-1", 0, 1000);
    w.write("audio-1", 1, 1010);
    w.write("audio-1", 2, 1020);
    EXPECT_TRUE(w.sent().empty());
    // Read again at each begin.
    ParamsManager::takeSection("speech");
    w.write("audio-2", 0, 1030);
    EXPECT_EQ(w.sent(), (std::vector<std::string>{"audio-2:0"}));
}

TEST_F(IatUnitStreams, StopEndsTheOpenStreamEvenNeverStarted)
{
    IatWorld w;
    w.write("audio-7", 0, 1000);
    w.write("audio-7", 1, 1010);
    w.iat->stop();
    Barrier::pass(w.iat->getLooper());
    EXPECT_EQ(w.sent(), (std::vector<std::string>{"audio-7:0", "audio-7:1", "audio-7:2"}));
    EXPECT_FALSE(w.iat->isStarted());
    // A second start only logs; stop again closes nothing more.
    EXPECT_EQ(w.iat->start(), 0);
    EXPECT_EQ(w.iat->start(), 0);
    w.iat->stop();
    Barrier::pass(w.iat->getLooper());
    EXPECT_EQ(w.sent().size(), 3u);
}

// The speech module stops and starts the unit while the VAD thread still
// hands it streams: the stop reads the current stream and the start renews
// the data log, both of which the unit's thread changes as it goes.
TEST_F(IatUnitStreams, StopAndStartWhileStreamsFlow)
{
    naxo::DataLogger::setDataLogDir(::testing::TempDir() + "/iatunit-logs/");
    naxo::DataLogger::setSaveDataLog(true, -1);
    naxo::DataLogger::beginSession("", "wake");
    IatWorld w;
    ASSERT_EQ(w.iat->start(), 0);
    std::atomic<bool> done{false};
    std::thread vadThread([&] {
        Json::Value params(Json::objectValue);
        params["data_encoding"] = "raw";
        for (int n = 0; n < 300; ++n) {
            params["stream_id"] = "audio-race-" + std::to_string(n);
            for (int status : {0, 1, 2}) {
                w.iat->writeAudio(audioBlock(status == 2 ? std::string() : std::string(640, '\x22'), status, params),
                                  true);
            }
        }
        done = true;
    });
    while (!done) {
        w.iat->stop();
        w.iat->start();
    }
    vadThread.join();
    Barrier::pass(w.iat->getLooper());
    naxo::DataLogger::setSaveDataLog(false, -1);
    // Each stream that went out is a begin, its continues and at most one
    // end (its own or a stop's).
    std::map<std::string, std::string> streams;
    for (const std::string& b : w.sent()) {
        const size_t colon = b.rfind(':');
        streams[b.substr(0, colon)] += b.substr(colon + 1);
    }
    ASSERT_FALSE(streams.empty());
    for (const auto& s : streams) {
        EXPECT_TRUE(std::regex_match(s.second, std::regex("01*2?"))) << s.first << " " << s.second;
    }
}

} // namespace
