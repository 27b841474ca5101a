// Plays the wake-up instance's side of the decoder protocol: every frame is
// decoded and then queried for pre-wake-up, log audio, warm-up and wake-up,
// in this order, with a 1024-byte buffer and length 1023; the end of the
// audio runs the final pass and the same four queries.
#pragma once

#include "dec_fixture.h"

#include <string>
#include <vector>

namespace dectest {

struct Result {
    int frame; // the decoder frame after which the text came (-1: the final pass)
    int type;  // 3 pre-wake-up, 2 log audio, 0 warm-up, 1 wake-up
    std::string text;
};

// A score script: every output at `rest`, outputs [lo, hi] at `hi` in frames
// [from, to].
struct Burst {
    int lo, hi;
    int16_t score;
    int from, to;
};

class Driver {
public:
    explicit Driver(const std::string& cfg = std::string(), int fillerUnits = 3) : m(cfg)
    {
        std::vector<int16_t> units((size_t)fillerUnits, 0);
        units[0] = -200;
        filler = filler_net(units);
    }
    // Starts on the filler net and the given keyword items.
    int start(std::vector<WkxResItem> keywordItems)
    {
        keywordItems.insert(keywordItems.begin(), item(filler.get(), "WKX_FILLER"));
        return m.inst->wDecStart(keywordItems.data(), (int)keywordItems.size());
    }
    void query(int at, int offset = 0)
    {
        char buf[1024];
        for (int type : {3, 2, 0, 1}) {
            std::memset(buf, 0, sizeof buf);
            if (m.inst->wDecGetCallBackResult(offset, type, buf, 1023))
                results.push_back(Result{at, type, buf});
        }
    }
    void frame(const std::vector<int16_t>& scores, int offset = 0)
    {
        m.inst->decode_single_frame(scores.data(), 0);
        query(frames++, offset);
    }
    // Frames [0, count) of the script, one output vector of `outputs` each.
    void play(int count, int outputs, int16_t rest, const std::vector<Burst>& bursts, int offset = 0)
    {
        for (int t = 0; t < count; ++t) {
            std::vector<int16_t> f((size_t)outputs, rest);
            for (const Burst& b : bursts)
                if (t >= b.from && t <= b.to)
                    for (int i = b.lo; i <= b.hi; ++i)
                        f[(size_t)i] = b.score;
            frame(f, offset);
        }
    }
    void flush(int offset = 0)
    {
        m.inst->decode_single_frame();
        query(-1, offset);
    }
    std::vector<Result> of(int type) const
    {
        std::vector<Result> r;
        for (const Result& x : results)
            if (x.type == type)
                r.push_back(x);
        return r;
    }
    WKX::KeyWordDecoderBase& kw() { return *m.dec().pKeyWordDecoder; }

    Module m;
    std::unique_ptr<WKX::FillerNet> filler;
    std::vector<Result> results;
    int frames = 0;
};

} // namespace dectest
