// Writes the prompt tone: raw PCM, 44100 Hz, 2 channels, signed 16-bit
// little-endian, 21247 frames (84988 bytes, 481 ms). A soft two-note chime
// whose notes fade out, with a short fade-in against clicks.
#include <cmath>
#include <cstdint>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dinggen OUTPUT\n");
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out)
        return 1;
    const double rate = 44100.0;
    const int frames = 21247;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < frames; ++i) {
        const double t = i / rate;
        const double second = t < 0.12 ? 0.0 : std::exp(-(t - 0.12) * 9.0) * std::sin(2 * pi * 1318.5 * (t - 0.12));
        const double first = std::exp(-t * 9.0) * std::sin(2 * pi * 987.8 * t);
        const double fadeIn = std::fmin(1.0, i / 220.0);
        const double fadeOut = std::fmin(1.0, (frames - 1 - i) / 2200.0);
        const long value = std::lround(9000.0 * fadeIn * fadeOut * (first + 0.8 * second));
        const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        const unsigned char bytes[4] = {static_cast<unsigned char>(sample & 0xff), static_cast<unsigned char>(sample >> 8),
                                        static_cast<unsigned char>(sample & 0xff), static_cast<unsigned char>(sample >> 8)};
        if (std::fwrite(bytes, 1, sizeof bytes, out) != sizeof bytes)
            return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
