/*
 * Puts a NaxoControler in working surroundings and keeps what it signals. The constructor starts
 * the network-manager peer, asks the monitor for its first state, then builds dispatcher, engine
 * and controller and connects the handlers that fill the lists. setNetworkState() changes the
 * peer's state and waits for the monitor to agree; reset() uses it to bring the host back online
 * between cases.
 */
#include "controllerhost.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <QThread>

#include "networkmonitor.h"
#include "nlpwrapper.h"

namespace {
constexpr quint32 kOnline = 70;
}

ControllerHost::ControllerHost(EngineKind kind)
    : m_networkManager(new PeerProcess(PeerProcess::peerPath(QStringLiteral("tz_peer_networkmanager")),
                                       { QStringLiteral("--state"), QString::number(kOnline) }))
{
    // The monitor reads the state once, when it is first asked for.
    const bool peerUp =
        m_networkManager->start(QStringLiteral("org.freedesktop.NetworkManager"), PeerProcess::SystemBus);
    m_ready = peerUp && NetworkMonitor::getInstance()->isOnline();

    m_dispatcher.reset(new PluginDispatcher);
    NlpInterface *engine = nullptr;
    if (kind == Scripted)
        engine = m_engine = new ScriptEngine;
    else
        engine = new NlpWrapper;
    m_controller.reset(new NaxoControler(engine, m_dispatcher.get()));

    NaxoControler *c = m_controller.get();
    // The controller is the context object of the connections, so a signal emitted on another
    // thread is queued to the controller's thread. reset() leaves this count alone: one stray
    // handler fails later allOnGuiThread() checks too.
    auto onGui = [this] {
        if (QThread::currentThread() != qApp->thread())
            ++m_offGuiThread;
    };
    QObject::connect(c, &NaxoControler::popMessage, c, [this, onGui](NaxoControler::MessageType type, QString msg) {
        onGui();
        m_messages.append(qMakePair(type, msg));
    });
    QObject::connect(c, &NaxoControler::stateChanged, c, [this, onGui](int state) {
        onGui();
        m_states.append(state);
    });
    QObject::connect(c, &NaxoControler::signalNaxoResult, c, [this, onGui](Reply &reply) {
        onGui();
        m_replies.append(reply);
    });
    QObject::connect(c, &NaxoControler::signalIatEos, c, [this, onGui] {
        onGui();
        ++m_eos;
    });
}

ControllerHost::~ControllerHost()
{
    // The controller holds a bare pointer to the dispatcher, so it goes first. Its handlers also
    // append to lists declared after it, which implicit destruction would free before it.
    m_controller.reset();
    m_dispatcher.reset();
}

bool ControllerHost::setNetworkState(quint32 state)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("com.tessel.test.NetworkManagerControl"), QStringLiteral("SetState"));
    call << state;
    if (QDBusConnection::systemBus().call(call).type() != QDBusMessage::ReplyMessage)
        return false;
    // Exactly 70 counts as online: for 20 the wait ends once isOnline() is false, or fails after
    // five seconds.
    const bool online = state == kOnline;
    return QTest::qWaitFor([online] { return NetworkMonitor::getInstance()->isOnline() == online; }, 5000);
}

void ControllerHost::reset()
{
    // Stopping a turn can itself emit signals, so it comes before the lists are cleared.
    m_controller->stop();
    m_controller->setListeningTimeout(NaxoControler::kListeningTimeoutMs);
    if (!NetworkMonitor::getInstance()->isOnline())
        setNetworkState(kOnline);
    if (m_engine) {
        m_engine->setWakeupResult(0);
        m_engine->setTextAnswer(QString());
        // Let queued results of the last case arrive before forgetting them.
        m_engine->drain();
        m_engine->clearCalls();
    }
    m_messages.clear();
    m_states.clear();
    m_replies.clear();
    m_eos = 0;
}

QStringList ControllerHost::texts(NaxoControler::MessageType type) const
{
    QStringList texts;
    for (const Message &message : m_messages) {
        if (message.first == type)
            texts.append(message.second);
    }
    return texts;
}
