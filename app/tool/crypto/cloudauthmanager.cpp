#include "cloudauthmanager.h"

#include "qaesencryption.h"
#include "tzpaths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#if !defined(TZ_CLOUDAUTH_KEY_PHRASE) || !defined(TZ_CLOUDAUTH_IV_PHRASE)
#error "the credential file's pass phrases come from the build (TZ_CLOUDAUTH_KEY_PHRASE, TZ_CLOUDAUTH_IV_PHRASE)"
#endif

CloudAuthManager *CloudAuthManager::getInstance()
{
    static CloudAuthManager instance(QCoreApplication::applicationDirPath());
    return &instance;
}

CloudAuthManager::CloudAuthManager(const QString &programDir)
{
    loadConfig(configPath(programDir));
}

QString CloudAuthManager::configPath(const QString &programDir)
{
    const QString local = programDir + QStringLiteral("/cloudauth.dat");
    if (QFileInfo(local).isFile())
        return local;
    return TzPaths::systemPath(QStringLiteral("/etc/xdg/TesselZIRarududoz/cloudauth.dat"));
}

void CloudAuthManager::loadConfig(QString path)
{
    QAESEncryption cipher(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::ISO);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray encrypted = file.readAll();
    file.close();

    const QByteArray key = QCryptographicHash::hash(QByteArrayLiteral(TZ_CLOUDAUTH_KEY_PHRASE), QCryptographicHash::Sha256);
    const QByteArray iv = QCryptographicHash::hash(QByteArrayLiteral(TZ_CLOUDAUTH_IV_PHRASE), QCryptographicHash::Sha256);
    QByteArray text = cipher.removePadding(cipher.decode(encrypted, key, iv));
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(text).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        // The decrypted bytes hold the credentials: never log them.
        qCritical("CloudAuthManager parse json failed!");
        return;
    }
    for (const QJsonValue &element : document.array()) {
        const QJsonObject object = element.toObject();
        CloudAuthEntry entry;
        entry.name = object.value(QStringLiteral("name")).toString();
        entry.appid = object.value(QStringLiteral("appid")).toString();
        entry.appkey = object.value(QStringLiteral("appkey")).toString();
        entry.appsecret = object.value(QStringLiteral("appsecret")).toString();
        m_entries.insert(entry.name, entry);
    }
}

QString CloudAuthManager::getAppId(const QString &name) const
{
    return m_entries.value(name).appid;
}

QString CloudAuthManager::getAppKey(const QString &name) const
{
    return m_entries.value(name).appkey;
}

QString CloudAuthManager::getAppSecret(const QString &name) const
{
    return m_entries.value(name).appsecret;
}
