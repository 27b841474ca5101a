#pragma once

#include <QByteArray>
#include <QDBusObjectPath>
#include <QIODevice>
#include <QObject>

class QAudioInput;
class __Audio;

// The device the audio input pushes into: each write becomes one signal.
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

// The voice wake-up's own microphone capture of the default input, 16 kHz
// mono signed 16-bit; it follows the desktop's default source.
class AudioCapture : public QObject
{
    Q_OBJECT
public:
    explicit AudioCapture(QObject *parent = nullptr);
    ~AudioCapture() override;

    bool StartRecord();
    bool StopRecord();

signals:
    void audioWrite(QByteArray data);

public slots:
    void DefaultSourceChanged(QDBusObjectPath value);

private:
    QAudioInput *m_input = nullptr;
    AudioBufReader m_reader;
    __Audio *m_audio = nullptr;
};
