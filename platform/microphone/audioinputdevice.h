#pragma once

#include "audiobufreader.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QByteArray>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>

#include <mutex>

class __Audio;

// A source of captured PCM chunks for the recorder.
class AudioInputDeviceInterface : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRecording() = 0;

signals:
    void audioRecorded(QByteArray data);
    void recordStarted();
    void recordStoped();
};

// Records the desktop's default input device on the process's shared stream
// (SharedAudioInput); stops when the audio daemon reports a new default
// source, so the next start records from that one.
class AudioLocalInputDevice : public AudioInputDeviceInterface
{
    Q_OBJECT
public:
    explicit AudioLocalInputDevice(const QAudioFormat &format, QObject *parent = nullptr);
    ~AudioLocalInputDevice() override;

    bool start() override;
    void stop() override;
    bool isRecording() override;
    // The device check runs only while recording.
    bool isCheckingDevice() const { return m_checkTimer.isActive(); }

public slots:
    void DefaultSourceChanged(QDBusObjectPath value);

private:
    bool checkDevice();

    std::recursive_mutex m_lock; // seen by the thread sanitizer, unlike Qt's locks
    QAudioDeviceInfo m_deviceInfo;
    QAudioFormat m_format;
    QMetaObject::Connection m_stream;
    QTimer m_checkTimer;
    bool m_recording = false;
    __Audio *m_audioDaemon;
};
