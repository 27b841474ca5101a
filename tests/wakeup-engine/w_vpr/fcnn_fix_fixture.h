// Fixed-point fully convolutional networks in memory, as the loader lays
// them out: a 16-bit first layer in panels of four, 8-bit hidden layers in
// panels of eight or (3 x 3) interleaved by blocks of eight with their
// Winograd planes, a row-major last layer, and a classifier. The plain
// kernels stay beside them for the references.
#pragma once

#include "CnnVectorNet.h"

#include <random>
#include <string>
#include <vector>

namespace fixtest {

struct Layer {
    int kh, kw, cout;
};

// Fraction bits: every map has 4 but the last layer's input, 6, so that
// the classifiers see more than a few levels; a hidden layer's product has
// two more than its bias (add_bias shifts right by 2), the last layer's
// eight fewer (left by 8).
inline uint32_t q_in_of(int l, int L) { return l == L - 1 ? 6 : 4; }

struct FixModel {
    // One network per keyword: its convolution layers, then the last layer
    // of D outputs; `classes` rows of classifier.
    FixModel(const std::vector<std::pair<std::string, std::vector<Layer>>>& kws, int D, int classes = 0,
             uint32_t seed = 7)
        : plain(kws.size())
    {
        std::mt19937 rng(seed);
        auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        names.reserve(kws.size());
        for (size_t k = 0; k < kws.size(); ++k) {
            WKX::CnnVectorGroupFix& g = net.groups[k];
            const std::vector<Layer>& ls = kws[k].second;
            const int L = (int)ls.size() + 1;
            g.convCount = L;
            int in = 1;
            for (int l = 0; l < L; ++l) {
                WKX::CnnVectorConvFix& c = g.conv[l];
                const bool last = l == L - 1;
                const Layer s = last ? Layer{1, 1, D} : ls[(size_t)l];
                c.kernelH = (uint32_t)s.kh;
                c.kernelW = (uint32_t)s.kw;
                c.padH = (uint32_t)s.kh / 2;
                c.padW = (uint32_t)s.kw / 2;
                c.inChannels = (uint32_t)in;
                c.outChannels = (uint32_t)s.cout;
                const int K = in * s.kh * s.kw, O = s.cout;
                // Plain kernels: ((o * Cin + c) * kh + i) * kw + j.
                std::vector<int32_t> w((size_t)O * K);
                for (int32_t& v : w)
                    v = l == 0 ? uni(-600, 600) : uni(-60, 60);
                if (l == 0) {
                    std::vector<int16_t> b((size_t)(O + 3) / 4 * 4 * K);
                    for (int o = 0; o < O; ++o)
                        for (int e = 0; e < K; ++e)
                            b[(size_t)(o / 4) * 4 * K + 4 * e + o % 4] = (int16_t)w[(size_t)o * K + e];
                    c.weight = keep(i16, b);
                } else if (last) {
                    std::vector<int8_t> b(w.begin(), w.end());
                    c.weight = keep(i8, b);
                } else if (s.kh == 3 && s.kw == 3) {
                    std::vector<int8_t> stored;
                    for (int first = 0; first < O; first += 8)
                        for (int ci = 0; ci < in; ++ci)
                            for (int e = 0; e < 9; ++e)
                                for (int o = first; o < std::min(O, first + 8); ++o)
                                    stored.push_back((int8_t)w[((size_t)o * in + ci) * 9 + e]);
                    c.weight = keep(i8, stored);
                    WKX::winograd_planes(static_cast<const int8_t*>(c.weight), c.inChannels, c.outChannels,
                                         c.planes, &c.planeLen);
                } else {
                    std::vector<int8_t> b((size_t)(O + 7) / 8 * 8 * K);
                    for (int o = 0; o < O; ++o)
                        for (int e = 0; e < K; ++e)
                            b[(size_t)(o / 8) * 8 * K + 8 * e + o % 8] = (int8_t)w[(size_t)o * K + e];
                    c.weight = keep(i8, b);
                }
                c.weightRows = (uint32_t)O;
                c.weightCols = (uint32_t)K;
                std::vector<int32_t> bias((size_t)O);
                for (int32_t& v : bias)
                    v = last ? uni(-30000, 30000) : uni(-300, 300);
                c.bias = keep(i32, bias);
                std::vector<float> a((size_t)O), b((size_t)O);
                for (int o = 0; o < O; ++o)
                    a[(size_t)o] = real(0.5f, 1.5f), b[(size_t)o] = real(-1.0f, 1.0f);
                c.bnGamma = keep(f32, a);
                c.bnBeta = keep(f32, b);
                // Hidden maps land near +-50 after the requantisation.
                g.weightQ[l] = {0, q_in_of(l, L)};
                if (last) {
                    g.biasQ[l] = {14, 6};
                } else {
                    const uint32_t bias = (l == 0 ? 13 : 6) + q_in_of(l + 1, L);
                    g.biasQ[l] = {bias, bias + 2};
                }
                plain[k].push_back(w);
                in = O;
            }
            g.inputDim = (uint32_t)D;
            std::vector<int32_t> mean(40), var(40);
            for (int b = 0; b < 40; ++b)
                mean[(size_t)b] = uni(-300, 300), var[(size_t)b] = uni(6000, 10000);
            g.mean = keep(i32, mean);
            g.var = keep(i32, var);
            if (classes > 0) {
                const size_t stride = ((size_t)D + 31) / 32 * 32;
                std::vector<int8_t> fw(stride * (size_t)classes);
                for (int8_t& v : fw)
                    v = (int8_t)uni(-8, 8);
                g.fcWeight = keep(i8, fw);
                g.fcWeightLen = fw.size();
                std::vector<int32_t> fb((size_t)classes);
                for (int32_t& v : fb)
                    v = uni(-200, 200);
                g.fcBias = keep(i32, fb);
                g.fcBiasLen = fb.size();
                g.fcOutDim = (uint32_t)classes;
            }
            names.push_back(kws[k].first);
            net.thresh[k] = 0.5f + (float)k;
        }
        for (size_t k = 0; k < kws.size(); ++k)
            net.keywords[k] = &names[k][0];
        net.groupCount = (int)kws.size();
    }

    template <class T>
    static T* keep(std::vector<std::vector<T>>& store, const std::vector<T>& v)
    {
        store.push_back(v);
        return store.back().data();
    }

    std::vector<std::vector<int8_t>> i8;
    std::vector<std::vector<int16_t>> i16;
    std::vector<std::vector<int32_t>> i32;
    std::vector<std::vector<float>> f32;
    std::vector<std::string> names;
    std::vector<std::vector<std::vector<int32_t>>> plain; // [network][layer]
    WKX::CnnVectorNetFix net;
};

// The five-layer shape whose last map has one band left (40 -> 1), with a
// 1 x 1 hidden layer between the 3 x 3 ones.
inline std::vector<Layer> small_net() { return {{3, 3, 4}, {3, 3, 13}, {1, 1, 8}, {3, 3, 12}, {3, 3, 8}}; }

} // namespace fixtest
