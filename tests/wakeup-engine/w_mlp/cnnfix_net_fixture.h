// A small fixed-point convolutional network for the evaluator tests: 16
// features; a 3x3 stem of 8 channels with a 2x2 projection and a pooling
// into its ring; depthwise and pointwise layers (and, with groups, a
// grouped layer that pools into the rotation); a grouped layer that takes
// the mean with the projection, shuffles and pools; a dense and an output
// layer of D outputs.
#pragma once

#include "CNNMemRes.h"

#include <cstdint>
#include <random>
#include <vector>

namespace cnnfixtest {

struct Options {
    bool withGroup = false; // nConv 9: a grouped layer with a concat and a pool
    int pwNextStrideH = 1;  // stride along time of the depthwise after the pointwise
    int D = 13;
    uint32_t seed = 5;
    bool zeroOutputWeights = false; // outputs are the output layer's biases
};

struct CnnFixNet {
    WKX::CNNMemResFix net;
    std::vector<std::vector<int8_t>> w8;
    std::vector<int16_t> w0;
    std::vector<std::vector<int32_t>> bias;
    std::vector<std::vector<int16_t>> shuffle;
    std::vector<int32_t> mean, var, pri, qw, qbo;
    std::vector<uint8_t> qb;
    Options o;

    explicit CnnFixNet(Options opt = Options()) : o(opt)
    {
        std::mt19937 g(o.seed);
        const int nIn = 16;
        net.input_dim = nIn;
        net.output_count = o.D;
        mean.assign(32, 0);
        var.assign(32, 0);
        for (int j = 0; j < nIn; ++j) {
            mean[j] = 100 * j;
            var[j] = 8192 + 256 * j; // about 1 with 13 fraction bits
        }
        pri.assign(32, 0);
        for (int j = 0; j < o.D; ++j)
            pri[j] = -40 * j;
        bind(net.mean, mean, net.mean_len);
        bind(net.var, var, net.var_len);
        bind(net.prior, pri, net.prior_len);
        const int nConv = o.withGroup ? 9 : 7;
        net.conv_count = nConv;
        net.prj_count = 1;
        net.pool_count = 3;
        w8.resize(nConv + 1);
        bias.resize(nConv + 1);
        shuffle.resize(nConv);
        int rec = 0;
        // Record 0: 3x3 stem, 1 -> 8 channels, pad 1 column.
        conv(rec++, 1, 8, 3, 3, 1, 1, 1, g, true);
        // Record 1: depthwise 3x3 over 8 channels.
        conv(rec++, 8, 8, 3, 3, 1, 1, 1, g);
        // Record 2: pointwise 8 -> 16.
        conv(rec++, 8, 16, 1, 1, 1, 1, 0, g);
        // Record 3: depthwise 3x3 over 16, stride 2 across features.
        conv(rec, 16, 16, 3, 3, o.pwNextStrideH, 2, 1, g);
        ++rec;
        if (o.withGroup) {
            // Record 4: grouped 16 (2 groups), joined with the held
            // projection map (16 channels of 4 x 8 = 32 positions: the map
            // of 8 x 4 positions takes it as 16 channels), pooled into the
            // rotation, shuffled into its ring. Record 5: depthwise over 32.
            conv(rec, 16, 16, 1, 1, 1, 1, 0, g);
            net.layers[rec].group = 2;
            net.layers[rec].concat_after = 1;
            net.layers[rec].pool_after = 1;
            net.layers[rec].shuffle_after = 1;
            table(rec, 32);
            ++rec;
            conv(rec++, 32, 32, 3, 3, 1, 1, 1, g);
        }
        const int C = o.withGroup ? 32 : 16;
        // Group-pool layer: 2 groups, the mean with the projection, shuffle.
        conv(rec, C, C, 1, 1, 1, 1, 0, g);
        net.layers[rec].group = 2;
        net.layers[rec].shuffle_after = 1;
        table(rec, C);
        ++rec;
        // Dense: the pooled map (C channels of 8 x 1) to 8 channels of 8 x 1.
        conv(rec, C * 8, 8, 1, 1, 1, 1, 0, g);
        w8[rec] = rnd8(g, (size_t)64 * C * 8, 12);
        bind8(rec);
        ++rec;
        // Output: 8 -> D, weights for the aligned width.
        const int Co = (o.D + 7) / 8 * 8;
        conv(rec, 8, o.D, 1, 1, 1, 1, 0, g);
        w8[rec] = o.zeroOutputWeights ? std::vector<int8_t>((size_t)Co * 8, 0) : rnd8(g, (size_t)Co * 8, 20);
        bind8(rec);
        ++rec;
        // Projection record: 2x2 stride 2, 8 -> 16.
        conv(rec, 8, 16, 2, 2, 2, 2, 0, g);
        ++rec;
        // Pooling records: after the stem (1 x 2, stride 2 across), after
        // the grouped layer, after the group-pool layer (1 x 3, stride 4 across; its
        // mean with the projection takes the second index).
        pool(rec++, 1, 2, 1, 2);
        pool(rec++, 1, 2, 1, 2);
        pool(rec++, 1, 3, 1, 4);
        // Rescaling steps: shifts that keep the activations in range.
        const int steps = o.withGroup ? 10 : 8;
        qw.assign(steps, 1);
        qb.assign(steps, 6);
        qbo.assign(steps, 1);
        qw[0] = 4; // the stem: 32-bit sums shifted right by 4 first
        qb[0] = 4;
        qw[steps - 1] = 0; // the output: ((a + b) * 1) << 10
        qb[steps - 1] = (uint8_t)(int8_t)-10;
        if (o.zeroOutputWeights)
            qb[steps - 1] = 0;
        net.q_weight = qw.data();
        net.q_bias = qb.data();
        net.q_bias_out = qbo.data();
        net.q_weight_len = qw.size();
        net.q_bias_len = qb.size();
        net.q_bias_out_len = qbo.size();
    }
    CnnFixNet(const CnnFixNet&) = delete;

    static std::vector<int8_t> rnd8(std::mt19937& g, size_t n, int r)
    {
        std::uniform_int_distribution<int> d(-r, r);
        std::vector<int8_t> v(n);
        for (auto& x : v)
            x = (int8_t)d(g);
        return v;
    }
    template <class T>
    static void bind(T*& p, std::vector<T>& v, uint64_t& len)
    {
        p = v.data();
        len = v.size();
    }
    void bind8(int rec)
    {
        net.layers[rec].weight = w8[rec].data();
        net.layers[rec].weight_len = w8[rec].size();
    }
    void conv(int rec, int in, int out, int kh, int kw, int sh, int sw, int pad, std::mt19937& g, bool stem = false)
    {
        WKX::CnnLayerDesc& d = net.layers[rec];
        d.in_channels = in;
        d.num_output = out;
        d.kernel_h = (uint8_t)kh;
        d.kernel_w = (uint8_t)kw;
        d.stride_h = (uint8_t)sh;
        d.stride_w = (uint8_t)sw;
        d.pad_w = (uint8_t)pad;
        d.pad_h = 0;
        d.dilation_w_right = 0; // start_skip
        const size_t n = (size_t)out * in * kh * kw;
        if (stem) {
            std::uniform_int_distribution<int> dw(-600, 600);
            w0.resize(n);
            for (auto& x : w0)
                x = (int16_t)dw(g);
            d.weight = w0.data();
            d.weight_len = w0.size();
        } else {
            w8[rec] = rnd8(g, kh == 3 && in == out ? (size_t)9 * out : n, 24);
            bind8(rec);
        }
        std::uniform_int_distribution<int> db(-300, 300);
        bias[rec].resize(out);
        for (auto& b : bias[rec])
            b = db(g);
        d.bias = bias[rec].data();
        d.bias_len = bias[rec].size();
    }
    void pool(int rec, int kh, int kw, int sh, int sw)
    {
        WKX::CnnLayerDesc& d = net.layers[rec];
        d.kernel_h = (uint8_t)kh;
        d.kernel_w = (uint8_t)kw;
        d.stride_h = (uint8_t)sh;
        d.stride_w = (uint8_t)sw;
        d.pad_h = d.pad_w = 0;
    }
    void table(int rec, int C)
    {
        // Reverses the channel order.
        shuffle[rec].resize(C);
        for (int k = 0; k < C; ++k)
            shuffle[rec][k] = (int16_t)(C - 1 - k);
        net.layers[rec].shuffle_table = shuffle[rec].data();
        net.layers[rec].shuffle_len = shuffle[rec].size();
    }
};

} // namespace cnnfixtest
