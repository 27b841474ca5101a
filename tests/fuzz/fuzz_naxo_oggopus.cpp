// An Ogg-Opus stream through the glue's stream decoder, in two pieces cut
// where the first byte says.
#include "OpusDec.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    OpusDecHandle* h = nullptr;
    if (opusDecoderCreate(&h, 2) != 0)
        return 0;
    const char* in = reinterpret_cast<const char*>(data + 1);
    const int len = int(size - 1);
    const int cut = len > 0 ? (data[0] * len) / 256 : 0;
    std::vector<char> out(1 << 16);
    int first = int(out.size());
    opusDecode(h, in, cut, out.data(), &first);
    int second = 3000;
    opusDecode(h, in + cut, len - cut, out.data(), &second);
    int rest = int(out.size());
    opusDecode(h, in, 0, out.data(), &rest);
    opusDecoderDestroy(h);
    return 0;
}
