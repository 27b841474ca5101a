#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

#include "naxocontroler.h"
#include "peerprocess.h"
#include "plugindispatcher.h"
#include "reply.h"
#include "scriptengine.h"

// The interaction controller without its window: the real plugin dispatcher
// with the staged test plugins, the real recorder and player on the test
// session's sound server, the network monitor against the network-manager
// peer (online at start) and a ScriptEngine, or the real engine selector
// (NlpWrapper, which builds the web-API client). It keeps what the controller
// signals, with the thread each signal was handled on. One host per test
// program: the recorder, the player and the network monitor are process-wide.
class ControllerHost
{
public:
    enum EngineKind { Scripted, Selector };
    explicit ControllerHost(EngineKind kind = Scripted);
    ~ControllerHost();

    // Whether the peer and the monitor came up online.
    bool isReady() const { return m_ready; }

    NaxoControler *controller() const { return m_controller.get(); }
    // Null on the real selector.
    ScriptEngine *engine() const { return m_engine; }
    PluginDispatcher *dispatcher() const { return m_dispatcher.get(); }

    // Makes the network-manager peer report a state and waits until the
    // monitor's flag follows (70 is online).
    bool setNetworkState(quint32 state);

    // Ends any turn and forgets what was recorded.
    void reset();

    using Message = QPair<NaxoControler::MessageType, QString>;
    QList<Message> messages() const { return m_messages; }
    QStringList texts(NaxoControler::MessageType type) const;
    QStringList answers() const { return texts(NaxoControler::MSG_ANSWER); }
    QStringList questions() const { return texts(NaxoControler::MSG_QUESTION); }
    QVector<int> states() const { return m_states; }
    QList<Reply> replies() const { return m_replies; }
    int eosCount() const { return m_eos; }
    // Whether every signal of the controller was handled on the GUI thread.
    bool allOnGuiThread() const { return m_offGuiThread == 0; }

private:
    std::unique_ptr<PeerProcess> m_networkManager;
    std::unique_ptr<PluginDispatcher> m_dispatcher;
    ScriptEngine *m_engine = nullptr; // owned by the controller
    std::unique_ptr<NaxoControler> m_controller;
    bool m_ready = false;

    QList<Message> m_messages;
    QVector<int> m_states;
    QList<Reply> m_replies;
    int m_eos = 0;
    int m_offGuiThread = 0;
};
