/*
 * Builds URLs that carry an HMAC-SHA256 signature in their query, creates the websocket that can
 * open them, and maps socket errors to reported codes. The signature covers host, date and request
 * line, so the query must carry the very date that was signed, and the path must not change
 * afterwards.
 */
#include "cloudwebapi.h"

#include <QHash>
#include <QWebSocket>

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
    // With host h, path /v2/x and method GET the signed text has three lines: "host: h", then
    // "date: " and the date, then "GET /v2/x HTTP/1.1", with no line break at the end.
    const QString origin = QStringLiteral("host: ") + host + QLatin1Char('\n') + QStringLiteral("date: ") + date
        + QLatin1Char('\n') + method + QLatin1Char(' ') + path + QStringLiteral(" HTTP/1.1");
    const QByteArray signature = hmacSha256Base64(origin.toUtf8(), apiSecret.toUtf8());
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
    // No parent is given, since the shared pointer owns the socket and a parent would delete it a
    // second time.
    QSharedPointer<QWebSocket> socket(new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr));
    socket->setSslConfiguration(CloudWebApiSettings::load().sslConfiguration());
    return socket;
}

int socketErrorCode(int socketError)
{
    // Keys are the numeric enum values: 1, the remote host closing, gives 2.
    static const QHash<int, int> table = {
        {-1, 0},   {0, 1},    {1, 2},    {2, 3},    {3, 600},  {4, 601},  {5, 4},    {6, 603},
        {7, 604},  {8, 605},  {9, 606},  {10, 607}, {11, 608}, {12, 105}, {13, 6},   {14, 101},
        {15, 102}, {16, 609}, {17, 103}, {18, 610}, {19, 611}, {20, 612}, {21, 613}, {22, 699},
    };
    return table.value(socketError, 99);
}
