// A framed Speex stream (1-byte length per frame) through the glue's decoder,
// narrowband or wideband by the first byte, in two pieces.
#include "SpeexDec.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    SpeexDecHandle* h = nullptr;
    if (speexDecoderCreate(&h, data[0] & 1) != 0)
        return 0;
    const char* in = reinterpret_cast<const char*>(data + 1);
    const int len = int(size - 1);
    const int cut = len > 0 ? (data[0] >> 1) % (len + 1) : 0;
    std::vector<char> out(1 << 16);
    int small = 700;
    speexDecode(h, in, cut, out.data(), &small);
    int large = int(out.size());
    speexDecode(h, in + cut, len - cut, out.data(), &large);
    speexDecoderDestroy(h);
    return 0;
}
