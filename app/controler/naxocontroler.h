#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVector>

#include <mutex>

#include "pgsparser.h"
#include "reply.h"
#include "spokenpiece.h"

class NlpInterface;
class PluginDispatcher;
class QTimer;

// Runs the dialogue with the cloud, one turn at a time: a typed turn hands
// the text to the dialogue engine, a spoken turn wakes the engine and streams
// the microphone to it until the end of speech. Semantic results go to the
// plugin dispatcher and its replies to the main window; answers are spoken
// through the engine's synthesis and the streamed player. Every slot runs on
// the GUI thread.
class NaxoControler : public QObject
{
    Q_OBJECT
public:
    enum RecorderState { ST_RECORD_START = 0, ST_RECORD_STOP = 1, ST_RECORD_TIMEOUT = 2 };
    Q_ENUM(RecorderState)
    enum MessageType { MSG_QUESTION = 0, MSG_ANSWER = 1 };
    Q_ENUM(MessageType)
    enum NAXOMODE { MODE_TEXT = 0, MODE_AUDIO = 1, MODE_NONE = 2 };
    Q_ENUM(NAXOMODE)

    static constexpr int kListeningTimeoutMs = 10000;

    // The process's controller, on the web-API dialogue engine and the
    // process's dispatcher; built on the first call.
    static NaxoControler *getInstance();

    // Takes the engine over (createAgent is called here); the dispatcher is
    // not owned. Loads the dispatcher's plugins.
    NaxoControler(NlpInterface *engine, PluginDispatcher *dispatcher);
    ~NaxoControler() override;
    // Ends the engine and its connection threads; the program calls it
    // before returning from main, since the statics those threads use are
    // gone before this object's own destructor runs. Nothing may start a
    // turn after it.
    void shutdown();

    // An empty text starts a spoken turn. Returns whether a turn now runs.
    bool start(QString text);
    // Returns whether a turn was running.
    bool stop();
    void clearHistory();
    void dispatch(QString service, QString intent, QString data);

    bool isRunning() const { return m_busy; }
    NAXOMODE currentMode() const { return m_mode; }
    bool lastShouldEndSession() const { return m_lastShouldEndSession; }

    // The pieces the text is spoken in (splitSpokenPieces); only the first is spoken.
    static QVector<QString> splitTtsText(QString text) { return splitSpokenPieces(text); }

    // The listening time-out of the next spoken turns (tests shorten it).
    void setListeningTimeout(int ms) { m_configuredTimeout = ms; }

public slots:
    void processTTS(QString text);
    void stopTTS();

signals:
    void stateChanged(int state);
    void popMessage(NaxoControler::MessageType type, QString msg);
    void audioLevel(double level);
    void networkStateChanged(bool online);
    void signalNaxoResult(Reply &reply);
    void signalIatEos();

private slots:
    void processAudio(QByteArray data);
    void onNAXOIatResult(QString result);
    void onNAXONlpResult(QString result);
    void onNAXOTTSResult(QByteArray data, bool isLast);
    void onNAXOError(long errcode, QString errInfo);
    void onNAXOEos();
    void onNetworkStateChanged(bool flag);
    void pluginDispatchFinished(Reply reply);

private:
    bool startProcessText(QString text);
    bool startProcessAudio();
    bool stopProcessAudio();
    bool stopProcessText();
    // Ends a running turn as stop() does, without its end report; whether one ran.
    bool endTurn();
    void onListeningTimeout();
    void stopListeningTimer();
    void disconnectRecorder();
    void disconnectNetwork();

    QTimer *m_timer = nullptr;
    NlpInterface *m_engine;
    PluginDispatcher *m_dispatcher;
    std::recursive_mutex m_lock;
    bool m_busy = false;
    PgsParser m_pgsParser;
    int m_timeout = kListeningTimeoutMs;
    int m_configuredTimeout = kListeningTimeoutMs;
    QAudioFormat m_format;
    NAXOMODE m_mode = MODE_NONE;
    bool m_resultPending = false;
    bool m_lastShouldEndSession = true;
    QVector<QMetaObject::Connection> m_recorderConnections;
    QVector<QMetaObject::Connection> m_networkConnections;
};

Q_DECLARE_METATYPE(NaxoControler::MessageType)
Q_DECLARE_METATYPE(NaxoControler::RecorderState)
