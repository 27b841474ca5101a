// Dense networks for the evaluator tests and the benchmark: the arrays of
// dense_net_arrays.h with the network objects pointing into them.
#pragma once

#include "DNNMemResWkx.h"
#include "DNNMemResWkxFix.h"
#include "dense_net_arrays.h"

#include <utility>

// What both network objects take of a fixture alike: shape, arrays and
// their lengths (each fixture adds its weights and shifts).
template <class Net, class Fx>
void bind_common(Net& net, Fx& fx)
{
    net.layerCount = fx.L;
    net.meanDim = (uint32_t)fx.K;
    net.priDim = (uint32_t)fx.D;
    net.mean = fx.mean.data();
    net.var = fx.var.data();
    net.pri = fx.pri.data();
    net.meanLen = fx.mean.size();
    net.varLen = fx.var.size();
    net.priLen = fx.pri.size();
    for (int l = 0; l < fx.L; ++l) {
        net.bias[l] = fx.b[l].data();
        net.cols[l] = (uint32_t)fx.in[l];
        net.rows[l] = (uint32_t)fx.out[l];
        net.biasLen[l] = fx.b[l].size();
    }
}

struct FloatNetFixture : FloatNetArrays {
    WKX::DNNMemResWkx net;

    FloatNetFixture(int nwin, int K, std::vector<int> widths, uint32_t seed, float w0Max = 0.05f,
                    float wMax = 0.25f)
        : FloatNetArrays(nwin, K, std::move(widths), seed, w0Max, wMax)
    {
        bind();
    }
    FloatNetFixture(const FloatNetFixture&) = delete;

    void bind()
    {
        bind_common(net, *this);
        for (int l = 0; l < L; ++l) {
            net.weights[l] = w[l].data();
            net.weightsLen[l] = w[l].size();
        }
    }
};

struct CharNetFixture : CharNetArrays {
    WKX::DNNMemResWkxFix net;

    template <class... A>
    explicit CharNetFixture(const FloatNetArrays& f, A&&... a) : CharNetArrays(f, std::forward<A>(a)...)
    {
        bind();
    }
    CharNetFixture(const CharNetFixture&) = delete;

    void bind()
    {
        bind_common(net, *this);
        for (int l = 0; l < L; ++l) {
            net.weights[l] = l == 0 ? (void*)w0.data() : (void*)w[l].data();
            net.weightsLen[l] = l == 0 ? w0.size() : w[l].size();
            net.weightsQ[l] = WKX::QPair{0, (uint32_t)qi[l]};
            net.biasQ[l] = WKX::QPair{(uint32_t)qa[l], (uint32_t)qp[l]};
        }
    }
};
