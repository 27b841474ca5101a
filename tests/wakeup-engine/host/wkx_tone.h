// The synthetic wake-up set: a sparse network whose keyword outputs follow
// a tone (band 4 of the window's centre frame), a filler net on its first
// three outputs and a keyword on the other five, all written by wkx-mkres;
// and audio with such a tone.
#pragma once

#include "wkx_host.h"
#include "wkx_net.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace host {

// Quiet gives the filler outputs the mass, the tone the keyword outputs: one
// hidden layer of 8 copies of a saturated step on the tone band.
inline SparseNetFixture tone_network()
{
    SparseNetFixture fx(11, 72, {8, 8}, 0.0, 1);
    const int tap = 5 * 72 + 4; // band 4 of the window's centre frame
    fx.mean.assign(72, 0);
    fx.var.assign(72, 0);
    fx.mean[4] = 230000; // between quiet (about 70000) and the tone (about 395000), Q14 log energy
    fx.var[4] = 800;
    // The keyword outputs' offset lifts their tone scores (about -205 as
    // log posteriors in 1/256) to about 800, above the keyword's CM of 400.
    fx.pri.assign(8, 0);
    for (int j = 3; j < 8; ++j)
        fx.pri[j] = 4000;
    fx.w0.clear();
    fx.idx[0].clear();
    for (int j = 0; j < 8; ++j)
        SparseNetFixture::put_row<int16_t>({{250, 0}, {tap, 2000}}, fx.w0, fx.idx[0]);
    fx.bias[0].assign(8, 0);
    fx.w[1].clear();
    fx.idx[1].clear();
    for (int j = 0; j < 8; ++j)
        SparseNetFixture::put_row<int8_t>({{0, j < 3 ? -15 : 15}}, fx.w[1], fx.idx[1]);
    fx.bias[1].assign(8, 0);
    for (int l = 0; l < 2; ++l) {
        fx.view.bias[l] = fx.bias[l].data();
        fx.view.index[l] = fx.idx[l].data();
        fx.view.weights[l] = l == 0 ? (const void*)fx.w0.data() : (const void*)fx.w[l].data();
    }
    return fx;
}

// Quiet noise, a tone from frame `from` for `len` frames, quiet to `total`.
inline std::vector<int16_t> tone_audio(int from, int len, int total)
{
    std::vector<int16_t> s;
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> noise(-4, 4);
    for (int f = 0; f < total; ++f)
        for (int i = 0; i < 160; ++i) {
            const double t = (f * 160 + i) / 16000.0;
            s.push_back(f >= from && f < from + len ? (int16_t)(8000 * std::sin(2 * M_PI * 440 * t))
                                                    : (int16_t)noise(rng));
        }
    return s;
}

// Adds filler 1, keyword 2 and network 3 to the manager; their keys.
inline std::vector<ResKey> add_tone_set(Manager* m)
{
    static const std::string net = sparse_model(tone_network());
    const std::string filler = make_res("filler", "0,-200,sil\n1,-100,a\n2,-100,b\n");
    // 20 states over the five keyword outputs: a 30-frame tone holds one
    // pass through them, not two.
    const std::string keyword =
        make_res("keyword", "3 4 5 6 7 3 4 5 6 7 3 4 5 6 7 3 4 5 6 7,\"CM\":400,\"Keyword\":hi,\"ID\":3\n");
    const std::vector<ResKey> sets = {key(1, "WKX_FILLER"), key(2, "WKX_KEYWORD"), key(3, "WKX_MLP")};
    const std::string* data[] = {&filler, &keyword, &net};
    for (int i = 0; i < 3; ++i)
        if (m->resourceAdd(&sets[(size_t)i], data[i]->data(), 1, (uint32_t)data[i]->size(), nullptr, 0) != 0)
            return {};
    return sets;
}

} // namespace host
