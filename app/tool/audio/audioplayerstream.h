#pragma once

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

class AudioPlayerStream;

// Drains the pieces of one stream into the output's push device, so that the
// callers never block on the audio device.
class PlayerThread : public QThread
{
    Q_OBJECT
public:
    PlayerThread(AudioPlayerStream *player, QIODevice *pushDevice, QObject *parent);

    void appendAudio(QByteArray data, bool isLast);
    // Asks the thread to end and waits for it; queued pieces are dropped.
    void stopAndWait();

protected:
    void run() override;

private:
    bool stopRequested();
    void waitWhileActive();

    // Standard locks, which the thread sanitizer sees (Qt's are not built with it).
    std::mutex m_lock;
    std::condition_variable m_wakeup;
    QList<QByteArray> m_queue;
    QIODevice *m_pushDevice;
    bool m_stop = false;
    bool m_lastPiece = false;
    AudioPlayerStream *m_player;
};

// A read-only device over a byte array.
class AudioPlayDevice : public QIODevice
{
public:
    void setData(const QByteArray &data) { m_data = data; }
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

// Plays raw PCM that arrives piece by piece, and short PCM files synchronously.
class AudioPlayerStream : public QObject
{
    Q_OBJECT
public:
    static AudioPlayerStream *getInstance();
    // Stops the stream and destroys the player and its output, on the thread
    // that ran the event loop, once that loop has ended: the sound plugin's
    // engine, one of Qt's statics, must not meet an output at the process's exit.
    static void destroyInstance();
    ~AudioPlayerStream() override;

    bool startStream(const QAudioFormat &format);
    void appendStreamAudio(QByteArray data, bool isLast);
    void stopStream();
    bool playFileSync(const QAudioFormat &format, QString path);

    // State of the current stream's output, as last reported on its own
    // thread (read by the player thread).
    QAudio::State outputState() const;

signals:
    void playerStarted();
    void playerStopped();
    void playerFileStoped();

private:
    AudioPlayerStream() = default;
    void stopStreamInternal();
    static QAudioDeviceInfo outputDeviceFor(const QAudioFormat &format);

    std::mutex m_lock;
    QAudioFormat m_format;
    QAudioDeviceInfo m_deviceInfo;
    QIODevice *m_pushDevice = nullptr;
    QAudioOutput *m_audioOutput = nullptr;
    PlayerThread *m_playerThread = nullptr;
    std::atomic<QAudioOutput *> m_stateSource{nullptr};
    std::atomic<int> m_outputState{QAudio::StoppedState};
    int m_generation = 0; // of the latest stream, under the lock
};
