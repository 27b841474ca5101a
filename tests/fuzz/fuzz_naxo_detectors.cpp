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

namespace {

// 195 inputs, 2 outputs: score from the centre frame's log energy.
std::vector<uint8_t> tinyModel()
{
    std::vector<uint8_t> b(156, 0);
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = (uint8_t)(v >> (8 * i));
    };
    auto put16 = [&b](size_t at, uint16_t v) {
        b[at] = (uint8_t)v;
        b[at + 1] = (uint8_t)(v >> 8);
    };
    auto floats = [&b](const std::vector<float>& v) {
        const size_t at = b.size();
        b.resize(at + 4 * v.size());
        for (size_t i = 0; i < v.size(); ++i)
            std::memcpy(&b[at + 4 * i], &v[i], 4);
        return at;
    };
    auto record = [&](uint32_t rows, uint32_t cols, const std::vector<float>& v) {
        const size_t at = b.size();
        b.resize(at + 16);
        put32(at, rows);
        put32(at + 4, cols);
        put32(at + 12, 16);
        floats(v);
        return at;
    };
    put16(66, 1);
    put32(68, 2);
    std::vector<float> w(2 * 195, 0.0f);
    w[2 * 39 + 12] = 1.0f;
    put32(72, (uint32_t)record(2, 195, w));
    put32(96, (uint32_t)record(1, 2, {-5.0f, 0.0f}));
    put16(132, 1);
    put16(144, 39);
    put16(146, 5);
    put32(148, (uint32_t)floats(std::vector<float>(39, 1.0f)));
    put32(152, (uint32_t)floats(std::vector<float>(39, 0.0f)));
    return b;
}

struct ModelFile {
    ModelFile()
    {
        char tmpl[] = "/tmp/naxo-fuzz-vadmodel-XXXXXX";
        const int fd = mkstemp(tmpl);
        const std::vector<uint8_t> b = tinyModel();
        if (fd >= 0) {
            (void)!write(fd, b.data(), b.size());
            close(fd);
        }
        path = tmpl;
    }
    ~ModelFile() { unlink(path.c_str()); }
    std::string path;
};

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
    params["sample_rate"] = data[0] & 2 ? 8000 : 16000;
    naxo::AudioDetector* d;
    if (data[0] & 1)
        d = new naxo::MetaDetector(params);
    else
        d = new naxo::FixFrontDetector(params);
    size_t pos = 1;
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
        const size_t len = (size_t)(op % 8) * 160u;
        const size_t n = len < size - pos ? len : size - pos;
        d->process(n ? data + pos : nullptr, (int)n, op % 13 == 0, &r);
        pos += n;
    }
    d->destroy();
    delete d;
    return 0;
}
