/*
 * Turns the command line into a NaxoCloudPeer::Options, starts the peer and hands control to the
 * Qt event loop, in which its sockets, timers and stdin commands are served. The mode words are
 * passed on as plain text, so a misspelt one is not caught here but meets the peer's own fallback.
 * Comma-separated scripts for registrations, syncs and logs are cut into lists here, while the
 * fault list goes over uncut.
 */
#include "naxocloudpeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {"cert", "Server certificate (PEM) of the TLS listener.", "file"},
        {"key", "Its private key (PEM).", "file"},
        {"path", "Upgrade path served.", "path"},
        {"host", "Host header expected.", "host"},
        {"origin", "Origin header expected.", "origin"},
        {"upgrade", "Answer to the upgrade: ok, late:MS, held (until the command answer), silent, 403, close, body:N (an HTTP body ended by the close).", "mode"},
        {"ack", "Acknowledgements: auto, none, late:MS, code:N.", "mode"},
        {"results", "Results: none, auto (one per ended upload of kind 0, a sync result for kind 4), dialog (iat, nlp and speex tts per ended upload of kind 0).", "mode"},
        {"faults", "Faults at counted uploads (first arrivals), N:ACTION comma-separated: close, reset, shutdown, stall:MS.", "list"},
        {"chid-path", "Path of the channel registration.", "path"},
        {"sync", "Answers to the sync requests, comma-separated, the last repeated: ok, 500, error:N, nonjson, stall.", "modes"},
        {"log", "Answers of the log service, comma-separated, the last repeated: ok, code1, empty, flat, nonjson, 500, stall, reset.", "modes"},
        {"chid", "Answers to the registrations, comma-separated, the last repeated: ok, ret:N, empty, 500, nonjson, stall, close, closebody (no Content-Length, ended by the close), held (ok, once the command answer comes).", "modes"},
    });
    // process() ends the program with a message when it meets an unknown option, so a mistyped
    // switch stops the run before a port is opened.
    parser.process(app);
    NaxoCloudPeer::Options options;
    // An empty certificate name is allowed: listen() then opens the plain listener and leaves out
    // the TLS one.
    options.certFile = parser.value("cert");
    options.keyFile = parser.value("key");
    // value() gives an empty string for an absent option, so without isSet() the value preset in
    // Options would be overwritten.
    if (parser.isSet("path"))
        options.path = parser.value("path");
    if (parser.isSet("host"))
        options.host = parser.value("host");
    // Copied without a check, since an empty origin tells handleRequest() to accept whatever
    // Origin header comes.
    options.origin = parser.value("origin");
    if (parser.isSet("upgrade"))
        options.upgrade = parser.value("upgrade");
    if (parser.isSet("ack"))
        options.ack = parser.value("ack");
    if (parser.isSet("results"))
        options.results = parser.value("results");
    options.faults = parser.value("faults");
    if (parser.isSet("chid-path"))
        options.chidPath = parser.value("chid-path");
    // "ok,500" becomes two entries: the first registration gets ok, the second and later ones 500.
    if (parser.isSet("chid"))
        options.chid = parser.value("chid").split(QLatin1Char(','));
    if (parser.isSet("sync"))
        options.sync = parser.value("sync").split(QLatin1Char(','));
    if (parser.isSet("log"))
        options.log = parser.value("log").split(QLatin1Char(','));
    NaxoCloudPeer peer(options);
    // Must succeed before the loop starts; a port or certificate failure becomes exit code 1.
    if (!peer.listen())
        return 1;
    return app.exec();
}
