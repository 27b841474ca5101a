// The enrolled-speaker comparison: best match by cosine or PLDA over up to
// ten enrolled speakers, its result fragments and the speaker vector.
#include "IVectorBase.h"
#include "IvecRes.h"
#include "VprCfg.h"
#include "wVidInst.h"
#include "wkx_vpr_api.h"
#include "vpr_fixture.h"
#include "../util/wkx_res_item.h"
#include "../w_res/res_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using WKX::IvecRes;
using WKX::wVidInst;

namespace {

// An extractor that hands the comparison a vector set by the test.
struct ScriptedExtractor : WKX::IVectorBase {
    // Keep this in step with utter: flush copies the whole of utter whatever dim says.
    int32_t dim = 2;
    std::vector<float> utter{1.0f, 0.0f};
    int32_t kw = 0;
    // flush fills the keyword index and the vector before returning this, so a caller that scored
    // in spite of a failure would have plausible data to score and the test would notice.
    int32_t flushRet = 0;
    // Tests point its members at their own arrays, which must outlive the flushes that read them.
    WKX::WkxPldaRes plda;
    bool noPlda = false; // hands no record, as the fixed-point extractor does
    bool gender = false, age = false;
    const char* name = "xiao ming";

    int32_t start(const WkxResItem*, int32_t) override { return 0; }
    int32_t stop() override { return 0; }
    int32_t push(const void*) override { return 0; }
    int32_t flush(WKX::VprLPCC*, const char*, int32_t, int32_t, int32_t, int32_t* pKwIdx, float* pIvec) override
    {
        *pKwIdx = kw;
        std::memcpy(pIvec, utter.data(), sizeof(float) * utter.size());
        return flushRet;
    }
    int32_t get_ivector_dim() override { return dim; }
    // The answer is 0 even without a record, so the caller has to look at the pointer and not at
    // the return value.
    int32_t get_plda_res(const WKX::WkxPldaRes** pRes, int32_t) override
    {
        *pRes = noPlda ? nullptr : &plda;
        return 0;
    }
    int32_t reset() override { return 0; }
    // The name and the 0.25 reported here are the source of "keyword" and "suggest_threshold" in
    // the expected texts; neither comes from the text passed to flush.
    int32_t get_keyword_info(int32_t, const char** pName, float* pThreshold) override
    {
        *pName = name;
        *pThreshold = 0.25f;
        return 0;
    }
    // The estimates are written even when the answer is -1, so only the return value tells whether
    // they count. Index 0 is printed as female, index 1 as male.
    int32_t get_gender(float* p) override
    {
        p[0] = 0.75f, p[1] = 0.25f;
        return gender ? 0 : -1;
    }
    // The order is child, middle, old. Like the gender values these are exact in binary, so four
    // decimals print without rounding.
    int32_t get_age(float* p) override
    {
        p[0] = 0.125f, p[1] = 0.5f, p[2] = 0.375f;
        return age ? 0 : -1;
    }
};

// An enrolled speaker: its mean (registerWavNum 0) or its wav vectors.
struct Enrolled {
    explicit Enrolled(std::vector<float> mean)
    {
        r.dim = (int32_t)mean.size();
        r.count = 1;
        r.mean = new float[mean.size()];
        std::copy(mean.begin(), mean.end(), r.mean);
    }
    // Each array in wavs holds regWavNum vectors end to end, so dim is the stored length and not
    // the dimension of one vector: two vectors of two values are stored as four.
    Enrolled(int32_t regWavNum, const std::vector<std::vector<float>>& wavs)
    {
        r.convert_wav_num = regWavNum;
        r.count = (int32_t)wavs.size();
        r.dim = (int32_t)wavs[0].size();
        // The mean is zeroed, so an expected score such as 1.0000 can only come from the wav
        // vectors.
        r.mean = new float[r.dim]();
        for (size_t w = 0; w < wavs.size(); ++w) {
            r.ivec[w] = new float[wavs[w].size()];
            std::copy(wavs[w].begin(), wavs[w].end(), r.ivec[w]);
        }
    }
    ~Enrolled()
    {
        delete[] r.mean;
        for (float* v : r.ivec)
            delete[] v;
    }
    IvecRes r;
};

// vid is given the address of cfg, so cfg is declared before it: members are built in that order
// and destroyed in reverse. The destructor also restores the module's settings, which tests change
// through VprCfg::instance().
struct Rig {
    Rig() : x(new ScriptedExtractor), vid(&cfg, nullptr, x) {}
    ~Rig() { VprCfg::instance() = VprCfg(); }
    int32_t start()
    {
        // A null resource is enough here because the scripted extractor ignores the list.
        const WkxResItem list[] = {item(nullptr, "WKX_VID")};
        return vid.start(list, 1);
    }
    void enroll(std::vector<Enrolled*> es)
    {
        std::vector<WkxResItem> items;
        // Ids count up from 100 by position, so the id in a result tells which enrolled speaker
        // won.
        for (size_t i = 0; i < es.size(); ++i)
            items.push_back(item(&es[i]->r, "WKX_IVECTOR", 100 + (int32_t)i));
        ASSERT_EQ(vid.enroll_ivector(items.data(), (int32_t)items.size()), 0);
    }
    // The fragment is appended to the text already there.
    std::string wakeup()
    {
        // Reading a result also clears it, since is_wakeup resets the best match. Call this once
        // for each result expected; a second call without a flush finds nothing.
        char out[512] = "head";
        const bool matched = vid.is_wakeup(out, sizeof out);
        EXPECT_EQ(std::string(out, 4), "head");
        // A match must be reported exactly when something was appended after the four characters
        // of "head".
        EXPECT_EQ(matched, std::strlen(out) > 4);
        return out + 4;
    }
    VprCfg cfg;
    ScriptedExtractor* x;
    wVidInst vid;
};

std::string shortForm(int id, const char* score)
{
    return std::string(",{\"vid\":[{\"keyword\":\"xiao ming\",\"ivectorId\":\"") + std::to_string(id) +
           "\",\"score\":\"" + score + "\",\"suggest_threshold\":\"0.2500\"}]}";
}

} // namespace

TEST(VidCompare, CosineBestMatchOverTheEnrolled)
{
    struct Row {
        const char* what;
        std::vector<std::vector<float>> enrolled;
        std::vector<float> utter;
        std::string expect;
    };
    // The first row scores 0.7071 against 0.5, the second 0.5657 and then 1.0. The tie needs a
    // strictly greater comparison to keep the first speaker, and that same comparison turns NaN
    // away.
    const std::vector<Row> rows = {
        {"best of two, not the last", {{1, 0, 0}, {0, 1, 1}}, {1, 1, 0}, shortForm(100, "0.7071")},
        {"a later better one wins", {{0, 1, 1}, {3, 4, 0}}, {3, 4, 0}, shortForm(101, "1.0000")},
        {"a tie keeps the first enrolled", {{0, 2, 0}, {0, 1, 0}}, {0, 5, 5}, shortForm(100, "0.7071")},
        {"a zero vector scores NaN: never recorded", {{1, 0, 0}}, {0, 0, 0}, ""},
        {"a negative cosine is still above -500", {{-1, 0, 0}}, {1, 0, 0}, shortForm(100, "-1.0000")},
    };
    for (const Row& r : rows) {
        Rig rig;
        rig.x->dim = 3;
        rig.x->utter = r.utter;
        ASSERT_EQ(rig.start(), 0);
        std::vector<Enrolled> es;
        // ptrs keeps addresses of elements of es, so es must not reallocate while it is being
        // filled.
        es.reserve(r.enrolled.size());
        std::vector<Enrolled*> ptrs;
        for (const auto& e : r.enrolled) {
            es.emplace_back(e);
            ptrs.push_back(&es.back());
        }
        rig.enroll(ptrs);
        ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
        EXPECT_EQ(rig.wakeup(), r.expect) << r.what;
    }
}

TEST(VidCompare, PldaScoreAndItsFloor)
{
    // vv is not symmetric, so a transposed product gives 4.2405 instead.
    float mu[] = {0, 1}, pm[] = {0.1f, 0}, vv[] = {1, 1, 0, 1}, Q[] = {1, 0, 0, 2}, P[] = {0, 1, 1, 0};
    Rig rig;
    // The switch is set on the module's block after the Rig has built its own cfg, and before
    // start.
    VprCfg::instance().set_para_value("wvpr_param_plda", "1");
    rig.x->plda.mu = mu, rig.x->plda.pldamean = pm, rig.x->plda.vv = vv, rig.x->plda.Q = Q, rig.x->plda.P = P;
    rig.x->utter = {3, 5};
    ASSERT_EQ(rig.start(), 0);
    Enrolled e({1, 1});
    rig.enroll({&e});
    ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
    // The utterance (3, 5) less mu is (3, 4), times vv (7, 4), at unit length (0.8682, 0.4961),
    // less pldamean (0.7682, 0.4961). The enrolled vector ends as (0.9, 0). The two Q terms give
    // 1.0825 and 0.81, and twice the P cross term gives 0.8931, together 2.7856.
    EXPECT_EQ(rig.wakeup(), shortForm(100, "2.7856"));

    // Unit vectors against Q = -300 I, P = 0 score -600: below the floor.
    float zero[] = {0, 0}, eye[] = {1, 0, 0, 1}, q600[] = {-300, 0, 0, -300}, p0[] = {0, 0, 0, 0};
    // The arrays are exchanged without a new start, so the flush that follows has to score with
    // the record as it now stands. The floor is the -500 of the cosine cases.
    rig.x->plda.mu = zero, rig.x->plda.pldamean = zero, rig.x->plda.vv = eye, rig.x->plda.Q = q600,
    rig.x->plda.P = p0;
    ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
    EXPECT_EQ(rig.wakeup(), "");
}

TEST(VidCompare, PldaWithoutARecordScoresByCosine)
{
    Rig rig;
    VprCfg::instance().set_para_value("wvpr_param_plda", "1");
    rig.x->noPlda = true;
    rig.x->utter = {3, 4};
    ASSERT_EQ(rig.start(), 0);
    // The utterance (3, 4) has cosine 0.6 with a and 0.8 with b, so the second speaker, id 101,
    // wins.
    Enrolled a({1, 0}), b({0, 1});
    rig.enroll({&a, &b});
    // Capture starts after the enrolment, so the text searched below holds only what the flush and
    // the result call log.
    restest::LogCapture log;
    ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
    EXPECT_EQ(rig.wakeup(), shortForm(101, "0.8000"));
    // One line per flush, not per enrolled vector.
    const std::string text = log.text();
    const size_t at = text.find("no PLDA record for keyword 0, scoring by cosine");
    ASSERT_NE(at, std::string::npos) << text;
    // Two speakers are enrolled, so a message written once per vector would be found again by this
    // second search.
    EXPECT_EQ(text.find("no PLDA record", at + 1), std::string::npos);
}

TEST(VidCompare, RegisteredWavsGiveOneScoreEachAndTheLongForm)
{
    Rig rig;
    rig.x->utter = {0.6f, 0.8f};
    ASSERT_EQ(rig.start(), 0);
    // Two wavs of two vectors: 0.6, 0.8, -0.6 and 1.0; the last is the best.
    Enrolled e(2, {{1, 0, 0, 1}, {-1, 0, 0.6f, 0.8f}});
    rig.enroll({&e});
    ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
    // The winner is the second vector of the second array, index 1 both ways, so regWavId counts
    // from one and convertWavId from zero.
    EXPECT_EQ(rig.wakeup(), ",{\"vid\":[{\"keyword\":\"xiao ming\",\"ivectorId\":\"100\",\"score\":\"1.0000\","
                            "\"suggest_threshold\":\"0.2500\",\"regWavId\":\"2\",\"convertWavId\":\"1\"}]}");

    // registerWavNum x dimension differing from the stored length ends the loop.
    restest::LogCapture log;
    // Three vectors of dimension 2 would need 6 stored values, but there are 4.
    Enrolled bad(3, {{1, 0, 0, 1}});
    // This speaker equals the utterance and would score 1.0. It comes after the bad one, so an
    // empty result shows that the loop stopped and did not merely skip an entry.
    Enrolled good({0.6f, 0.8f});
    // Enrolling again drops the earlier speaker: were e still compared, its score of 1.0 would be
    // reported.
    rig.enroll({&bad, &good});
    ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
    EXPECT_EQ(rig.wakeup(), "");
    EXPECT_NE(log.text().find("registerWavNum*nVecDim != nIvecDim, regisWav = 3 nVecDim = 2 nIvecDim = 4"),
              std::string::npos);
}

TEST(VidCompare, EnrolmentKeepsTenAndLivesUntilStop)
{
    Rig rig;
    Enrolled e({1, 0});
    const WkxResItem one[] = {item(&e.r, "WKX_IVECTOR", 7)};
    EXPECT_EQ(rig.vid.enroll_ivector(one, 1), 90003) << "before start";
    ASSERT_EQ(rig.start(), 0);
    EXPECT_EQ(rig.vid.enroll_ivector(nullptr, 1), 90004);

    // The eleventh and twelfth would match best; they are not kept.
    Enrolled weak({0, 1}), best({1, 0});
    std::vector<Enrolled*> twelve(10, &weak);
    twelve.push_back(&best);
    twelve.push_back(&best);
    {
        restest::LogCapture log;
        rig.enroll(twelve);
        EXPECT_NE(log.text().find("Count of WKX_IVECTOR exceeds upper limit 10"), std::string::npos);
    }
    rig.x->utter = {1, 1};
    ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
    // The ten kept entries are the same vector and score alike, so the first of them, id 100, is
    // reported.
    EXPECT_EQ(rig.wakeup(), shortForm(100, "0.7071"));
    ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
    char out[256] = "";
    EXPECT_TRUE(rig.vid.is_wakeup(out, sizeof out));
    // The second call writes behind the first text, so the comparison below also shows that it
    // appended nothing.
    EXPECT_FALSE(rig.vid.is_wakeup(out + std::strlen(out), 64)) << "the first call reset the match";
    EXPECT_EQ(std::string(out), shortForm(100, "0.7071"));

    // A stop empties the enrolment and refills the block from the module's.
    rig.cfg.set_para_value("wvpr_param_vid_threshold", "0.9");
    ASSERT_EQ(rig.vid.stop(), 0);
    EXPECT_FLOAT_EQ(rig.cfg.get_wvpr_param_vid_threshold(), VprCfg::instance().get_wvpr_param_vid_threshold());
    // A stopped comparison can be started again. The flush then succeeds with no speaker to
    // compare, which is not an error.
    ASSERT_EQ(rig.start(), 0);
    ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
    EXPECT_EQ(rig.wakeup(), "") << "no enrolment after the restart";
}

TEST(VidCompare, RefusalsBeforeStartAndOfBadCalls)
{
    Rig rig;
    char out[64] = "kept";
    int32_t len = -1;
    // Until a start, the calls that return a code answer 90003, while is_wakeup can only say false
    // and must leave the caller's text as it was.
    EXPECT_EQ(rig.vid.push(out), 90003);
    EXPECT_EQ(rig.vid.flush(nullptr, "a", 1, 0, 1), 90003);
    EXPECT_EQ(rig.vid.reset(), 90003);
    EXPECT_EQ(rig.vid.stop(), 90003);
    EXPECT_EQ(rig.vid.read_ivector(out, sizeof out, &len), 90003);
    EXPECT_FALSE(rig.vid.is_wakeup(out, sizeof out));
    EXPECT_STREQ(out, "kept");
    // A refused null list leaves the instance unstarted, so the proper start after it succeeds and
    // only the one after that gets 90002.
    EXPECT_EQ(rig.vid.start(nullptr, 1), 90006);
    ASSERT_EQ(rig.start(), 0);
    EXPECT_EQ(rig.start(), 90002);
    EXPECT_EQ(rig.vid.read_ivector(nullptr, 8, &len), 90004);
    EXPECT_FALSE(rig.vid.is_wakeup(nullptr, 8));
    EXPECT_FALSE(rig.vid.is_wakeup(out, 0));
}

TEST(VidCompare, TheSpeakerVectorIsTheBestMatchsOrTheLastUtterance)
{
    Rig rig;
    ASSERT_EQ(rig.start(), 0) << "one entry is enough to size the vector buffer";
    rig.x->utter = {0.25f, -2.0f};
    // Nobody is enrolled at this point, so no best match exists and the vector read back is the
    // last utterance itself.
    ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
    // The third value is a guard: the length passed below is 8 bytes, exactly two floats, though
    // the array has room for more.
    float v[3] = {9, 9, 9};
    int32_t len = -1;
    ASSERT_EQ(rig.vid.read_ivector(reinterpret_cast<char*>(v), 8, &len), 0);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[2], 9.0f) << "nothing written past the caller's length";
    EXPECT_EQ(rig.wakeup(), "") << "nothing enrolled";

    // Too short: refused, and the length (the module's caller's only sign,
    // its read answers 0) counts nothing written.
    len = -1;
    v[0] = 9;
    // Seven bytes are one short of the two floats. The marker 9 put in v[0] shows that no part of
    // the vector was written.
    EXPECT_EQ(rig.vid.read_ivector(reinterpret_cast<char*>(v), 7, &len), 90007);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(v[0], 9.0f);
    len = -1;
    EXPECT_EQ(rig.vid.read_ivector(nullptr, 8, &len), 90004);
    EXPECT_EQ(len, 0);

    // Two flushes compete for one best match: the first half keeps its vector.
    Enrolled e({1, 0});
    rig.enroll({&e});
    rig.x->utter = {2, 0};
    // This flush scores 1.0 and the next, at a right angle to the speaker, scores 0. No result is
    // read in between because that would reset the best match and let the second flush win.
    ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
    rig.x->utter = {0, 3};
    ASSERT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 0);
    ASSERT_EQ(rig.vid.read_ivector(reinterpret_cast<char*>(v), sizeof v, &len), 0);
    EXPECT_EQ(v[0], 2.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(rig.wakeup(), shortForm(100, "1.0000"));

    // A failed extractor flush scores nothing.
    rig.x->flushRet = 90013;
    // The result just read cleared the match. The scripted vector would still score 0, which is
    // above the floor, so the empty text shows that the failure stopped the scoring.
    EXPECT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 90013);
    EXPECT_EQ(rig.wakeup(), "");
}

TEST(VidCompare, WithoutAVectorDimensionOrAnExtractor)
{
    Rig rig;
    rig.x->dim = 0;
    // A zero dimension does not fail the start; it shows only when a flush or a read needs the
    // vector, and the read still sets the length to 0.
    ASSERT_EQ(rig.start(), 0);
    float v[2];
    int32_t len = -1;
    EXPECT_EQ(rig.vid.flush(nullptr, "xiao ming", 9, 0, 10), 90008);
    EXPECT_EQ(rig.vid.read_ivector(reinterpret_cast<char*>(v), sizeof v, &len), 90008);
    EXPECT_EQ(len, 0);

    // A kind with no extractor: start answers 90008 and a stop still runs.
    VprCfg::instance().set_para_value("wvpr_param_nIvectorType", "7");
    VprCfg cfg;
    wVidInst none(&cfg, nullptr);
    const WkxResItem list[] = {item(nullptr, "WKX_VID")};
    EXPECT_EQ(none.start(list, 1), 90008);
    // The failed start still leaves the instance in its started state: flush answers 90008 and not
    // the 90003 of an unstarted one, and stop answers 0.
    EXPECT_EQ(none.flush(nullptr, "a", 1, 0, 1), 90008);
    EXPECT_EQ(none.stop(), 0);
}

TEST(VidCompare, GenderAndAgeFragments)
{
    Rig rig;
    ASSERT_EQ(rig.start(), 0);
    char out[256] = "head";
    // Both estimates answer -1 here although the extractor filled their arrays, so nothing may be
    // appended.
    rig.vid.get_rlt(out, sizeof out);
    EXPECT_STREQ(out, "head") << "neither estimate";
    rig.x->gender = rig.x->age = true;
    rig.vid.get_rlt(out, sizeof out);
    EXPECT_STREQ(out, "head,{\"gender\":[{\"female\":\"0.7500\",\"male\":\"0.2500\"}]}"
                      ",{\"age\":[{\"child\":\"0.1250\",\"middle\":\"0.5000\",\"old\":\"0.3750\"}]}");
}

TEST(VidCompare, TheExtractorFollowsTheModuleKind)
{
    // A speaker model of vector dimension 6 that only the i-vector extractor runs.
    vprtest::SpeakerModel sm(39, 6, {{"hello", 3}});
    vprtest::Keywords kw({{"hello", {17, 4, 9}}});
    vprtest::Mlp mlp(40);
    const WkxResItem list[] = {item(&mlp.net, "WKX_MLP"), item(&sm.m, "WKX_VID"), item(&kw.net, "WKX_KEYWORD")};
    struct Row {
        const char* kind;
        int32_t code, dim;
    } rows[] = {{"0", 0, 6}, {"1", 90008, 0}, {"3", 90008, 0}};
    for (const Row& r : rows) {
        VprCfg::instance().set_para_value("wvpr_param_nIvectorType", r.kind);
        VprCfg cfg;
        // No extractor is passed in, so the instance picks its own from the module's kind, which
        // is why the kind is set before it is built.
        wVidInst vid(&cfg, nullptr);
        EXPECT_EQ(vid.start(list, 3), r.code) << r.kind;
        char v[64];
        int32_t len = -1;
        vid.read_ivector(v, sizeof v, &len);
        // The length is in bytes: 6 floats make 24 for kind 0. For the refused kinds the read must
        // bring the -1 down to 0.
        EXPECT_EQ(len, r.dim * 4) << r.kind;
        vid.stop();
    }
    // There is no Rig here to restore the settings. The loop uses only non-fatal checks, so this
    // line is reached even when a row fails.
    VprCfg::instance() = VprCfg();
}

TEST(VidCompare, TheKeywordNameStaysOneJsonText)
{
    Rig rig;
    // A quote, a backslash and a newline would each break the JSON string if copied as they are;
    // the expected text has all of them escaped.
    rig.x->name = "say \"hi\"\\\n";
    ASSERT_EQ(rig.start(), 0);
    Enrolled e({1, 0});
    rig.enroll({&e});
    // The text passed here differs from the extractor's name on purpose of the check: the result
    // must carry the latter.
    ASSERT_EQ(rig.vid.flush(nullptr, "x", 1, 0, 10), 0);
    EXPECT_EQ(rig.wakeup(), ",{\"vid\":[{\"keyword\":\"say \\\"hi\\\"\\\\\\n\",\"ivectorId\":\"100\","
                            "\"score\":\"1.0000\",\"suggest_threshold\":\"0.2500\"}]}");

    // A buffer too short keeps the text NUL-terminated inside it.
    ASSERT_EQ(rig.vid.flush(nullptr, "x", 1, 0, 10), 0);
    char out[16];
    std::memset(out, 'z', sizeof out);
    // An empty string has to be in place first because is_wakeup appends to the text it finds.
    out[0] = 0;
    // The call is told 12 of the 16 bytes. Ten characters and the terminator fill indices 0 to 10,
    // so index 11 keeps its marker, and a text cut short still reports the match.
    EXPECT_TRUE(rig.vid.is_wakeup(out, 12));
    EXPECT_STREQ(out, ",{\"vid\":[{") << "at most 12 - 2 characters";
    EXPECT_EQ(out[11], 'z');
}
