// What the float convolutional test networks share: the network's vectors
// and one layer record from its shape and arrays.
#pragma once

#include "CNNMemRes.h"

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

} // namespace cnnfloattest
