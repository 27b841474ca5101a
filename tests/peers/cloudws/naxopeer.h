#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QWebSocketServer>

class QWebSocket;

// Loopback TLS websocket server of the cloud dialogue API ("/v1/naxo"). It
// checks appid, curtime and the MD5 checksum of every connection's query,
// reports the decoded parameters and every frame it receives (binary ones
// with their size; every event carries its time "t" in ms), and answers as
// its script says for the connection's request kind.
class NaxoPeer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString certFile;
        QString keyFile;
        QString appId;
        QString appKey;
        QJsonArray script;
    };

    explicit NaxoPeer(const Options &options);
    bool listen();

    // "ok", or why the raw query is refused; *param gets the decoded parameters.
    static QString checkQuery(const QString &rawQuery, const QString &appId, const QString &appKey,
                              QJsonObject *param);
    // "audio", "text", "tts" or "clean" by the parameters.
    static QString requestKind(const QJsonObject &param);
    // Whether text is one of the phrases, case and closing punctuation aside.
    static bool matchesPhrase(const QJsonArray &phrases, const QString &text);

private:
    static QString normalisedPhrase(const QString &text);
    // "han" when text holds a Han character, else "latin".
    static QString writing(const QString &text);

    struct Connection
    {
        int id = 0;
        int frames = 0;
        QString kind;
    };

    void onNewConnection();
    void onFrame(QWebSocket *socket, QJsonObject event, const QString &text);
    void runScript(QWebSocket *socket, const QJsonValue &trigger, const QString &text);
    void report(QJsonObject event);

    Options m_options;
    QWebSocketServer m_server;
    QElapsedTimer m_clock;
    QHash<QWebSocket *, Connection> m_connections;
    int m_connectionCount = 0;
};
