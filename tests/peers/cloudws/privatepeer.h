#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QWebSocketServer>

class QWebSocket;

// Loopback plain websocket server of a private-cloud speech server. Every
// text frame is checked (compact JSON with its members sorted by name, each
// member of its type, "data" standard Base64 with padding) and reported with
// its decoded data; answers come from the script.
class PrivatePeer : public QObject
{
    Q_OBJECT
public:
    explicit PrivatePeer(const QJsonArray &script);
    bool listen();

    // "ok", or what is wrong with a request frame's text.
    static QString checkRequest(const QString &text, QJsonObject *request, QByteArray *data);

private:
    struct Connection
    {
        int id = 0;
        int frames = 0;
    };

    void onNewConnection();
    void onFrame(QWebSocket *socket, const QString &text);
    void runScript(QWebSocket *socket, const QJsonValue &trigger);
    void report(QJsonObject event);

    QJsonArray m_script;
    QWebSocketServer m_server;
    QElapsedTimer m_clock;
    QHash<QWebSocket *, Connection> m_connections;
    int m_connectionCount = 0;
};
