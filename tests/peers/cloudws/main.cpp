#include "cloudwspeer.h"
#include "naxopeer.h"
#include "privatepeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {"path", "Endpoint path served.", "path"},
        {"cert", "Server certificate (PEM).", "file"},
        {"key", "Server private key (PEM).", "file"},
        {"api-key", "API key the signature must name.", "key"},
        {"api-secret", "Secret the signature is keyed with.", "secret"},
        {"app-id", "Application id the dialogue query must name.", "id"},
        {"script", "JSON array of script steps.", "json"},
    });
    parser.process(app);

    // A private-cloud speech server: plain websocket, no credentials.
    if (parser.value("path") == QLatin1String("/private")) {
        PrivatePeer peer(QJsonDocument::fromJson(parser.value("script").toUtf8()).array());
        if (!peer.listen())
            return 1;
        return app.exec();
    }

    // The dialogue API: its query is checked with the app id and key.
    if (parser.value("path") == QLatin1String("/v1/naxo")) {
        NaxoPeer::Options options;
        options.certFile = parser.value("cert");
        options.keyFile = parser.value("key");
        options.appId = parser.value("app-id");
        options.appKey = parser.value("api-key");
        options.script = QJsonDocument::fromJson(parser.value("script").toUtf8()).array();
        NaxoPeer peer(options);
        if (!peer.listen())
            return 1;
        return app.exec();
    }

    CloudWsPeer::Options options;
    options.path = parser.value("path");
    options.certFile = parser.value("cert");
    options.keyFile = parser.value("key");
    options.apiKey = parser.value("api-key");
    options.apiSecret = parser.value("api-secret");
    options.script = QJsonDocument::fromJson(parser.value("script").toUtf8()).array();

    CloudWsPeer peer(options);
    if (!peer.listen())
        return 1;
    return app.exec();
}
