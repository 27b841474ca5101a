/*
 * Plays sound in two ways: as a stream fed piece by piece, and as a file while the caller waits.
 * For a stream, a PlayerThread takes pieces from a locked queue and pushes them into the device of
 * a QAudioOutput until the piece marked last. A stream ends when it has played out, when
 * stopStream() is called, when another starts, or when a file's output becomes active. These ways
 * meet in stopStreamInternal(), which is called with m_lock held and joins the thread before the
 * output and the thread object are given up.
 */
#include "audioplayerstream.h"

#include "threadhandoff.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>

// PlayerThread

PlayerThread::PlayerThread(AudioPlayerStream *player, QIODevice *pushDevice, QObject *parent)
    : QThread(parent), m_pushDevice(pushDevice), m_player(player)
{
}

// Once a last piece is in, later ones are dropped, so a thread serves a single stream. An empty
// last piece is useful too: it wakes the thread and ends playback without writing anything.
void PlayerThread::appendAudio(QByteArray data, bool isLast)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_lastPiece) {
            qDebug() << "last piece of audio has been appended";
            return;
        }
        m_lastPiece = isLast;
        m_queue.append(std::move(data));
    }
    m_wakeup.notify_all();
}

void PlayerThread::stopAndWait()
{
    {
        // The flag is set under the lock so that run() cannot miss it between testing its
        // condition and falling asleep. The lock is released before wait(), as run() needs it to
        // see the flag.
        std::lock_guard<std::mutex> locker(m_lock);
        m_stop = true;
    }
    m_wakeup.notify_all();
    wait();
    ThreadHandOff::joined();
    std::lock_guard<std::mutex> locker(m_lock);
    m_queue.clear();
}

bool PlayerThread::stopRequested()
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_stop;
}

void PlayerThread::waitWhileActive()
{
    // When the last byte has been accepted, the output still holds unplayed sound, and stopping
    // then would cut off the end. A full 10240-byte buffer at 32000 bytes per second lasts 320 ms,
    // within the 500 ms limit here.
    for (int waited = 0; waited < 500; waited += 10) {
        if (m_player->outputState() != QAudio::ActiveState || stopRequested())
            return;
        msleep(10);
    }
}

void PlayerThread::run()
{
    emit m_player->playerStarted();
    bool queued = false;
    while (!stopRequested()) {
        QList<QByteArray> pieces;
        bool last = false;
        {
            std::unique_lock<std::mutex> locker(m_lock);
            m_wakeup.wait(locker, [this] { return !m_queue.isEmpty() || m_stop; });
            // The queue and the last flag are taken under one lock, so when last is true the final
            // piece is in this batch and none can follow.
            pieces.swap(m_queue);
            last = m_lastPiece;
        }
        // The device is written without the lock, so pieces can be appended meanwhile.
        for (const QByteArray &piece : qAsConst(pieces)) {
            qint64 written = 0;
            // The device may take only part of a piece: if 1000 of 3200 bytes are accepted, the
            // next write starts at byte 1000. When it takes nothing, the same bytes are tried
            // again until a stop is requested.
            while (written < piece.size() && !stopRequested()) {
                const qint64 accepted = m_pushDevice->write(piece.constData() + written, piece.size() - written);
                if (accepted > 0) {
                    written += accepted;
                    if (!queued) {
                        queued = true;
                        // Read by the turn benchmark (bench/turns.sh).
                        qDebug() << "[time measurement] first speech bytes queued for playback";
                    }
                }
                // The pause follows successful writes too, giving the output time to drain.
                msleep(10);
            }
            if (stopRequested())
                break;
        }
        if (last && !stopRequested()) {
            waitWhileActive();
            qInfo() << "finish all audio data, quit playing";
            break;
        }
    }
    qInfo() << "notify AudioPlayerStream play over";
    // This is raised on the player thread, possibly while stopStreamInternal() waits for it with
    // the stream's m_lock held. A directly connected receiver must not call methods that take that
    // lock.
    emit m_player->playerStopped();
    ThreadHandOff::finished();
}

// AudioPlayDevice

void AudioPlayDevice::close()
{
    m_position = 0;
    QIODevice::close();
}

qint64 AudioPlayDevice::readData(char *data, qint64 maxSize)
{
    // With 1000 bytes in all and 900 read, a request for 256 gets 100 and the next gets 0. The
    // output then runs dry and turns idle, which playFileSync() takes as the end.
    const qint64 count = std::min(maxSize, qint64(m_data.size()) - m_position);
    if (count <= 0)
        return 0;
    memcpy(data, m_data.constData() + m_position, size_t(count));
    m_position += count;
    return count;
}

qint64 AudioPlayDevice::writeData(const char *, qint64)
{
    qDebug() << "TTSAudioDevice is ReadOnly";
    return -1;
}

// AudioPlayerStream

namespace {
std::mutex s_instanceLock;
AudioPlayerStream *s_instance = nullptr;
} // namespace

AudioPlayerStream *AudioPlayerStream::getInstance()
{
    std::lock_guard<std::mutex> locker(s_instanceLock);
    if (!s_instance)
        s_instance = new AudioPlayerStream;
    return s_instance;
}

void AudioPlayerStream::destroyInstance()
{
    AudioPlayerStream *player;
    {
        std::lock_guard<std::mutex> locker(s_instanceLock);
        // The pointer is cleared under the lock but the object is deleted outside it, because the
        // destructor waits for the player thread and getInstance() should not be blocked
        // meanwhile. A call made in that time creates a new instance.
        player = s_instance;
        s_instance = nullptr;
    }
    delete player;
    // The stopped output goes with deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

AudioPlayerStream::~AudioPlayerStream()
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (!QCoreApplication::instance()) {
        // At process exit the sound plugin's engine, a static made after
        // this one, is already gone: only the thread is ended; the output
        // stays untouched with the process.
        if (m_playerThread)
            m_playerThread->stopAndWait();
        return;
    }
    stopStreamInternal();
}

// The default device wins if it takes the format, otherwise the first listed one that does. The
// result is null when none fits, so callers must test it.
QAudioDeviceInfo AudioPlayerStream::outputDeviceFor(const QAudioFormat &format)
{
    const QAudioDeviceInfo preferred = QAudioDeviceInfo::defaultOutputDevice();
    if (!preferred.isNull() && preferred.isFormatSupported(format))
        return preferred;
    const auto devices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    for (const QAudioDeviceInfo &device : devices) {
        if (device.isFormatSupported(format))
            return device;
    }
    return QAudioDeviceInfo();
}

bool AudioPlayerStream::startStream(const QAudioFormat &format)
{
    qInfo() << "startStream" << "start play stream";
    std::lock_guard<std::mutex> locker(m_lock);
    // A non-null m_playerThread marks a stream not yet torn down, even if its thread has already
    // ended.
    if (m_playerThread) {
        qWarning() << "======Force stop playback to start a new playback task!!!=======";
        stopStreamInternal();
    }

    m_format = format;
    m_deviceInfo = outputDeviceFor(format);
    if (m_deviceInfo.isNull() || !m_deviceInfo.isFormatSupported(format)) {
        qCritical() << "invalid audio output device";
        return false;
    }

    delete m_audioOutput;
    m_audioOutput = new QAudioOutput(m_deviceInfo, format);
    m_audioOutput->setBufferSize(10240);
    // A stopped stream's output may still report (its stop can be queued to
    // its thread): only the current one counts.
    QAudioOutput *output = m_audioOutput;
    // Set before start(), so that state changes reported during the start are counted.
    m_stateSource = output;
    connect(output, &QAudioOutput::stateChanged, this, [this, output](QAudio::State state) {
        if (m_stateSource.load() == output)
            m_outputState = state;
    }, Qt::DirectConnection);
    // Without an argument, start() returns the device to write into, or null on failure. The
    // output owns that device.
    m_pushDevice = m_audioOutput->start();
    m_outputState = m_audioOutput->state();
    if (!m_pushDevice) {
        qCritical() << "AudioPlayerStream m_audioOutput start failed";
        m_stateSource = nullptr;
        delete m_audioOutput;
        m_audioOutput = nullptr;
        return false;
    }

    delete m_playerThread;
    m_playerThread = new PlayerThread(this, m_pushDevice, this);
    // Played out, the stream lets its output go: an idle output of Qt's
    // sound backend keeps a timer ticking, the program's only CPU use once a
    // turn has ended. A newer stream is left alone.
    const int generation = ++m_generation;
    // The call is queued to this object's thread because stopStreamInternal() joins the player
    // thread, which could not wait for itself.
    connect(m_playerThread, &QThread::finished, this, [this, generation] {
        std::lock_guard<std::mutex> locker(m_lock);
        // If stream 4 ends and stream 5 starts before this runs, 4 differs from 5 and the new
        // stream goes on. A null thread means the stream was stopped already.
        if (generation == m_generation && m_playerThread)
            stopStreamInternal();
    }, Qt::QueuedConnection);
    m_playerThread->start(QThread::InheritPriority);
    return true;
}

void AudioPlayerStream::appendStreamAudio(QByteArray data, bool isLast)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // Audio arriving after the thread has ended is dropped, since nothing would take it from the
    // queue.
    if (!m_playerThread || !m_playerThread->isRunning()) {
        qWarning() << "player thread is not valid";
        return;
    }
    m_playerThread->appendAudio(std::move(data), isLast);
}

void AudioPlayerStream::stopStream()
{
    std::lock_guard<std::mutex> locker(m_lock);
    stopStreamInternal();
}

// Reads an atomic without m_lock: the player thread calls this while stopStreamInternal() may hold
// that lock and wait for it, so locking here would deadlock.
QAudio::State AudioPlayerStream::outputState() const
{
    // The output itself may only be asked on its own thread.
    return QAudio::State(m_outputState.load());
}

void AudioPlayerStream::stopStreamInternal()
{
    if (!m_playerThread)
        return;
    // Also when the thread has ended by itself: the wait orders its work
    // before the thread object goes.
    m_playerThread->stopAndWait();

    // The prompt tone stops streams from its own thread: the output and the
    // thread object belong to the thread that opened the stream.
    QAudioOutput *output = m_audioOutput;
    QIODevice *pushDevice = m_pushDevice;
    PlayerThread *thread = m_playerThread;
    // The members are cleared before the hand-off, so the stream counts as stopped at once and
    // late state reports from the old output are ignored.
    m_audioOutput = nullptr;
    m_pushDevice = nullptr;
    m_playerThread = nullptr;
    m_stateSource = nullptr;
    m_outputState = QAudio::StoppedState;
    if (output) {
        // The pointers are captured as copies because the work may run later, when the members
        // already belong to a newer stream.
        ThreadHandOff::run(output, [output, pushDevice] {
            if (pushDevice)
                pushDevice->close();
            output->stop();
            output->deleteLater();
        });
    }
    // Deleting a running QThread is fatal, so this relies on the join above.
    ThreadHandOff::run(thread, [thread] { delete thread; });
    qDebug() << "stopStreamInternal" << "stop play stream";
}

// Uses an output of its own and blocks in a nested event loop. m_lock is not held here, since the
// state handler below calls stopStream(), which takes it.
bool AudioPlayerStream::playFileSync(const QAudioFormat &format, QString path)
{
    const QAudioDeviceInfo device = outputDeviceFor(format);
    if (device.isNull() || !device.isFormatSupported(format)) {
        qCritical() << "invalid audio output device";
        return false;
    }

    QEventLoop loop;
    auto *output = new QAudioOutput(device, format);
    connect(output, &QAudioOutput::stateChanged, output, [this](QAudio::State state) {
        if (state == QAudio::IdleState)
            emit playerFileStoped();
        else if (state == QAudio::ActiveState)
            stopStream(); // the tone interrupts speech output
    });

    auto *source = new AudioPlayDevice;
    if (!source->open(QIODevice::ReadOnly)) {
        qCritical() << "audio device open failed";
        delete source;
        delete output;
        return false;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        source->setData(file.readAll());
    // A file that cannot be opened has size 0 and so duration 0: the timer fires at once and the
    // method still returns true.
    const qint64 size = file.isOpen() ? file.size() : 0;

    output->start(source);

    // At 16000 Hz, one channel and 16 bits this is 32000 bytes per second, so a 48000-byte file
    // lasts 1500 ms.
    const int bytesPerSecond = format.sampleRate() * format.channelCount() * format.sampleSize() / 8;
    const qint64 duration = bytesPerSecond > 0 ? size * 1000 / bytesPerSecond : 0;
    if (duration > 2000)
        qDebug() << "==== Warning:ding audio file duration abnormal:" << duration << "ms"
                 << "size:" << size;

    // The wait ends at the computed length or when the output turns idle, whichever comes first.
    // The timer bounds it if the idle report never comes.
    QTimer::singleShot(int(duration), &loop, &QEventLoop::quit);
    QMetaObject::Connection stopped = connect(this, &AudioPlayerStream::playerFileStoped, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(stopped);

    // The output pulls from source, so it has to be stopped before source is closed and deleted.
    output->stop();
    source->close();
    output->disconnect();
    delete source;
    delete output;
    return true;
}
