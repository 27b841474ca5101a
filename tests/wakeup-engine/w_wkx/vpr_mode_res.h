// The resources of the voiceprint modes' tests and benchmarks: the tone
// wake-up set written by the writers, a DNN i-vector speaker model of its
// keyword, enrolled vectors, age and gender networks, and the phrase.
#pragma once

#include "res_key.h"
#include "ResWriter.h"
#include "sparse_model.h"
#include "../util/wkx_tone_fixture.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace vprmode {

struct ToneRes {
    ResSet key;
    std::string bytes;
};

// Filler 1, keyword 2 and network 3 of the tone. keywordOutputs and the
// keyword's lines make a longer or wider keyword.
inline std::vector<ToneRes> tone_resources(int keywordOutputs = 5, const char* keywordLines = nullptr)
{
    return {{key(1, "WKX_FILLER"), WKX::write_filler(tonefx::tone_filler_lines())},
            {key(2, "WKX_KEYWORD"), WKX::write_keyword(keywordLines ? keywordLines : tonefx::tone_keyword_lines())},
            {key(3, "WKX_MLP"), insttest::sparse_model(tonefx::tone_network(keywordOutputs))}};
}

// The keyword phrase: quiet, a 30-frame tone from frame 50, quiet to `frames`.
inline std::vector<int16_t> phrase(int frames = 150) { return tonefx::tone_audio(50, 30, frames); }

// A DNN i-vector speaker model (kind 0, "WKX_VID") for the keyword "hi": one
// Gaussian per distinct state of the keyword (C), vectors of R floats.
inline std::string speaker_model(int R = 8, uint32_t seed = 3, int C = 5)
{
    return WKX::write_vpr(WKX::write_mlp_table(
        "VPR_RES", WKX::speaker_entries(WKX::make_speaker_fixture(C, R, seed), 0, "hi", 0.5f, false), {}));
}

inline std::vector<float> random_vector(int R, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> nd(0.0f, 1.0f);
    std::vector<float> v((size_t)R);
    for (float& x : v)
        x = nd(rng);
    return v;
}

// An age ("MLP_AGE", 3 outputs) or gender ("MLP_GEND", 2 outputs) network
// over whole 39-value PLP frames: one hidden layer of small random weights.
inline std::string scorer_net(const char* type, int outputs, uint32_t seed)
{
    const int F = 39, H = 8;
    std::mt19937 rng(seed);
    std::normal_distribution<float> nd(0.0f, 0.05f);
    auto fill = [&](size_t n, float scale) {
        std::vector<float> v(n);
        for (float& x : v)
            x = nd(rng) * scale;
        return v;
    };
    const std::vector<float> mean(F, 0.0f), var(F, 0.01f), pri((size_t)outputs, 1.0f / (float)outputs);
    const std::vector<float> w1 = fill((size_t)H * F, 1), b1 = fill(H, 1), w2 = fill((size_t)outputs * H, 40),
                             b2 = fill((size_t)outputs, 10);
    auto e = [](const char* name, int rows, int cols, const std::vector<float>& v) {
        return insttest::entry(name, "float", (size_t)rows, (size_t)cols, v.data(), v.size() * 4);
    };
    return WKX::write_model(type, WKX::write_mlp_table("MLP_RES_DNN_FLOAT",
                                                       {e("mean", F, 1, mean), e("var", F, 1, var),
                                                        e("pri", outputs, 1, pri), e("weights12", H, F, w1),
                                                        e("bias2", 1, H, b1), e("weights23", outputs, H, w2),
                                                        e("bias3", 1, outputs, b2)},
                                                       {}),
                            false);
}

} // namespace vprmode
