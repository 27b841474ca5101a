#pragma once

#include "audiobufreader.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QSet>

class QAudioInput;

// The process's one microphone stream, shared by the recorder and the voice
// wake-up's capture. Qt 5.15's PulseAudio input blocks for ever in
// QAudioInput::start() while another input of the same process holds a
// stream on a source that delivers nothing, so no second input is opened:
// every user hears the one stream. GUI thread only.
class SharedAudioInput : public QObject
{
    Q_OBJECT
public:
    static SharedAudioInput *instance();

    // Adds user (any address that identifies it) and makes the stream run on
    // device in format: opened when none runs, reopened when it runs on
    // another device or format (every user hears the new one). False when
    // the reader cannot open; the user is then not added.
    bool acquire(const void *user, const QAudioDeviceInfo &device, const QAudioFormat &format);
    // Removes user; the last one to go closes the stream.
    void release(const void *user);
    bool isRunning() const { return m_input != nullptr; }
    QString deviceName() const { return m_deviceName; }

signals:
    // One block of the stream.
    void audioWrite(QByteArray data);

private:
    SharedAudioInput();
    bool open(const QAudioDeviceInfo &device, const QAudioFormat &format);
    void close();
    static void closeAtExit();

    QSet<const void *> m_users;
    QAudioInput *m_input = nullptr;
    AudioBufReader m_reader;
    QString m_deviceName;
    QAudioFormat m_format;
};
