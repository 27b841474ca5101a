// The module parameter blocks ([dec], [fea]): loading, text forms, refusals.
#include "DecCfg.h"
#include "FeaCfg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// Checks how DecCfg and FeaCfg take values from a configuration file, print themselves and answer
// reads and writes by name. A test builds a block, changes it through init or set_para_value, and
// looks at the outcome through to_string, the typed getters or get_para_value. cfg_file puts a
// text into a new file whose path goes to init, and get turns a refused read into the word
// "refused". The string below is the full to_string of a block that no section has changed, in its
// fixed field order.
const char* const kDecDefault =
    "wdec_param_normal_none:0,wdec_param_nCmThreshold:425,wdec_param_nLMPenalty:-1,wdec_param_bWarmup:0,"
    "wdec_param_bFillerDec:0,wdec_param_bRegularCM:0,wdec_param_bOpenAnalysis:0,wdec_param_nLogCM:0.8,"
    "wdec_param_nLogContinueResetFrame:50,wdec_param_nPreWakeupThresh:671,wdec_param_nPreWakeupAdvanceScale:2,"
    "wdec_param_nContinueFrame:0,wdec_param_nMinIntervalFrame:100,wdec_param_nMaxIntervalFrame:500,"
    "wdec_param_nLThreshContinueFrame:50,wdec_param_speech_door:800,wdec_param_reset_frame_num:720000,"
    "wdec_param_bDumpDecStateMeanMaxScore:0,wdec_param_decConfidenceType:0,wdec_param_BeamThreshold:150,"
    "wdec_param_HistogramThreshold:6000,wdec_param_keyword_weight:2.5,wdec_param_nPredictScoreDelta:5,"
    "wdec_param_filler_decoder_type:0grame,wdec_param_normal_count:0,";

std::string cfg_file(const std::string& text)
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X characters in place, so the string must be writable; each call
    // gets a directory of its own.
    std::string dir = std::string(base && *base ? base : "/tmp") + "/wkxcfg.XXXXXX";
    if (!mkdtemp(&dir[0]))
        return "";
    std::ofstream(dir + "/wkx_g.cfg", std::ios::binary) << text;
    return dir + "/wkx_g.cfg";
}

std::string get(DecCfg& b, const char* name, int len = 64)
{
    char buf[64];
    // The filler makes a missing terminator visible: the text would run on into '#' characters.
    // len may claim less than the real buffer but must not exceed its 64 bytes.
    std::memset(buf, '#', sizeof buf);
    return b.get_para_value(name, buf, len) ? std::string(buf) : "refused";
}

} // namespace

TEST(WkxCfgBlocks, TheDecoderBlockLoadsItsSection)
{
    // A known key under another section is not picked up, and neither that file nor a missing one
    // disturbs the defaults.
    DecCfg none;
    none.init(cfg_file("[wkx]\nwdec_param_nCmThreshold = 1\n").c_str());
    EXPECT_EQ(none.to_string(), kDecDefault);
    none.init("/nonexistent/wkx_g.cfg");
    EXPECT_EQ(none.to_string(), kDecDefault);

    DecCfg b;
    ::testing::internal::CaptureStdout();
    // Covers a quoted value, a key in capitals and values that do not parse. Bad text is not
    // skipped on loading: "abc" replaces the default penalty of -1 with 0.
    b.init(cfg_file("[dec]\nwdec_param_filler_decoder_type = \"bigrame\"\nWDEC_PARAM_NCMTHRESHOLD = 300\n"
                    "wdec_param_bWarmup = yes\nwdec_param_nLMPenalty = abc\nwdec_param_nLogCM = 1.5e-1\n"
                    "wdec_param_normal_count = 4\n")
               .c_str());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The message repeats the key as the file spells it, in file order.
    EXPECT_EQ(out, "init | para not suitable for normal operation, param = WDEC_PARAM_NCMTHRESHOLD\n"
                   "init | para not suitable for normal operation, param = wdec_param_normal_count\n");
    EXPECT_EQ(b.get_wdec_param_filler_decoder_type(), "bigrame");
    EXPECT_EQ(b.get_wdec_param_nCmThreshold(), 300);
    EXPECT_FALSE(b.get_wdec_param_bWarmup());
    EXPECT_EQ(b.get_wdec_param_nLMPenalty(), 0);
    EXPECT_FLOAT_EQ(b.get_wdec_param_nLogCM(), 0.15f);
    EXPECT_EQ(b.get_wdec_param_normal_count(), 4) << "reported, and still read";
}

TEST(WkxCfgBlocks, ReadBackFormsAndBufferSizes)
{
    DecCfg b;
    // The float nearest 0.8 reads back with nine significant digits, 11 characters, so 12 bytes
    // with the terminator just fit and 11 are refused. to_string shows the same field as 0.8.
    EXPECT_EQ(get(b, "wdec_param_nLogCM", 12), "0.800000012");
    EXPECT_EQ(get(b, "wdec_param_nLogCM", 11), "refused");
    char buf[4] = {'a', 'b', 'c', 'd'};
    EXPECT_FALSE(b.get_para_value("wdec_param_nLogCM", buf, sizeof buf));
    // The length is given explicitly because the array holds no terminator.
    EXPECT_EQ(std::string(buf, 4), "abcd") << "a refused read leaves the buffer";
    EXPECT_EQ(get(b, "wdec_param_keyword_weight"), "2.5");
    EXPECT_EQ(get(b, "wdec_param_bWarmup"), "false");
    EXPECT_EQ(get(b, "wdec_param_nLMPenalty"), "-1");
    // These two fields appear in to_string, yet access by name is refused for both reading and
    // writing.
    EXPECT_EQ(get(b, "wdec_param_normal_none"), "refused");
    EXPECT_EQ(get(b, "wdec_param_normal_count"), "refused");
    EXPECT_EQ(get(b, "wdec_param_sid"), "refused");
    EXPECT_FALSE(b.set_para_value("wdec_param_normal_none", "1"));
    EXPECT_FALSE(b.set_para_value("wdec_param_normal_count", "1"));

    // An empty text is written as the empty text, not skipped.
    EXPECT_TRUE(b.set_para_value("wdec_param_filler_decoder_type", ""));
    EXPECT_EQ(get(b, "wdec_param_filler_decoder_type"), "");
    EXPECT_TRUE(b.set_para_value("wdec_param_filler_decoder_type", "\"bigrame\""));
    EXPECT_EQ(get(b, "wdec_param_filler_decoder_type"), "\"bigrame\"") << "set does not trim";

    // Unlike loading, set_para_value refuses text that does not parse and keeps the old value,
    // here the default 425.
    EXPECT_FALSE(b.set_para_value("wdec_param_nCmThreshold", "abc"));
    EXPECT_FALSE(b.set_para_value("wdec_param_bWarmup", "yes"));
    EXPECT_EQ(get(b, "wdec_param_nCmThreshold"), "425");
    EXPECT_TRUE(b.set_para_value("wdec_param_nLogCM", "nan"));
    EXPECT_EQ(get(b, "wdec_param_nLogCM"), "nan");

    FeaCfg f;
    char v[16];
    // FeaCfg differs from DecCfg here: it accepts its normal_none and normal_count under the wmlp_
    // prefix, while the wfea_ spelling of normal_count is refused.
    EXPECT_TRUE(f.get_para_value("wmlp_param_normal_none", v, sizeof v));
    EXPECT_TRUE(f.set_para_value("wmlp_param_normal_count", "3"));
    EXPECT_FALSE(f.get_para_value("wfea_param_normal_count", v, sizeof v));
    // Capitals are accepted on writing, but the value reads back in its lower-case form.
    EXPECT_TRUE(f.set_para_value("wfea_param_isCMNRecursion", "FALSE"));
    EXPECT_FALSE(f.get_wfea_param_isCMNRecursion());
    EXPECT_TRUE(f.get_para_value("wfea_param_isCMNRecursion", v, sizeof v));
    EXPECT_STREQ(v, "false");
}
