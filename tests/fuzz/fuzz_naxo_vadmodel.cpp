// The model VAD's model-file loader: any image is parsed or refused; an
// accepted one runs a little audio through a fresh instance.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MetaVad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int flag = size > 0 ? data[0] & 1 : 1;
    if (MetaVadLoadModel(flag, data, size) != 0)
        return 0;
    MetaVadInstance* v = nullptr;
    if (MetaVadCreate(&v, flag) == 0) {
        std::vector<int16_t> audio(2000);
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] = (int16_t)(size ? data[i % size] * 97 - 12000 : 0);
        int level = 0;
        MetaVadProcess(v, audio.data(), (int)audio.size() * 2, 0, &level);
        MetaVadSegment seg;
        while (MetaVadGetSegment(v, &seg) == 5) {
        }
        float mean = 1.0f;
        MetaVadGetScoreMean(v, &mean);
        MetaVadDestroy(v);
    }
    MetaVadUnloadModel(flag);
    return 0;
}
