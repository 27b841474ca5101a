// The wake-up instance's start lists: WFST containers with their maps from
// the library's loaders, and the speaker categories it has no loader for yet
// (speaker models, i-vector sets), whose objects a loader of the test
// builds; the instance is driven through the engine's own interfaces.
#include "IRes.h"
#include "res_key.h"
#include "ResLoader.h"
#include "ResWriter.h"
#include "sparse_model.h"
#include "wkx_engine.h"
#include "WkxInterface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string network() { return insttest::sparse_model(SparseNetFixture(11, 72, {16, 8}, 0.3, 2)); }

// The engine with a log at INFO, the test's loaders and one instance.
struct Rig {
    std::string dir, logFile;
    WkxInterface* mgr = nullptr;
    WkxInstBase* inst = nullptr;

    explicit Rig(const std::string& wkx)
    {
        const char* base = std::getenv("XDG_RUNTIME_DIR");
        dir = std::string(base && *base ? base : "/tmp") + "/wkxinst.XXXXXX";
        EXPECT_NE(mkdtemp(&dir[0]), nullptr);
        logFile = dir + "/wkx.log";
        std::ofstream(dir + "/wkx_g.cfg") << "[wkx]\n" << wkx << "\n[log]\nwlog_loglevel = 0\nwlog_logfile = \""
                                          << logFile << "\"\nwlog_logbufsecs = 0\n";
        EXPECT_EQ(WKX::engine_initialize(&mgr, (dir + "/wkx_g.cfg").c_str()), 0);
        EXPECT_EQ(mgr->wWkxCreate(&inst), 0);
    }
    ~Rig()
    {
        EXPECT_EQ(mgr->wWkxDestroy(inst), 0);
        EXPECT_EQ(WKX::engine_uninitialize(mgr), 0);
    }
    void add(const ResSet& k, const std::string& bytes, std::vector<ResSet> deps = {})
    {
        ASSERT_EQ(mgr->wWkxResourceAdd(&k, bytes.data(), 1, (uint32_t)bytes.size(), deps.data(),
                                       (uint32_t)deps.size()),
                  0)
            << k.szResType_ << " " << k.nResID_;
    }
    // Filler 1, keyword 2, network 3.
    std::vector<ResSet> standard()
    {
        add(key(1, "WKX_FILLER"), WKX::write_filler("0,-200,sil\n1,-100,a\n"));
        add(key(2, "WKX_KEYWORD"), WKX::write_keyword("2 3 4,\"CM\":400,\"Keyword\":hi,\"ID\":3\n"));
        add(key(3, "WKX_MLP"), network());
        return {key(1, "WKX_FILLER"), key(2, "WKX_KEYWORD"), key(3, "WKX_MLP")};
    }
    // A container from a file.
    void add_file(const ResSet& k, const std::string& bytes)
    {
        const std::string path = dir + "/" + std::to_string(k.nResID_) + ".wfst";
        std::ofstream(path, std::ios::binary) << bytes;
        ASSERT_EQ(mgr->wWkxResourceAdd(&k, path.c_str(), 0, (uint32_t)bytes.size(), nullptr, 0), 0)
            << k.szResType_ << " " << k.nResID_;
    }
    // A WFST container with a net of one arc and its map (the containers
    // share the map's key).
    ResSet wfst(int id, bool withMap = true)
    {
        std::vector<WKX::WfstNodeSpec> nodes(2);
        nodes[0].level = 1;
        nodes[0].emitting = {{1, 0, 1}};
        std::vector<std::string> sections = {WKX::write_container_section("WFSTNETRES", WKX::write_wfst_image(nodes, {1}))};
        if (withMap)
            sections.push_back(WKX::write_container_section("TRIPHO2STATEID", WKX::write_state_map_image({0, 1, 2, 3, 4, 5})));
        add_file(key(id, "WFST"), WKX::write_container(sections));
        return key(id, "WFST");
    }
    int start(const std::vector<ResSet>& sets) { return inst->wWkxStart(sets.data(), (int)sets.size()); }
    std::string lists() const
    {
        std::string out;
        std::istringstream in(read(logFile));
        for (std::string line; std::getline(in, line);)
            if (line.find(" | wDecStart list: ") != std::string::npos)
                out += line.substr(line.find(" | wDecStart list: ") + 19) + "\n";
        return out;
    }
};

} // namespace

TEST(WkxInstLists, AWfstNetworkFollowsTheFillersWithItsMap)
{
    Rig r("wwkx_param_mode = 0\n");
    std::vector<ResSet> sets = r.standard();
    sets.push_back(r.wfst(20));
    ASSERT_EQ(r.start(sets), 0);
    EXPECT_EQ(r.inst->wWkxStop(), 0);
    EXPECT_EQ(r.lists(), "WKX_KEYWORD,WKX_FILLER,WFST_NET,RES_MAP\n");

    // A WFST network without its map fails the start.
    sets.back() = r.wfst(30, false);
    EXPECT_EQ(r.start(sets), 10001);
    EXPECT_EQ(r.inst->wWkxStop(), 10004);
}

TEST(WkxInstLists, TwoWfstNetworksInAFullListTakeTwoEntriesEach)
{
    Rig r("wwkx_param_mode = 0\n");
    std::vector<ResSet> sets = r.standard();
    sets.push_back(key(4, "WKX_FILLER"));
    r.add(sets.back(), WKX::write_filler("0,-200,sil\n1,-100,a\n"));
    for (int i = 0; i < 10; ++i) {
        sets.push_back(key(40 + i, "WKX_KEYWORD"));
        r.add(sets.back(), WKX::write_keyword("2 3 4,\"CM\":400,\"Keyword\":hi,\"ID\":3\n"));
    }
    sets.push_back(r.wfst(60));
    sets.push_back(r.wfst(70));
    // 11 keywords leave 4 entries and the free one: both networks with
    // their maps, and one filler of two.
    ASSERT_EQ(sets.size(), 16u);
    ASSERT_EQ(r.start(sets), 0);
    EXPECT_EQ(r.inst->wWkxStop(), 0);
    std::string want;
    for (int i = 0; i < 11; ++i)
        want += "WKX_KEYWORD,";
    EXPECT_EQ(r.lists(), want + "WKX_FILLER,WFST_NET,RES_MAP,WFST_NET,RES_MAP\n");
    EXPECT_NE(read(r.logFile).find(" | nFillerNum=2 ,which should be less equl 1"), std::string::npos);
}

TEST(WkxInstLists, AVoiceprintStartWithoutItsListUndoesTheEarlierStarts)
{
    Rig r("wwkx_param_mode = 1\nwwkx_param_bVadOn = 1\n");
    std::vector<ResSet> sets = r.standard();
    const std::string model = WKX::write_vpr(WKX::write_mlp_table(
        "VPR_RES", WKX::speaker_entries(WKX::make_speaker_fixture(2, 2, 1), 0, "kw", 0.5f, false), {}));
    const std::string ivec = WKX::write_ivec({std::vector<float>(4, 1.0f)});
    for (const ResSet& k : {key(5, "WKX_IVECTOR"), key(6, "WKX_VID"), key(7, "WKX_VID")}) {
        r.add(k, k.nResID_ == 5 ? ivec : model);
        sets.push_back(k);
    }
    // Two speaker models: the list holds only age and gender entries, none.
    EXPECT_EQ(r.start(sets), 10005);
    EXPECT_EQ(r.inst->wWkxStop(), 10004);
    // The VAD, features and decoder were stopped again: a wake-up start
    // succeeds, and the links were given back.
    EXPECT_EQ(r.inst->wWkxSetParameter("wwkx_param_mode", "0"), 0);
    EXPECT_EQ(r.start(std::vector<ResSet>(sets.begin(), sets.begin() + 3)), 0);
    EXPECT_EQ(r.inst->wWkxStop(), 0);
    const ResSet vid = key(6, "WKX_VID");
    EXPECT_EQ(r.mgr->wWkxResourceDelete(&vid), 0);
}
