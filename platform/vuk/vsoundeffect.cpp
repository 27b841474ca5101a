#include "vsoundeffect.h"

#include "audioformat.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QBuffer>
#include <QDebug>
#include <QtEndian>
#include <QList>
#include <QThread>
#include <cmath>
#include <mutex>

namespace {

// Two short falling notes: the toolkit's error sound.
QByteArray errorSound(int sampleRate)
{
    const double notes[] = {660.0, 440.0};
    const int noteFrames = sampleRate * 110 / 1000;
    QByteArray pcm(int(sizeof(notes) / sizeof(notes[0])) * noteFrames * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(pcm.data());
    for (double frequency : notes) {
        for (int i = 0; i < noteFrames; ++i) {
            const double t = double(i) / sampleRate;
            const double envelope = std::exp(-t * 18.0) * std::min(1.0, i / 64.0);
            const auto sample = qint16(std::lround(12000.0 * envelope * std::sin(2.0 * M_PI * frequency * t)));
            qToLittleEndian<qint16>(sample, out);
            out += 2;
        }
    }
    return pcm;
}

// The outputs still playing, so that they can be stopped before the end.
std::mutex s_playingLock;
QList<QAudioOutput *> s_playing;

void release(QAudioOutput *output)
{
    {
        std::lock_guard<std::mutex> lock(s_playingLock);
        s_playing.removeOne(output);
    }
    output->disconnect();
    output->stop();
    output->deleteLater();
}

} // namespace

void VSoundEffect::stopAll()
{
    QList<QAudioOutput *> stopped;
    {
        std::lock_guard<std::mutex> lock(s_playingLock);
        for (QAudioOutput *output : qAsConst(s_playing)) {
            if (output->thread() == QThread::currentThread())
                stopped << output;
        }
        for (QAudioOutput *output : qAsConst(stopped))
            s_playing.removeOne(output);
    }
    for (QAudioOutput *output : qAsConst(stopped)) {
        output->disconnect();
        output->stop();
        delete output;
    }
}

bool VSoundEffect::playSystemSoundEffect(int effect)
{
    if (effect != ErrorSound) {
        qWarning() << "unknown system sound effect" << effect;
        return false;
    }
    const QAudioFormat format = pcm16Format(44100, 1);
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull() || !device.isFormatSupported(format)) {
        qWarning() << "no output device for the system sound effect";
        return false;
    }
    auto *output = new QAudioOutput(device, format);
    auto *buffer = new QBuffer(output);
    buffer->setData(errorSound(format.sampleRate()));
    buffer->open(QIODevice::ReadOnly);
    QObject::connect(output, &QAudioOutput::stateChanged, output, [output](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState)
            release(output);
    });
    {
        std::lock_guard<std::mutex> lock(s_playingLock);
        s_playing << output;
    }
    output->start(buffer);
    if (output->state() == QAudio::StoppedState) {
        qWarning() << "system sound effect could not start:" << output->error();
        {
            std::lock_guard<std::mutex> lock(s_playingLock);
            s_playing.removeOne(output);
        }
        output->disconnect();
        delete output;
        return false;
    }
    return true;
}
