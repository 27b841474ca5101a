#pragma once

#include "cloudfixture.h"
#include "peerprocess.h"

#include <QStringList>
#include <QVariant>
#include <memory>

// What the read-aloud and dictation panels talk to in their tests: the
// network manager (online at start), the display daemon with a 1920 by 1080
// screen, the audio daemon and the cloud peer's fixture. Build it before the
// first panel: the network monitor reads the state once, when it is built.
class PanelWorld
{
public:
    PanelWorld();

    // Whether every peer came up and the monitor follows the network manager.
    bool isReady() const { return m_ready; }
    CloudFixture &cloud() { return m_cloud; }

    // Makes the network manager report online (70) or not (20) and waits
    // until the monitor's flag follows.
    bool setOnline(bool online);

    // The audio daemon's control (SetMode, Calls), and SetMute and SetVolume
    // of the default source.
    QVariant audioControl(const QString &method, const QVariant &argument = QVariant());
    bool startAudioDaemon();
    void stopAudioDaemon();
    // The default source: mode "normal", not muted, at the given volume.
    bool resetAudioDaemon(double volume = 1.0);

private:
    PeerProcess m_networkManager;
    PeerProcess m_display;
    std::unique_ptr<PeerProcess> m_audioDaemon;
    CloudFixture m_cloud;
    bool m_ready = false;
};
