#pragma once

#include "ttsserver.h"

#include <QAbstractSocket>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>

class QWebSocket;

// Cloud synthesis over one websocket connection per piece of text: a long
// text is cut into pieces of at most 1000 characters, sent one after the
// other; all their audio leaves through appendAudioData.
class TtsSocketServer : public TtsServer
{
    Q_OBJECT
public:
    TtsSocketServer(const QString &id, QObject *parent);
    ~TtsSocketServer() override;

    void stop() override;
    void start() override;
    void sendText(const QString &text, bool restart, bool isLast) override;

    // Pieces of at most 1000 UTF-16 code units, cut at runs of separators.
    static QStringList splitText(const QString &text);

protected slots:
    // One text frame of the cloud (the fuzz target calls it without a network).
    void onTextMessageReceived(QString message);

private slots:
    void onDisconnected();
    void onConnected();
    void continueSendText();

private:
    void onSocketError(QAbstractSocket::SocketError error);
    void sendServer();
    void resetState();
    void openSigned();
    void closeConnection();

    QSharedPointer<QWebSocket> m_webSocket;
    bool m_closing = false;
    bool m_lastText = false;
    QString m_textBuffer;
    QString m_appId;
    QString m_apiKey;
    QString m_apiSecret;
    QStringList m_pendingPieces;
    QString m_voice;
    QString m_endpoint;
    // The next piece's connection, a moment after the previous one closed;
    // stop() cancels it.
    QTimer m_continueTimer;
};
