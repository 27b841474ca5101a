#include "audioinputdevice.h"

#include "__audio_interface.h"

#include <QDBusConnection>
#include <QDebug>

// AudioInfo

bool AudioInfo::start()
{
    const bool opened = open(QIODevice::WriteOnly);
    qInfo() << "audio info start:" << (opened ? "true" : "false");
    return opened;
}

void AudioInfo::stop()
{
    close();
}

// AudioLocalInputDevice

AudioLocalInputDevice::AudioLocalInputDevice(const QAudioFormat &format, QObject *parent)
    : AudioInputDeviceInterface(parent), m_sink(new AudioInfo), m_format(format)
{
    connect(&m_checkTimer, &QTimer::timeout, this, &AudioLocalInputDevice::checkDevice);
    m_checkTimer.setTimerType(Qt::PreciseTimer);
    m_checkTimer.start(500);
    connect(m_sink, &AudioInfo::audioWrite, this, &AudioInputDeviceInterface::audioRecorded);
    m_audioDaemon = new __Audio(QStringLiteral("com.tessel.daemon.Audio"), QStringLiteral("/com/tessel/daemon/Audio"),
                                QDBusConnection::sessionBus(), this);
    connect(m_audioDaemon, &__Audio::DefaultSourceChanged, this, &AudioLocalInputDevice::DefaultSourceChanged);
}

AudioLocalInputDevice::~AudioLocalInputDevice()
{
    delete m_audioInput;
    delete m_sink;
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
        return false;
    }

    delete m_audioInput;
    m_audioInput = new QAudioInput(m_deviceInfo, m_format);
    connect(m_audioInput, &QAudioInput::stateChanged, this,
            [](QAudio::State state) { qDebug() << "internal QAudioInput change state:" << state; });

    qInfo() << "audio info data";
    if (!m_sink->start()) {
        qDebug() << "audio data start failed:" << m_sink->errorString();
        return false;
    }
    qInfo() << "audio start -------";
    m_audioInput->start(m_sink);
    m_recording = true;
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
    // The stream goes now: a start right after this one (a new turn in the
    // same call) would otherwise open a second stream while this one is
    // held, and Qt's PulseAudio input was seen to block in start() then. The
    // object itself may be in its own callback, so it goes later.
    m_audioInput->stop();
    m_audioInput->deleteLater();
    m_audioInput = nullptr;
    m_sink->stop();
    m_recording = false;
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
