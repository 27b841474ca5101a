/*
 * Relays PCM chunks from the local input device to the recorder's own listeners, working out a
 * level for each chunk on the way. start() links the device's signals to the recorder and then
 * starts the device; stop() halts it and cuts those links. One recursive lock covers both, so they
 * never run at the same time on two threads.
 */
#include "audiorecorder.h"

#include "audioformat.h"
#include "audioinputdevice.h"
#include "audiolevel.h"

#include <QCoreApplication>
#include <QtDebug>

AudioRecorder::AudioRecorder(const StartRules &rules) : m_rules(rules)
{
    m_format = speechPcmFormat();
    m_maxAmplitude = audioMaxAmplitude(m_format);
    m_localDevice = new AudioLocalInputDevice(m_format);
    m_currentDevice = m_localDevice;
}

AudioRecorder::~AudioRecorder()
{
    // At process exit no event loop is left to run a deferred delete.
    if (QCoreApplication::instance())
        m_localDevice->deleteLater();
    else
        delete m_localDevice;
}

bool AudioRecorder::start()
{
    // Recursive, because the lock stays held through beforeStart and the device's start, where a
    // directly called slot may enter start() or stop() again.
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (m_currentDevice->isRecording()) {
        qDebug() << "recorder already started";
        return m_rules.answerWhileRecording;
    }
    // Drops links left by an earlier start that no stop() followed; a second set would deliver
    // each chunk twice.
    disconnect(m_currentDevice, nullptr, nullptr, nullptr);
    m_currentDevice = m_localDevice;
    connect(m_currentDevice, &AudioInputDeviceInterface::audioRecorded, this, &AudioRecorder::onAudioData);
    connect(m_currentDevice, &AudioInputDeviceInterface::recordStarted, this, &AudioRecorder::recordStarted);
    connect(m_currentDevice, &AudioInputDeviceInterface::recordStoped, this, &AudioRecorder::recordStoped);
    if (m_rules.beforeStart)
        m_rules.beforeStart();
    return m_currentDevice->start();
}

void AudioRecorder::stop()
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    // The device stops before the links are cut, so a recordStoped emitted directly from its
    // stop() still gets through.
    m_currentDevice->stop();
    disconnect(m_currentDevice, nullptr, nullptr, nullptr);
}

bool AudioRecorder::isRecording()
{
    return m_currentDevice->isRecording();
}

void AudioRecorder::onAudioData(QByteArray data)
{
    // A zero maximum gives no scale to measure against: the level is skipped, but the chunk still
    // goes out.
    if (m_maxAmplitude != 0) {
        m_level = audioChunkLevel(m_format, m_maxAmplitude, data.constData(), data.size());
        emit levelUpdated(m_level);
    }
    emit audioRecorded(data);
}
