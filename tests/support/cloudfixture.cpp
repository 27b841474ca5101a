/*
 * Builds a private system root in a temporary folder, fills it with an encrypted credential file
 * and JSON settings, and starts peers that those settings point to. init() has to succeed first,
 * because it creates the folders and certificates the other steps use. Both peer starters rewrite
 * the same settings file, so it names the peer started last. The connection failure check reuses
 * these steps, then replaces the settings again to suit its row.
 */
#include "cloudfixture.h"

#include "qaesencryption.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QSignalSpy>
#include <QTest>

const QString CloudFixture::appId = QStringLiteral("5e0c7a1f");
const QString CloudFixture::apiKey = QStringLiteral("0fabf4db4fc9e28984e52b5d08b5f9df");
const QString CloudFixture::apiSecret = QStringLiteral("TmL6XSXNs8wMkSmgZ6WiR2XzxJ0Ht21=");
const QString CloudFixture::voice = QStringLiteral("test_voice");
const QString CloudFixture::nlpAppId = QStringLiteral("7a3d9e21");
const QString CloudFixture::nlpAppKey = QStringLiteral("c486f114bb286b08aecb9dbf2693f5e4");

bool CloudFixture::init()
{
    // Opening a QFile for writing does not create missing folders, so both trees must exist before
    // the credentials, settings and CA files are written.
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("ca"))
        || !QDir(m_dir.path()).mkpath(QStringLiteral("root/etc/xdg/TesselZIRarududoz")))
        return false;
    // The variable applies to the whole process, so the fixture that ran init() last decides the
    // root.
    qputenv("TESSEL_ZIR_ROOT", (m_dir.path() + QStringLiteral("/root")).toLocal8Bit());
    // The credential file as its producer writes it.
    const QByteArray plain = QJsonDocument(QJsonArray{QJsonObject{{"name", "nlp-webapi"},
                                                                  {"appid", nlpAppId},
                                                                  {"appkey", nlpAppKey},
                                                                  {"appsecret", ""}}})
                                 .toJson(QJsonDocument::Compact);
    // SHA-256 turns the key phrase into 32 bytes, exactly the key length AES-256 needs. A reader
    // has to derive key and IV from the same two phrases.
    const QByteArray encrypted = QAESEncryption::encode(
        QAESEncryption::AES_256, QAESEncryption::CBC, plain,
        QCryptographicHash::hash(TZ_CLOUDAUTH_KEY_PHRASE, QCryptographicHash::Sha256),
        QCryptographicHash::hash(TZ_CLOUDAUTH_IV_PHRASE, QCryptographicHash::Sha256));
    QFile credentials(m_dir.path() + QStringLiteral("/root/etc/xdg/TesselZIRarududoz/cloudauth.dat"));
    if (!credentials.open(QIODevice::WriteOnly) || credentials.write(encrypted) != encrypted.size())
        return false;
    credentials.close();
    return TestCa::make(m_dir.path() + QStringLiteral("/ca"), &m_ca);
}

bool CloudFixture::writeSettings(quint16 port, bool trustCa, const QString &nlpHost)
{
    const QString host = QStringLiteral("localhost:%1").arg(port);
    // Only a null nlpHost falls back to the common host; an empty but non-null string is written
    // as it is. With port 4000 and no nlpHost, all four hosts become "localhost:4000".
    QJsonObject settings{{"appId", appId},   {"apiKey", apiKey},   {"apiSecret", apiSecret},
                         {"iatHost", host},  {"ttsHost", host},    {"ttsVoice", voice},
                         {"nlpHost", nlpHost.isNull() ? host : nlpHost}, {"transHost", host}};
    if (trustCa)
        settings.insert("caFile", m_ca.caFile);
    // WriteOnly truncates the file, so nothing from an earlier call survives, including a caFile
    // entry.
    QFile file(m_dir.path() + QStringLiteral("/root/etc/xdg/TesselZIRarududoz/cloud-webapi.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(settings).toJson()) > 0;
}

std::unique_ptr<TcpPeer> CloudFixture::startPeer(const QString &path, const QByteArray &script)
{
    auto peer = std::make_unique<TcpPeer>(
        QStringLiteral("cloudws-peer"),
        QStringList{"--path", path, "--cert", m_ca.certFile, "--key", m_ca.keyFile, "--api-key", apiKey,
                    "--api-secret", apiSecret, "--script", QString::fromUtf8(script)});
    // The port is read only after the peer has started. On failure the unique_ptr destroys the
    // peer as nullptr is returned.
    if (!peer->start() || !writeSettings(peer->port()))
        return nullptr;
    return peer;
}

std::unique_ptr<TcpPeer> CloudFixture::startNaxoPeer(const QByteArray &script, const TestCa::Server &server)
{
    auto peer = std::make_unique<TcpPeer>(
        QStringLiteral("cloudws-peer"),
        QStringList{"--path", "/v1/naxo", "--cert", server.certFile.isEmpty() ? m_ca.certFile : server.certFile,
                    "--key", server.keyFile.isEmpty() ? m_ca.keyFile : server.keyFile, "--app-id", nlpAppId,
                    "--api-key", nlpAppKey, "--script", QString::fromUtf8(script)});
    if (!peer->start() || !writeSettings(peer->port()))
        return nullptr;
    return peer;
}

quint16 CloudFixture::unusedPort()
{
    // Port 0 lets the system pick a free port. The server closes when it goes out of scope on
    // return, which is what makes a later connection to that port be refused.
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
    // startPeer() has already written settings that trust the CA, so they are rewritten here with
    // the row's choice. For "untrusted certificate" this drops caFile while keeping the running
    // peer's port; for "refused port" there is no peer and a released port is used.
    QVERIFY(writeSettings(peer ? peer->port() : unusedPort(), trustCa));
    const std::unique_ptr<QObject> socket = begin();
    // The spy is attached after begin() returns, so it sees only errors emitted later, while
    // wait() runs the event loop for up to 10 seconds.
    QSignalSpy errors(socket.get(), SIGNAL(error(int, QString)));
    QVERIFY(errors.wait(10000));
    QCOMPARE(errors.at(0).at(0).toInt(), code);
    // A failed handshake must not let any frame through to the peer.
    if (peer)
        QCOMPARE(peer->events("frame").size(), 0);
}
