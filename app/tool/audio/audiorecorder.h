#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

#include <mutex>

class AudioInputDeviceInterface;
class AudioLocalInputDevice;

// Captures the microphone as 16 kHz mono signed 16-bit PCM chunks, each with
// its level (audioChunkLevel), after the prompt tone.
class AudioRecorder : public QObject
{
    Q_OBJECT
public:
    static AudioRecorder *getInstance();
    ~AudioRecorder() override;

    bool start();
    void stop();
    bool isRecording();

signals:
    void audioRecorded(QByteArray data);
    void recordStarted();
    void recordStoped();
    void levelUpdated(double level);

public slots:
    void onAudioData(QByteArray data);

private:
    AudioRecorder();

    std::recursive_mutex m_lock; // seen by the thread sanitizer, unlike Qt's locks
    AudioLocalInputDevice *m_localDevice;
    AudioInputDeviceInterface *m_currentDevice;
    QAudioFormat m_format;
    quint32 m_maxAmplitude = 0;
    double m_level = 0.0;
};
