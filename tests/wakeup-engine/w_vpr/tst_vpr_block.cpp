// The [vpr] block: the process-wide block and an instance's copy.
#include "VprCfg.h"
#include "mlp_scorer_fixture.h"
#include "res_fixture.h"
#include "wkx_vpr_api.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Any non-zero return becomes the text "refused", so one string comparison covers both the value
// and the refusal.
std::string get(void* h, const char* name)
{
    char buf[64];
    return wWkxVprGetParameter(h, name, buf, sizeof buf) == 0 ? std::string(buf) : "refused";
}

// Ties an instance to a scope, so it is destroyed even when an ASSERT leaves the test early.
struct Inst {
    Inst() { EXPECT_EQ(wWkxVprCreateInst(&h), 0); }
    ~Inst() { wWkxVprDestroyInst(h); }
    void* h = nullptr;
};

class VprBlock : public ::testing::Test {
protected:
    // The tests write to the process-wide block through wWkxVprInitialize, and new instances copy
    // it. Without this reset the plda = 1 of the file test would reach whichever test runs next.
    void TearDown() override { VprCfg::instance() = VprCfg(); }
};

} // namespace

TEST_F(VprBlock, ThresholdReadsNineDigitsWhileTheInitialisationLogShowsIt)
{
    restest::LogCapture log;
    ASSERT_EQ(wWkxVprInitialize("/nonexistent/wkx_g.cfg"), 0);
    const std::string text = log.text();
    // The log shows 0.2, while the parameter call below gives 0.200000003: the float nearest to
    // 0.2, written with nine significant digits, enough to restore the same float.
    EXPECT_NE(text.find("wWkxVprInitialize | param: wvpr_param_normal_none:0,wvpr_param_vid_threshold:0.2,"
                        "wvpr_param_bLogFea:0,wvpr_param_plda:0,wvpr_param_cmn:0,wvpr_param_nIvectorType:0,"
                        "wvpr_param_nCalThread:1,wvpr_param_normal_count:0,"),
              std::string::npos)
        << text;
    Inst i;
    EXPECT_EQ(get(i.h, "wvpr_param_vid_threshold"), "0.200000003");
}

TEST_F(VprBlock, SwitchesReadBackAsDigits)
{
    Inst i;
    for (const char* name : {"wvpr_param_bLogFea", "wvpr_param_plda", "wvpr_param_cmn"}) {
        EXPECT_EQ(get(i.h, name), "0") << name;
        ASSERT_EQ(wWkxVprSetParameter(i.h, name, "1"), 0) << name;
        EXPECT_EQ(get(i.h, name), "1") << name;
    }
    // The two normal_ keys appear in the log line but cannot be read through the parameter call.
    EXPECT_EQ(get(i.h, "wvpr_param_normal_none"), "refused");
    EXPECT_EQ(get(i.h, "wvpr_param_normal_count"), "refused");
}

TEST_F(VprBlock, AFileSetsTheProcessWideBlockAndAnUnknownKeyIsReported)
{
    const std::string dir = restest::temp_dir();
    restest::write_file(dir + "/wkx_g.cfg", "[vpr]\nwvpr_param_plda = 1\nwvpr_param_nIvectorType = 2\n"
                                            "wvpr_param_sid = abc\n");
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(wWkxVprInitialize((dir + "/wkx_g.cfg").c_str()), 0);
    // The whole output is compared, so the two accepted keys must print nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "init | para not suitable for normal operation, param = wvpr_param_sid\n");
    EXPECT_TRUE(WKX::vpr_module_cfg().get_wvpr_param_plda());
    EXPECT_EQ(WKX::vpr_feature_kind(), 2);
    Inst i;
    EXPECT_EQ(get(i.h, "wvpr_param_plda"), "1") << "a new instance copies the process-wide block";
}

// A value set on an instance stays on its copy: the process-wide block,
// which the scoring and the feature kind read, keeps its own, and the copy
// gets it back at reset and stop.
TEST_F(VprBlock, ASetStaysOnTheInstanceUntilItsNextRefill)
{
    // The first pass refills by reset, the second by stop, each on a new instance so that neither
    // sees the other's refill.
    for (int refillByStop = 0; refillByStop < 2; ++refillByStop) {
        Inst i;
        ASSERT_EQ(wWkxVprSetParameter(i.h, "wvpr_param_plda", "1"), 0);
        ASSERT_EQ(wWkxVprSetParameter(i.h, "wvpr_param_nIvectorType", "1"), 0);
        EXPECT_FALSE(WKX::vpr_module_cfg().get_wvpr_param_plda());
        EXPECT_EQ(WKX::vpr_feature_kind(), 0);
        EXPECT_EQ(get(i.h, "wvpr_param_plda"), "1");
        // The refill is part of stopping a started instance.
        vprtest::ScorerNet age(39, {40, 8, 3}, 3);
        // The age network takes 39 values padded to 40 and gives 3 classes; its item is enough for
        // start to succeed.
        WkxResItem it{};
        it.pData = &age.n;
        std::snprintf(it.strType, sizeof it.strType, "WKX_AGE");
        ASSERT_EQ(wWkxVprStart(i.h, &it, 1), 0);
        ASSERT_EQ(refillByStop ? wWkxVprStop(i.h) : wWkxVprReset(i.h), 0);
        EXPECT_EQ(get(i.h, "wvpr_param_plda"), "0");
        EXPECT_EQ(get(i.h, "wvpr_param_nIvectorType"), "0");
    }
}
