// A small model VAD network in a private file, written once per process:
// 195 inputs, 2 outputs, the score from the centre frame's log energy.
#ifndef TESTS_FUZZ_VADMODELFILE_H
#define TESTS_FUZZ_VADMODELFILE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzzvad {

// Builds the image as a 156-byte header, two matrix records and two arrays of 39 floats. The
// header stores the byte offset at which each begins: 156, 1732, 1756 and 1912, for 2068 bytes in
// all.
inline std::vector<uint8_t> tinyModel()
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
    // Returns the offset of the 16-byte record header, not of the floats behind it.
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
    // Row 0, column 90 of 195: value 12 of the third of five 39-value frames, and the only weight
    // that is not zero.
    w[2 * 39 + 12] = 1.0f;
    // record() has finished growing b before put32 indexes it, so no reference goes stale.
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
        // mkstemp replaces the X's in this array, so path is taken from it afterwards.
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

} // namespace fuzzvad

#endif
