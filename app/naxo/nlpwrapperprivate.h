#pragma once

#include "nlpinterface.h"
#include "wsclient.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// The server record the selector hands over; only url is used.
struct NlpServerInfo
{
    QString name;
    QString appId;
    QString appKey;
    QString url; // "ws://host[:port]/path"
    QString extra;
    int type = 0;
};

// The dialogue engine of a private-cloud speech server, over a plain
// websocket: one connection per request (an utterance, a typed text or a
// text to synthesise), opened by wakeup() and ended by sleep(). The network
// loop runs on a thread of its own and raises the answers there; the audio
// goes out from this object's own thread, one 1280-byte frame per 40 ms.
class NlpWrapperPrivate : public NlpInterface
{
    Q_OBJECT
public:
    enum RequestType { REQUEST_TEXT = 0, REQUEST_AUDIO = 1, REQUEST_TTS = 2, REQUEST_CLEAN_HISTORY = 3 };
    // The library's received message (the plain configuration's is the same type).
    using message_ptr = WsClient::MessagePtr;

    static constexpr int kAudioChunk = 1280;
    static constexpr int kAudioIntervalMs = 40;
    static constexpr int kClientIdLength = 64;

    NlpWrapperPrivate(const QString &appid, const NlpServerInfo &server);
    ~NlpWrapperPrivate() override;

    // The request frame of the current kind carrying data, compact JSON.
    QString buildRequest(QString data) const;

    QString clientId() const { return m_clientId; }
    QString sessionId() const;
    int requestType() const { return m_requestType; }
    int bufferedAudio() const;
    // Passes the audio sender made in the current session.
    int senderPasses() const { return m_senderPasses; }
    bool hasSession() const;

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

protected:
    // The audio sender.
    void run() override;

private:
    struct Session;

    int sendws(const QString &text);
    void startRequest();
    // The library's callbacks, on the loop thread; engine is bound when
    // they are registered.
    static void on_message(NlpWrapperPrivate *engine, WsClient::ConnectionHandle hdl, message_ptr message);
    static void onOpenHandle(NlpWrapperPrivate *engine, WsClient::ConnectionHandle hdl);
    static void onCloseHandle(NlpWrapperPrivate *engine, WsClient::ConnectionHandle hdl);
    static void onFailHandle(NlpWrapperPrivate *engine, WsClient::ConnectionHandle hdl);
    void handleAnswer(const std::string &payload);
    bool connectionOpen() const;
    void raiseError(const QString &info);
    void stopSender();

    mutable std::mutex m_mutex; // m_audioBuffer, m_session
    QByteArray m_audioBuffer;
    std::unique_ptr<Session> m_session; // endpoint, connection, loop thread
    QString m_nlpText;
    QString m_ttsText;
    std::atomic<int> m_requestType{REQUEST_AUDIO};
    std::atomic<bool> m_stopAudio{false};
    std::atomic<int> m_senderPasses{0};
    QString m_appid;
    NlpServerInfo m_server;
    QString m_clientId;
    QString m_sessionId;
};
