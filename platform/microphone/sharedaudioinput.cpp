#include "sharedaudioinput.h"

#include <QAudioInput>
#include <QCoreApplication>
#include <QtDebug>

SharedAudioInput *SharedAudioInput::instance()
{
    static SharedAudioInput *input = [] {
        auto *made = new SharedAudioInput;
        // The stream goes with the application object, while the sound
        // backend still exists; the object itself lives to process exit.
        qAddPostRoutine(&SharedAudioInput::closeAtExit);
        return made;
    }();
    return input;
}

SharedAudioInput::SharedAudioInput()
{
    connect(&m_reader, &AudioBufReader::audioWrite, this, &SharedAudioInput::audioWrite);
}

void SharedAudioInput::closeAtExit()
{
    SharedAudioInput *input = instance();
    input->m_users.clear();
    if (input->m_input) {
        input->m_input->stop();
        delete input->m_input;
        input->m_input = nullptr;
    }
    input->m_reader.close();
}

bool SharedAudioInput::acquire(const void *user, const QAudioDeviceInfo &device, const QAudioFormat &format)
{
    if (!m_input || m_deviceName != device.deviceName() || m_format != format) {
        close();
        if (!open(device, format)) {
            // The users that heard the old stream hear nothing now; the next
            // acquire tries again.
            return false;
        }
    }
    m_users.insert(user);
    return true;
}

void SharedAudioInput::release(const void *user)
{
    m_users.remove(user);
    if (m_users.isEmpty())
        close();
}

bool SharedAudioInput::open(const QAudioDeviceInfo &device, const QAudioFormat &format)
{
    if (!m_reader.open(QIODevice::WriteOnly)) {
        qWarning() << "shared audio input: the reader cannot open:" << m_reader.errorString();
        return false;
    }
    m_input = new QAudioInput(device, format);
    connect(m_input, &QAudioInput::stateChanged, this,
            [](QAudio::State state) { qDebug() << "internal QAudioInput change state:" << state; });
    m_deviceName = device.deviceName();
    m_format = format;
    m_input->start(&m_reader);
    return true;
}

void SharedAudioInput::close()
{
    if (!m_input)
        return;
    m_input->stop();
    // The sound backend may still call into a stopped input from its own
    // callbacks queued on this thread; deleting it right here crashes there.
    m_input->deleteLater();
    m_input = nullptr;
    m_reader.close();
    m_deviceName.clear();
}
