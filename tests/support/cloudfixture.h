#pragma once

#include "tcppeer.h"
#include "testca.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

// What the cloud socket tests share: a test CA, the deployment settings
// file under a private system root, and the loopback peer.
class CloudFixture
{
public:
    static const QString appId;
    static const QString apiKey;
    static const QString apiSecret;
    static const QString voice;

    // Makes the CA and points TESSEL_ZIR_ROOT at a folder of this fixture.
    bool init();
    // Settings naming host "localhost:port" for both endpoints; the CA file
    // only when trustCa.
    bool writeSettings(quint16 port, bool trustCa = true);
    // A peer serving path ("/v2/iat" or "/v2/tts") with the given script
    // steps; the settings name its port and trust the test CA.
    std::unique_ptr<TcpPeer> startPeer(const QString &path, const QByteArray &script = "[]");
    // A loopback port nothing listens on.
    static quint16 unusedPort();

    // Rows of the connection failures (columns peerRuns, trustCa, code):
    // an untrusted certificate gives 6, a refused port 1.
    static void connectionFailureRows();
    // Runs such a row against a peer serving path: begin() makes a socket
    // and starts it; its error(int, QString) must carry the row's code.
    void checkConnectionFailure(const QString &path, const std::function<std::unique_ptr<QObject>()> &begin);

private:
    QTemporaryDir m_dir;
    TestCa m_ca;
};
