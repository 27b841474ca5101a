// A framed Opus stream (2-byte big-endian length per packet) through the
// glue's decoder, in two pieces cut where the first byte says, into a small
// output buffer and then a large one.
#include "OpusDec.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    OpusDecHandle* h = nullptr;
    if (opusDecoderCreate(&h, data[0] % 4 == 2 ? 1 : data[0] % 4) != 0)
        return 0;
    const char* in = reinterpret_cast<const char*>(data + 1);
    const int len = int(size - 1);
    const int cut = len > 0 ? data[0] % (len + 1) : 0;
    std::vector<char> out(1 << 16);
    int small = 700;
    opusDecode(h, in, cut, out.data(), &small);
    int large = int(out.size());
    opusDecode(h, in + cut, len - cut, out.data(), &large);
    opusDecoderDestroy(h);
    return 0;
}
