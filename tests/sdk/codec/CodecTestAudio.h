#ifndef TESTS_SDK_CODEC_CODECTESTAUDIO_H
#define TESTS_SDK_CODEC_CODECTESTAUDIO_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// PCM for the codec tests: silence, then a tone burst from a known sample on.
inline std::vector<int16_t> toneBurst(int rate, int totalMs, int onsetMs, double hz = 440.0, double amplitude = 8000)
{
    std::vector<int16_t> pcm(static_cast<size_t>(rate) * totalMs / 1000, 0);
    const size_t onset = static_cast<size_t>(rate) * onsetMs / 1000;
    for (size_t i = onset; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * double(i - onset) / rate));
    return pcm;
}

inline std::string asBytes(const std::vector<int16_t>& pcm)
{
    return std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
}

inline std::vector<int16_t> asSamples(const std::string& bytes)
{
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return pcm;
}

inline double rms(const std::vector<int16_t>& pcm, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to && i < pcm.size(); ++i)
        sum += double(pcm[i]) * pcm[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// First sample whose magnitude exceeds the threshold; -1 when none does.
inline long onsetOf(const std::vector<int16_t>& pcm, int threshold)
{
    for (size_t i = 0; i < pcm.size(); ++i)
        if (std::abs(pcm[i]) > threshold)
            return static_cast<long>(i);
    return -1;
}

// Runs one glue call (encode or decode) with an output buffer of the given
// capacity and appends what it wrote to out.
template <typename H, typename Fn, typename... Extra>
int runGlue(Fn fn, H* h, const std::string& in, std::string& out, int capacity, Extra... extra)
{
    std::string buf(static_cast<size_t>(capacity), '\0');
    int len = capacity;
    const int rc = fn(h, in.data(), int(in.size()), &buf[0], &len, extra...);
    out.append(buf.data(), static_cast<size_t>(len));
    return rc;
}

#endif
