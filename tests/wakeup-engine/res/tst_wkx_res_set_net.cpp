// The shipped acoustic network in each of its three forms, in the engine's
// evaluator of its type, on the engine's own features of the phrase spoken by
// voices, speeds and pitches it was never trained on: it loads, the evaluator
// takes its shape, silence scores as filler and the phrase as the keyword's
// states in their order; the dense forms pick the sparse form's outputs.
#include "../w_res/res_fixture.h"
#include "DecoderDNNChar.h"
#include "DecoderDNNCharSparse.h"
#include "DecoderDNNFloat.h"
#include "MlpCfg.h"
#include "ResLoader.h"
#include "WkxMemResBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string kRes = WKX_RES_DIR;

std::string read(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The layout the MANIFEST gives: filler units first, then keyword states.
void layout(int& fillers, int& states)
{
    std::smatch m;
    const std::string manifest = read(kRes + "/MANIFEST");
    ASSERT_TRUE(std::regex_search(manifest, m, std::regex("\\((\\d+) filler units, (\\d+) keyword states\\)")));
    fillers = std::stoi(m[1]);
    states = std::stoi(m[2]);
}

// The engine's frames of espeak-ng's phrase, its own silent ends cut,
// between half a second of silence on either side, with the set's front end.
std::vector<std::vector<int32_t>> phrase_frames(const std::string& voice, int speed, int pitch)
{
    const std::string dir = restest::temp_dir();
    const std::string cmd = "espeak-ng -v cmn-latn-pinyin+" + voice + " -s " + std::to_string(speed) + " -p " +
                            std::to_string(pitch) + " -w '" + dir + "/a.wav' 你好小岚 && sox -R '" + dir +
                            "/a.wav' -r 16000 -c 1 -b 16 '" + dir +
                            "/b.wav' silence 1 0.02 1% reverse silence 1 0.02 1% reverse pad 0.5 0.5 && '" WKX_FEA_TOOL
                            "' -t 1 -c '" + kRes + "/wkx_g.cfg' '" + dir + "/b.wav' '" + dir + "/f.bin' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return {};
    const std::string bytes = read(dir + "/f.bin");
    std::vector<std::vector<int32_t>> frames(bytes.size() / (792 * 4), std::vector<int32_t>(792));
    for (size_t i = 0; i < frames.size(); ++i)
        std::memcpy(frames[i].data(), bytes.data() + i * 792 * 4, 792 * 4);
    return frames;
}

struct Case {
    const char* voice;
    int speed, pitch;
};

// The network's three forms in the set, each with the evaluator of its type.
struct Form {
    const char* file;
    int type;
};

std::unique_ptr<WKX::DecoderBase> evaluator(int type)
{
    if (type == 2)
        return std::unique_ptr<WKX::DecoderBase>(new WKX::DecoderDNNChar);
    if (type == 0)
        return std::unique_ptr<WKX::DecoderBase>(new WKX::DecoderDNNFloat);
    return std::unique_ptr<WKX::DecoderBase>(new WKX::DecoderDNNCharSparse);
}

// Per frame, the best output of the form's rows, compared without its
// priors' offset (the decoder's calibration, each form's own): the
// network's own log posteriors.
void best_outputs(const Form& form, const std::vector<std::vector<int32_t>>& frames, std::vector<int>& best)
{
    int U = 0, K = 0;
    layout(U, K);
    MlpCfg::instance().wmlp_param_nframe_stride_ = 1;
    restest::Manager m;
    const ResSet k = restest::key(1, "WKX_MLP");
    ASSERT_EQ(m.addM(k, read(kRes + "/" + form.file)), 0) << form.file;
    WKX::GeneralResourceLink* link = WKX::as_link(m.mgr->Res_query(&k));
    ASSERT_NE(link, nullptr);
    const auto* net = static_cast<const WKX::WkxMemResBase*>(link->pResObj_);
    const int D = (int)net->get_output_count();
    ASSERT_EQ(D, U + K) << form.file;
    // Rows carry (pri >> 2) in the integer forms, pri x 256 in the float one.
    std::vector<int> offset(D);
    for (int j = 0; j < D; ++j)
        offset[j] = form.type == 0 ? (int)(static_cast<const float*>(net->get_prior())[j] * 256.0f)
                                   : static_cast<const int16_t*>(net->get_prior())[j] >> 2;
    std::unique_ptr<WKX::DecoderBase> dec = evaluator(form.type);
    ASSERT_EQ(dec->start(link->pResObj_), 0) << form.file << ": the evaluator takes the network's shape";
    // The evaluator's store holds a few batches: rows are read as they come.
    const auto drain = [&] {
        const int16_t* rows[64];
        for (int n; (n = dec->read_rows(rows, 64)) > 0;)
            for (int i = 0; i < n; ++i) {
                int b = 0;
                for (int j = 1; j < D; ++j)
                    if (rows[i][j] - offset[j] > rows[i][b] - offset[b])
                        b = j;
                best.push_back(b);
            }
    };
    for (const auto& f : frames) {
        dec->write_frame(MlpFrame{0, f.data()});
        dec->process(false);
        drain();
    }
    dec->process(true);
    drain();
    MlpCfg::instance().wmlp_param_nframe_stride_ = 2;
    ASSERT_EQ(best.size(), frames.size());
}

const Form kForms[] = {{"acoustic.bin", 3}, {"acoustic_char.bin", 2}, {"acoustic_float.bin", 0}};

class ShippedNet : public ::testing::TestWithParam<std::tuple<Form, Case>> {};

} // namespace

TEST_P(ShippedNet, ScoresSilenceAsFillerAndThePhraseAsTheKeywordInOrder)
{
    int U = 0, K = 0;
    layout(U, K);
    ASSERT_GT(K, 0);
    const Form form = std::get<0>(GetParam());
    const Case c = std::get<1>(GetParam());
    const auto frames = phrase_frames(c.voice, c.speed, c.pitch);
    ASSERT_GT(frames.size(), 150u);
    std::vector<int> best;
    best_outputs(form, frames, best);
    ASSERT_EQ(best.size(), frames.size());
    ASSERT_LE(*std::max_element(best.begin(), best.end()), U + K - 1);

    // Leading silence: filler. The phrase (inside the padding): mostly
    // keyword states, each syllable's on average after the one before.
    int silent = 0;
    for (int t = 0; t < 40; ++t)
        silent += best[t] < U;
    EXPECT_GE(silent, 36) << c.voice;
    const int first = 55, last = (int)best.size() - 55;
    int keyword = 0;
    double sum[4] = {0, 0, 0, 0};
    int count[4] = {0, 0, 0, 0};
    for (int t = first; t < last; ++t) {
        if (best[t] < U)
            continue;
        ++keyword;
        const int syllable = (best[t] - U) * 4 / K;
        sum[syllable] += t;
        ++count[syllable];
    }
    EXPECT_GE(keyword * 10, (last - first) * 6) << c.voice << ": keyword frames " << keyword << " of " << last - first;
    for (int s = 0; s < 4; ++s)
        ASSERT_GT(count[s], 0) << c.voice << ": syllable " << s << " never best";
    for (int s = 1; s < 4; ++s)
        EXPECT_LT(sum[s - 1] / count[s - 1], sum[s] / count[s]) << c.voice << ": syllable " << s;
}

// The dense forms are the sparse one's network: frame by frame they pick
// the same output (an input scaled otherwise, or the hidden units' centring
// lost, would not).
TEST(ShippedNetForms, TheDenseFormsPickTheSparseFormsOutputs)
{
    const auto frames = phrase_frames("m8", 158, 53);
    ASSERT_GT(frames.size(), 150u);
    std::vector<int> sparse;
    best_outputs(kForms[0], frames, sparse);
    for (const Form& form : {kForms[1], kForms[2]}) {
        std::vector<int> best;
        best_outputs(form, frames, best);
        ASSERT_EQ(best.size(), sparse.size());
        size_t same = 0;
        for (size_t t = 0; t < best.size(); ++t)
            same += best[t] == sparse[t];
        EXPECT_GE(same * 100, best.size() * 95) << form.file << ": " << same << " of " << best.size();
    }
}

// The test split's voices, speeds and pitches.
INSTANTIATE_TEST_SUITE_P(HeldOut, ShippedNet,
                         ::testing::Combine(::testing::ValuesIn(kForms),
                                            ::testing::Values(Case{"m7", 160, 55}, Case{"m8", 158, 53},
                                                              Case{"f5", 164, 59})));
