#pragma once

#include "cloudsocket.h"
#include "iatserver.h"
#include "pgsparser.h"

#include <QTimer>

// Cloud dictation over one websocket connection per dictation: audio leaves
// in 1280-byte chunks every 40 ms, results are assembled by a PgsParser.
class IatSocketServer : public IatServer, private CloudSocket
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
    void onFinishTimeout();
    void sendFrame(const QByteArray &chunk, bool last);
    void resetState();
    void closeSocket();

    int m_nextStatus = 0;
    int m_state = -1;
    PgsParser m_parser;
    QByteArray m_audioBuffer;
    QTimer m_sendTimer;
    QTimer m_finishTimer;
    bool m_lastFrameSent = false;
    int m_finishTimeoutMs = 3000;
};
