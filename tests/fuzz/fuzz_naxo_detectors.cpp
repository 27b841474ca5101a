// Both VAD detectors with arbitrary parameters and frames. The model detector
// reads a small network written to a private file once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "FixFrontDetector.h"
#include "MetaDetector.h"
#include "vad_model_file.h"

namespace {

using fuzzvad::ModelFile;

// Eight entries to match the % 8 index below; the last one tries an empty name.
const char* const kKeys[] = {"vad_bos", "vad_eos", "threshold", "speech_timeout", "early_start", "vad_reduce_flow",
                             "sample_rate", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ModelFile model;
    if (size < 2)
        return 0;
    Json::Value params;
    params["res_path"] = model.path;
    // Bit 1 of the first byte picks the rate and bit 0 the detector: 3 gives 8000 and
    // MetaDetector, 0 gives 16000 and FixFrontDetector.
    params["sample_rate"] = data[0] & 2 ? 8000 : 16000;
    naxo::AudioDetector* d;
    if (data[0] & 1)
        d = new naxo::MetaDetector(params);
    else
        d = new naxo::FixFrontDetector(params);
    size_t pos = 1;
    // Zero to four settings of two bytes each, key then value; the loop stops early when fewer
    // than two bytes remain.
    const int nparams = data[pos++] % 5;
    for (int i = 0; i < nparams && pos + 2 <= size; ++i, pos += 2) {
        static const char* const values[] = {"0", "-1", "60000", "0.6", "1", "300", "abc", "99999999999"};
        d->setParam(kKeys[data[pos] % 8], values[data[pos + 1] % 8]);
    }
    while (pos < size) {
        const int op = data[pos++];
        naxo::VadResult r{0, 0, 0, 0, 0, 0, 1.0f};
        if (op % 17 == 0) {
            d->reset();
            continue;
        }
        // The low three bits give 0 to 1120 bytes, capped at what is left. An op of 13 asks for 5
        // * 160 = 800 bytes and, as a multiple of 13, also passes true below.
        const size_t len = (size_t)(op % 8) * 160u;
        const size_t n = len < size - pos ? len : size - pos;
        d->process(n ? data + pos : nullptr, (int)n, op % 13 == 0, &r);
        pos += n;
    }
    d->destroy();
    delete d;
    return 0;
}
