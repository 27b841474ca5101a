// Dense networks as arrays: a random float network and its 8-bit form, and
// the model entries the writers store them as (no engine object: the host
// tests take these too).
#pragma once

#include "model_entry.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Input widths: the window of nwin x K values rounded up to 16 (so trailing
// values may lie past the window); each later layer reads the one before.
struct FloatNetArrays {
    int nwin = 0, K = 0, D = 0, L = 0;
    std::vector<int> in, out;
    std::vector<float> mean, var, pri;
    std::vector<float> w[16], b[16];

    // Means are multiples of 1/64 and vars 1 or 2, weights in [-wMax, wMax]:
    // a network the 8-bit form can hold.
    FloatNetArrays(int nwin_, int K_, std::vector<int> widths, uint32_t seed, float w0Max = 0.05f,
                    float wMax = 0.25f)
        : nwin(nwin_), K(K_), D(widths.back()), L((int)widths.size())
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> m(-32, 32), v(1, 2);
        std::uniform_real_distribution<float> p(-3.0f, 0.0f);
        for (int k = 0; k < K; ++k) {
            mean.push_back((float)m(rng) / 64.0f);
            var.push_back((float)v(rng));
        }
        for (int j = 0; j < D; ++j)
            pri.push_back(p(rng));
        int width = (nwin * K + 15) / 16 * 16;
        for (int l = 0; l < L; ++l) {
            const float r = l == 0 ? w0Max : wMax;
            std::uniform_real_distribution<float> wd(-r, r), bd(-1.0f, 1.0f);
            in.push_back(width);
            out.push_back(widths[l]);
            for (int i = 0; i < widths[l] * width; ++i)
                w[l].push_back(wd(rng));
            for (int j = 0; j < widths[l]; ++j)
                b[l].push_back(bd(rng));
            width = widths[l];
        }
    }
};

// The 8-bit form of a float network: inputs with qi0 fraction bits, layer-0
// weights with qw0, later weights with qw, hidden activations with qh, and
// accumulators with qa (biases in the accumulator scale); scores then differ
// from the float ones only by these roundings.
struct CharNetArrays {
    int nwin = 0, K = 0, D = 0, L = 0;
    std::vector<int> in, out;
    std::vector<int16_t> mean, var, pri, w0;
    std::vector<int8_t> w[8];
    std::vector<int16_t> b[8];
    int qi[8] = {}, qa[8] = {}, qp[8] = {};

    explicit CharNetArrays(const FloatNetArrays& f, int qi0 = 8, int qw0 = 12, int qw = 6, int qh = 7, int qa_ = 10)
        : nwin(f.nwin), K(f.K), D(f.D), L(f.L), in(f.in), out(f.out)
    {
        // ((x - mean) * var) >> 13 = (x / 2^14 - mean_f) * var_f * 2^qi0
        for (int k = 0; k < K; ++k) {
            mean.push_back((int16_t)std::lround(f.mean[k] * 16384.0f));
            var.push_back((int16_t)std::lround(f.var[k] * (float)(1 << (qi0 - 1))));
        }
        // Scores carry 1/256 units after the offset's shift by 2.
        for (int j = 0; j < D; ++j)
            pri.push_back((int16_t)std::lround(f.pri[j] * 1024.0f));
        for (int l = 0; l < L; ++l) {
            const int qwl = l == 0 ? qw0 : qw;
            qi[l] = l == 0 ? qi0 : qh;
            qa[l] = qa_;
            qp[l] = qi[l] + qwl;
            for (float x : f.w[l]) {
                const long q = std::lround(x * (float)(1 << qwl));
                if (l == 0)
                    w0.push_back((int16_t)q);
                else
                    w[l].push_back((int8_t)q);
            }
            for (float x : f.b[l])
                b[l].push_back((int16_t)std::lround(x * (float)(1 << qa_)));
        }
    }
};

namespace densetest {

inline std::string weights_name(int l) { return "weights" + std::to_string(l + 1) + std::to_string(l + 2); }
inline std::string bias_name(int l) { return "bias" + std::to_string(l + 2); }

using modeltest::stream;

// The entries of a model file holding each network: mean, var and pri as
// columns, weights as W x I, biases as rows.
inline std::vector<WKX::ModelEntry> model_entries(const FloatNetArrays& f)
{
    std::vector<WKX::ModelEntry> e = {stream("mean", "float", f.K, 1, f.mean),
                                      stream("var", "float", f.K, 1, f.var),
                                      stream("pri", "float", f.D, 1, f.pri)};
    for (int l = 0; l < f.L; ++l) {
        e.push_back(stream(weights_name(l), "float", f.out[l], f.in[l], f.w[l]));
        e.push_back(stream(bias_name(l), "float", 1, f.out[l], f.b[l]));
    }
    return e;
}

inline std::vector<WKX::ModelEntry> model_entries(const CharNetArrays& c)
{
    std::vector<WKX::ModelEntry> e = {stream("mean", "short", c.K, 1, c.mean),
                                      stream("var", "short", c.K, 1, c.var),
                                      stream("pri", "short", c.D, 1, c.pri)};
    for (int l = 0; l < c.L; ++l) {
        if (l == 0)
            e.push_back(stream(weights_name(l), "short", c.out[l], c.in[l], c.w0, 0, (uint32_t)c.qi[l]));
        else
            e.push_back(stream(weights_name(l), "char", c.out[l], c.in[l], c.w[l], 0, (uint32_t)c.qi[l]));
        e.push_back(stream(bias_name(l), "short", 1, c.out[l], c.b[l], (uint32_t)c.qa[l], (uint32_t)c.qp[l]));
    }
    return e;
}

} // namespace densetest
