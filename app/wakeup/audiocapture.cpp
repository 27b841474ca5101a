#include "audiocapture.h"

#include "__audio_interface.h"
#include "audioformat.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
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
    m_input = new QAudioInput(device, format, this);
    m_reader.open(QIODevice::WriteOnly | QIODevice::Truncate);
    connect(&m_reader, &AudioBufReader::audioWrite, this, &AudioCapture::audioWrite);
    m_input->start(&m_reader);
    return true;
}

bool AudioCapture::StopRecord()
{
    if (!m_input)
        return true;
    m_input->stop();
    m_reader.close();
    disconnect(&m_reader, &AudioBufReader::audioWrite, this, &AudioCapture::audioWrite);
    // The sound backend may still call into a stopped input from its own
    // callbacks queued on this thread; deleting it right here crashes there.
    m_input->deleteLater();
    m_input = nullptr;
    qInfo() << "wkx stop audio capture";
    return true;
}

void AudioCapture::DefaultSourceChanged(QDBusObjectPath value)
{
    qInfo() << "default record device change to " << value.path() << ", need restart record!";
    StopRecord();
    StartRecord();
}
