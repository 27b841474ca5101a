// The bigram filler decoder on WFST nets built in memory: the first frames,
// an exhaustive Viterbi of our own over random nets and scripts with an
// unbounded beam, pool limits and refusals.
#include "dec_fixture.h"
#include "filler_bigram_decoder.h"
#include "wfst_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

using namespace dectest;

namespace {

const int32_t kLow = WKX::kLowestScore;

struct Bigram {
    explicit Bigram(const std::string& cfg = "wdec_param_filler_decoder_type=bigrame\n") : m(cfg) {}
    int start(WfstBuilder& b, bool withMap = true)
    {
        WkxResItem items[] = {item(&b.net, "WFST_NET"), item(&b.map, "RES_MAP"), item(keyword.get(), "WKX_KEYWORD")};
        if (!withMap)
            items[1] = items[2];
        return m.inst->wDecStart(items, 3);
    }
    int32_t score() { return static_cast<WKX::FillerResultInfo*>(m.dec().pFillerDecoder->get_result_info())->nScore; }
    WKX::FillerBIGramDecoder& dec() { return *static_cast<WKX::FillerBIGramDecoder*>(m.dec().pFillerDecoder); }
    Module m;
    std::unique_ptr<WKX::KeywordNet> keyword = keyword_net({}, {});
};

// One arc from the start node to the end node, states 0, 1, 2.
WfstBuilder one_arc(uint16_t cost)
{
    std::vector<NodeSpec> nodes(2);
    nodes[0].emitting.push_back({1, cost, 1});
    return WfstBuilder(nodes, {1}, {0, 1, 2});
}

// The reference: every arc's three states by plain Viterbi, nodes entered
// by the arcs' last states after each frame (emitting arcs only).
struct Reference {
    explicit Reference(const WfstBuilder& b) : b(b), st(arcs().size()), entry(b.specs.size(), kLow)
    {
        entry[0] = 0;
        for (auto& s : st)
            s = {kLow, kLow, kLow};
    }
    std::vector<std::pair<uint32_t, ArcSpec>> arcs() const
    {
        std::vector<std::pair<uint32_t, ArcSpec>> all;
        for (uint32_t n = 0; n < b.specs.size(); ++n)
            for (const ArcSpec& a : b.specs[n].emitting)
                all.push_back({n, a});
        return all;
    }
    int32_t frame(const std::vector<int16_t>& f)
    {
        const auto all = arcs();
        std::vector<int32_t> next(b.specs.size(), kLow);
        for (size_t i = 0; i < all.size(); ++i) {
            const uint32_t src = all[i].first;
            const ArcSpec& a = all[i].second;
            const int32_t in = entry[src] > kLow ? entry[src] - a.cost : kLow;
            auto& s = st[i];
            const int32_t* ids = &b.stateIds[(a.label - 1) * 3];
            for (int k = 2; k >= 0; --k) {
                const int32_t c = std::max(s[(size_t)k], k ? s[(size_t)k - 1] : in);
                if (c > kLow)
                    s[(size_t)k] = c + f[(size_t)ids[k]];
            }
            if (s[2] > kLow)
                next[a.target] = std::max(next[a.target], s[2]);
        }
        entry = next;
        int32_t best = kLow;
        for (uint32_t e : b.ends)
            best = std::max(best, entry[e]);
        return best;
    }
    const WfstBuilder& b;
    std::vector<std::array<int32_t, 3>> st;
    std::vector<int32_t> entry;
};

} // namespace

TEST(FillerBigram, LowestForTheFirstTwoFrames)
{
    Bigram g;
    WfstBuilder b = one_arc(40);
    ASSERT_EQ(g.start(b), 0);
    EXPECT_EQ(g.m.dec().pKeyWordDecoder->nFillerUnitNum, 0);
    const std::vector<int16_t> f{100, 200, 300};
    g.m.inst->decode_single_frame(f.data(), 0);
    EXPECT_EQ(g.score(), kLow);
    g.m.inst->decode_single_frame(f.data(), 0);
    EXPECT_EQ(g.score(), kLow);
    g.m.inst->decode_single_frame(f.data(), 0);
    EXPECT_EQ(g.score(), 100 + 200 + 300 - 40);
    g.m.inst->decode_single_frame();
    g.m.inst->wDecStop();
    EXPECT_EQ(g.dec().bRunning, 0);
}

TEST(FillerBigram, UnboundedBeamEqualsViterbi)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int nodes = 2 + (int)(rng() % 8), outputs = 12, labels = 6;
        std::vector<NodeSpec> plan((size_t)nodes);
        for (int n = 0; n < nodes; ++n)
            for (int k = (int)(rng() % 4); k > 0; --k)
                plan[(size_t)n].emitting.push_back({(uint32_t)(rng() % nodes), (uint16_t)(rng() % 300), (uint32_t)(1 + rng() % labels)});
        std::vector<int32_t> ids;
        for (int i = 0; i < 3 * labels; ++i)
            ids.push_back((int32_t)(rng() % outputs));
        std::vector<uint32_t> ends{(uint32_t)(rng() % nodes), (uint32_t)(nodes - 1)};
        WfstBuilder b(plan, ends, ids);
        Reference ref(b);
        Bigram g("wdec_param_filler_decoder_type=bigrame\nwdec_param_BeamThreshold=4000000\n"
                 "wdec_param_HistogramThreshold=100000000\n");
        ASSERT_EQ(g.start(b), 0);
        for (int t = 0; t < 40; ++t) {
            std::vector<int16_t> f((size_t)outputs);
            for (auto& v : f)
                v = (int16_t)((int)(rng() % 1400) - 500);
            g.m.inst->decode_single_frame(f.data(), 0);
            ASSERT_EQ(g.score(), ref.frame(f)) << "frame " << t;
        }
        g.m.inst->decode_single_frame();
        g.m.inst->wDecStop();
    }
}

TEST(FillerBigram, NodeEnteredTwiceKeepsTheHigherScore)
{
    std::vector<NodeSpec> plan(3);
    plan[0].emitting.push_back({2, 0, 1});
    plan[0].emitting.push_back({2, 10, 2});
    plan[1].emitting.push_back({2, 0, 1});
    WfstBuilder b(plan, {2}, {0, 0, 0, 1, 1, 1});
    WKX::FillerActiveNodeMempool pool;
    pool.start(&b.net);
    pool.initNodeOffsetArr();
    ASSERT_TRUE(pool.enter(2, 5));
    ASSERT_TRUE(pool.enter(2, 9));
    ASSERT_TRUE(pool.enter(2, 7));
    EXPECT_EQ(pool.getActNodePtr(2)->nScore, 9);
    // through the search: two arcs into node 2, the better exit wins
    Bigram g;
    ASSERT_EQ(g.start(b), 0);
    const std::vector<int16_t> f{100, 300};
    for (int i = 0; i < 3; ++i)
        g.m.inst->decode_single_frame(f.data(), 0);
    EXPECT_EQ(g.score(), 900 - 10);
    g.m.inst->decode_single_frame();
    g.m.inst->wDecStop();
}

TEST(FillerBigram, FullLevelDegrades)
{
    // the start node (level 1) leads to 10300 nodes of level 0 without
    // emitting (60 of them find no slot); each has one arc to the end node,
    // which has a level of its own
    const uint32_t fan = 10300, end = fan + 1;
    std::vector<NodeSpec> plan(fan + 2);
    plan[0].level = 1;
    plan[end].level = 2;
    for (uint32_t i = 1; i <= fan; ++i) {
        plan[0].nonEmitting.push_back({i, 0, 0});
        plan[i].emitting.push_back({end, (uint16_t)(i % 7), 1});
    }
    WfstBuilder b(plan, {end}, {0, 1, 2});
    // no histogram cut: the beam alone bounds the threshold
    Bigram g("wdec_param_filler_decoder_type=bigrame\nwdec_param_HistogramThreshold=100000000\n");
    ASSERT_EQ(g.start(b), 0);
    const std::vector<int16_t> f{10, 20, 30};
    for (int i = 0; i < 3; ++i)
        g.m.inst->decode_single_frame(f.data(), 0);
    EXPECT_EQ(g.score(), 60);
    int active = 0;
    for (uint32_t i = 1; i <= fan; ++i)
        active += g.dec().pNodePool->is_active((int32_t)i);
    EXPECT_EQ(active, WKX::kLevelSlots);
    g.m.inst->decode_single_frame();
    g.m.inst->wDecStop();
}

TEST(FillerBigram, RefusalsAndNotRunning)
{
    Bigram g;
    WfstBuilder b = one_arc(0);
    {
        LogCapture log(2);
        EXPECT_EQ(g.start(b, false), 0); // the instance starts all the same
        const std::vector<int16_t> f{1, 2, 3};
        EXPECT_EQ(g.m.inst->decode_single_frame(f.data(), 0), 0);
        EXPECT_EQ(g.score(), kLow);
        const std::string text = log.text();
        EXPECT_NE(text.find("FillerBIGramDecoder nRes count must be equal 2, wfstnet mapping"), std::string::npos);
        EXPECT_NE(text.find("FillerBIGramDecoder::decoder_one_frame_imp | FillerBIGramDecoder must been running, but "
                            "now not run ERROR: ret = 30005"),
                  std::string::npos);
    }
    EXPECT_EQ(g.dec().decoder_one_frame_imp(nullptr, 0), 30005);
    g.m.inst->decode_single_frame();
    g.m.inst->wDecStop();
    // a second start while running is refused
    ASSERT_EQ(g.start(b), 0);
    void* items[2] = {&b.net, &b.map};
    LogCapture log(2);
    EXPECT_NE(g.dec().start_imp(items, 2), 0);
    EXPECT_NE(log.text().find("FillerBIGramDecoder::start_imp | FillerBIGramDecoder has been running"), std::string::npos);
    g.m.inst->decode_single_frame();
    g.m.inst->wDecStop();
}

TEST(FillerBigram, SequenceModeHasNoDecState)
{
    Bigram g("wdec_param_filler_decoder_type=bigrame\nwdec_param_bFillerDec=1\n");
    WfstBuilder b = one_arc(0);
    ASSERT_EQ(g.start(b), 0);
    const std::vector<int16_t> f{1, 2, 3};
    char buf[1024];
    for (int i = 0; i < 4; ++i) {
        g.m.inst->decode_single_frame(f.data(), 0);
        for (int type = 0; type < 4; ++type)
            EXPECT_EQ(g.m.inst->wDecGetCallBackResult(0, type, buf, 1023), 0);
    }
    g.m.inst->decode_single_frame();
    EXPECT_EQ(g.m.inst->wDecGetDecState(buf, 1023), 30007);
    g.m.inst->wDecStop();
}

namespace {
int tokens_on(WKX::FillerBIGramDecoder& d, uint32_t node)
{
    int n = 0;
    for (int32_t t = d.pNodePool->getActNodePtr(node)->nFirstToken; t != -1; t = d.pArcPool->get_active_arc_ptr(t)->nNext)
        ++n;
    return n;
}
} // namespace

// Worked by hand with B = 150*256, D = 5*256, N = 6000 (two tokens: the
// histogram walk always reaches the floor): two arcs leave the start node,
// one on output 0 (1000 a frame), one on output 1 (-32000 a frame). After
// frame 0 the threshold is 1000 - B; the second token (-32000) is stepped in
// frame 1 to -64000, below frame 1's threshold 2000 - 38400, and is freed in
// frame 2. A beam of 300*256 (2000 - 76800) keeps it. The first path exits
// in frame 2 with 3000.
TEST(FillerBigram, TightBeamByHand)
{
    struct Row {
        int beam;
        int tokensAfter2;
    };
    for (const Row r : {Row{150, 1}, Row{300, 2}}) {
        SCOPED_TRACE(r.beam);
        std::vector<NodeSpec> plan(2);
        plan[0].emitting.push_back({1, 0, 1});
        plan[0].emitting.push_back({1, 0, 2});
        WfstBuilder b(plan, {1}, {0, 0, 0, 1, 1, 1});
        Bigram g("wdec_param_filler_decoder_type=bigrame\nwdec_param_BeamThreshold=" + std::to_string(r.beam) + "\n");
        ASSERT_EQ(g.start(b), 0);
        const int32_t B = r.beam * 256;
        const std::vector<int16_t> f{1000, -32000};
        g.m.inst->decode_single_frame(f.data(), 0);
        EXPECT_EQ(tokens_on(g.dec(), 0), 2);
        EXPECT_EQ(g.dec().pPruner->nThreshold, 1000 - B);
        EXPECT_EQ(g.dec().pPruner->nBeamWidth, B);
        EXPECT_EQ(g.dec().pPruner->nLastBest, 1000);
        g.m.inst->decode_single_frame(f.data(), 0);
        EXPECT_EQ(tokens_on(g.dec(), 0), 2);
        EXPECT_EQ(g.dec().pPruner->nThreshold, 2000 - B);
        EXPECT_EQ(g.score(), kLow);
        g.m.inst->decode_single_frame(f.data(), 0);
        EXPECT_EQ(tokens_on(g.dec(), 0), r.tokensAfter2);
        EXPECT_EQ(g.score(), 3000);
        g.m.inst->decode_single_frame();
        g.m.inst->wDecStop();
    }
}
