#include "cloudwebapi.h"

#include "tzpaths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebSocket>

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

QString gmtDateString()
{
    return gmtDateString(QDateTime::currentDateTimeUtc());
}

QString gmtDateString(const QDateTime &moment)
{
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime utc = moment.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    const QLatin1Char zero('0');
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 GMT")
        .arg(QLatin1String(days[date.dayOfWeek() - 1]))
        .arg(date.day(), 2, 10, zero)
        .arg(QLatin1String(months[date.month() - 1]))
        .arg(date.year())
        .arg(time.hour(), 2, 10, zero)
        .arg(time.minute(), 2, 10, zero)
        .arg(time.second(), 2, 10, zero);
}

QUrl buildAuthUrl(const QString &method, const QString &url, const QString &apiKey, const QString &apiSecret)
{
    return buildAuthUrl(method, url, apiKey, apiSecret, gmtDateString());
}

QUrl buildAuthUrl(const QString &method, const QString &url, const QString &apiKey, const QString &apiSecret,
                  const QString &date)
{
    QUrl result(url);
    const QString host = result.host(QUrl::FullyDecoded);
    const QString path = result.path(QUrl::FullyDecoded);
    const QString origin = QStringLiteral("host: ") + host + QLatin1Char('\n') + QStringLiteral("date: ") + date
        + QLatin1Char('\n') + method + QLatin1Char(' ') + path + QStringLiteral(" HTTP/1.1");
    const QByteArray signature =
        QMessageAuthenticationCode::hash(origin.toUtf8(), apiSecret.toUtf8(), QCryptographicHash::Sha256).toBase64();
    const QString authorizationOrigin =
        QStringLiteral("api_key=\"%1\", algorithm=\"hmac-sha256\", headers=\"host date request-line\", signature=\"%2\"")
            .arg(apiKey, QString::fromLatin1(signature));
    const QByteArray authorization = authorizationOrigin.toUtf8().toBase64();

    // Every reserved character is encoded, so "+" never reads as a blank.
    const QByteArray query = "authorization=" + QUrl::toPercentEncoding(QString::fromLatin1(authorization))
        + "&date=" + QUrl::toPercentEncoding(date) + "&host=" + QUrl::toPercentEncoding(host);
    result.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return result;
}

QSharedPointer<QWebSocket> createCloudWebSocket()
{
    QSharedPointer<QWebSocket> socket(new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr));
    const QString caFile = CloudWebApiSettings::load().caFile;
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (extra.isEmpty()) {
            qWarning() << "no CA certificate in" << caFile;
        } else {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setCaCertificates(extra);
            socket->setSslConfiguration(configuration);
        }
    }
    return socket;
}

int socketErrorCode(int socketError)
{
    static const QHash<int, int> table = {
        {-1, 0},   {0, 1},    {1, 2},    {2, 3},    {3, 600},  {4, 601},  {5, 4},    {6, 603},
        {7, 604},  {8, 605},  {9, 606},  {10, 607}, {11, 608}, {12, 105}, {13, 6},   {14, 101},
        {15, 102}, {16, 609}, {17, 103}, {18, 610}, {19, 611}, {20, 612}, {21, 613}, {22, 699},
    };
    return table.value(socketError, 99);
}
