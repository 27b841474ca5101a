/*
 * Turns buffered text into speech, one piece and one connection at a time. sendText() collects
 * text, sendServer() cuts it and sends the first waiting piece, and onTextMessageReceived() passes
 * the audio on. When a piece is finished but the reading is not, the connection is closed and
 * m_continueTimer opens the next one, whose onConnected() sends the following piece. The buffer,
 * the pending pieces and m_lastText together decide when the reading is over.
 */
#include "ttssocketserver.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

TtsSocketServer::TtsSocketServer(const QString &id, QObject *parent)
    : TtsServer(id, parent),
      CloudSocket(this, "TtsSocketServer", &CloudWebApiSettings::ttsEndpoint,
                  [this](int code, const QString &text) { emit error(code, text); })
{
    connect(m_webSocket.data(), &QWebSocket::textMessageReceived, this, &TtsSocketServer::onTextMessageReceived);
    connect(m_webSocket.data(), &QWebSocket::disconnected, this, &TtsSocketServer::onDisconnected);
    connect(m_webSocket.data(), &QWebSocket::connected, this, &TtsSocketServer::onConnected);

    m_continueTimer.setSingleShot(true);
    m_continueTimer.setTimerType(Qt::PreciseTimer);
    m_continueTimer.setInterval(10);
    connect(&m_continueTimer, &QTimer::timeout, this, &TtsSocketServer::continueSendText);
}

TtsSocketServer::~TtsSocketServer() = default;

void TtsSocketServer::openSigned()
{
    // With no connection left, no remote-close error of an earlier close can
    // still come: a flag left set would swallow a genuine one.
    if (m_webSocket->state() == QAbstractSocket::UnconnectedState)
        m_closing = false;
    CloudSocket::openSigned();
}

void TtsSocketServer::start()
{
    if (m_webSocket->state() != QAbstractSocket::ConnectedState)
        openSigned();
}

void TtsSocketServer::sendText(const QString &text, bool restart, bool isLast)
{
    if (restart)
        resetState();
    m_textBuffer += text;
    m_lastText = isLast;
    if (m_webSocket->state() == QAbstractSocket::UnconnectedState) {
        openSigned();
        qWarning() << "Attempting to connect to the TTS server again";
    }
    sendServer();
}

void TtsSocketServer::sendServer()
{
    // Until the last text has arrived, short input waits here: 400 units stay buffered, while 1000
    // go on to be cut.
    if (!m_lastText && m_textBuffer.size() < kSynthesisPieceLength)
        return;
    if (m_pendingPieces.isEmpty() && m_textBuffer.isEmpty())
        return;
    // This test comes before the cut, so text that arrives during connecting stays in the buffer
    // until onConnected() calls again.
    if (m_webSocket->state() != QAbstractSocket::ConnectedState)
        return;
    m_pendingPieces += splitSynthesisText(m_textBuffer);
    if (m_pendingPieces.isEmpty()) {
        qWarning() << "split text error " << m_textBuffer;
        return;
    }
    const QString piece = m_pendingPieces.takeFirst();
    m_textBuffer.clear();

    QJsonObject common{{QStringLiteral("app_id"), m_settings.appId}};
    QJsonObject business{{QStringLiteral("aue"), QStringLiteral("raw")},
                         {QStringLiteral("auf"), QStringLiteral("audio/L16;rate=16000")},
                         {QStringLiteral("vcn"), m_settings.ttsVoice},
                         {QStringLiteral("tte"), QStringLiteral("utf8")}};
    QJsonObject data{{QStringLiteral("status"), 2},
                     {QStringLiteral("text"), QString::fromLatin1(piece.toUtf8().toBase64())}};
    const QJsonObject frame{
        {QStringLiteral("common"), common}, {QStringLiteral("business"), business}, {QStringLiteral("data"), data}};
    m_webSocket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Indented)));
}

void TtsSocketServer::onConnected()
{
    sendServer();
}

void TtsSocketServer::onTextMessageReceived(QString message)
{
    QJsonObject data;
    int status = 0;
    if (!readAnswer(message, data, status))
        return;
    const QByteArray audio = QByteArray::fromBase64(data.value(QStringLiteral("audio")).toString().toLatin1());

    // Read before resetState() clears these members. With two pieces, the first answer finds one
    // still pending and leads to the timer; the second finds none and ends the reading.
    const bool lastPiece = m_lastText && m_textBuffer.isEmpty() && m_pendingPieces.isEmpty();
    if (lastPiece && status == 2) {
        // The end of the reading is signalled even without audio, so that
        // playback can end.
        emit appendAudioData(m_id, audio, true);
        resetState();
        closeWebSocket();
        return;
    }
    if (!audio.isEmpty())
        emit appendAudioData(m_id, audio, false);
    if (status == 2) {
        closeWebSocket();
        m_continueTimer.start();
    }
}

void TtsSocketServer::continueSendText()
{
    // While start() is still connecting, the sendServer() call below returns without taking a
    // piece, and onConnected() sends it.
    start();
    sendServer();
}

void TtsSocketServer::onDisconnected()
{
    // Whatever remote-close error belonged to our own close has come by now.
    m_closing = false;
    // Only a drained reading is reset; a close between two pieces must keep the pending ones.
    if (m_lastText && m_textBuffer.isEmpty() && m_pendingPieces.isEmpty())
        resetState();
}

void TtsSocketServer::stop()
{
    // Left running, the timer would open a new connection up to 10 ms after the stop.
    m_continueTimer.stop();
    resetState();
    closeWebSocket();
}

void TtsSocketServer::resetState()
{
    m_lastText = false;
    m_textBuffer.clear();
    m_pendingPieces.clear();
}
