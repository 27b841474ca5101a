#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include "nlpinterface.h"

// A dialogue engine the test steers. Like a real engine it runs a thread of
// its own and emits every result from there; it records the calls it gets.
class ScriptEngine : public NlpInterface
{
    Q_OBJECT
public:
    ScriptEngine();
    ~ScriptEngine() override;

    // What wakeup() answers (default 0, opened).
    void setWakeupResult(int result);
    // When set, nlpPaser() answers with this semantic result, as a cloud would.
    void setTextAnswer(const QString &nlpResult);

    // Emitted from the engine's thread.
    void sendIatResult(const QString &result);
    void sendNlpResult(const QString &result);
    void sendTtsResult(const QByteArray &audio, bool last);
    void sendError(long errcode, const QString &errInfo);
    void sendEos();
    // Waits until every result emitted so far has reached the GUI thread's
    // receivers: a marker goes the same way behind them.
    bool drain(int timeoutMs = 5000);

    // "createAgent", "destoryAgent(null)" / "destoryAgent(<reason>)", "wakeup",
    // "sleep", "clearhistory", "nlpPaser(<text>)", "startTTS(<text>)", "cancelTts".
    QStringList calls() const;
    void clearCalls();
    QByteArray audio() const;
    // Threads the signals were emitted on.
    QSet<QThread *> emitThreads() const;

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

private:
    template<typename F>
    void onEngineThread(F emitter);
    void record(const QString &call);

    QObject *m_threadContext;
    mutable QMutex m_mutex;
    QStringList m_calls;
    QByteArray m_audio;
    QSet<QThread *> m_emitThreads;
    int m_wakeupResult = 0;
    QString m_textAnswer;
};
