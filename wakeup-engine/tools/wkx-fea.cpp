// wkx-fea: 16 kHz signed 16-bit mono audio in, the engine's network-input
// frames out, computed by the engine's own front end, so that what a
// resource set is trained on is exactly what the engine computes.
//
//   wkx-fea [-t 1|4] [-c CONFIG] [--text] [INPUT|-] [OUTPUT|-]
//
// Type 1: 792 values per frame (11 spliced frames of 24 log bands with their
// deltas); type 4: the 40 log bands. Values are Q14 int32. Binary output is
// the frames' int32 values little-endian, one frame after another; --text
// writes one frame per line. INPUT is raw little-endian samples or a WAV
// file of 16 kHz mono 16-bit PCM. CONFIG is the engine's configuration file,
// whose [fea] section gives the normalisation switches (default: none).
#include "FeaCfg.h"
#include "fea_front.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: wkx-fea [-t 1|4] [-c CONFIG] [--text] [INPUT|-] [OUTPUT|-]\n");
    return 2;
}

uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const unsigned char *p) { return (uint16_t)(p[0] | p[1] << 8); }

// The samples of a WAV file's data chunk; an error text when it is not
// 16 kHz mono 16-bit PCM.
std::string wav_samples(const std::vector<unsigned char> &f, size_t &begin, size_t &end)
{
    size_t pos = 12;
    bool fmt = false;
    while (pos + 8 <= f.size()) {
        const uint32_t len = le32(&f[pos + 4]);
        const size_t body = pos + 8;
        if (!std::memcmp(&f[pos], "fmt ", 4)) {
            if (len < 16 || body + 16 > f.size())
                return "truncated fmt chunk";
            if (le16(&f[body]) != 1 || le16(&f[body + 2]) != 1 || le32(&f[body + 4]) != 16000 ||
                le16(&f[body + 14]) != 16)
                return "not 16 kHz mono 16-bit PCM";
            fmt = true;
        } else if (!std::memcmp(&f[pos], "data", 4)) {
            if (!fmt)
                return "data before fmt chunk";
            begin = body;
            end = body + len <= f.size() ? body + len : f.size();  // a cut file keeps what it has
            return "";
        }
        if (len > f.size() - body)
            break;
        pos = body + len + (len & 1);
    }
    return "no data chunk";
}

}  // namespace

int main(int argc, char **argv)
{
    int type = 1;
    bool text = false;
    const char *cfgPath = nullptr;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-t" && i + 1 < argc) {
            type = std::atoi(argv[++i]);
        } else if (a == "-c" && i + 1 < argc) {
            cfgPath = argv[++i];
        } else if (a == "--text") {
            text = true;
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            files.push_back(a);
        }
    }
    if ((type != 1 && type != 4) || files.size() > 2)
        return usage();

    const std::string in = files.size() > 0 ? files[0] : "-";
    const std::string out = files.size() > 1 ? files[1] : "-";
    FILE *fi = in == "-" ? stdin : std::fopen(in.c_str(), "rb");
    if (!fi) {
        std::fprintf(stderr, "wkx-fea: %s: %s\n", in.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, fi)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool readError = std::ferror(fi) != 0;
    if (fi != stdin)
        std::fclose(fi);
    if (readError) {
        std::fprintf(stderr, "wkx-fea: %s: read error\n", in.c_str());
        return 1;
    }
    size_t begin = 0, end = bytes.size();
    if (bytes.size() >= 12 && !std::memcmp(bytes.data(), "RIFF", 4) && !std::memcmp(bytes.data() + 8, "WAVE", 4)) {
        const std::string err = wav_samples(bytes, begin, end);
        if (!err.empty()) {
            std::fprintf(stderr, "wkx-fea: %s: %s\n", in.c_str(), err.c_str());
            return 1;
        }
    }
    std::vector<int16_t> samples((end - begin) / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (int16_t)le16(&bytes[begin + 2 * i]);

    // The process-wide block, as the engine loads it (the transform reads its
    // PCEN switch); the block's reader reports foreign keys on standard
    // output, which may be carrying the frames, so it writes to stderr here.
    if (cfgPath) {
        std::fflush(stdout);
        const int saved = dup(1);
        dup2(2, 1);
        FeaCfg::instance().init(cfgPath);
        std::fflush(stdout);
        if (saved >= 0) {
            dup2(saved, 1);
            close(saved);
        }
    }
    FeaCfg block = FeaCfg::instance();
    block.set_para_value("wfea_param_feaType", type == 1 ? "1" : "4");
    FeaFront front(&block);
    front.start();

    FILE *fo = out == "-" ? stdout : std::fopen(out.c_str(), "wb");
    if (!fo) {
        std::fprintf(stderr, "wkx-fea: %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<int32_t> frame(front.frame_width());
    std::vector<unsigned char> le(frame.size() * 4);
    long frames = 0;
    auto drain = [&](int last) {
        while (front.read_fea(frame.data(), last)) {
            ++frames;
            if (text) {
                for (size_t i = 0; i < frame.size(); ++i)
                    std::fprintf(fo, i ? " %d" : "%d", frame[i]);
                std::fputc('\n', fo);
            } else {
                for (size_t i = 0; i < frame.size(); ++i) {
                    const uint32_t v = (uint32_t)frame[i];
                    le[4 * i] = (unsigned char)v;
                    le[4 * i + 1] = (unsigned char)(v >> 8);
                    le[4 * i + 2] = (unsigned char)(v >> 16);
                    le[4 * i + 3] = (unsigned char)(v >> 24);
                }
                std::fwrite(le.data(), 1, le.size(), fo);
            }
        }
    };
    // 10 ms blocks, as the engine is fed.
    for (size_t pos = 0; pos < samples.size(); pos += 160) {
        const size_t k = samples.size() - pos < 160 ? samples.size() - pos : 160;
        front.push_audio(samples.data() + pos, (int32_t)(2 * k), 0);
        drain(0);
    }
    front.push_audio(nullptr, 0, 1);
    drain(1);
    bool writeError = std::fflush(fo) != 0 || std::ferror(fo);
    if (fo != stdout)
        writeError |= std::fclose(fo) != 0;
    if (writeError) {
        std::fprintf(stderr, "wkx-fea: %s: write error\n", out.c_str());
        return 1;
    }
    std::fprintf(stderr, "wkx-fea: %ld frames of %zu values\n", frames, frame.size());
    return 0;
}
