#pragma once

#include <QAudioFormat>

// Raw PCM, signed 16-bit little-endian: the format of every clip the assistant
// records or plays.
inline QAudioFormat pcm16Format(int sampleRate, int channelCount)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channelCount);
    format.setSampleSize(16);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    return format;
}
