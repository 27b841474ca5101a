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
    // The dialogue's credential entry "nlp-webapi" in "cloudauth.dat".
    static const QString nlpAppId;
    static const QString nlpAppKey;

    // Makes the CA, points TESSEL_ZIR_ROOT at a folder of this fixture and
    // writes the credential file there.
    bool init();
    // Settings naming host "localhost:port" for every endpoint (nlpHost
    // too, unless nlpHost is given); the CA file only when trustCa.
    bool writeSettings(quint16 port, bool trustCa = true, const QString &nlpHost = QString());
    // A peer serving path ("/v2/iat" or "/v2/tts") with the given script
    // steps; the settings name its port and trust the test CA.
    std::unique_ptr<TcpPeer> startPeer(const QString &path, const QByteArray &script = "[]");
    // A dialogue peer ("/v1/naxo") with the given script steps, serving the
    // given certificate (the CA's localhost one when empty); the settings
    // name its port and trust the test CA.
    std::unique_ptr<TcpPeer> startNaxoPeer(const QByteArray &script = "[]", const TestCa::Server &server = {});
    const TestCa &ca() const { return m_ca; }
    QString path() const { return m_dir.path(); }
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
