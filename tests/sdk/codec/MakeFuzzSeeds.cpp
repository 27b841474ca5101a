// Writes the seed inputs of the codec fuzz targets (tests/fuzz/naxo_opus_framed,
// naxo_oggopus, naxo_speex_framed) with the glue's own encoders and the tests'
// Ogg writer; the audio is a fixed tone, so every run gives the same bytes.
//   make_codec_fuzz_seeds FUZZ_FOLDER
#include "CodecTestAudio.h"
#include "OggTestStream.h"

#include "OpusEnc.h"
#include "SpeexEnc.h"

#include <cstdio>
#include <fstream>

namespace {

void writeSeed(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string opusFramed(int mode, int ms)
{
    const int rate = mode == 0 ? 8000 : mode == 3 ? 24000 : 16000;
    OpusEncHandle* h = nullptr;
    opusEncoderCreate(&h, mode);
    std::string out;
    runGlue(opusEncode, h, asBytes(toneBurst(rate, ms, ms / 4)), out, 1 << 16, 16000, true);
    opusEncoderDestroy(h);
    return out;
}

std::string speexFramed(int wideband, int ms)
{
    SpeexEncHandle* h = nullptr;
    speexEncoderCreate(&h, wideband);
    std::string out;
    runGlue(speexEncode, h, asBytes(toneBurst(wideband ? 16000 : 8000, ms, 0)), out, 1 << 16, 4);
    speexEncoderDestroy(h);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FUZZ_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // First byte: mode and cut (see the targets).
    writeSeed(dir + "/naxo_opus_framed/16k.bin", std::string(1, '\x05') + opusFramed(1, 100));
    writeSeed(dir + "/naxo_opus_framed/8k.bin", std::string(1, '\x20') + opusFramed(0, 80));
    writeSeed(dir + "/naxo_opus_framed/24k.bin", std::string(1, '\x43') + opusFramed(3, 60));
    const auto tone = toneBurst(16000, 120, 20);
    writeSeed(dir + "/naxo_oggopus/stream.ogg", std::string(1, '\x60') + oggOpusStream(tone, 7));
    writeSeed(dir + "/naxo_oggopus/chained.ogg",
              std::string(1, '\x90') + oggOpusStream(toneBurst(16000, 60, 0), 1) + oggOpusStream(tone, 2));
    writeSeed(dir + "/naxo_speex_framed/wb.bin", std::string(1, '\x0b') + speexFramed(1, 100));
    writeSeed(dir + "/naxo_speex_framed/nb.bin", std::string(1, '\x10') + speexFramed(0, 100));
    return 0;
}
