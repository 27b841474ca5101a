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

// 16 kHz mono: what the microphone gives the dialogue, the dictation and the
// wake-up, and what the cloud synthesis returns.
inline QAudioFormat speechPcmFormat()
{
    return pcm16Format(16000, 1);
}
