/*
 * Decrypts a JSON array of credentials into a map keyed by entry name and answers lookups from it.
 * The constructor picks the path and loads the file; the getters only read the map afterwards.
 * Loading returns no status: when it fails, the map simply stays as it was.
 */
#include "cloudauthmanager.h"

#include "passphrasecipher.h"
#include "tzpaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray encrypted = file.readAll();
    file.close();

    // Where decryption fails the text is empty, which the JSON parser reports as an error.
    const QByteArray text = PassPhraseCipher::decrypt(encrypted);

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
        // A later element with the same name replaces the earlier one, and a missing field is
        // stored as an empty string.
        m_entries.insert(entry.name, entry);
    }
}

QString CloudAuthManager::getAppId(const QString &name) const
{
    // An unknown name yields a default entry, so the answer is an empty string and the map is not
    // changed.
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
