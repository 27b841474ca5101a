// The wake-up instance driving its voiceprint: the keyword check after a
// wake-up, voiceprint only, and age and gender only, on synthetic resources
// through the engine's manager; the texts read back as JSON.
#include "vpr_mode_rig.h"
#include "../w_vpr/fcnn_fix_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace vprmode;

namespace {

const int R = 8; // the speaker vectors' dimension

double cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i)
        ab += (double)a[i] * b[i], aa += (double)a[i] * a[i], bb += (double)b[i] * b[i];
    return ab / (std::sqrt(aa) * std::sqrt(bb));
}

std::string four(double x)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", x);
    return b;
}

// The speaker vector of the last run, as the instance hands it out.
std::vector<float> vector_of(const std::string& bytes)
{
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

void expect_vid(const Json::Value& vid, int id, const std::string& score = "")
{
    ASSERT_TRUE(vid.isObject());
    EXPECT_EQ(vid["keyword"].asString(), "hi");
    EXPECT_EQ(vid["ivectorId"].asString(), std::to_string(id));
    EXPECT_EQ(vid["suggest_threshold"].asString(), "0.5000");
    ASSERT_TRUE(vid["score"].isString());
    const double s = std::stod(vid["score"].asString());
    EXPECT_GE(s, -1.0);
    EXPECT_LE(s, 1.0);
    if (!score.empty()) {
        EXPECT_EQ(vid["score"].asString(), score);
    }
    EXPECT_FALSE(vid.isMember("regWavId"));
}

} // namespace

TEST(WkxVprModes, WakeUpThenTheSpeakerCheckOfTheKeyword)
{
    Rig r(1, 0);
    std::vector<ResSet> sets = r.tone_set();
    sets.push_back(r.add(4, "WKX_VID", speaker_model(R)));
    const std::vector<float> five = random_vector(R, 1), six = random_vector(R, 2);
    sets.push_back(r.add(5, "WKX_IVECTOR", WKX::write_ivec({five})));
    sets.push_back(r.add(6, "WKX_IVECTOR", WKX::write_ivec({six})));
    sets.push_back(r.add(7, "WKX_AGE", scorer_net("MLP_AGE", 3, 7)));
    sets.push_back(r.add(8, "WKX_GENDER", scorer_net("MLP_GEND", 2, 8)));
    const std::string sid = "take \"1\"\\a.wav";
    ASSERT_EQ(r.inst->wWkxSetParameter("wwkx_param_sid", sid.c_str()), 0);
    ASSERT_EQ(r.start(sets), 0);
    r.write(phrase(), false);
    ASSERT_EQ(r.texts.wakeups.size(), 1u);
    // The check ran on the wake-up's own frame, before the end of the stream.
    ASSERT_EQ(r.texts.vpr.size(), 1u);
    const Json::Value v = parse(r.texts.vpr[0]);
    EXPECT_EQ(v["rlt"][0]["sid"].asString(), sid);
    // One speaker model: no extractor estimates, the match, then the scorers.
    EXPECT_EQ(fragments(v), (std::vector<std::string>{"vid", "age", "gender"}));
    expect_scorer(fragment(v, "age"), {"middle", "child", "old"}, "age");
    expect_scorer(fragment(v, "gender"), {"female", "male"}, "gender");
    EXPECT_EQ(r.result("rlt_vpr_score"), r.texts.vpr[0]);
    const std::vector<float> spoken = vector_of(r.result("rlt_vpr_ivec"));
    ASSERT_EQ(spoken.size(), (size_t)R);
    // The match is the enrolled speaker nearer to the vector handed out.
    const double c5 = cosine(spoken, five), c6 = cosine(spoken, six);
    expect_vid(fragment(v, "vid"), c5 > c6 ? 5 : 6, four(std::max(c5, c6)));
    EXPECT_EQ(r.inst->wWkxStop(), 0);

    // Enrolled as a third speaker, the same phrase matches it exactly.
    sets.push_back(r.add(9, "WKX_IVECTOR", WKX::write_ivec({spoken})));
    ASSERT_EQ(r.start(sets), 0);
    r.write(phrase(), true);
    ASSERT_EQ(r.texts.vpr.size(), 2u);
    expect_vid(fragment(parse(r.texts.vpr[1]), "vid"), 9, "1.0000");
    EXPECT_EQ(vector_of(r.result("rlt_vpr_ivec")), spoken);
    EXPECT_EQ(r.inst->wWkxStop(), 0);

    // Quiet audio: no wake-up, no voiceprint text.
    ASSERT_EQ(r.start(sets), 0);
    r.write(tonefx::tone_audio(0, 0, 150), true);
    EXPECT_EQ(r.inst->wWkxStop(), 0);
    EXPECT_EQ(r.texts.wakeups.size(), 2u);
    EXPECT_EQ(r.texts.vpr.size(), 2u);
}

TEST(WkxVprModes, VoiceprintOnlyAnswersAtTheEndOfTheStream)
{
    Rig r(2, 0);
    std::vector<ResSet> sets = r.tone_set();
    sets.erase(sets.begin()); // no filler: no decoder runs
    sets.push_back(r.add(4, "WKX_VID", speaker_model(R)));
    sets.push_back(r.add(5, "WKX_IVECTOR", WKX::write_ivec({random_vector(R, 1)})));
    ASSERT_EQ(r.start(sets), 0);
    r.write(phrase(), false);
    EXPECT_TRUE(r.texts.vpr.empty()) << "no result before the end of the stream";
    ASSERT_EQ(r.inst->wWkxWrite("", 0, 1), 0);
    EXPECT_TRUE(r.texts.wakeups.empty());
    ASSERT_EQ(r.texts.vpr.size(), 1u);
    const Json::Value v = parse(r.texts.vpr[0]);
    EXPECT_EQ(v["rlt"][0]["sid"].asString(), "undefined");
    EXPECT_EQ(fragments(v), std::vector<std::string>{"vid"});
    expect_vid(fragment(v, "vid"), 5);
    EXPECT_EQ(r.result("rlt_vpr_ivec").size(), (size_t)R * 4);
    // The stop flushes what came after: nothing, so its text has no match.
    EXPECT_EQ(r.inst->wWkxStop(), 0);
    ASSERT_EQ(r.texts.vpr.size(), 2u);
    EXPECT_EQ(fragments(parse(r.texts.vpr[1])), std::vector<std::string>{});
}

TEST(WkxVprModes, VoiceprintOnlyWithTheVadAnswersAtEachSegmentsEnd)
{
    Rig r(2, 0, {"wwkx_param_bVadOn = 1\n", "", "", ""});
    std::vector<ResSet> sets = r.tone_set();
    sets.erase(sets.begin());
    sets.push_back(r.add(4, "WKX_VID", speaker_model(R)));
    sets.push_back(r.add(5, "WKX_IVECTOR", WKX::write_ivec({random_vector(R, 1)})));
    ASSERT_EQ(r.start(sets), 0);
    // Two tones, each followed by more quiet than the VAD's end gap.
    std::vector<int16_t> audio = phrase(), second = phrase();
    audio.insert(audio.end(), second.begin(), second.end());
    r.write(audio, false);
    ASSERT_EQ(r.texts.vpr.size(), 2u) << "one text per speech segment, before the end of the stream";
    for (const std::string& t : r.texts.vpr)
        expect_vid(fragment(parse(t), "vid"), 5);
    EXPECT_EQ(r.inst->wWkxStop(), 0);
}

TEST(WkxVprModes, AgeAndGenderOnlyFromTheFilterbankFrames)
{
    Rig r(3, 0);
    const std::vector<ResSet> sets = {r.add(7, "WKX_AGE", scorer_net("MLP_AGE", 3, 7)),
                                      r.add(8, "WKX_GENDER", scorer_net("MLP_GEND", 2, 8))};
    ASSERT_EQ(r.inst->wWkxSetParameter("wwkx_param_sid", "s3"), 0);
    ASSERT_EQ(r.start(sets), 0);
    r.write(phrase(), true);
    ASSERT_EQ(r.texts.vpr.size(), 1u);
    const Json::Value v = parse(r.texts.vpr[0]);
    EXPECT_EQ(v["rlt"][0]["sid"].asString(), "s3");
    EXPECT_EQ(fragments(v), (std::vector<std::string>{"age", "gender"}));
    expect_scorer(fragment(v, "age"), {"middle", "child", "old"}, "age");
    expect_scorer(fragment(v, "gender"), {"female", "male"}, "gender");
    EXPECT_EQ(r.result("rlt_vpr_ivec"), "") << "no comparison, no speaker vector";
    EXPECT_EQ(r.inst->wWkxStop(), 0);
}

TEST(WkxVprModes, EnrolmentFromAudioUpdatesTheSpeakerOnceTheRunHasStopped)
{
    const std::vector<float> before = random_vector(R, 1);
    std::vector<char> saved(4096);
    uint32_t len = 0;
    {
        Rig r(2, 0);
        std::vector<ResSet> sets = r.tone_set();
        sets.erase(sets.begin());
        sets.push_back(r.add(4, "WKX_VID", speaker_model(R)));
        const ResSet enrolled = r.add(5, "WKX_IVECTOR", WKX::write_ivec({before}));
        sets.push_back(enrolled);
        ASSERT_EQ(r.start(sets), 0);
        r.write(phrase(), true);
        const std::vector<float> spoken = vector_of(r.result("rlt_vpr_ivec"));
        ASSERT_EQ(spoken.size(), (size_t)R);
        EXPECT_EQ(r.inst->wWkxStop(), 0);

        // The enrolment's own instance holds the speaker read-locked while it
        // runs; the update is written after its stop, or it would be refused.
        const std::vector<int16_t> audio = phrase();
        const std::vector<ResSet> deps(sets.begin(), sets.begin() + 3);
        ASSERT_EQ(r.mgr->wWkxResourceUpdate(&enrolled, audio.data(), (uint32_t)audio.size() * 2, deps.data(),
                                            (uint32_t)deps.size()),
                  0);
        ASSERT_EQ(r.mgr->wWkxResourceSave(&enrolled, saved.data(), (uint32_t)saved.size(), &len), 0);
        EXPECT_EQ(std::string(saved.data(), len), WKX::write_ivec({before, spoken}));
    }

    // Audio without a result (quiet, in the wake-up mode): 10013, and the
    // speaker is as it was.
    Rig w(1, 0);
    std::vector<ResSet> ws = w.tone_set();
    ws.push_back(w.add(4, "WKX_VID", speaker_model(R)));
    const ResSet e2 = w.add(5, "WKX_IVECTOR", WKX::write_ivec({before}));
    const std::vector<int16_t> quiet = tonefx::tone_audio(0, 0, 100);
    EXPECT_EQ(w.mgr->wWkxResourceUpdate(&e2, quiet.data(), (uint32_t)quiet.size() * 2, ws.data(), (uint32_t)ws.size()),
              10013);
    ASSERT_EQ(w.mgr->wWkxResourceSave(&e2, saved.data(), (uint32_t)saved.size(), &len), 0);
    EXPECT_EQ(std::string(saved.data(), len), WKX::write_ivec({before}));
}

TEST(WkxVprModes, AnEnrolmentWithCopiesIsScoredCopyByCopy)
{
    // Seven vectors per enrolment: the unchanged audio and six tempo copies.
    Rig r(2, 0, {"wwkx_param_bUseRegisSimulation = 1\n", "", "", "wres_param_convert_wav_num = 7\n"});
    std::vector<ResSet> sets = r.tone_set();
    sets.erase(sets.begin());
    sets.push_back(r.add(4, "WKX_VID", speaker_model(R)));
    const ResSet enrolled = r.add(5, "WKX_IVECTOR", WKX::write_ivec({random_vector(7 * R, 1)}));
    const std::vector<int16_t> audio = phrase();
    ASSERT_EQ(r.mgr->wWkxResourceUpdate(&enrolled, audio.data(), (uint32_t)audio.size() * 2, sets.data(),
                                        (uint32_t)sets.size()),
              0);
    sets.push_back(enrolled);
    ASSERT_EQ(r.start(sets), 0);
    r.write(audio, true);
    EXPECT_EQ(r.inst->wWkxStop(), 0);
    ASSERT_GE(r.texts.vpr.size(), 1u);
    // The same phrase matches the second enrolment's unchanged copy exactly.
    const Json::Value vid = fragment(parse(r.texts.vpr[0]), "vid");
    EXPECT_EQ(vid["ivectorId"].asString(), "5");
    EXPECT_EQ(vid["score"].asString(), "1.0000");
    EXPECT_EQ(vid["regWavId"].asString(), "2");
    EXPECT_EQ(vid["convertWavId"].asString(), "0");
}

namespace {

// A fully convolutional float speaker-vector body ("MLP_RES_FULLYCNN_VECTOR")
// for the keyword "hi": five 3 x 3 layers bring the 40 bands to one, then
// the output layer's 2D rows over the D channels; with fc, the two-class
// layer of a gender network.
std::string fcnn_model(const std::vector<int>& channels, bool fc, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> nd(0.0f, 0.3f);
    std::uniform_real_distribution<float> ud(0.5f, 1.5f);
    std::vector<WKX::ModelEntry> e;
    auto add = [&](const std::string& name, int rows, int cols, bool positive, float scale = 1.0f) {
        std::vector<float> v((size_t)rows * cols);
        for (float& x : v)
            x = (positive ? ud(rng) : nd(rng)) * scale;
        e.push_back(insttest::entry(name, "float", (size_t)rows, (size_t)cols, v.data(), v.size() * 4));
    };
    add("mean", 40, 1, false);
    add("var", 40, 1, true, 0.05f);
    int in = 1;
    const int L = (int)channels.size() + 1;
    for (int j = 1; j <= L; ++j) {
        const bool last = j == L;
        const int out = last ? in : channels[j - 1];
        const std::string p = (last ? "dconv" : "conv") + std::to_string(j);
        add(p + "_weight", last ? 2 * in : out, last ? in : 9 * in, false);
        add(p + "_bias", out, 1, false);
        const std::string bn = "bn" + std::to_string(j);
        add(bn + "_beta", out, 1, false);
        add(bn + "_gamma", out, 1, true);
        add(bn + "_moving_mean", out, 1, false);
        add(bn + "_moving_var", out, 1, true);
        in = out;
    }
    if (fc) {
        add("fc7_weight", 2, in, false, 0.05f);
        add("fc7_bias", 2, 1, false, 0.1f);
    }
    const std::string table = WKX::write_cnn_vector_table("MLP_RES_FULLYCNN_VECTOR", e, {{"keyword", "hi"}, {"thresh", "0.5"}});
    return WKX::write_model("DNN", WKX::write_cnn_vector_body({table}), false);
}

} // namespace

TEST(WkxVprModes, FullyConvolutionalSpeakerVectorsOfEverythingBuffered)
{
    // Kind 2 in the voiceprint-only mode, where the 40-band frames reach the
    // voiceprint and the flush takes everything buffered: the speaker model and the gender network (24 channels, its two-class rows
    // written 32 apart) in float, on two pool workers. The stream
    // outlasts the feature ring, so the flush takes all 512 frames it holds.
    const int D = 4;
    Rig r(2, 2, {"", "", "wvpr_param_nCalThread = 2\n", ""});
    std::vector<ResSet> sets = r.tone_set();
    sets.erase(sets.begin()); // no filler: no decoder runs
    sets.push_back(r.add(4, "WKX_VPR_MLP", fcnn_model({4, 4, 4, 4, D}, false, 11)));
    sets.push_back(r.add(5, "WKX_IVECTOR", WKX::write_ivec({random_vector(D, 1)})));
    sets.push_back(r.add(6, "WKX_GENDER_MLP", fcnn_model({4, 4, 8, 8, 24}, true, 12)));
    ASSERT_EQ(r.start(sets), 0);
    r.write(phrase(600), true);
    ASSERT_EQ(r.texts.vpr.size(), 1u);
    const Json::Value v = parse(r.texts.vpr[0]);
    EXPECT_EQ(fragments(v), (std::vector<std::string>{"gender", "vid"})) << "the extractor's estimate, then the match";
    expect_vid(fragment(v, "vid"), 5);
    const Json::Value g = fragment(v, "gender");
    ASSERT_TRUE(g["female"].isString() && g["male"].isString()) << r.texts.vpr[0];
    EXPECT_NEAR(std::stod(g["female"].asString()) + std::stod(g["male"].asString()), 1.0, 2e-4);
    const std::vector<float> spoken = vector_of(r.result("rlt_vpr_ivec"));
    ASSERT_EQ(spoken.size(), (size_t)D);
    EXPECT_EQ(r.inst->wWkxStop(), 0);

    // Enrolled, the same stream matches its own vector exactly.
    sets.push_back(r.add(7, "WKX_IVECTOR", WKX::write_ivec({spoken})));
    ASSERT_EQ(r.start(sets), 0);
    r.write(phrase(600), true);
    ASSERT_EQ(r.texts.vpr.size(), 3u); // the first run's stop flushed an empty span
    expect_vid(fragment(parse(r.texts.vpr[2]), "vid"), 7, "1.0000");
    EXPECT_EQ(vector_of(r.result("rlt_vpr_ivec")), spoken);
    EXPECT_EQ(r.inst->wWkxStop(), 0);
}

namespace {

// The fixed-point body ("MLP_RES_FULLYFIXCNN_VECTOR") of the in-memory
// network of fcnn_fix_fixture.h, as a model file for the keyword "hi": the
// arrays in the layouts the loader keeps, the fraction bits in the entries'
// pairs, an input mean and scale for the instance's fixed-point 40-band
// frames; `classes` rows of classifier.
std::string fixcnn_model(const std::vector<fixtest::Layer>& layers, int D, int classes, uint32_t seed)
{
    const fixtest::FixModel m({{"hi", layers}}, D, classes, seed);
    const WKX::CnnVectorGroupFix& g = m.net.groups[0];
    const int L = g.convCount;
    const std::vector<int32_t> mean(40, 150000), var(40, 100);
    std::vector<WKX::ModelEntry> e = {insttest::entry("mean", "int", 40, 1, mean.data(), 160),
                                      insttest::entry("var", "int", 40, 1, var.data(), 160)};
    for (int j = 1; j <= L; ++j) {
        const WKX::CnnVectorConvFix& c = g.conv[j - 1];
        const std::string p = (j == L ? "dconv" : "conv") + std::to_string(j), bn = "bn" + std::to_string(j);
        const size_t O = c.outChannels, K = (size_t)c.inChannels * (j == L ? 1 : 9);
        e.push_back(insttest::entry(p + "_weight", j == 1 ? "short" : "char", O, K, c.weight, O * K * (j == 1 ? 2 : 1),
                                    0, (int)g.weightQ[j - 1].hi));
        e.push_back(insttest::entry(p + "_bias", "int", O, 1, c.bias, O * 4, (int)g.biasQ[j - 1].lo,
                                    (int)g.biasQ[j - 1].hi));
        e.push_back(insttest::entry(bn + "_beta", "float", O, 1, c.bnBeta, O * 4));
        e.push_back(insttest::entry(bn + "_gamma", "float", O, 1, c.bnGamma, O * 4));
        e.push_back(insttest::entry(bn + "_moving_mean", "float", O, 1, c.bnBeta, O * 4));
    }
    if (classes > 0) {
        const size_t stride = ((size_t)D + 31) / 32 * 32;
        e.push_back(insttest::entry("fc7_weight", "char", (size_t)classes, stride, g.fcWeight, classes * stride));
        e.push_back(insttest::entry("fc7_bias", "int", (size_t)classes, 1, g.fcBias, (size_t)classes * 4));
    }
    const std::string table =
        WKX::write_mlp_table("MLP_RES_FULLYFIXCNN_VECTOR", e, {{"keyword", "hi"}, {"thresh", "0.5"}});
    return WKX::write_model("DNN", WKX::write_cnn_vector_body({table}), false);
}

} // namespace

TEST(WkxVprModes, FixedPointSpeakerVectorsWithGenderAndAge)
{
    // Kind 3 in the voiceprint-only mode on loaded fixed-point networks: the
    // speaker model, a gender and an age classifier, on the caller's three
    // pool workers; the text carries the speaker, gender and age fragments.
    const int D = 8;
    const std::vector<fixtest::Layer> net = {{3, 3, 4}, {3, 3, 8}, {3, 3, 8}, {3, 3, 8}, {3, 3, 8}};
    Rig r(2, 3, {"", "", "wvpr_param_nCalThread = 3\n", ""});
    std::vector<ResSet> sets = r.tone_set();
    sets.erase(sets.begin()); // no filler: no decoder runs
    sets.push_back(r.add(4, "WKX_VPR_MLP", fixcnn_model(net, D, 0, 21)));
    sets.push_back(r.add(5, "WKX_IVECTOR", WKX::write_ivec({random_vector(D, 1)})));
    sets.push_back(r.add(6, "WKX_GENDER_MLP", fixcnn_model(net, 16, 2, 22)));
    sets.push_back(r.add(8, "WKX_CNN_AGE", fixcnn_model(net, 16, 3, 23)));
    ASSERT_EQ(r.start(sets), 0);
    r.write(phrase(300), true);
    ASSERT_EQ(r.texts.vpr.size(), 1u);
    const Json::Value v = parse(r.texts.vpr[0]);
    EXPECT_EQ(fragments(v), (std::vector<std::string>{"gender", "age", "vid"})) << r.texts.vpr[0];
    expect_vid(fragment(v, "vid"), 5);
    const Json::Value g = fragment(v, "gender"), a = fragment(v, "age");
    ASSERT_TRUE(g["female"].isString() && a["child"].isString() && a["middle"].isString() && a["old"].isString())
        << r.texts.vpr[0];
    EXPECT_NEAR(std::stod(g["female"].asString()) + std::stod(g["male"].asString()), 1.0, 2e-4);
    EXPECT_NEAR(std::stod(a["child"].asString()) + std::stod(a["middle"].asString()) + std::stod(a["old"].asString()),
                1.0, 3e-4);
    const std::vector<float> spoken = vector_of(r.result("rlt_vpr_ivec"));
    ASSERT_EQ(spoken.size(), (size_t)D);
    EXPECT_GT(std::count_if(spoken.begin(), spoken.end(), [](float x) { return x != 0.0f; }), 1) << "a dead network";
    EXPECT_EQ(r.inst->wWkxStop(), 0);

    // Enrolled, the same stream matches its own vector exactly.
    sets.push_back(r.add(7, "WKX_IVECTOR", WKX::write_ivec({spoken})));
    ASSERT_EQ(r.start(sets), 0);
    r.write(phrase(300), true);
    ASSERT_EQ(r.texts.vpr.size(), 3u); // the first run's stop flushed an empty span
    expect_vid(fragment(parse(r.texts.vpr[2]), "vid"), 7, "1.0000");
    EXPECT_EQ(vector_of(r.result("rlt_vpr_ivec")), spoken);
    EXPECT_EQ(r.inst->wWkxStop(), 0);
}

TEST(WkxVprModes, FullyConvolutionalKindsCheckTheKeywordAfterTheWakeUp)
{
    // Kinds 2 and 3 in the keyword check mode: their 40-band frames reach
    // the voiceprint too, so the wake-up's check carries the extractor's
    // estimates and the match, before the end of the stream.
    struct Row {
        int kind;
        std::vector<std::string> fragments;
    };
    const std::vector<fixtest::Layer> net = {{3, 3, 4}, {3, 3, 8}, {3, 3, 8}, {3, 3, 8}, {3, 3, 8}};
    for (const Row& row : {Row{2, {"gender", "vid"}}, Row{3, {"gender", "age", "vid"}}}) {
        SCOPED_TRACE(row.kind);
        const int D = row.kind == 2 ? 4 : 8;
        Rig r(1, row.kind, {"", "", "wvpr_param_nCalThread = 2\n", ""});
        std::vector<ResSet> sets = r.tone_set();
        if (row.kind == 2) {
            sets.push_back(r.add(4, "WKX_VPR_MLP", fcnn_model({4, 4, 4, 4, D}, false, 11)));
            sets.push_back(r.add(6, "WKX_GENDER_MLP", fcnn_model({4, 4, 8, 8, 24}, true, 12)));
        } else {
            sets.push_back(r.add(4, "WKX_VPR_MLP", fixcnn_model(net, D, 0, 21)));
            sets.push_back(r.add(6, "WKX_GENDER_MLP", fixcnn_model(net, 16, 2, 22)));
            sets.push_back(r.add(8, "WKX_CNN_AGE", fixcnn_model(net, 16, 3, 23)));
        }
        sets.push_back(r.add(5, "WKX_IVECTOR", WKX::write_ivec({random_vector(D, 1)})));
        ASSERT_EQ(r.start(sets), 0);
        r.write(phrase(), false);
        ASSERT_EQ(r.texts.wakeups.size(), 1u);
        ASSERT_EQ(r.texts.vpr.size(), 1u);
        const Json::Value v = parse(r.texts.vpr[0]);
        EXPECT_EQ(fragments(v), row.fragments) << r.texts.vpr[0];
        expect_vid(fragment(v, "vid"), 5);
        const std::vector<float> spoken = vector_of(r.result("rlt_vpr_ivec"));
        ASSERT_EQ(spoken.size(), (size_t)D);
        EXPECT_GT(std::count_if(spoken.begin(), spoken.end(), [](float x) { return x != 0.0f; }), 1);
        EXPECT_EQ(r.inst->wWkxStop(), 0);
    }
}
