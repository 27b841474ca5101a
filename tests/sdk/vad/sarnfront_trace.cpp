// Prints what the front end computes on a raw PCM file, line by line, so the
// reference model can be compared with it bit for bit.
//   sarnfront_trace nr    FILE WINDOWS           noise reducer on windows at hop 160
//   sarnfront_trace vad   FILE RATE PARAMS       energy VAD on windows at the rate's hop
//   sarnfront_trace front FILE RATE PARAMS CHUNK front end fed in chunks of CHUNK bytes
// PARAMS: "id=value,id=value" or "-".
#include "SarnFrontLib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs one of three processing paths over raw PCM and prints the numbers of each step as text.
// Noise reduction works on a memory block of its own; the other two modes create a front end,
// apply the parameters and reset it. From there one drives the embedded detector window by window,
// and the other feeds byte chunks and asks for speech after each. The settings and the reset must
// come before the first audio. An input that cannot be opened reads as empty and gives no window
// or chunk lines.
std::vector<uint8_t> readFile(const char* path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

std::vector<std::pair<int, int>> parseParams(const char* text)
{
    std::vector<std::pair<int, int>> out;
    if (!std::strcmp(text, "-"))
        return out;
    std::string s(text);
    size_t pos = 0;
    // "2=2,1=300" gives (2, 2) and (1, 300). An item without = gives its number twice, as npos + 1
    // wraps to 0 and the second substring is the whole item. A trailing comma adds nothing,
    // because pos then equals the size.
    while (pos < s.size()) {
        size_t comma = s.find(',', pos);
        if (comma == std::string::npos)
            comma = s.size();
        const std::string item = s.substr(pos, comma - pos);
        const size_t eq = item.find('=');
        out.emplace_back(std::atoi(item.substr(0, eq).c_str()), std::atoi(item.substr(eq + 1).c_str()));
        pos = comma + 1;
    }
    return out;
}

uint32_t checksum(const uint8_t* p, int n)
{
    // With n of 0 the starting value comes back and p is not read, so the null data pointer of a
    // call without speech is allowed. Products wrap modulo 2^32.
    uint32_t h = 2166136261u;
    for (int i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

std::vector<uint8_t> g_work(SARN_WORK_BYTES);

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string mode = argv[1];
    const std::vector<uint8_t> pcm = readFile(argv[2]);
    if (mode == "nr") {
        std::vector<uint8_t> block(FIX_NR_BLOCK_BYTES);
        uint32_t size = (uint32_t)block.size();
        FixFrontNRCreate(block.data(), &size);
        const FixFrontNRState* s = reinterpret_cast<const FixFrontNRState*>(block.data());
        const int windows = std::atoi(argv[3]);
        // Windows of 256 samples overlap by 96, and one is run if it fits whole: 500 samples hold
        // the windows at 0 and 160, but not the one at 320, which would end at 576.
        for (int w = 0; w < windows && (size_t)(w * 160 + 256) * 2 <= pcm.size(); ++w) {
            int16_t x[256];
            for (int i = 0; i < 256; ++i)
                x[i] = (int16_t)(uint16_t)(pcm[2 * (w * 160 + i)] | (pcm[2 * (w * 160 + i) + 1] << 8));
            FixNREnergy en{0, 0};
            int32_t snr = 0;
            const int rc = FixFrontNRProcess(block.data(), x, 256, &en, &snr);
            std::printf("w %d rc %d e %d %d snr %d\ng", w, rc, en.nPlain, en.nScaled, snr);
            for (int k = 0; k < FIX_NR_BINS; ++k)
                std::printf(" %u", s->gain[k]);
            std::printf("\ny");
            for (int n = 0; n < 256; ++n)
                std::printf(" %d", s->out[n]);
            std::printf("\n");
        }
        return 0;
    }
    if (argc < 5)
        return 2;
    const int rate = std::atoi(argv[3]);
    const auto params = parseParams(argv[4]);
    FrontUserSys sys{g_work.data(), SARN_WORK_BYTES};
    SarnNAXOFixFront* fe = nullptr;
    const int rc = SarnNAXOFixFrontCreate(&fe, &sys, rate);
    std::printf("create %d\n", rc);
    if (rc)
        return 0;
    for (const auto& p : params)
        std::printf("param %d %d -> %d\n", p.first, p.second, SarnNAXOFixFrontSetParam(fe, p.first, p.second));
    SarnNAXOFixFrontReset(fe);
    for (const auto& p : params)
        if (p.first == 4 || p.first == 5)  // reset restores these two; set again as a caller would
            SarnNAXOFixFrontSetParam(fe, p.first, p.second);
    if (mode == "vad") {
        // The detector inside the front end is called directly, past AppendData, so the windows
        // are cut here: 512 bytes each, moved on by hop samples.
        FixNAXOVAD* v = &fe->tVAD;
        const int hop = fe->nHop;
        for (int f = 0; (size_t)(f * hop + 256) * 2 <= pcm.size(); ++f) {
            int32_t b = -7, e = -7, snr = -7;
            const int r = FixNAXOVADProcessOneFrameData(v, pcm.data() + 2 * f * hop, 512, &b, &e, &snr);
            const EndpointTracker* t = FixVADTracker(v);
            const int n = v->m_tVADBuffer.nCount;
            // The ring holds 500 energies and the newest sits at (n - 1) % 500, so the 501st is at
            // index 0. Up to a count of 50 a 0 is printed in its place.
            std::printf("f %d r %d ring %d b %d e %d T %d %d %d %d s %d code %d ss %d sil %d es %d %d\n", f, r,
                        n > 50 ? v->m_tVADBuffer.pFrameEnergy[(n - 1) % 500] : 0, v->tResult.nBegin, v->tResult.nEnd,
                        t->T[0], t->T[1], t->T[2], t->T[3], v->m_tVADBuffer.nSearchStart, t->nCode, t->nStateFrames,
                        v->tResult.nSilence, v->tResult.nEndState, v->tResult.nEndCount);
        }
        int32_t b = 0, e = 0;
        const int r = FixNAXOVADFlush(v, &b, &e);
        std::printf("flush %d %d %d\n", r, b, e);
        return 0;
    }
    // Any mode word other than nr and vad arrives here.
    const int chunk = argc > 5 ? std::atoi(argv[5]) : 1280;
    size_t off = 0;
    int call = 0;
    while (off < pcm.size()) {
        // The last chunk takes what is left: 3000 bytes with the default size go in as 1280, 1280
        // and 440.
        const int n = (int)std::min<size_t>((size_t)chunk, pcm.size() - off);
        const int ra = SarnNAXOFixFrontAppendData(fe, pcm.data() + off, n);
        off += (size_t)n;
        const uint8_t* data = nullptr;
        int bytes = 0, isShort = 0, endState = 0, tail = 0, beginMode = 0, wait = 0;
        const int rg = SarnNAXOFixFrontGetSpeech(fe, &data, &bytes, &isShort, &endState, &tail, &beginMode, &wait);
        std::printf("c %d a %d g %d n %d h %08x short %d es %d tail %d bm %d wait %d begin %d end %d\n", call++, ra, rg,
                    bytes, checksum(data, bytes), isShort, endState, tail, beginMode, wait, fe->nBeginFrame,
                    fe->nEndFrame);
    }
    SarnNAXOFixFrontDestroy(fe);
    return 0;
}
