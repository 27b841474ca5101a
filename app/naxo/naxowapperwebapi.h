#pragma once

#include "nlpinterface.h"
#include "wsclient.h"

#include <QByteArray>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class NaxoWapperAgent;

// The dialogue engine over the cloud dialogue web API: every request (a
// spoken interaction, a typed text, a synthesis, a clearing of the history)
// gets a fresh NaxoWapperAgent with its own websocket. Captured audio is
// buffered and paced out in real time by the sender thread; finished
// connections are closed and deleted on disposal threads. Every slot runs on
// the GUI thread, and so do the signals.
class NAXOWapperWebapi : public NlpInterface
{
    Q_OBJECT
public:
    enum RequestType {
        REQUEST_NONE = -1,
        REQUEST_TEXT = 0,
        REQUEST_AUDIO = 1,
        REQUEST_TTS = 2,
        REQUEST_CLEAN_HISTORY = 3,
    };

    static constexpr int kAudioChunk = 1280;       // 40 ms of 16 kHz mono s16le
    static constexpr int kAudioIntervalUs = 40000; // one chunk per 40 ms
    static constexpr int kAnswerTimeoutMs = 10000;

    NAXOWapperWebapi();
    ~NAXOWapperWebapi() override;

    // The parameter JSON of a request of that type: compact, keys sorted.
    QString buildRequestParam(int requestType) const;
    // The dialogue defaults file: programDir + "/NAXO/cfg/naxows.cfg" when
    // it exists, else the installed one.
    static QString configPath(const QString &programDir);
    // Resets the dialogue settings to their defaults and reads path over
    // them; 0, or -1 when it is missing, unreadable or not JSON.
    int loadConfig(const QString &path);

    // How long a request may go without an answer before it is reported
    // as failed (10000 ms; tests shorten it).
    void setAnswerTimeout(int ms) { m_answerTimeoutMs = ms; }
    // The pace of the audio sender (tests and the benchmark may change it).
    static void setAudioInterval(int microseconds);
    bool isAudioSending() const { return s_audioSendEnabled; }
    // Bytes captured and not sent yet; passes the sender made so far.
    static int bufferedAudio();
    quint64 senderPasses() const { return m_senderPasses; }
    // The request in progress waits for an answer (its time-out runs).
    bool isAwaitingAnswer() const { return m_answerTimer.isActive(); }
    NaxoWapperAgent *currentAgent() const;
    QString authId() const { return m_authId; }

public slots:
    int createAgent() override;
    int destoryAgent(QString destoryReason = QString()) override;
    int wakeup(QVariantMap param) override;
    int sleep() override;
    void clearhistory() override;
    int appendAudio(QByteArray data) override;
    int nlpPaser(QString text) override;
    int startTTS(QString text) override;
    void cancelTts() override;

private slots:
    void slotsOnTextReceived(QString result);
    void slotNetworkStateChange(WsClient::NetworkState state);

private:
    struct Disposal
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    static void deleteInvalidNaxoWapperAgent(NaxoWapperAgent *agent);
    void audioSendLoop();
    void startRequest(RequestType type, const QString &reason);
    void dispose(NaxoWapperAgent *agent);
    // Reports a failure of the request in progress; the client's own
    // reports (closed, time-out) come at most once per request.
    void reportError(long code, const QString &info);
    void finishRequest();
    void onAnswerTimeout();

    QString m_scene;
    QString m_cleanDialogHistory;
    QString m_vadInfo;
    QString m_cloudVadEos;
    QString m_ent;
    QString m_speed;
    QString m_volume;
    QString m_pitch;
    QString m_authId;
    int m_requestType = REQUEST_NONE;
    QString m_sentNlpTextContext;
    QString m_sentTTSTextContext;

    // The request in progress has its final answer, or has been reported.
    bool m_requestFinished = true;
    bool m_synthesisHeard = false; // the first synthesis frame of the request has come
    bool m_requestFailed = false;
    QTimer m_answerTimer;
    int m_answerTimeoutMs = kAnswerTimeoutMs;

    std::mutex m_disposalMutex;
    std::vector<Disposal> m_disposals;

    std::thread m_sender;
    std::mutex m_senderMutex;
    std::condition_variable m_senderWake;
    bool m_stopSender = false;
    std::atomic<quint64> m_senderPasses{0};

    static QByteArray s_audioBuffer;
    // A standard lock, so that a thread sanitizer sees it (non-recursive).
    static std::mutex s_audioMutex;
    static NaxoWapperAgent *s_currentAgent;
    static std::atomic<bool> s_audioSendEnabled;
};
