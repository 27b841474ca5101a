// A sparse network whose keyword outputs follow a tone (band 4 of the
// window's centre frame), and audio with such a tone: the synthetic wake-up
// of the engine's tests, written into resources by wkx-mkres or the writers.
#pragma once

#include "sparse_net_fixture.h"

#include <cmath>
#include <random>
#include <vector>

namespace tonefx {

// Quiet gives the filler outputs the mass, the tone the keyword outputs: one
// hidden layer of 8 copies of a saturated step on the tone band. Three filler
// outputs, then `keywordOutputs` keyword outputs.
inline SparseNetFixture tone_network(int keywordOutputs = 5)
{
    const int D = 3 + keywordOutputs;
    SparseNetFixture fx(11, 72, {8, D}, 0.0, 1);
    const int tap = 5 * 72 + 4; // band 4 of the window's centre frame
    fx.mean.assign(72, 0);
    fx.var.assign(72, 0);
    fx.mean[4] = 230000; // between quiet (about 70000) and the tone (about 395000), Q14 log energy
    fx.var[4] = 800;
    // The keyword outputs' offset lifts their tone scores (about -205 as
    // log posteriors in 1/256 with five of them) to about 800, above the
    // keyword's CM of 400; more outputs share the mass, and get more offset.
    fx.pri.assign((size_t)D, 0);
    for (int j = 3; j < D; ++j)
        fx.pri[(size_t)j] = (int16_t)(4000 + 508 * std::log(keywordOutputs / 5.0));
    fx.w0.clear();
    fx.idx[0].clear();
    for (int j = 0; j < 8; ++j)
        SparseNetFixture::put_row<int16_t>({{250, 0}, {tap, 2000}}, fx.w0, fx.idx[0]);
    fx.bias[0].assign(8, 0);
    fx.w[1].clear();
    fx.idx[1].clear();
    for (int j = 0; j < D; ++j)
        SparseNetFixture::put_row<int8_t>({{0, j < 3 ? -15 : 15}}, fx.w[1], fx.idx[1]);
    fx.bias[1].assign((size_t)D, 0);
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

// The filler net's unit lines, and a keyword of 20 states over the five
// keyword outputs: a 30-frame tone holds one pass through them, not two.
inline const char* tone_filler_lines() { return "0,-200,sil\n1,-100,a\n2,-100,b\n"; }
inline const char* tone_keyword_lines()
{
    return "3 4 5 6 7 3 4 5 6 7 3 4 5 6 7 3 4 5 6 7,\"CM\":400,\"Keyword\":hi,\"ID\":3\n";
}

} // namespace tonefx
