// A minute of spoken requests with pauses, through the VAD unit and the cloud
// unit, the session and the sender, to the loopback cloud.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/testscale.h"
#include "CloudWorld.h"
#include "JsonUtil.h"
#include "ParamsManager.h"
#include "SpokenAudio.h"
#include "VadUnit.h"
#include "ZsrConfig.h"
#include "speech_model.h"

using android::sp;

namespace {

std::string gDir;

std::string speak(const std::string& text, int speed, int pitch)
{
    return spokenPcm(gDir, text, speed, pitch);
}

std::string quiet(int ms, uint32_t seed)
{
    return quietPcm(ms, seed);
}

struct Minute {
    std::string pcm;  // 60 s
    int utterances = 0;
};

// Twelve requests at different speeds and pitches, 2.2 s apart, filled up to a minute.
Minute minute()
{
    static const char* const texts[] = {
        "turn on the kitchen light",         "what is the weather like tomorrow", "open the file manager",
        "set a timer for ten minutes",       "play some quiet music please",      "how far is the nearest station",
        "write a mail to my colleague",      "take a screenshot of this window",  "switch to the second workspace",
        "read the selected text aloud",      "translate this sentence to french", "lock the screen now",
    };
    Minute m;
    m.pcm = quiet(1000, 1);
    uint32_t seed = 2;
    for (const char* text : texts) {
        const std::string said = speak(text, 130 + 4 * m.utterances, 30 + 4 * m.utterances);
        if (said.empty()) {
            return Minute();
        }
        m.pcm += said + quiet(2200, seed++);
        ++m.utterances;
    }
    m.pcm.resize(60 * 32000, '\0');
    return m;
}

struct Pipeline {
    CloudWorld world;
    sp<naxo::VadUnit> vad;
    sp<naxo::IatUnit> iat;

    bool make(bool vadOn)
    {
        for (const char* section : {"vad", "speech"}) {
            ParamsManager::takeSection(section);
        }
        Json::Value vad(Json::objectValue);
        vad["engine_type"] = "meta";
        vad["res_path"] = speechModelPath();
        vad["vad_enable"] = vadOn ? "1" : "0";
        ParamsManager::mergeSection("vad", vad);
        if (!world.make({"--results", "auto"})) {
            return false;
        }
        this->vad = new naxo::VadUnit(world.module.get());
        iat = new naxo::IatUnit(world.module.get());
        this->vad->setIatUnit(iat);
        return iat->start() == 0 && this->vad->start() == 0;
    }
    void write(const std::string& pcm, bool endBlock)
    {
        Json::Value params(Json::objectValue);
        params["data_encoding"] = "speex-wb;7";
        for (size_t off = 0; off < pcm.size(); off += 1280) {
            vad->writeAudio(audioBlock(pcm.substr(off, 1280), 1, params));
        }
        if (endBlock) {
            vad->writeAudio(audioBlock(std::string(), 2, params));
        }
    }
    ~Pipeline()
    {
        vad->release();
        iat->release();
        EXPECT_TRUE(unitThreadsGone());
    }
};

TEST(EndToEnd, EachUtteranceIsOneStreamAtTheCloud)
{
    const Minute m = minute();
    ASSERT_EQ(m.utterances, 12) << "espeak-ng or sox failed";
    Pipeline p;
    ASSERT_TRUE(p.make(true));
    p.write(m.pcm, false);
    // Frames still queued at a stop go through undetected: the minute is in first.
    Barrier::pass(p.vad->getLooper());
    p.vad->stop();
    // The stop's end has closed the last stream once the VAD thread is through.
    Barrier::pass(p.vad->getLooper());
    Barrier::pass(p.iat->getLooper());
    p.world.drain();
    const std::vector<std::string> events = p.world.vadEvents();
    const int begins = int(std::count(events.begin(), events.end(), "0:0"));
    EXPECT_EQ(begins, m.utterances);
    EXPECT_EQ(std::count(events.begin(), events.end(), "2:0"), m.utterances);
    ASSERT_TRUE(p.world.peer->waitForCount("audio", begins, scaledMs(120000)));
    const QList<QJsonObject> streams = p.world.audioEvents();
    EXPECT_EQ(streams.size(), m.utterances);
    int64_t samples = 0;
    for (const QJsonObject& s : streams) {
        const std::string id = s.value("stmid").toString().toStdString();
        SCOPED_TRACE(id);
        EXPECT_TRUE(s.value("ok").toBool());
        const std::string statuses = p.world.statusesOf(id);
        ASSERT_GE(statuses.size(), 3u);
        EXPECT_EQ(statuses.front(), '0');
        EXPECT_EQ(statuses.back(), '2');
        EXPECT_EQ(statuses.find_first_not_of('1', 1), statuses.size() - 1) << statuses;
        // At least the spoken part (a second and more), at most it and the pauses around it.
        EXPECT_GT(s.value("samples").toInt(), 16000);
        EXPECT_LT(s.value("samples").toInt(), 16000 * 7);
        samples += s.value("samples").toInt();
    }
    EXPECT_LT(samples, int64_t(m.pcm.size() / 2)) << "the pauses stay out";
}

TEST(EndToEnd, WithoutVadTheMinuteIsOneStream)
{
    const Minute m = minute();
    ASSERT_EQ(m.utterances, 12) << "espeak-ng or sox failed";
    Pipeline p;
    ASSERT_TRUE(p.make(false));
    p.write(m.pcm, true);
    ASSERT_TRUE(p.world.peer->waitForCount("audio", 1, scaledMs(120000)));
    const QList<QJsonObject> streams = p.world.audioEvents();
    ASSERT_EQ(streams.size(), 1);
    const std::string id = streams[0].value("stmid").toString().toStdString();
    EXPECT_TRUE(streams[0].value("ok").toBool());
    EXPECT_EQ(streams[0].value("samples").toInt(), int(m.pcm.size() / 2));
    EXPECT_EQ(p.world.statusesOf(id), "0" + std::string(m.pcm.size() / 1280 - 1, '1') + "2");
    EXPECT_TRUE(p.world.vadEvents().empty());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // A minute of audio arrives in a second here: the acknowledgement and result
    // time-outs, which this test is not about, are stretched for the burst.
    // On a loaded machine (TZ_TEST_SCALE) the burst takes longer still.
    naxo::TimeBase::setDelayScaleForTest(5.0 * testScale());
    auto* world = new SdkCloudWorld();
    if (!world->make()) {
        fprintf(stderr, "cannot make the test CA\n");
        return 1;
    }
    SdkCloudWorld::instance() = world;
    gDir = world->dir.path().toStdString() + "/";
    NAXODirectory::set(gDir + "NAXO/");
    ZsrConfig::getInstance()->setZsrDir(gDir + "zsr/");
    LocalCache::setAppId("");
    ZsrConfig::getInstance()->setZsrCfg(world->cfgText());
    SdkCloudWorld::loadHosts();
    ParamsManager::parse(R"({"login":{"appid":"app-69"}})");
    const int rc = RUN_ALL_TESTS();
    world->removeFiles();
    return rc;
}
