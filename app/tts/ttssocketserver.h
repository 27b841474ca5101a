#pragma once

#include "cloudsocket.h"
#include "textsplit.h"
#include "ttsserver.h"

#include <QStringList>
#include <QTimer>

// Cloud synthesis over one websocket connection per piece of text: a long
// text is cut into pieces of at most 1000 characters, sent one after the
// other; all their audio leaves through appendAudioData.
class TtsSocketServer : public TtsServer, private CloudSocket
{
    Q_OBJECT
public:
    TtsSocketServer(const QString &id, QObject *parent);
    ~TtsSocketServer() override;

    void stop() override;
    void start() override;
    void sendText(const QString &text, bool restart, bool isLast) override;

    // Pieces of at most 1000 UTF-16 code units, cut at runs of separators.
    static QStringList splitText(const QString &text) { return splitSynthesisText(text); }

protected slots:
    // One text frame of the cloud (the fuzz target calls it without a network).
    void onTextMessageReceived(QString message);

private slots:
    void onDisconnected();
    void onConnected();
    void continueSendText();

private:
    void sendServer();
    void resetState();
    void openSigned();

    bool m_lastText = false;
    QString m_textBuffer;
    QStringList m_pendingPieces;
    // The next piece's connection, a moment after the previous one closed;
    // stop() cancels it.
    QTimer m_continueTimer;
};
