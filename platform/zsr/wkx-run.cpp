// wkx-run: runs the wake-up engine library on audio files as the speech
// SDK's stand-in does (the same engine session: the bundle, its resources,
// the threshold, an instance fed 960-byte blocks), and prints one line per
// file:
//
//   FILE SECONDS WAKEUPS [INFO@MS ...]
//
// INFO is each wake-up's message text ({"score", "bos", "eos", "keyword",
// "sid"}), without blanks; MS the audio written when it came, in ms. With
// --summary a last line gives the totals and the real-time factor (processing
// time over audio time, the sessions' set-up included).
//
//   wkx-run [--engine LIB] [--threshold T] [--summary] BUNDLE FILE...
//
// FILE is 16 kHz mono 16-bit PCM: a WAV file or raw little-endian samples;
// "-" reads file names from standard input, one a line. LIB defaults to
// $ZSR_WKX_ENGINE, else the engine library of the tree the tool was built in.
#include "zsr_engine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: wkx-run [--engine LIB] [--threshold T] [--summary] BUNDLE FILE...\n");
    return 2;
}

uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The PCM bytes of a file: a WAV file's data chunk, or the whole file.
bool pcm(const std::string &path, std::string &out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string all = ss.str();
    if (all.size() < 12 || all.compare(0, 4, "RIFF") != 0 || all.compare(8, 4, "WAVE") != 0) {
        out = all;
        return true;
    }
    const unsigned char *b = reinterpret_cast<const unsigned char *>(all.data());
    size_t pos = 12;
    while (pos + 8 <= all.size()) {
        const uint32_t len = le32(b + pos + 4);
        if (all.compare(pos, 4, "data") == 0) {
            out = all.substr(pos + 8, std::min<size_t>(len, all.size() - pos - 8));
            return true;
        }
        if (len > all.size() - pos - 8)
            break;
        pos += 8 + len + (len & 1);
    }
    return false;
}

struct Collect
{
    std::vector<std::string> infos;
    size_t written = 0;
    static void report(void *self, const std::string &info)
    {
        Collect *c = static_cast<Collect *>(self);
        c->infos.push_back(info + "@" + std::to_string(c->written / 32));
    }
};

} // namespace

int main(int argc, char **argv)
{
    setenv("ZSR_WKX_ENGINE", WKX_RUN_ENGINE, 0);
    std::string threshold;
    bool summary = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        if (!std::strcmp(argv[i], "--engine") && i + 1 < argc)
            setenv("ZSR_WKX_ENGINE", argv[++i], 1);
        else if (!std::strcmp(argv[i], "--threshold") && i + 1 < argc)
            threshold = argv[++i];
        else if (!std::strcmp(argv[i], "--summary"))
            summary = true;
        else
            return usage();
    }
    if (argc - i < 2)
        return usage();
    const std::string bundle = argv[i++];
    std::vector<std::string> files(argv + i, argv + argc);
    if (files.size() == 1 && files[0] == "-") {
        files.clear();
        for (std::string line; std::getline(std::cin, line);)
            if (!line.empty())
                files.push_back(line);
    }
    double seconds = 0, busy = 0;
    long wakeups = 0, woken = 0;
    for (const std::string &file : files) {
        std::string audio;
        if (!pcm(file, audio)) {
            std::fprintf(stderr, "wkx-run: cannot read %s\n", file.c_str());
            return 1;
        }
        const auto began = std::chrono::steady_clock::now();
        int code = 0;
        Collect got;
        {
            std::unique_ptr<zsr::EngineSession> s = zsr::EngineSession::open(bundle, threshold, "wkx-run", &code);
            if (!s) {
                std::fprintf(stderr, "wkx-run: the engine session did not open: %d\n", code);
                return 1;
            }
            s->setReport(&Collect::report, &got);
            for (size_t at = 0; at < audio.size(); at += 960) {
                const size_t n = std::min<size_t>(960, audio.size() - at);
                got.written = at + n;
                const int rc = s->write(audio.data() + at, (unsigned)n, at + n >= audio.size() ? 1 : 2);
                if (rc != 0) {
                    std::fprintf(stderr, "wkx-run: %s: the engine refused audio: %d\n", file.c_str(), rc);
                    return 1;
                }
            }
        }
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double secs = (double)(audio.size() / 2) / 16000.0;
        seconds += secs;
        wakeups += (long)got.infos.size();
        woken += !got.infos.empty();
        std::printf("%s %.3f %zu", file.c_str(), secs, got.infos.size());
        for (const std::string &info : got.infos)
            std::printf(" %s", info.c_str());
        std::printf("\n");
    }
    if (summary)
        std::printf("files %zu woken %ld wakeups %ld seconds %.1f rtf %.5f\n", files.size(), woken, wakeups, seconds,
                    seconds > 0 ? busy / seconds : 0.0);
    return 0;
}
