// The cloud unit's streams through the real session and sender to the
// loopback cloud, which decodes them: level and timing survive each encoding.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/testscale.h"
#include "CloudWorld.h"
#include "IdUtil.h"
#include "JsonUtil.h"
#include "ParamsManager.h"
#include "ZsrConfig.h"

using android::sp;

namespace {

std::string gDir;

// Noise, a loud tone, noise, a softer tone, noise: 1.8 s at 16 kHz.
std::string bursts()
{
    struct Span {
        int ms;
        double hz;
        double amp;
    } spans[] = {{300, 0, 0}, {600, 440, 8000}, {300, 0, 0}, {400, 700, 2500}, {200, 0, 0}};
    std::string out;
    uint32_t seed = 5;
    int n = 0;
    for (const Span& s : spans) {
        for (int i = 0; i < s.ms * 16; ++i, ++n) {
            seed = seed * 1103515245u + 12345u;
            const double noise = double(int((seed >> 16) % 201) - 100);
            const double v = noise + s.amp * std::sin(2 * M_PI * s.hz * n / 16000.0);
            const int16_t x = int16_t(std::lround(v));
            out.push_back(char(uint16_t(x) & 0xFF));
            out.push_back(char(uint16_t(x) >> 8));
        }
    }
    return out;
}

double meanOf(const std::vector<int>& levels, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum += levels.at(i);
    }
    return sum / double(to - from);
}

int firstAbove(const std::vector<int>& levels, size_t from, double threshold)
{
    for (size_t i = from; i < levels.size(); ++i) {
        if (levels[i] > threshold) {
            return int(i);
        }
    }
    return -1;
}

struct Encoding {
    const char* dte;       // the block's "data_encoding"
    const char* onTheWire; // the stream's encoding as the cloud reads it
    double levelTolerance; // of the decoded level, relative
};

const Encoding kEncodings[] = {
    {"speex-wb;7", "speex-wb;7", 0.25},
    {"speex-wb;7", "speex-wb;7", 0.25}, // the same text keeps the codec
    {"opus-wb", "opus-wb;24000", 0.25}, // another replaces it
    {"raw", "raw", 0.0},
};

TEST(IatUnitCloud, StreamsReachTheCloudDecodableWithLevelAndTimingKept)
{
    CloudWorld world;
    ASSERT_TRUE(world.make({"--results", "auto"}));
    sp<naxo::IatUnit> iat = new naxo::IatUnit(world.module.get());
    ASSERT_EQ(iat->start(), 0);
    const std::string pcm = bursts();
    const std::vector<int> in = levelsOf(pcm);

    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.onTheWire);
        const std::string stream = IdUtil::newStreamId("audio");
        for (size_t off = 0; off < pcm.size(); off += 1280) {
            Json::Value params(Json::objectValue);
            params["stream_id"] = stream;
            params["data_encoding"] = e.dte;
            const int status = off == 0 ? 0 : off + 1280 >= pcm.size() ? 2 : 1;
            iat->writeAudio(audioBlock(pcm.substr(off, 1280), status, params), true);
        }
        const QJsonObject audio = world.audioOf(stream);
        ASSERT_FALSE(audio.isEmpty()) << "no decoded stream at the cloud";
        EXPECT_TRUE(audio.value("ok").toBool()) << audio.value("why").toString().toStdString();
        EXPECT_EQ(audio.value("dte").toString().toStdString(), e.onTheWire);
        EXPECT_EQ(audio.value("packets").toInt(), int(pcm.size() / 1280));
        EXPECT_EQ(audio.value("samples").toInt(), int(pcm.size() / 2)) << "every sample, nothing added";
        const std::vector<int> out = levelsOf(audio);
        ASSERT_EQ(out.size(), in.size());
        if (e.levelTolerance == 0) {
            EXPECT_EQ(out, in);
            continue;
        }
        EXPECT_LT(int(audio.value("coded_bytes").toInt()), int(pcm.size() / 8)) << "coded";
        // Level: inside each tone and in the gap between them.
        for (auto range : {std::pair<size_t, size_t>{40, 80}, {130, 160}}) {
            const double want = meanOf(in, range.first, range.second);
            EXPECT_NEAR(meanOf(out, range.first, range.second), want, want * e.levelTolerance);
        }
        EXPECT_LT(meanOf(out, 95, 115), 0.2 * meanOf(in, 130, 160));
        // Timing: each onset within 20 ms (the codec's own delay).
        for (size_t from : {size_t(0), size_t(100)}) {
            const double half = 0.5 * meanOf(in, from == 0 ? 40 : 130, from == 0 ? 80 : 160);
            const int want = firstAbove(in, from, half);
            const int got = firstAbove(out, from, half);
            EXPECT_GE(got, want);
            EXPECT_LE(got, want + 2);
        }
    }
    iat->release();
    EXPECT_TRUE(unitThreadsGone());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Blocks arrive faster than audio would: the acknowledgement and result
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
