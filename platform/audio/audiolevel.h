#pragma once

#include <QAudioFormat>
#include <QtGlobal>

// Full scale of the format's samples; 0 for a sample size it cannot hold.
quint32 audioMaxAmplitude(const QAudioFormat &format);

// Peak of one chunk over maxAmplitude, in [0, 1]; a trailing partial frame is ignored.
double audioChunkLevel(const QAudioFormat &format, quint32 maxAmplitude, const char *data, qint64 size);
