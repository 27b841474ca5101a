#include "audiorecorder.h"

#include "audioformat.h"
#include "audiolevel.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QtDebug>

AudioRecorder *AudioRecorder::getInstance()
{
    static AudioRecorder recorder;
    return &recorder;
}

AudioRecorder::AudioRecorder() : m_format(speechPcmFormat()) {}

AudioRecorder::~AudioRecorder()
{
    delete m_input;
}

bool AudioRecorder::start()
{
    if (m_input) {
        qDebug() << "recorder already started";
        return true;
    }
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (device.isNull() || !device.isFormatSupported(m_format)) {
        qWarning() << "recorder has no input device for 16 kHz mono PCM";
        return false;
    }
    m_input = new QAudioInput(device, m_format);
    m_device = m_input->start();
    if (!m_device || m_input->error() != QAudio::NoError) {
        qWarning() << "recorder cannot open the input device:" << m_input->error();
        delete m_input;
        m_input = nullptr;
        m_device = nullptr;
        return false;
    }
    connect(m_device, &QIODevice::readyRead, this, &AudioRecorder::readAvailable);
    return true;
}

void AudioRecorder::stop()
{
    if (!m_input) {
        qDebug() << "recorder already stopped";
        return;
    }
    m_device->disconnect(this);
    m_input->stop();
    m_input->deleteLater();
    m_input = nullptr;
    m_device = nullptr;
}

void AudioRecorder::readAvailable()
{
    const QByteArray data = m_device->readAll();
    if (data.isEmpty())
        return;
    emit audioRecorded(data);
    emit levelUpdated(audioChunkLevel(m_format, 32767, data.constData(), data.size()));
}
