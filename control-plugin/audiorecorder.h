#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

class QAudioInput;
class QIODevice;

// The settings module's microphone: the default input in 16 kHz mono signed
// 16-bit PCM, no prompt tone; each chunk with its peak level.
class AudioRecorder : public QObject
{
    Q_OBJECT
public:
    static AudioRecorder *getInstance();
    ~AudioRecorder() override;

    // False when there is no input device that takes the format, or the
    // input cannot be opened: nothing is recorded then.
    bool start();
    void stop();
    bool isRecording() const { return m_input != nullptr; }

signals:
    void audioRecorded(QByteArray data);
    void levelUpdated(double level);

private:
    AudioRecorder();
    void readAvailable();

    QAudioFormat m_format;
    QAudioInput *m_input = nullptr;
    QIODevice *m_device = nullptr;
};
