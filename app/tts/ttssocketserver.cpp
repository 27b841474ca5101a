#include "ttssocketserver.h"

#include "cloudwebapi.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebSocket>

namespace {
constexpr int kMaxPiece = 1000;
}

TtsSocketServer::TtsSocketServer(const QString &id, QObject *parent) : TtsServer(id, parent)
{
    const CloudWebApiSettings settings = CloudWebApiSettings::load();
    m_appId = settings.appId;
    m_apiKey = settings.apiKey;
    m_apiSecret = settings.apiSecret;
    m_voice = settings.ttsVoice;
    m_endpoint = settings.ttsEndpoint().toString();

    m_webSocket = createCloudWebSocket();
    connect(m_webSocket.data(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &TtsSocketServer::onSocketError);
    connect(m_webSocket.data(), &QWebSocket::textMessageReceived, this, &TtsSocketServer::onTextMessageReceived);
    connect(m_webSocket.data(), &QWebSocket::disconnected, this, &TtsSocketServer::onDisconnected);
    connect(m_webSocket.data(), &QWebSocket::connected, this, &TtsSocketServer::onConnected);

    m_continueTimer.setSingleShot(true);
    m_continueTimer.setTimerType(Qt::PreciseTimer);
    m_continueTimer.setInterval(10);
    connect(&m_continueTimer, &QTimer::timeout, this, &TtsSocketServer::continueSendText);
}

TtsSocketServer::~TtsSocketServer()
{
    // The websocket still emits while it is destroyed with our members.
    m_webSocket->disconnect(this);
}

void TtsSocketServer::openSigned()
{
    // With no connection left, no remote-close error of an earlier close can
    // still come: a flag left set would swallow a genuine one.
    if (m_webSocket->state() == QAbstractSocket::UnconnectedState)
        m_closing = false;
    m_webSocket->open(buildAuthUrl(QStringLiteral("GET"), m_endpoint, m_apiKey, m_apiSecret));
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
    if (!m_lastText && m_textBuffer.size() < kMaxPiece)
        return;
    if (m_pendingPieces.isEmpty() && m_textBuffer.isEmpty())
        return;
    if (m_webSocket->state() != QAbstractSocket::ConnectedState)
        return;
    m_pendingPieces += splitText(m_textBuffer);
    if (m_pendingPieces.isEmpty()) {
        qWarning() << "split text error " << m_textBuffer;
        return;
    }
    const QString piece = m_pendingPieces.takeFirst();
    m_textBuffer.clear();

    QJsonObject common{{QStringLiteral("app_id"), m_appId}};
    QJsonObject business{{QStringLiteral("aue"), QStringLiteral("raw")},
                         {QStringLiteral("auf"), QStringLiteral("audio/L16;rate=16000")},
                         {QStringLiteral("vcn"), m_voice},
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
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const int code = object.value(QStringLiteral("code")).toInt(0);
    const QString text = object.value(QStringLiteral("message")).toString();
    if (code != 0) {
        qWarning() << "TtsSocketServer code = " << code << " message = " << text;
        emit error(201, text);
        return;
    }
    const QJsonObject data = object.value(QStringLiteral("data")).toObject();
    const int status = data.value(QStringLiteral("status")).toInt(0);
    const QByteArray audio = QByteArray::fromBase64(data.value(QStringLiteral("audio")).toString().toLatin1());

    const bool lastPiece = m_lastText && m_textBuffer.isEmpty() && m_pendingPieces.isEmpty();
    if (lastPiece && status == 2) {
        // The end of the reading is signalled even without audio, so that
        // playback can end.
        emit appendAudioData(m_id, audio, true);
        resetState();
        closeConnection();
        return;
    }
    if (!audio.isEmpty())
        emit appendAudioData(m_id, audio, false);
    if (status == 2) {
        closeConnection();
        m_continueTimer.start();
    }
}

void TtsSocketServer::continueSendText()
{
    start();
    sendServer();
}

void TtsSocketServer::onDisconnected()
{
    // Whatever remote-close error belonged to our own close has come by now.
    m_closing = false;
    if (m_lastText && m_textBuffer.isEmpty() && m_pendingPieces.isEmpty())
        resetState();
}

void TtsSocketServer::stop()
{
    m_continueTimer.stop();
    resetState();
    closeConnection();
}

void TtsSocketServer::closeConnection()
{
    m_closing = true;
    m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void TtsSocketServer::resetState()
{
    m_lastText = false;
    m_textBuffer.clear();
    m_pendingPieces.clear();
}

void TtsSocketServer::onSocketError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError && m_closing) {
        m_closing = false;
        return;
    }
    qWarning() << "TtsSocketServer::request error " << error << m_webSocket->errorString();
    emit this->error(socketErrorCode(error), m_webSocket->errorString());
}

QStringList TtsSocketServer::splitText(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,，.。;；?!！]+"));
    const QStringList parts = text.split(separators);
    QStringList pieces;
    QString chunk;
    for (const QString &part : parts) {
        if (!chunk.isEmpty() && chunk.size() + part.size() + 1 <= kMaxPiece) {
            chunk += QLatin1Char(' ') + part;
        } else {
            if (!chunk.isEmpty())
                pieces.append(chunk);
            chunk = part;
        }
    }
    if (!chunk.isEmpty())
        pieces.append(chunk);
    return pieces;
}
