// The fixed-point front end with arbitrary parameters and chunks: the input
// opens with parameter pairs, then chunk lengths and audio bytes alternate.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SarnFrontLib.h"

namespace {
alignas(16) uint8_t g_work[SARN_WORK_BYTES];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    FrontUserSys sys{g_work, SARN_WORK_BYTES};
    SarnNAXOFixFront* fe = nullptr;
    if (SarnNAXOFixFrontCreate(&fe, &sys, data[0] & 1 ? 8000 : 16000) != 0)
        return 0;
    size_t pos = 1;
    const int params = data[pos++] % 6;
    for (int i = 0; i < params && pos + 3 <= size; ++i, pos += 3) {
        const int id = data[pos] % 11 - 1;
        const int16_t value = (int16_t)(data[pos + 1] | (data[pos + 2] << 8));
        SarnNAXOFixFrontSetParam(fe, id, value);
        if (id == 6)
            SarnNAXOFixFrontReset(fe);
    }
    // The input is small: it is played round several times to reach the trackers' frames.
    for (int round = 0; round < 6 && pos < size; ++round) {
        size_t p = pos;
        while (p < size) {
            const size_t len = data[p++] * 9u + 1u;
            const size_t n = len < size - p ? len : size - p;
            if (n == 0)
                break;
            SarnNAXOFixFrontAppendData(fe, data + p, (int)n);
            const uint8_t* out = nullptr;
            int bytes, s, es, t, bm, w;
            SarnNAXOFixFrontGetSpeech(fe, &out, &bytes, &s, &es, &t, &bm, &w);
            if (bytes > 0 && out) {
                volatile uint8_t sink = out[0] ^ out[bytes - 1];
                (void)sink;
            }
            p += n;
        }
    }
    SarnNAXOFixFrontDestroy(fe);
    return 0;
}
