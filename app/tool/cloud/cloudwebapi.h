#pragma once

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

class QWebSocket;

// Credentials and endpoints of the cloud dictation and synthesis web APIs.
// They are deployment settings, read from a JSON file under the system
// configuration folder; nothing of them is ever logged.
struct CloudWebApiSettings
{
    QString appId;
    QString apiKey;
    QString apiSecret;
    QString iatHost; // host, optionally with ":port"
    QString ttsHost;
    QString nlpHost; // the dialogue web API, "host[:port]"
    QString ttsVoice;
    QString caFile; // CA certificates (PEM) trusted instead of the system's; empty: the system's

    static QString filePath();
    static CloudWebApiSettings load();

    QUrl iatEndpoint() const;
    QUrl ttsEndpoint() const;
    // nlpHost without its port: what the certificate, SNI and "Origin" name.
    QString nlpHostName() const;
};

// RFC 1123 date of now (or of the given moment) in UTC, with English names
// whatever the locale.
QString gmtDateString();
QString gmtDateString(const QDateTime &moment);

// url with its query replaced by the signed "authorization", "date" and "host".
QUrl buildAuthUrl(const QString &method, const QString &url, const QString &apiKey, const QString &apiSecret);
QUrl buildAuthUrl(const QString &method, const QString &url, const QString &apiKey, const QString &apiSecret,
                  const QString &date);

// A websocket of protocol version 13 without origin, trusting the configured
// CA file or else the system's CAs; certificate verification stays on.
QSharedPointer<QWebSocket> createCloudWebSocket();

// Code reported for a QAbstractSocket::SocketError value; 99 when unknown.
int socketErrorCode(int socketError);
