#include "audioinputdevice.h"

#include "__audio_interface.h"
#include "sharedaudioinput.h"

#include <QDBusConnection>
#include <QDebug>

AudioLocalInputDevice::AudioLocalInputDevice(const QAudioFormat &format, QObject *parent)
    : AudioInputDeviceInterface(parent), m_format(format)
{
    connect(&m_checkTimer, &QTimer::timeout, this, &AudioLocalInputDevice::checkDevice);
    m_checkTimer.setTimerType(Qt::PreciseTimer);
    // Only a recording has a device to lose: a check while stopped changes
    // nothing (start() picks its device anew), so the timer runs only then,
    // and an idle program does not wake for it.
    m_checkTimer.setInterval(500);
    m_audioDaemon = new __Audio(QStringLiteral("com.tessel.daemon.Audio"), QStringLiteral("/com/tessel/daemon/Audio"),
                                QDBusConnection::sessionBus(), this);
    connect(m_audioDaemon, &__Audio::DefaultSourceChanged, this, &AudioLocalInputDevice::DefaultSourceChanged);
}

AudioLocalInputDevice::~AudioLocalInputDevice()
{
    if (m_recording)
        SharedAudioInput::instance()->release(this);
}

bool AudioLocalInputDevice::start()
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (m_recording) {
        qWarning() << "recorder already started";
        return true;
    }
    m_deviceInfo = QAudioDeviceInfo::defaultInputDevice();
    if (!checkDevice()) {
        // No input device can take the format: fail now rather than record nothing.
        qWarning() << "audio recorder device may not be valid";
        qWarning() << "recorder has no input device for the format";
        return false;
    }

    // The stream the wake-up's capture may already hold: a second input of
    // this process would block its start.
    qInfo() << "audio start -------";
    SharedAudioInput *input = SharedAudioInput::instance();
    if (!input->acquire(this, m_deviceInfo, m_format)) {
        qDebug() << "audio data start failed";
        return false;
    }
    m_stream = connect(input, &SharedAudioInput::audioWrite, this, &AudioInputDeviceInterface::audioRecorded);
    m_recording = true;
    m_checkTimer.start();
    qInfo() << "audio end -----------";
    emit recordStarted();
    return true;
}

void AudioLocalInputDevice::stop()
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (!m_recording) {
        qDebug() << "recorder already stopped";
        return;
    }
    disconnect(m_stream);
    SharedAudioInput::instance()->release(this);
    m_recording = false;
    m_checkTimer.stop();
    emit recordStoped();
    qInfo() << "recorder stopped";
}

bool AudioLocalInputDevice::isRecording()
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_recording;
}

bool AudioLocalInputDevice::checkDevice()
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (!m_deviceInfo.isNull() && m_deviceInfo.isFormatSupported(m_format))
        return true;
    // The last input device that takes the format serves from the next start.
    m_deviceInfo = QAudioDeviceInfo();
    const auto devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo &device : devices) {
        if (device.isFormatSupported(m_format))
            m_deviceInfo = device;
    }
    if (m_deviceInfo.isNull()) {
        stop();
        return false;
    }
    return true;
}

void AudioLocalInputDevice::DefaultSourceChanged(QDBusObjectPath value)
{
    qInfo().noquote() << QStringLiteral("default record device change to ") + value.path() + QStringLiteral(", need stop record!");
    stop();
}
