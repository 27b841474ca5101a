#pragma once

#include <QByteArray>
#include <QIODevice>

// The write-only device an audio input pushes into: each write becomes one
// audioWrite signal with a copy of the bytes, and always succeeds in full.
// The recorder's sink and the wake-up capture both write into one of these.
class AudioBufReader : public QIODevice
{
    Q_OBJECT
public:
    AudioBufReader() = default;

signals:
    void audioWrite(QByteArray data);

protected:
    qint64 readData(char *data, qint64 maxlen) override;
    qint64 writeData(const char *data, qint64 len) override;
};
