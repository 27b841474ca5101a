#pragma once

#include "iatserver.h"
#include "pgsparser.h"

#include <QAbstractSocket>
#include <QSharedPointer>
#include <QTimer>

class QWebSocket;

// Cloud dictation over one websocket connection per dictation: audio leaves
// in 1280-byte chunks every 40 ms, results are assembled by a PgsParser.
class IatSocketServer : public IatServer
{
    Q_OBJECT
public:
    explicit IatSocketServer(QObject *parent);
    ~IatSocketServer() override;

    void stop() override;
    void start() override;
    void appendAudio(const QByteArray &data) override;

    bool isConnected() const;
    // How long a finishing dictation waits for its final result once the
    // buffer is empty (3000 ms; tests shorten it).
    void setFinishTimeout(int ms) { m_finishTimeoutMs = ms; }

protected slots:
    // One text frame of the cloud (the fuzz target calls it without a network).
    void onTextMessageReceived(QString message);

private slots:
    void processData();
    void onDisconnected();

private:
    void onSocketError(QAbstractSocket::SocketError error);
    void onFinishTimeout();
    void sendFrame(const QByteArray &chunk, bool last);
    void resetState();
    void closeSocket();

    QSharedPointer<QWebSocket> m_webSocket;
    bool m_closing = false;
    int m_nextStatus = 0;
    int m_state = -1;
    QString m_appId;
    QString m_apiKey;
    QString m_apiSecret;
    PgsParser m_parser;
    QByteArray m_audioBuffer;
    QTimer m_sendTimer;
    QTimer m_finishTimer;
    bool m_lastFrameSent = false;
    int m_finishTimeoutMs = 3000;
    QString m_endpoint;
};
