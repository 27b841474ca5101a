// What the float convolutional test networks share: the network's vectors
// and one layer record from its shape and arrays.
#pragma once

#include "CNNMemRes.h"

#include <random>
#include <vector>

namespace cnnfloattest {

inline void bind_vectors(WKX::CNNMemResFloat& net, std::vector<float>& mean, std::vector<float>& var,
                         std::vector<float>& pri, int layers)
{
    net.input_dim = (int)mean.size();
    net.output_count = (int)pri.size();
    net.conv_count = layers;
    net.mean = mean.data();
    net.var = var.data();
    net.prior = pri.data();
    net.mean_len = mean.size();
    net.var_len = var.size();
    net.prior_len = pri.size();
}

inline void bind_layer(WKX::CnnLayerDesc& d, int cin, int cout, int kh, int kw, int sh, int sw,
                       const std::vector<float>& w, const std::vector<float>& b)
{
    d.in_channels = cin;
    d.num_output = cout;
    d.kernel_h = (uint8_t)kh;
    d.kernel_w = (uint8_t)kw;
    d.stride_h = (uint8_t)sh;
    d.stride_w = (uint8_t)sw;
    d.pad_w = 0;
    d.dilation_w_right = 0;
    d.weight = const_cast<float*>(w.data());
    d.bias = const_cast<float*>(b.data());
    d.weight_len = w.size();
    d.bias_len = b.size();
}

// l0: 1 -> 4, 3x3, pad 1 along the values; l1: 4 -> 4, 3x3, pad 1; l2:
// 4 -> 6 over all 8 values and 4 frames, stride 4; l3: the expansion of
// 6 channels to 5 x (1 x 4); l4: 1x1, 5 -> D. Both 3x3 layers keep frames
// for their successors.
constexpr int Kf = 8, D = 3;

struct Layer {
    int cin, cout, kh, kw, sh, sw, ph;
    std::vector<float> w, b;
};

struct FloatNet {
    WKX::CNNMemResFloat net;
    std::vector<Layer> L;
    std::vector<float> mean, var, pri;

    explicit FloatNet(uint32_t seed, float biasLast = 0.0f, bool zeroLast = false)
    {
        std::mt19937 g(seed);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        L = {{1, 4, 3, 3, 1, 1, 1, {}, {}},
             {4, 4, 3, 3, 1, 1, 1, {}, {}},
             {4, 6, Kf, 4, 1, 4, 0, {}, {}},
             {6, 5, 1, 4, 1, 1, 0, {}, {}},
             {5, D, 1, 1, 1, 1, 0, {}, {}}};
        for (Layer& l : L) {
            l.w.resize((size_t)l.cin * l.cout * l.kh * l.kw);
            for (float& x : l.w)
                x = zeroLast && &l == &L.back() ? 0.0f : u(g);
            l.b.resize(l.cout);
            for (float& x : l.b)
                x = &l == &L.back() ? biasLast : u(g);
        }
        mean.resize(Kf);
        var.resize(Kf);
        for (int k = 0; k < Kf; ++k) {
            mean[k] = 0.1f * k;
            var[k] = 1.0f + 0.05f * k;
        }
        pri.assign(D, 0.0f);
        pri[1] = -0.5f;
        bind_vectors(net, mean, var, pri, (int)L.size());
        for (size_t i = 0; i < L.size(); ++i) {
            WKX::CnnLayerDesc& d = net.layers[i];
            const Layer& l = L[i];
            bind_layer(d, l.cin, l.cout, l.kh, l.kw, l.sh, l.sw, l.w, l.b);
            d.pad_h = (uint8_t)l.ph;
            d.weight_dim_b = l.kh * l.cin * l.kw;
        }
    }
    FloatNet(const FloatNet&) = delete;
};

} // namespace cnnfloattest
