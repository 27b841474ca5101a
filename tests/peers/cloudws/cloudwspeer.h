#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QWebSocketServer>

class QWebSocket;

// Loopback TLS websocket server of the cloud dictation ("/v2/iat") or
// synthesis ("/v2/tts") API. It checks the signed query of every
// connection, parses every frame, answers as its script says and reports
// what it saw as JSON lines on stdout.
class CloudWsPeer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString path;
        QString certFile;
        QString keyFile;
        QString apiKey;
        QString apiSecret;
        QJsonArray script;
    };

    explicit CloudWsPeer(const Options &options);
    bool listen();
    // Serves TLS on a loopback port with the certificate chain and key.
    static bool listenTls(QWebSocketServer &server, const QString &certFile, const QString &keyFile);
    // What a script step's "then" asks: "close" (normal) or "abort".
    static void endStep(QWebSocket *socket, const QString &then);
    // One event line on stdout, with its time t in ms.
    static void writeEvent(QJsonObject event, double t);

    // "ok", or why the signed query of url is refused.
    static QString checkSignedQuery(const QUrl &url, const QString &apiKey, const QString &apiSecret);

private:
    struct Connection
    {
        int id = 0;
        int frames = 0;
    };

    void onNewConnection();
    void onFrame(QWebSocket *socket, const QString &message);
    void runScript(QWebSocket *socket, int frameNumber, int status);
    void report(QJsonObject event);

    Options m_options;
    QWebSocketServer m_server;
    QElapsedTimer m_clock;
    QHash<QWebSocket *, Connection> m_connections;
    int m_connectionCount = 0;
};
