#pragma once

// What the scheduling tests share: the scheduling peer (tests/peers/scheduling)
// with its requests, the store "zirarududoz-ruvo" and the cache files.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QSettings>
#include <QStringList>
#include <QTcpServer>

#include <memory>

#include "qaesencryption.h"
#include "tcppeer.h"

namespace KovTest {

const QString kBasePath = QStringLiteral("/schedSvr/config/client/get");
const QString kCustomPath = QStringLiteral("/schedSvr/appconf/client/get");
const QString kBeginPath = QStringLiteral("/schedSvr/session/begin");
const QString kEndPath = QStringLiteral("/schedSvr/session/end");

inline QString configDir()
{
    return QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/.config/sarnova");
}
inline QString baseCacheFile() { return configDir() + QStringLiteral("/zirarududoz-ruvo-base-sync.dat"); }
inline QString customCacheFile() { return configDir() + QStringLiteral("/zirarududoz-ruvo-custom-sync.dat"); }
inline QString storeFile() { return configDir() + QStringLiteral("/zirarududoz-ruvo.conf"); }

// The cache format, independently of the code under test: AES-256, CBC, ISO
// padding, key and iv the SHA-256 of the build's pass phrases.
inline QByteArray key() { return QCryptographicHash::hash(TZ_CLOUDAUTH_KEY_PHRASE, QCryptographicHash::Sha256); }
inline QByteArray iv() { return QCryptographicHash::hash(TZ_CLOUDAUTH_IV_PHRASE, QCryptographicHash::Sha256); }

inline QByteArray encrypt(const QByteArray &plain)
{
    return QAESEncryption::encode(QAESEncryption::AES_256, QAESEncryption::CBC, plain, key(), iv());
}

// The decrypted bytes of a file, padding removed.
inline QByteArray decryptFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QAESEncryption::removePadding(
        QAESEncryption::decode(QAESEncryption::AES_256, QAESEncryption::CBC, file.readAll(), key(), iv()),
        QAESEncryption::ISO);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline bool writeCache(const QString &path, const QByteArray &plain) { return writeFile(path, encrypt(plain)); }

// The store as the program sees it.
inline std::unique_ptr<QSettings> store()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("sarnova"),
                                       QStringLiteral("zirarududoz-ruvo"));
}

inline void setServerUrl(const QString &url)
{
    store()->setValue(QStringLiteral("ruvo/url"), url);
}

// A loopback port nothing listens on.
inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A form body as its (name, value) pairs, in order.
inline QList<QPair<QString, QString>> formFields(const QString &form)
{
    QList<QPair<QString, QString>> fields;
    for (const QString &field : form.split(QLatin1Char('&'))) {
        const int equals = field.indexOf(QLatin1Char('='));
        fields.append(qMakePair(field.left(equals), equals < 0 ? QString() : field.mid(equals + 1)));
    }
    return fields;
}

inline QStringList names(const QList<QPair<QString, QString>> &fields)
{
    QStringList result;
    for (const auto &field : fields)
        result << field.first;
    return result;
}

inline QString value(const QList<QPair<QString, QString>> &fields, const QString &name)
{
    for (const auto &field : fields) {
        if (field.first == name)
            return field.second;
    }
    return QString();
}

// The scheduling peer with a script of answers per path.
class SchedulingServer
{
public:
    explicit SchedulingServer(const QJsonObject &script = QJsonObject())
        : m_peer(QStringLiteral("scheduling-peer"),
                 { QStringLiteral("--script"),
                   QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)) })
    {
    }

    bool start() { return m_peer.start(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_peer.port()); }

    // The requests to a path (all when empty), in the order they came. The
    // peer prints a request before it answers, so once the client has its
    // answer the line is in the pipe: a short read takes it in.
    QList<QJsonObject> requests(const QString &path = QString())
    {
        m_peer.waitFor([](const QList<QJsonObject> &) { return false; }, 50);
        return seen(path);
    }
    bool waitForRequests(const QString &path, int count, int timeoutMs = 10000)
    {
        return m_peer.waitFor([&](const QList<QJsonObject> &) { return seen(path).size() >= count; }, timeoutMs);
    }
    // The exact bytes of each body sent to the path.
    QList<QByteArray> bodies(const QString &path)
    {
        QList<QByteArray> result;
        for (const QJsonObject &request : requests(path))
            result << QByteArray::fromBase64(request.value(QStringLiteral("raw")).toString().toLatin1());
        return result;
    }

private:
    QList<QJsonObject> seen(const QString &path)
    {
        QList<QJsonObject> result;
        for (const QJsonObject &event : m_peer.events(QStringLiteral("request"))) {
            if (path.isEmpty() || event.value(QStringLiteral("path")).toString() == path)
                result << event;
        }
        return result;
    }

    TcpPeer m_peer;
};

// An answer of the scheduling peer.
inline QJsonObject answer(const QString &body, int status = 200)
{
    return QJsonObject { { QStringLiteral("body"), body }, { QStringLiteral("status"), status } };
}

} // namespace KovTest
