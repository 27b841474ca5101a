#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

#include <mutex>

class AudioInputDeviceInterface;
class AudioLocalInputDevice;

// Captures the desktop's default microphone (on the process's shared
// stream) as 16 kHz mono signed 16-bit PCM chunks, each after its level
// (audioChunkLevel). The process has one; its start rules are the
// deliverable's, so getInstance() is defined beside them: the assistant's
// (app/tool/audio: the prompt tone, a start while recording refused) and
// the settings module's (control-plugin: no tone, such a start answers true).
class AudioRecorder : public QObject
{
    Q_OBJECT
public:
    struct StartRules
    {
        // Runs, blocking, before the device starts (the assistant's prompt tone).
        void (*beforeStart)() = nullptr;
        // What start() answers while recording already (nothing else happens).
        bool answerWhileRecording = false;
    };

    static AudioRecorder *getInstance();
    ~AudioRecorder() override;

    // False when there is no input device that takes the format, or the
    // input cannot be opened: nothing is recorded then.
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
    explicit AudioRecorder(const StartRules &rules);

    StartRules m_rules;
    std::recursive_mutex m_lock; // seen by the thread sanitizer, unlike Qt's locks
    AudioLocalInputDevice *m_localDevice;
    AudioInputDeviceInterface *m_currentDevice;
    QAudioFormat m_format;
    quint32 m_maxAmplitude = 0;
    double m_level = 0.0;
};
