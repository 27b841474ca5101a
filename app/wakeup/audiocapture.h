#pragma once

#include "audiobufreader.h"

#include <QByteArray>
#include <QDBusObjectPath>
#include <QObject>

class QAudioInput;
class __Audio;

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
