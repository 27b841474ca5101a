/*
 * Feeds microphone chunks to its owner by joining the shared input stream and passing that
 * stream's signal on as its own. StartRecord checks the device and format, acquires the stream,
 * then connects; StopRecord undoes both. A change of the default source runs the two in turn, so
 * the owner keeps the same object and connection.
 */
#include "audiocapture.h"

#include "__audio_interface.h"
#include "audioformat.h"
#include "sharedaudioinput.h"

#include <QAudioDeviceInfo>
#include <QDBusConnection>
#include <QtDebug>

AudioCapture::AudioCapture(QObject *parent)
    : QObject(parent)
{
    m_audio = new __Audio(QStringLiteral("com.tessel.daemon.Audio"), QStringLiteral("/com/tessel/daemon/Audio"),
                          QDBusConnection::sessionBus(), this);
    connect(m_audio, &__Audio::DefaultSourceChanged, this, &AudioCapture::DefaultSourceChanged);
}

AudioCapture::~AudioCapture()
{
    StopRecord();
    disconnect(m_audio, nullptr, this, nullptr);
    delete m_audio;
}

bool AudioCapture::StartRecord()
{
    const QAudioFormat format = speechPcmFormat();

    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (device.isNull()) {
        qDebug() << "record device not found!";
        return false;
    }
    if (!device.isFormatSupported(format)) {
        qDebug() << "record not support!";
        return false;
    }
    qInfo() << "start record, use device " << device.deviceName();
    // The stream the recorder may already hold: a second input of this
    // process would block its start.
    SharedAudioInput *input = SharedAudioInput::instance();
    if (!input->acquire(this, device, format))
        return false;
    // A repeated start drops the earlier connection first; otherwise each chunk would be emitted
    // twice.
    disconnect(m_stream);
    m_stream = connect(input, &SharedAudioInput::audioWrite, this, &AudioCapture::audioWrite);
    m_recording = true;
    return true;
}

bool AudioCapture::StopRecord()
{
    if (!m_recording)
        return true;
    disconnect(m_stream);
    SharedAudioInput::instance()->release(this);
    m_recording = false;
    qInfo() << "wkx stop audio capture";
    return true;
}

// Starts even when nothing was recording, so a capture that failed to restart on one change gets
// another try on the next.
void AudioCapture::DefaultSourceChanged(QDBusObjectPath value)
{
    qInfo() << "default record device change to " << value.path() << ", need restart record!";
    StopRecord();
    StartRecord();
}
