#ifndef NAXO_TESTS_SPOKENAUDIO_H
#define NAXO_TESTS_SPOKENAUDIO_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// 16 kHz mono PCM of espeak-ng saying text at a speed and pitch (espeak-ng's
// own by default), peaks at -1 dB, made in dir; empty on failure.
inline std::string spokenPcm(const std::string& dir, const std::string& text, int speed = 175, int pitch = 50)
{
    const std::string wav = dir + "/say.wav", raw = dir + "/say.raw";
    const std::string cmd = "espeak-ng -w '" + wav + "' -s " + std::to_string(speed) + " -p " + std::to_string(pitch) +
                            " '" + text + "' >/dev/null 2>&1 && sox '" + wav +
                            "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" + raw + "' norm -1 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        return std::string();
    }
    std::ifstream in(raw, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Low noise, as a quiet room gives: ms of 16 kHz PCM.
inline std::string quietPcm(int ms, uint32_t seed)
{
    std::string out;
    for (int i = 0; i < ms * 16; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int16_t v = int16_t(int((seed >> 16) % 121) - 60);
        out.push_back(char(uint16_t(v) & 0xFF));
        out.push_back(char(uint16_t(v) >> 8));
    }
    return out;
}

#endif
