#pragma once

// The peers a hosted settings module needs to build its pages: the
// assistant application, the dock-icon service, the desktop's keybinding
// daemon (the pages' shortcuts), the network manager (online) and the
// speech-service daemon.

#include "controlpeers.h"
#include "desktoppeer.h"
#include "speechpeer.h"

#include <memory>

struct ModulePeers
{
    DesktopPeer desktop;
    SpeechPeer speech;
    std::unique_ptr<PeerProcess> assistant;
    std::unique_ptr<PeerProcess> dock;
    std::unique_ptr<PeerProcess> network;

    bool start()
    {
        if (!desktop.start())
            return false;
        const char *shortcuts[][2] = {{"speech-to-text", "D"}, {"text-to-speech", "R"}, {"translation", "F"}};
        for (const auto &shortcut : shortcuts)
            if (!desktop.setState(QStringLiteral("shortcut.%1").arg(shortcut[0]),
                                  QStringLiteral("{\"Accels\":[\"<Control><Alt>%1\"]}").arg(shortcut[1])))
                return false;
        assistant.reset(ControlPeers::assistant());
        dock.reset(new PeerProcess(PeerProcess::peerPath("dockicon-peer")));
        network.reset(new PeerProcess(PeerProcess::peerPath("tz_peer_networkmanager"), {"--state", "70"}));
        return assistant->start("com.sarnova.zirarududoz") && dock->start("com.sarnova.zirarududoz.dock")
            && network->start("org.freedesktop.NetworkManager", PeerProcess::SystemBus) && speech.start();
    }
};
