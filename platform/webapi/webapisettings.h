#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

// Credentials and endpoints of the cloud web APIs (dictation, synthesis,
// dialogue, translation). They are deployment settings, read from a JSON file
// under the system configuration folder; nothing of them is ever logged.
struct CloudWebApiSettings
{
    QString appId;
    QString apiKey;
    QString apiSecret;
    QString iatHost; // host, optionally with ":port"
    QString ttsHost;
    QString nlpHost; // the dialogue web API, "host[:port]"
    QString transHost; // the machine-translation web API, "host[:port]"
    QString ttsVoice;
    QString caFile; // CA certificates (PEM) trusted instead of the system's; empty: the system's

    static QString filePath();
    static CloudWebApiSettings load();

    QUrl iatEndpoint() const;
    QUrl ttsEndpoint() const;
    // nlpHost without its port: what the certificate, SNI and "Origin" name.
    QString nlpHostName() const;

    // The default TLS configuration, trusting caFile instead of the system's
    // CAs when it is set and holds certificates; verification stays on.
    QSslConfiguration sslConfiguration() const;
};
