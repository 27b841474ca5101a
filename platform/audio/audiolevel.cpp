/*
 * Measures how loud a block of raw PCM is as a fraction of full scale. The caller gets the full
 * scale from audioMaxAmplitude and hands it to audioChunkLevel, which takes the largest samplePeak
 * over all channels. Both must be given the same format, or the ratio means nothing.
 */
#include "audiolevel.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Works on unaligned addresses, so p may point anywhere in the byte buffer.
template <typename T>
T readSample(const uchar *p, QAudioFormat::Endian order)
{
    return order == QAudioFormat::LittleEndian ? qFromLittleEndian<T>(p) : qFromBigEndian<T>(p);
}

// Absolute value of one sample of the format; 0 for a layout that adds nothing.
quint64 samplePeak(const QAudioFormat &format, const uchar *p)
{
    const auto order = format.byteOrder();
    switch (format.sampleSize()) {
    case 8:
        if (format.sampleType() == QAudioFormat::UnSignedInt)
            return *p;
        if (format.sampleType() == QAudioFormat::SignedInt)
            return quint64(std::abs(int(qint8(*p))));
        return 0;
    case 16:
        if (format.sampleType() == QAudioFormat::UnSignedInt)
            return readSample<quint16>(p, order);
        // Widened to int before abs: -32768 becomes 32768, which a qint16 could not hold.
        if (format.sampleType() == QAudioFormat::SignedInt)
            return quint64(std::abs(int(readSample<qint16>(p, order))));
        return 0;
    case 32:
        if (format.sampleType() == QAudioFormat::UnSignedInt)
            return readSample<quint32>(p, order);
        if (format.sampleType() == QAudioFormat::SignedInt)
            return quint64(std::llabs(qint64(readSample<qint32>(p, order))));
        if (format.sampleType() == QAudioFormat::Float) {
            // Read as an integer first, so that the byte order is put right before the bits are
            // taken as a float.
            const quint32 bits = readSample<quint32>(p, order);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            // A sample of 1.0 becomes 2^31, the full scale audioMaxAmplitude gives for 32-bit
            // float.
            const double scaled = std::fabs(double(value) * 2147483648.0);
            // NaN and overflow count as full scale rather than undefined casts.
            return std::isfinite(scaled) && scaled < 4294967295.0 ? quint64(scaled) : quint64(4294967295u);
        }
        return 0;
    default:
        return 0;
    }
}

} // namespace

quint32 audioMaxAmplitude(const QAudioFormat &format)
{
    const int bits = format.sampleSize();
    if (bits <= 0 || bits > 32)
        return 0;
    const int exponent = format.sampleType() == QAudioFormat::UnSignedInt ? bits : bits - 1;
    // Signed 16-bit gives 1 << 15 = 32768. Unsigned 32-bit would need a shift by 32, which is
    // undefined for a quint32, so it gets the largest value instead.
    return exponent >= 32 ? 0xffffffffu : quint32(1u) << exponent;
}

double audioChunkLevel(const QAudioFormat &format, quint32 maxAmplitude, const char *data, qint64 size)
{
    const int sampleBytes = format.sampleSize() / 8;
    const int frameBytes = sampleBytes * format.channelCount();
    // Also protects both divisions below: a sample size under 8 bits makes frameBytes 0.
    if (maxAmplitude == 0 || frameBytes <= 0)
        return 0.0;
    const qint64 frames = size / frameBytes;
    const auto *p = reinterpret_cast<const uchar *>(data);
    quint64 peak = 0;
    for (qint64 i = 0; i < frames * format.channelCount(); ++i, p += sampleBytes)
        peak = std::max(peak, samplePeak(format, p));
    // Float samples may exceed 1.0, so the peak is capped to keep the result within 1.
    return double(std::min<quint64>(peak, maxAmplitude)) / maxAmplitude;
}
