/*
 * Runs one scripted websocket peer per process: it parses the options, loads the script and picks
 * one of three peers by --path. Each branch builds its peer on the stack and stays in the event
 * loop while it is in scope, so the peer lives as long as the loop. A path other than the two
 * tested in main() goes to CloudWsPeer, which receives it as an option. The exit status is 1 when
 * the script file cannot be opened or the peer cannot listen.
 */
#include "cloudwspeer.h"
#include "naxopeer.h"
#include "privatepeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <cstdio>

namespace {

// The script steps: --script-file (a script too long for one argument, such
// as one carrying speech) or else --script; false when the file cannot be read.
bool readScript(const QCommandLineParser &parser, QJsonArray *script)
{
    QByteArray text = parser.value("script").toUtf8();
    // --script-file wins when both options are given.
    if (parser.isSet("script-file")) {
        QFile file(parser.value("script-file"));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read the script file %s\n", qPrintable(file.fileName()));
            return false;
        }
        text = file.readAll();
    }
    *script = QJsonDocument::fromJson(text).array();
    // Text that is no JSON array, such as {"after": 1}, leaves *script empty and still counts as
    // success.
    return true;
}

} // namespace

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
        {"script-file", "File holding the JSON array of script steps.", "file"},
    });
    // process() ends the program itself on an unknown option, so nothing is served then.
    parser.process(app);
    QJsonArray script;
    if (!readScript(parser, &script))
        return 1;

    // A private-cloud speech server: plain websocket, no credentials.
    if (parser.value("path") == QLatin1String("/private")) {
        PrivatePeer peer(script);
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
        // --api-key becomes the key that starts the MD5 text in checkQuery(); --api-secret is not
        // read for this peer.
        options.appKey = parser.value("api-key");
        options.script = script;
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
    options.script = script;

    CloudWsPeer peer(options);
    if (!peer.listen())
        return 1;
    return app.exec();
}
