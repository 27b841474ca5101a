#pragma once

#include "naxostatemonitor.h"

#include "naxo/INAXOAgent.h"
#include "naxo/NAXOListener.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <string>

class NAXOWapper;

// The SDK's listener: hands every event to its wrapper, on the SDK's thread.
class NAXOWapperListener : public naxo::NAXOListener
{
public:
    void setWapper(NAXOWapper *wapper) { m_wapper = wapper; }
    void onEvent(const naxo::INAXOEvent &event) const override;

private:
    NAXOWapper *m_wapper = nullptr;
};

// A dialogue back-end over the interaction SDK's agent: commands go to the
// agent as messages, its events come back as the dialogue signals. Created,
// used and destroyed on one thread; the signals are emitted on the SDK's.
class NAXOWapper : public QObject
{
    Q_OBJECT
public:
    explicit NAXOWapper(QObject *parent = nullptr);
    ~NAXOWapper() override;

    int createAgent();
    int destroyAgent();

    // The waiting commands: true once the agent reports the state they lead
    // to, false without an agent or when the wait bound ran out (logged).
    bool start();
    bool stop();
    bool wakeup();
    bool resetWakeup();
    bool cleanDialogHistory();
    void reset();
    int writeAudio(const void *data, int length);
    int nlpPaser(QString text);
    // -1 without an agent.
    int startTTS(QString text);
    void cancelTTS();

    NAXOState getState();
    void onEvent(const naxo::INAXOEvent &event);

    // How long a waiting command waits, 10 s unless set.
    void setStateWaitMs(int ms) { m_stateWaitMs = ms; }
    QString rootDir() const { return m_rootDir; }
    QString logDir() const { return m_logDir; }
    QString cfgFile() const { return m_NAXOCFGFile; }

    // The agent's parameters made from the configuration text: valid only
    // for a JSON object (null counts as {}); its "login" member replaced by
    // {"appid", "key"}; compact, ending in a line feed. logText is the
    // configuration as it may be logged: its "login" member masked.
    struct AgentParams
    {
        bool valid = false;
        std::string text;
        std::string logText;
    };
    static AgentParams makeAgentParams(const std::string &cfgText, const std::string &appId, const std::string &key);

signals:
    void onNAXOIatResult(QString result);
    void onNAXONlpResult(QString result);
    void onNAXOTTSResult(QByteArray audio, bool last);
    void onNAXOError(long errcode, QString errInfo);
    void onNAXOEos();

private:
    bool send(int command, int arg1, const char *params, const void *data, int length, bool withData);
    bool waitFor(NAXOState state, const char *command);
    void handleResult(const naxo::INAXOEvent &event);
    static void logCommandReturn(const naxo::INAXOEvent &event);

    NAXOWapperListener m_listener;
    naxo::INAXOAgent *m_agent = nullptr;
    NAXOStateMonitor m_stateMonitor;
    QString m_rootDir;
    QString m_logDir;
    QString m_NAXOCFGFile;
    int m_stateWaitMs = 10000;
};
