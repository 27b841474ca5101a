// The feature module as the wake-up instance reaches it, through its
// function table: codes and lifecycle of both feature instances and of the
// acoustic-model instance behind them, and a sparse network scoring audio.
#include "../w_mlp/sparse_net_fixture.h"
#include "DNNMemResWkxFix.h"
#include "DNNMemResWkxSparseFix.h"
#include "DecoderDNNCharSparse.h"
#include "FeaCfg.h"
#include "MlpCfg.h"
#include "WkxFuncTables.h"
#include "fea_front.h"
#include "w_fea_def.h"
#include "w_mlp_def.h"
#include "wkx_log.h"
#include "../util/wkx_alloc_count.h"
#include "../util/wkx_test_audio.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The table's entries are usable only after Env::SetUp has called fill_fea_table.
const WkxFeaFuncTable& T() { return WKX::gFeaFuncTable; }

std::string g_dir;
// Reads the whole file while the log is still open, which relies on Env setting wlog_logbufsecs to
// 0 so that lines do not wait in a buffer. A file that cannot be opened gives an empty string.
std::string log_text()
{
    std::ifstream f(g_dir + "/wkx.log");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
size_t count_of(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}
// Log lines written since the mark.
struct LogMark {
    // A byte offset into a log that only grows, taken when the mark is made. The mark belongs just
    // before the calls whose lines are wanted.
    size_t at = log_text().size();
    std::string since() const { return log_text().substr(at); }
};

std::string cfg_file(const std::string& name, const std::string& text)
{
    const std::string path = g_dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is written out before
    // a caller opens the path.
    std::ofstream(path) << text;
    return path;
}

class Env : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string tmpl = makeScratchDir("wkx_fea_module");
        ASSERT_FALSE(tmpl.empty());
        g_dir = tmpl;
        WKX::WkxLogConfig cfg;
        cfg.wlog_loglevel = 0;
        cfg.wlog_logfile = g_dir + "/wkx.log";
        cfg.wlog_logbufsecs = 0;
        // The log comes up before the module is initialised, and TearDown goes the other way
        // round, so the module can log in both.
        ASSERT_TRUE(WKX::google::log_setup(cfg));
        WKX::fill_fea_table();
        ASSERT_EQ(T().wWkxFeaInitialize(cfg_file("empty.cfg", "").c_str()), 0);
    }
    void TearDown() override
    {
        T().wWkxFeaUninitialize();
        WKX::google::log_shutdown();
    }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Env);

WkxResItem item(void* data)
{
    WkxResItem r{};
    r.pData = data;
    std::strcpy(r.strType, "MLP_DNN");
    r.nId = 1;
    return r;
}


std::string get(void* h, const char* name, int len = 64)
{
    char buf[1100] = {0};
    // Failures come back as text such as ret 20006, so one comparison covers code and value. len
    // is the size told to the module and must not exceed the real 1100.
    const int r = T().wWkxFeaGetParameter(h, name, buf, len);
    return r == 0 ? std::string(buf) : "ret " + std::to_string(r);
}

// A small network over the 792 values of feature type 1, as the model
// loader's object over the fixture's arrays.
struct Net {
    // 11 blocks of 72 inputs make the 792 values, and the last layer gives rows of 9. net only
    // points into the arrays of fx, so both must live together; a copied Net would still point
    // into the first one's arrays.
    SparseNetFixture fx{11, 72, {48, 32, 9}, 0.3, 21};
    WKX::DNNMemResWkxSparseFix net;
    void* obj; // as a resource link holds it
    Net()
    {
        const WKX::SparseNetView& v = fx.view;
        net.winSize = v.nwin;
        net.meanDim = (uint32_t)v.K;
        net.priDim = (uint32_t)v.D;
        net.layerCount = v.layers;
        net.mean = fx.mean.data();
        net.var = fx.var.data();
        net.pri = fx.pri.data();
        net.meanLen = v.meanLen;
        net.varLen = v.varLen;
        net.priLen = v.priLen;
        for (int l = 0; l < v.layers; ++l) {
            net.bias[l] = fx.bias[l].data();
            net.weights[l] = const_cast<void*>(v.weights[l]);
            net.index[l] = reinterpret_cast<int8_t*>(fx.idx[l].data());
            net.outDim[l] = (uint32_t)v.width[l];
            net.biasLen[l] = v.biasLen[l];
            net.weightsLen[l] = v.weightsLen[l];
            net.indexLen[l] = v.indexLen[l];
            net.weightsQ[l] = WKX::QPair{99, (uint32_t)v.qi[l]};
            net.biasQ[l] = WKX::QPair{(uint32_t)v.qa[l], (uint32_t)v.qp[l]};
        }
        // The cast to the base comes first because a void pointer must be turned back into the
        // same type it was made from; the derived object's address may differ from its base's.
        obj = static_cast<WKX::WkxMemResBase*>(&net);
    }
};

// Sets the process-wide feature type for one test.
struct FeaType {
    // Instances take the type at creation, so this object must exist before wWkxFeaCreateInst; its
    // end puts back type 1, which the other tests expect.
    explicit FeaType(int t) { EXPECT_EQ(T().wWkxFeaSetParam("wfea_param_feaType", std::to_string(t).c_str()), 0); }
    ~FeaType() { EXPECT_EQ(T().wWkxFeaSetParam("wfea_param_feaType", "1"), 0); }
};

} // namespace

TEST(FeaModule, HandlesArgumentsAndTheProcessWideBlock)
{
    LogMark mark;
    void* h = nullptr;
    EXPECT_EQ(T().wWkxFeaCreateInst(nullptr), 20005);
    EXPECT_EQ(T().wWkxFeaStop(nullptr), 20005);
    // This call returns a number of rows, not a code, so a null handle gives 0.
    EXPECT_EQ(T().wWkxFeaFeatureRead(nullptr, nullptr, 8), 0);
    ASSERT_EQ(T().wWkxFeaCreateInst(&h), 0);
    const int16_t s[2] = {0, 0};
    // The codes tell the cases apart: 20005 for a null handle, 20003 for null samples or a null
    // name, 20004 for a null resource list or value.
    EXPECT_EQ(T().wWkxFeaAudioWrite(nullptr, s, 4), 20005);
    EXPECT_EQ(T().wWkxFeaAudioWrite(h, nullptr, 4), 20003);
    EXPECT_EQ(T().wWkxFeaStart(h, nullptr, 0), 20004);
    EXPECT_EQ(T().wWkxFeaSetParameter(h, nullptr, "1"), 20003);
    EXPECT_EQ(T().wWkxFeaSetParameter(h, "wfea_param_isLogFb", nullptr), 20004);
    // Process-wide: "true" needs 5 bytes; the markers are refused.
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(T().wWkxFeaGetParam("wfea_param_isNoCMN", buf, 4), 20008);
    EXPECT_STREQ(buf, "xxxxxxx");
    EXPECT_EQ(T().wWkxFeaGetParam("wfea_param_isNoCMN", buf, 5), 0);
    EXPECT_STREQ(buf, "true");
    EXPECT_EQ(T().wWkxFeaSetParam("wfea_param_normal_none", "1"), 20007);
    EXPECT_EQ(T().wWkxFeaGetParam("wfea_param_normal_count", buf, 8), 20008);
    // A network type set on the feature block leaves the evaluator's.
    EXPECT_EQ(T().wWkxFeaSetParam("wmlp_param_mlp_type", "0"), 0);
    void* h2 = nullptr;
    ASSERT_EQ(T().wWkxFeaCreateInst(&h2), 0);
    // A network exists although the feature block now says type 0: the evaluator reads its own
    // block, where an unsupported type would make creation fail.
    EXPECT_NE(static_cast<WKX::FeaInst*>(h2)->mlp(), nullptr);
    // The block is process-wide, so 3 is put back for the tests that follow.
    EXPECT_EQ(T().wWkxFeaSetParam("wmlp_param_mlp_type", "3"), 0);
    EXPECT_EQ(T().wWkxFeaDestroyInst(h2), 0);
    EXPECT_EQ(T().wWkxFeaDestroyInst(h), 0);
    const std::string log = mark.since();
    EXPECT_NE(log.find("wFeaInst handle is NULL. WFEA_ERROR_NULL_HANDLE=20005"), std::string::npos);
    EXPECT_NE(log.find("wWkxFeaFeatureRead |inst is NULL ERROR: ret = 0"), std::string::npos);
    EXPECT_NE(log.find("para samples is NULL. WFEA_ERROR_INVALID_PARA=20003"), std::string::npos);
    EXPECT_NE(log.find("para pResSet is NULL. WFEA_ERROR_INVALID_PARA_VALUE=20004"), std::string::npos);
    EXPECT_NE(log.find("invalid para , param = wfea_param_normal_none, value = 1 ERROR: ret = 20007"),
              std::string::npos);
    EXPECT_NE(log.find("wWkxFeaGetParam | Success  para , param = wfea_param_isNoCMN, value = true"),
              std::string::npos);
}

TEST(FeaInst, StartStopAndParameterLifecycle)
{
    Net net;
    void* h = nullptr;
    ASSERT_EQ(T().wWkxFeaCreateInst(&h), 0);
    LogMark mark;
    EXPECT_EQ(T().wWkxFeaStop(h), 20002);
    std::vector<WkxResItem> items(33, item(net.obj));
    // 33 is one above the limit of 32, and the refusal must leave the instance stopped.
    EXPECT_EQ(T().wWkxFeaStart(h, items.data(), 33), 20004);
    // A stopped instance takes parameters until its next stop.
    EXPECT_EQ(T().wWkxFeaSetParameter(h, "wfea_param_isDumpFtr", "true"), 0);
    EXPECT_EQ(get(h, "wfea_param_isDumpFtr"), "true");
    EXPECT_EQ(T().wWkxFeaSetParameter(h, "wmlp_param_mlp_type", "0"), 0);
    EXPECT_EQ(get(h, "wmlp_param_mlp_type"), "3") << "the feature copy, not the network's";
    char mb[16] = {0};
    void* mlp = static_cast<WKX::FeaInst*>(h)->mlp();
    EXPECT_EQ(wWkxMLPParameterGet(mlp, "wmlp_param_mlp_type", mb, sizeof mb), 0);
    EXPECT_STREQ(mb, "0");
    EXPECT_EQ(T().wWkxFeaSetParameter(h, "wfea_param_normal_none", "1"), 20003);
    // Refused for not being a number. A number with no parts behind it, such as 3, is accepted by
    // the set and refused only by start.
    EXPECT_EQ(T().wWkxFeaSetParameter(h, "wfea_param_feaType", "x"), 20003);
    EXPECT_EQ(T().wWkxFeaSetParameter(h, "nothing", "1"), 20003);
    EXPECT_EQ(T().wWkxFeaSetParameter(h, "wfea_param_sid", "a/b/rec.one.wav"), 0);
    EXPECT_EQ(get(h, "wfea_param_sid"), "a/b/rec.one.wav");
    // The name has 15 characters and needs 16 with its terminator, so 15 is one short; mb with its
    // 16 bytes just holds it.
    EXPECT_EQ(get(h, "wfea_param_sid", 15), "ret 20006");
    EXPECT_EQ(get(h, "wmlp_param_special_none"), "ret 20003");
    // The length is checked before the name: with 0 the same marker gives 20006, with 64 it gives
    // 20003.
    EXPECT_EQ(get(h, "wmlp_param_special_none", 0), "ret 20006");
    // A boolean that does not fit gives 20003, where the string above gave 20006.
    EXPECT_EQ(get(h, "wfea_param_isNoCMN", 4), "ret 20003");
    // 32 resources: the network of the first; the acoustic model keeps 8.
    ASSERT_EQ(T().wWkxFeaStart(h, items.data(), 32), 0);
    EXPECT_EQ(T().wWkxFeaStart(h, items.data(), 1), 20002);
    // While running, a set is refused and the value set before start stays in force.
    EXPECT_EQ(T().wWkxFeaSetParameter(h, "wfea_param_isDumpFtr", "false"), 20002);
    EXPECT_EQ(get(h, "wfea_param_isDumpFtr"), "true");
    EXPECT_EQ(wWkxMLPParameterGet(mlp, "wmlp_param_sid", mb, sizeof mb), 0);
    EXPECT_STREQ(mb, "a/b/rec.one.wav");
    EXPECT_EQ(T().wWkxFeaStop(h), 0);
    // Stop puts the defaults back in both instances: this flag, the network type 3 and the
    // undefined sid.
    EXPECT_EQ(get(h, "wfea_param_isDumpFtr"), "false");
    EXPECT_EQ(wWkxMLPParameterGet(mlp, "wmlp_param_mlp_type", mb, sizeof mb), 0);
    EXPECT_STREQ(mb, "3");
    EXPECT_EQ(wWkxMLPParameterGet(mlp, "wmlp_param_sid", mb, sizeof mb), 0);
    EXPECT_STREQ(mb, "undefined");
    // Start, stop, start with the same type keeps the front.
    ASSERT_EQ(T().wWkxFeaStart(h, items.data(), 1), 0);
    const FeaFront* front = static_cast<WKX::FeaInst*>(h)->front();
    EXPECT_EQ(T().wWkxFeaStop(h), 0);
    ASSERT_EQ(T().wWkxFeaStart(h, items.data(), 1), 0);
    EXPECT_EQ(static_cast<WKX::FeaInst*>(h)->front(), front);
    EXPECT_EQ(T().wWkxFeaStop(h), 0);
    // A network of another kind is refused by the acoustic model's start.
    WKX::DNNMemResWkxFix fix;
    WkxResItem wrong = item(static_cast<WKX::WkxMemResBase*>(&fix));
    // The network's own code comes through unchanged, and the feature instance must not count as
    // started, or the next stop would return 0.
    EXPECT_EQ(T().wWkxFeaStart(h, &wrong, 1), 50003);
    EXPECT_EQ(T().wWkxFeaStop(h), 20002) << "it stays stopped";
    // Types that build no front parts are refused at start.
    for (const char* t : {"0", "3", "6", "8"}) {
        ASSERT_EQ(T().wWkxFeaSetParameter(h, "wfea_param_feaType", t), 0);
        EXPECT_EQ(T().wWkxFeaStart(h, items.data(), 1), 20004) << t;
    }
    EXPECT_EQ(T().wWkxFeaDestroyInst(h), 0);
    const std::string log = mark.since();
    EXPECT_NE(log.find("wWkxFeaStop |Stop Error ,not start ERROR: ret = 20002"), std::string::npos);
    EXPECT_NE(log.find("para nRes <= MAX_DEEP_RES_NUM is NULL. WFEA_ERROR_INVALID_PARA_VALUE=20004"),
              std::string::npos);
    EXPECT_NE(log.find("para !bStart_ is NULL. WFEA_ERROR_ALREADY_START=20002"), std::string::npos);
    EXPECT_NE(log.find("start | 32 resources, the first 8 kept"), std::string::npos);
    EXPECT_NE(log.find("wMLPStart_ err ret = 50003 ERROR: ret = 50003"), std::string::npos);
    EXPECT_NE(log.find("start | Success, Inst param: wfea_param_normal_none:0,wfea_param_isFtrJump:1,"),
              std::string::npos);
}

TEST(FeaInst, FrontFramesByNameAndAFullRing)
{
    FeaType four(4);
    void* h = nullptr;
    ASSERT_EQ(T().wWkxFeaCreateInst(&h), 0);
    WkxResItem none{};
    // With no resources the front runs without an acoustic model, so frames stay in the instance's
    // ring until they are read by name.
    ASSERT_EQ(T().wWkxFeaStart(h, &none, 0), 0);
    LogMark mark;
    const float* f = nullptr;
    // The known name and the unknown one both return 0 here; only the log tells them apart.
    EXPECT_EQ(T().wWkxFeaReadFrontFea(h, &f, "fb_40"), 0);
    EXPECT_EQ(mark.since(), "") << "an empty ring reads nothing, silently";
    EXPECT_EQ(T().wWkxFeaReadFrontFea(h, &f, "qh_fb"), 0);
    EXPECT_NE(mark.since().find("readSArnFb | pFrontFeatype qh_fb not Found ERROR: ret = 0"), std::string::npos);
    // 304 static frames give 300 network-input frames (the lag of 4): the
    // ring keeps 256 and refuses the other 44, each logged.
    const auto x = speechlike(400 + 303 * 160, 1);
    LogMark full;
    for (size_t at = 0; at < x.size(); at += 1600)
        T().wWkxFeaAudioWrite(h, x.data() + at, (int)std::min<size_t>(1600, x.size() - at) * 2);
    const short* rows[8];
    EXPECT_EQ(T().wWkxFeaFeatureRead(h, rows, 8), 0) << "no acoustic model runs without resources";
    EXPECT_EQ(static_cast<WKX::FeaInst*>(h)->ring().size(), 256);
    EXPECT_EQ(count_of(full.since(), "push_back | container is full, size = 256"), 44u);
    // The frames come out oldest first: frame 0 equals a plain front's.
    WKX::FeaFrontCfg fc;
    fc.wfea_param_feaType = 4;
    FeaFront ref(fc);
    ref.start();
    // 2000 samples give 11 frames, enough for the lag of 4, so frame 0 is ready without the last
    // flag.
    ref.push_audio(x.data(), 2 * 2000, 0);
    std::vector<int32_t> want(40);
    ASSERT_EQ(ref.read_fea(want.data(), 0), 1);
    ASSERT_EQ(T().wWkxFeaReadFrontFea(h, &f, "fb_40"), 1);
    // The pointer is typed float but leads to 32-bit integers for this type, so it is cast back
    // and the integers are compared.
    EXPECT_EQ(std::vector<int32_t>(reinterpret_cast<const int32_t*>(f), reinterpret_cast<const int32_t*>(f) + 40),
              want);
    EXPECT_EQ(static_cast<WKX::FeaInst*>(h)->ring().size(), 255);
    EXPECT_EQ(T().wWkxFeaStop(h), 0);
    EXPECT_EQ(T().wWkxFeaDestroyInst(h), 0);
}

TEST(FeaInst, PitchFramesHave825Cells)
{
    void* h = nullptr;
    ASSERT_EQ(T().wWkxFeaCreateInst(&h), 0);
    ASSERT_EQ(T().wWkxFeaSetParameter(h, "wfea_param_isPitch", "1"), 0);
    WkxResItem none{};
    ASSERT_EQ(T().wWkxFeaStart(h, &none, 0), 0);
    // 70 frames run past the pool's first block of 64: with 800-cell frames
    // the last frame of a block would be written past its end.
    const auto x = speechlike(400 + 75 * 160, 2);
    // 12400 samples give 76 frames; the flush brings out the 9 that the builder still holds back.
    T().wWkxFeaAudioWrite(h, x.data(), (int)x.size() * 2);
    T().wWkxFeaFlush(h);
    EXPECT_EQ(static_cast<WKX::FeaInst*>(h)->ring().size(), 76);
    EXPECT_EQ(T().wWkxFeaStop(h), 0);
    EXPECT_EQ(T().wWkxFeaDestroyInst(h), 0);
}

TEST(FeaInstNull, PassThroughRows)
{
    void* h = nullptr;
    {
        // The type at creation decides the class of the instance, so the setting can be put back
        // as soon as the handle exists.
        FeaType seven(7);
        ASSERT_EQ(T().wWkxFeaCreateInst(&h), 0);
    }
    // The handle is a FeaInstBase pointer behind void, so it is cast to that first; the null
    // result shows that this is not the class with a network.
    ASSERT_EQ(dynamic_cast<WKX::FeaInst*>(static_cast<WKX::FeaInstBase*>(h)), nullptr);
    LogMark mark;
    WKX::DNNMemResWkxFix net;
    WkxResItem one = item(static_cast<WKX::WkxMemResBase*>(&net));
    EXPECT_EQ(T().wWkxFeaStart(h, &one, 1), 20004);
    EXPECT_NE(mark.since().find("para 0==nRes is NULL. WFEA_ERROR_INVALID_PARA_VALUE=20004"), std::string::npos);
    // There is no network instance to pass the value to, so a wmlp_ name is refused here.
    EXPECT_EQ(T().wWkxFeaSetParameter(h, "wmlp_param_mlp_type", "3"), 20003);
    EXPECT_EQ(T().wWkxFeaSetParameter(h, "wfea_param_isLogFb", "1"), 0);
    ASSERT_EQ(T().wWkxFeaStart(h, &one, 0), 0);
    const auto x = speechlike(16000, 3);
    T().wWkxFeaAudioWrite(h, x.data(), (int)x.size() * 2);
    const short* rows[8];
    EXPECT_EQ(T().wWkxFeaFeatureRead(h, rows, 8), 0);
    const float* f = nullptr;
    // This instance accepts a made-up name, unlike the type 4 instance, which refuses qh_fb.
    EXPECT_EQ(T().wWkxFeaReadFrontFea(h, &f, "any name"), 1);
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(T().wWkxFeaStop(h), 0);
    EXPECT_EQ(get(h, "wfea_param_isLogFb"), "true") << "stop keeps what was set";
    ASSERT_EQ(T().wWkxFeaStart(h, &one, 0), 0);
    EXPECT_EQ(get(h, "wfea_param_isLogFb"), "true");
    EXPECT_EQ(T().wWkxFeaStop(h), 0);
    EXPECT_EQ(T().wWkxFeaSetParameter(h, "wfea_param_feaType", "1"), 0);
    // Setting type 1 is accepted, but the class was fixed at creation and cannot run that type, so
    // start refuses it.
    EXPECT_EQ(T().wWkxFeaStart(h, &one, 0), 20004);
    EXPECT_NE(mark.since().find("start err fail. ERROR: ret = 20004"), std::string::npos);
    EXPECT_EQ(T().wWkxFeaStop(h), 20002);
    EXPECT_EQ(T().wWkxFeaDestroyInst(h), 0);
}

TEST(MlpModule, CodesOfTheAcousticModelInstance)
{
    Net net;
    LogMark mark;
    EXPECT_EQ(wWkxMLPCreate(nullptr), 50004);
    void* h = nullptr;
    ASSERT_EQ(wWkxMLPCreate(&h), 0);
    char buf[16];
    EXPECT_EQ(wWkxMLPParameterGet(h, "wmlp_param_sid", buf, 10), 0);
    EXPECT_STREQ(buf, "undefined");
    // undefined takes 9 characters and a terminator, so 9 bytes are one short. The log line states
    // the 10 needed.
    EXPECT_EQ(wWkxMLPParameterGet(h, "wmlp_param_sid", buf, 9), 50005);
    EXPECT_EQ(wWkxMLPParameterSet(h, "wmlp_param_normal_count", "1"), 50002);
    EXPECT_EQ(wWkxMLPParameterSet(h, "wmlp_param_do_softmax", "FALSE"), 0);
    EXPECT_EQ(wWkxMLPParameterGet(h, "wmlp_param_do_softmax", buf, 16), 0);
    EXPECT_STREQ(buf, "false");
    // false needs 6 bytes. As in the feature module, a boolean that does not fit gets another code
    // than a string.
    EXPECT_EQ(wWkxMLPParameterGet(h, "wmlp_param_do_softmax", buf, 5), 50002);
    EXPECT_EQ(wWkxMLPParameterSet(nullptr, "wmlp_param_sid", "1"), 50004);
    const MlpResEntry e{net.obj, 1};
    EXPECT_EQ(wWkxMLPStart(h, &e, 0), 50003);
    EXPECT_EQ(wWkxMLPStart(nullptr, &e, 1), 50003);
    const int16_t* rows[16];
    EXPECT_EQ(wWkxMLPReadMlpFea(nullptr, rows, 16), 0);
    ASSERT_EQ(wWkxMLPStart(h, &e, 1), 0);
    EXPECT_EQ(wWkxMLPReadMlpFea(h, rows, 16), 0) << "nothing right after start";
    WKX::DNNMemResWkxFix other;
    const MlpResEntry o{static_cast<WKX::WkxMemResBase*>(&other), 2};
    EXPECT_EQ(wWkxMLPStart(h, &o, 1), 0) << "a second start changes nothing";
    // A NULL frame is refused and does not count.
    EXPECT_EQ(wWkxMLPwrite(h, nullptr), 50003);
    EXPECT_EQ(wWkxMLPwrite(nullptr, nullptr), 50004);
    std::vector<int32_t> frame(792, 1000);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(wWkxMLPwrite(h, frame.data()), 0);
    // The refused null frame took no serial: the ten frames have 0 to 9, and with a stride of 2
    // only the even ones are batched.
    EXPECT_EQ(static_cast<MlpInst*>(h)->next_serial(), 10u);
    EXPECT_EQ(static_cast<MlpInst*>(h)->evaluator()->batch_count(), 5) << "frames 0, 2, 4, 6, 8";
    EXPECT_EQ(wWkxMLPFlushTask(h), 0);
    // Room for 0 rows takes none away: the next read still gets all ten.
    EXPECT_EQ(wWkxMLPReadMlpFea(h, rows, 0), 0);
    // Ten rows stand for five evaluations: the pointers come in equal pairs, as a skipped odd
    // frame shares the row of the even frame before it.
    ASSERT_EQ(wWkxMLPReadMlpFea(h, rows, 16), 10) << "the first start's network scores them";
    for (int i = 0; i < 10; i += 2)
        EXPECT_EQ(rows[i], rows[i + 1]);
    EXPECT_EQ(wWkxMLPStop(h), 0);
    EXPECT_EQ(wWkxMLPStop(h), 0) << "stop needs no start";
    wWkxMLPDestroy(h);
    wWkxMLPDestroy(nullptr);
    const std::string log = mark.since();
    EXPECT_NE(log.find("para nResCount > 0 is NULL. WMLP_ERROR_INVALID_PARA_VALUE=50003"), std::string::npos);
    EXPECT_NE(log.find("start | Already Start! "), std::string::npos);
    EXPECT_NE(log.find("get_parrm | err, param = wmlp_param_sid, need buff = 10 ERROR: ret = 50005"),
              std::string::npos);
    EXPECT_NE(log.find("wWkxMLPDestroy | Inst is NULL"), std::string::npos);
}

TEST(MlpModule, TheMlpSectionChoosesTheEvaluatorAndKeepsAStrideOfOneOrMore)
{
    LogMark mark;
    ASSERT_EQ(wWkxMLPInitialize(cfg_file("mlp1.cfg", "[mlp]\nwmlp_param_mlp_type = 1\nwmlp_param_nframe_stride = 0\n")
                                    .c_str()),
              0);
    // The 0 from the file is refused and 2 kept, since a stride below 1 would not move on.
    EXPECT_EQ(MlpCfg::instance().get_wmlp_param_nframe_stride(), 2);
    // A marker value that is not null shows that a failed create leaves the caller's pointer
    // untouched.
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(wWkxMLPCreate(&h), 50002);
    EXPECT_EQ(h, reinterpret_cast<void*>(1)) << "no instance is handed out";
    // A feature instance without acoustic model.
    void* f = nullptr;
    ASSERT_EQ(T().wWkxFeaCreateInst(&f), 0);
    // The feature instance is created even so, but without a network handle it refuses this set,
    // though the name is a feature parameter, and start fails with the network's code.
    EXPECT_EQ(T().wWkxFeaSetParameter(f, "wfea_param_isLogFb", "1"), 20004);
    Net net;
    WkxResItem one = item(net.obj);
    EXPECT_EQ(T().wWkxFeaStart(f, &one, 1), 50003);
    EXPECT_EQ(T().wWkxFeaDestroyInst(f), 0);
    // The block is process-wide, so type 3 must be back before a later test needs a network.
    ASSERT_EQ(wWkxMLPInitialize(cfg_file("mlp3.cfg", "[mlp]\nwmlp_param_mlp_type = 3\n").c_str()), 0);
    const std::string log = mark.since();
    EXPECT_NE(log.find("init: mlp_type = 1 not support!\n ERROR: ret = 50002"), std::string::npos);
    EXPECT_NE(log.find("wmlp_param_nframe_stride = 0 below 1, 2 kept"), std::string::npos);
    EXPECT_NE(log.find("FeaInst | wMLPCreate_ err ret = 50002"), std::string::npos);
    EXPECT_NE(log.find("para mlpHandle_ is NULL. WFEA_ERROR_INVALID_PARA_VALUE=20004"), std::string::npos);
}

// Two seconds of audio in random blocks, read after each block as the
// wake-up instance reads: the rows of the front's frames in one block,
// evaluated one by one, each evaluated row standing for two frames.
TEST(FeaScoring, AudioInRandomBlocksGivesTheRowsOfOneBlock)
{
    Net net;
    const auto x = speechlike(32000, 4);
    // The front's frames (fed in 100 ms steps, which its rings hold) and
    // their rows, evaluated frame by frame.
    WKX::FeaFrontCfg fc;
    FeaFront ref(fc);
    ref.start();
    std::vector<std::vector<int16_t>> want;
    int k = 0;
    {
        // With stride 1 the evaluator scores each frame it is given; the test does the skipping
        // itself. The stride goes back to 2 before the instance under test is created.
        MlpCfg::instance().wmlp_param_nframe_stride_ = 1;
        WKX::DecoderDNNCharSparse eval;
        ASSERT_EQ(eval.start_view(net.fx.view), 0);
        std::vector<int32_t> fr(800);
        auto take = [&](int last) {
            while (ref.read_fea(fr.data(), last) == 1) {
                // k counts all frames, but only 0, 2, 4 and so on are scored, so want[j] is the
                // row of frame 2j.
                if (k++ % 2 == 0) {
                    eval.write_frame(MlpFrame{0, fr.data()});
                    eval.process(true);
                    const int16_t* r = nullptr;
                    ASSERT_EQ(eval.read_rows(&r, 1), 1);
                    want.emplace_back(r, r + 9);
                }
            }
        };
        for (size_t at = 0; at < x.size(); at += 1600) {
            // 32000 is 20 full blocks of 1600, so the fixed length does not run past the end.
            ref.push_audio(x.data() + at, 1600 * 2, 0);
            take(0);
        }
        ref.push_audio(nullptr, 0, 1);
        take(1);
        MlpCfg::instance().wmlp_param_nframe_stride_ = 2;
        // (32000 - 400) / 160 + 1 = 198, which makes 99 reference rows.
        ASSERT_EQ(k, 198);
    }
    void* h = nullptr;
    ASSERT_EQ(T().wWkxFeaCreateInst(&h), 0);
    WkxResItem one = item(net.obj);
    ASSERT_EQ(T().wWkxFeaStart(h, &one, 1), 0);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> len(1, 4000);
    std::vector<int16_t> got; // rows of 9, room for all of them
    // 3600 values are more than the 198 * 9 = 1782 that come, so the inserts in drain() do not
    // allocate inside the measured stretch.
    got.reserve(400 * 9);
    const short* rows[8];
    auto drain = [&] {
        int n;
        while ((n = T().wWkxFeaFeatureRead(h, rows, 8)) > 0)
            for (int i = 0; i < n; ++i)
                got.insert(got.end(), rows[i], rows[i] + 9);
    };
    long allocs = 0;
    // The front's INFO lines (its time cursor) are not per-frame work.
    const int level = WKX::google::g_minLevel.exchange(WKX::google::ERROR);
    for (size_t at = 0; at < x.size();) {
        const size_t n = std::min<size_t>((size_t)len(rng), x.size() - at);
        // Measuring starts after 8000 samples, half a second of warm-up. Subtracting the counter
        // before the calls and adding it after sums their allocations; at moves only after both
        // tests, so the two stay paired.
        if (at > 8000)
            allocs -= g_allocs.load();
        T().wWkxFeaAudioWrite(h, x.data() + at, (int)n * 2);
        drain();
        if (at > 8000)
            allocs += g_allocs.load();
        at += n;
    }
    WKX::google::g_minLevel = level;
    EXPECT_EQ(allocs, 0) << "nothing allocated per frame once running";
    // The frames still held back by the look-ahead come out here, so that the counts can match.
    T().wWkxFeaFlush(h);
    drain();
    ASSERT_EQ(got.size(), (size_t)k * 9) << "one row per frame written, after the flush";
    // Frames 6 and 7 must both carry want[3], however the blocks were cut.
    for (int i = 0; i < k; ++i)
        ASSERT_EQ(std::vector<int16_t>(got.begin() + i * 9, got.begin() + i * 9 + 9), want[i / 2]) << "frame " << i;
    EXPECT_EQ(static_cast<WKX::FeaInst*>(h)->ring().size(), 0);
    EXPECT_EQ(T().wWkxFeaFlush(h), 0);
    EXPECT_EQ(T().wWkxFeaFeatureRead(h, rows, 8), 0) << "a second flush has nothing left";
    EXPECT_EQ(T().wWkxFeaStop(h), 0);
    // On a stopped instance the write returns 0 but makes no rows, as the read after it shows.
    EXPECT_EQ(T().wWkxFeaAudioWrite(h, x.data(), 3200), 0) << "audio after stop goes nowhere";
    EXPECT_EQ(T().wWkxFeaFeatureRead(h, rows, 8), 0);
    EXPECT_EQ(T().wWkxFeaDestroyInst(h), 0);
}
