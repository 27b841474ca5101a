#include "cloudfixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QSignalSpy>
#include <QTest>

const QString CloudFixture::appId = QStringLiteral("5e0c7a1f");
const QString CloudFixture::apiKey = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const QString CloudFixture::apiSecret = QStringLiteral("TmV2ZXJMb2dUaGlzK1NlY3JldC9Ub28=");
const QString CloudFixture::voice = QStringLiteral("test_voice");

bool CloudFixture::init()
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("ca"))
        || !QDir(m_dir.path()).mkpath(QStringLiteral("root/etc/xdg/TesselZIRarududoz")))
        return false;
    qputenv("TESSEL_ZIR_ROOT", (m_dir.path() + QStringLiteral("/root")).toLocal8Bit());
    return TestCa::make(m_dir.path() + QStringLiteral("/ca"), &m_ca);
}

bool CloudFixture::writeSettings(quint16 port, bool trustCa)
{
    const QString host = QStringLiteral("localhost:%1").arg(port);
    QJsonObject settings{{"appId", appId},     {"apiKey", apiKey}, {"apiSecret", apiSecret},
                         {"iatHost", host},    {"ttsHost", host},  {"ttsVoice", voice}};
    if (trustCa)
        settings.insert("caFile", m_ca.caFile);
    QFile file(m_dir.path() + QStringLiteral("/root/etc/xdg/TesselZIRarududoz/cloud-webapi.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(settings).toJson()) > 0;
}

std::unique_ptr<TcpPeer> CloudFixture::startPeer(const QString &path, const QByteArray &script)
{
    auto peer = std::make_unique<TcpPeer>(
        QStringLiteral("cloudws-peer"),
        QStringList{"--path", path, "--cert", m_ca.certFile, "--key", m_ca.keyFile, "--api-key", apiKey,
                    "--api-secret", apiSecret, "--script", QString::fromUtf8(script)});
    if (!peer->start() || !writeSettings(peer->port()))
        return nullptr;
    return peer;
}

quint16 CloudFixture::unusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

void CloudFixture::connectionFailureRows()
{
    QTest::addColumn<bool>("peerRuns");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<int>("code");
    QTest::newRow("untrusted certificate") << true << false << 6;
    QTest::newRow("refused port") << false << true << 1;
}

void CloudFixture::checkConnectionFailure(const QString &path,
                                          const std::function<std::unique_ptr<QObject>()> &begin)
{
    QFETCH(bool, peerRuns);
    QFETCH(bool, trustCa);
    QFETCH(int, code);
    std::unique_ptr<TcpPeer> peer;
    if (peerRuns) {
        peer = startPeer(path);
        QVERIFY(peer);
    }
    QVERIFY(writeSettings(peer ? peer->port() : unusedPort(), trustCa));
    const std::unique_ptr<QObject> socket = begin();
    QSignalSpy errors(socket.get(), SIGNAL(error(int, QString)));
    QVERIFY(errors.wait(10000));
    QCOMPARE(errors.at(0).at(0).toInt(), code);
    if (peer)
        QCOMPARE(peer->events("frame").size(), 0);
}
