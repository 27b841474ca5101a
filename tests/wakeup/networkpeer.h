#pragma once

#include "networkmonitor.h"
#include "peerprocess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>

// The network manager peer, steered to online (70) or offline (20); a change
// counts once the network monitor of this process has seen it.
class NetworkPeer
{
public:
    bool start(bool online)
    {
        m_process.reset(new PeerProcess(PeerProcess::peerPath(QStringLiteral("tz_peer_networkmanager")),
                                        {QStringLiteral("--state"), QString::number(state(online))}));
        return m_process->start(QStringLiteral("org.freedesktop.NetworkManager"), PeerProcess::SystemBus);
    }
    bool setOnline(bool online)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
            QStringLiteral("com.tessel.test.NetworkManagerControl"), QStringLiteral("SetState"));
        call << state(online);
        // The reply only says that the peer took the new state; an error reply skips the wait
        // below.
        if (QDBusConnection::systemBus().call(call).type() != QDBusMessage::ReplyMessage)
            return false;
        QElapsedTimer timer;
        timer.start();
        // qWait() runs the event loop, without which the monitor could not receive bus signals;
        // after 5 s the last comparison decides.
        while (NetworkMonitor::getInstance()->isOnline() != online && timer.elapsed() < 5000)
            QTest::qWait(10);
        return NetworkMonitor::getInstance()->isOnline() == online;
    }

private:
    static quint32 state(bool online) { return online ? 70 : 20; }
    std::unique_ptr<PeerProcess> m_process;
};
