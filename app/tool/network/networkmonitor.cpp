#include "networkmonitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDebug>

#include "networkstate.h"

namespace {

const char kService[] = "org.freedesktop.NetworkManager";
const char kPath[] = "/org/freedesktop/NetworkManager";
const char kInterface[] = "org.freedesktop.NetworkManager";
const quint32 kConnectedGlobal = kNetworkConnectedGlobal;

// Asks the network manager for its state; false on an error reply or none in time.
bool askState(quint32 *state)
{
    if (!networkManagerState(state)) {
        qCritical() << "dbus call network manager state failed";
        return false;
    }
    return true;
}

} // namespace

NetworkMonitor *NetworkMonitor::getInstance()
{
    static NetworkMonitor instance;
    return &instance;
}

NetworkMonitor::NetworkMonitor()
{
    quint32 state = 0;
    if (askState(&state)) {
        m_online = state == kConnectedGlobal;
        qInfo() << "network status:" << (m_online ? "online" : "offline");
    }
    // Also after a failed call, so that a later report fills the flag.
    QDBusConnection::systemBus().connect(kService, kPath, kInterface, QStringLiteral("StateChanged"), this,
                                         SLOT(onNMStateChanged(quint32)));
}

NetworkMonitor::~NetworkMonitor()
{
    // At process exit the bus may already be gone with the application.
    if (!QCoreApplication::instance())
        return;
    QDBusConnection::systemBus().disconnect(kService, kPath, kInterface, QStringLiteral("StateChanged"), this,
                                            SLOT(onNMStateChanged(quint32)));
}

quint32 NetworkMonitor::checkNetworkState()
{
    quint32 state = 0;
    return askState(&state) ? state : 0;
}

void NetworkMonitor::onNMStateChanged(quint32 state)
{
    qInfo().noquote() << QStringLiteral("gnome network state changed to %1").arg(state);
    const bool online = state == kConnectedGlobal;
    bool changed;
    {
        QMutexLocker locker(&m_mutex);
        changed = m_online.exchange(online) != online;
    }
    // Emitted unlocked: a receiver may run a nested event loop (the wake-up
    // gate's wait), in which the next report re-enters this slot.
    if (changed)
        emit stateChanged(online);
    emit sentStateSignal();
}
