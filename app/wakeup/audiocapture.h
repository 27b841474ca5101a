#pragma once

#include <QByteArray>
#include <QDBusObjectPath>
#include <QMetaObject>
#include <QObject>

class __Audio;

// The voice wake-up's microphone capture of the default input, 16 kHz mono
// signed 16-bit, on the process's shared stream (SharedAudioInput), which the
// recorder joins while it records; it follows the desktop's default source.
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
    bool m_recording = false;
    QMetaObject::Connection m_stream;
    __Audio *m_audio = nullptr;
};
