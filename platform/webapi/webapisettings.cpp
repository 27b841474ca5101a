#include "webapisettings.h"

#include "tzpaths.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>

QString CloudWebApiSettings::filePath()
{
    return TzPaths::systemPath(QStringLiteral("/etc/xdg/TesselZIRarududoz/cloud-webapi.json"));
}

CloudWebApiSettings CloudWebApiSettings::load()
{
    CloudWebApiSettings settings;
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "cloud web API settings not readable:" << file.fileName();
        return settings;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        qWarning() << "cloud web API settings are no JSON object:" << file.fileName() << parseError.errorString();
        return settings;
    }
    const QJsonObject o = document.object();
    settings.appId = o.value(QStringLiteral("appId")).toString();
    settings.apiKey = o.value(QStringLiteral("apiKey")).toString();
    settings.apiSecret = o.value(QStringLiteral("apiSecret")).toString();
    settings.iatHost = o.value(QStringLiteral("iatHost")).toString();
    settings.ttsHost = o.value(QStringLiteral("ttsHost")).toString();
    settings.nlpHost = o.value(QStringLiteral("nlpHost")).toString();
    settings.transHost = o.value(QStringLiteral("transHost")).toString();
    settings.ttsVoice = o.value(QStringLiteral("ttsVoice")).toString();
    settings.caFile = o.value(QStringLiteral("caFile")).toString();
    return settings;
}

QUrl CloudWebApiSettings::iatEndpoint() const
{
    return QUrl(QStringLiteral("wss://") + iatHost + QStringLiteral("/v2/iat"));
}

QUrl CloudWebApiSettings::ttsEndpoint() const
{
    return QUrl(QStringLiteral("wss://") + ttsHost + QStringLiteral("/v2/tts"));
}

QString CloudWebApiSettings::nlpHostName() const
{
    const QUrl url(QStringLiteral("wss://") + nlpHost);
    return url.isValid() && !url.host().isEmpty() ? url.host() : nlpHost;
}

QSslConfiguration CloudWebApiSettings::sslConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (caFile.isEmpty())
        return configuration;
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
    // Set even when empty: a configured authority that cannot be loaded
    // trusts nobody (the connection fails), never the system's store.
    if (extra.isEmpty())
        qWarning() << "no CA certificate in" << caFile;
    configuration.setCaCertificates(extra);
    return configuration;
}
