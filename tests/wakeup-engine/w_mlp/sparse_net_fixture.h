// Sparse networks for the tests and the benchmark: random rows of a chosen
// density in the engine's row format, kept with the arrays they point into.
#pragma once

#include "sparse_net_view.h"

#include <cstdint>
#include <random>
#include <vector>

struct SparseNetFixture {
    std::vector<int32_t> mean, var;
    std::vector<int16_t> pri;
    std::vector<int32_t> bias[16];
    std::vector<int16_t> w0;
    std::vector<int8_t> w[16];
    std::vector<uint8_t> idx[16];
    WKX::SparseNetView view;

    // One row's entries (position, weight) into the streams, four per group,
    // a group filled up with zero weights at the last position.
    template <class W>
    static void put_row(const std::vector<std::pair<int, int>>& entries, std::vector<W>& ws, std::vector<uint8_t>& ix)
    {
        int pos = 0;
        for (size_t i = 0; i < entries.size(); i += 4) {
            for (size_t k = i; k < i + 4; ++k) {
                if (k < entries.size()) {
                    int gap = entries[k].first - pos;
                    // the first byte of a group stays below 255
                    ix.push_back((uint8_t)gap);
                    pos = entries[k].first;
                    ws.push_back((W)entries[k].second);
                } else {
                    ix.push_back(0);
                    ws.push_back(0);
                }
            }
        }
        for (int k = 0; k < 4; ++k)
            ix.push_back(k == 0 ? 255 : 7);
    }

    // widths: the output width of each layer; inputs nwin x K.
    SparseNetFixture(int nwin, int K, std::vector<int> widths, double density, uint32_t seed, int w0Max = 2000,
                     int wMax = 127)
    {
        std::mt19937 rng(seed);
        const int L = (int)widths.size();
        view.nwin = nwin;
        view.K = K;
        view.D = widths.back();
        view.layers = L;
        std::uniform_int_distribution<int> m(-3000, 3000), v(1000, 9000), p(-2000, 2000);
        for (int k = 0; k < K; ++k) {
            mean.push_back(m(rng));
            var.push_back(v(rng));
        }
        for (int j = 0; j < view.D; ++j)
            pri.push_back((int16_t)p(rng));
        std::uniform_real_distribution<double> u(0, 1);
        int in = ((nwin * K + 31) / 32) * 32;
        for (int l = 0; l < L; ++l) {
            const int wmax = l == 0 ? w0Max : wMax;
            std::uniform_int_distribution<int> wd(-wmax, wmax), bd(-40000, 40000);
            for (int j = 0; j < widths[l]; ++j) {
                std::vector<std::pair<int, int>> e;
                int last = 0;
                for (int c = 0; c < in; ++c) {
                    // gaps of 255 or more are bridged by a zero weight
                    if (c - last >= 250) {
                        e.push_back({c, 0});
                        last = c;
                    }
                    if (u(rng) < density) {
                        e.push_back({c, wd(rng)});
                        last = c;
                    }
                }
                if (l == 0)
                    put_row(e, w0, idx[0]);
                else
                    put_row(e, w[l], idx[l]);
                bias[l].push_back(bd(rng));
            }
            view.width[l] = widths[l];
            view.qp[l] = l == 0 ? 20 : 12;
            view.qa[l] = l == L - 1 ? 12 : 10;
            view.qi[l] = 12;
            in = widths[l];
        }
        bind();
    }

    // Points the view at the arrays, with their lengths (again after a test
    // rewrites a stream).
    void bind()
    {
        for (int l = 0; l < view.layers; ++l) {
            view.bias[l] = bias[l].data();
            view.index[l] = idx[l].data();
            view.weights[l] = l == 0 ? (const void*)w0.data() : (const void*)w[l].data();
            view.biasLen[l] = bias[l].size();
            view.indexLen[l] = idx[l].size();
            view.weightsLen[l] = l == 0 ? w0.size() : w[l].size();
        }
        view.mean = mean.data();
        view.var = var.data();
        view.pri = pri.data();
        view.meanLen = mean.size();
        view.varLen = var.size();
        view.priLen = pri.size();
    }
};
