/*
 * Streams dictation audio over a WebSocket and turns each answer into the whole text so far. start
 * opens the connection, appendAudio fills a buffer, and a timer sends that buffer in frames until
 * stop asks for the last one. The answer with status 2 closes the connection, or the finish timer
 * does if that answer stays out. Buffer, frame status, finishing state and parser belong to one
 * session and are cleared together, so that nothing carries over into the next.
 */
#include "iatsocketserver.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

namespace {
// One 40 ms tick of 16-bit mono audio at 16000 samples a second: 16000 * 2 * 0.04 = 1280 bytes, so
// frames leave as fast as speech comes in.
constexpr int kChunk = 1280;
constexpr int kFinishing = 5;
constexpr int kNormal = -1;
} // namespace

IatSocketServer::IatSocketServer(QObject *parent)
    : IatServer(parent),
      CloudSocket(this, "IatSocketServer", &CloudWebApiSettings::iatEndpoint,
                  [this](int code, const QString &text) { emit error(code, text); })
{
    // The pace and the wait are given in milliseconds: coarse timers may
    // fire up to 5 % early.
    m_sendTimer.setInterval(40);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    m_finishTimer.setSingleShot(true);
    m_finishTimer.setTimerType(Qt::PreciseTimer);

    connect(m_webSocket.data(), &QWebSocket::textMessageReceived, this, &IatSocketServer::onTextMessageReceived);
    connect(m_webSocket.data(), &QWebSocket::disconnected, this, &IatSocketServer::onDisconnected);
    connect(&m_sendTimer, &QTimer::timeout, this, &IatSocketServer::processData);
    connect(&m_finishTimer, &QTimer::timeout, this, &IatSocketServer::onFinishTimeout);
}

IatSocketServer::~IatSocketServer() = default;

void IatSocketServer::start()
{
    // A flag left by an earlier close must not swallow this dictation's errors.
    m_closing = false;
    // A wait left from the previous dictation could otherwise run out during this one and close it
    // while it is finishing.
    if (m_finishTimer.isActive())
        m_finishTimer.stop();
    if (m_webSocket->state() == QAbstractSocket::ConnectedState)
        closeSocket();
    // The state is read again because closeSocket may just have changed it.
    if (m_webSocket->state() != QAbstractSocket::ConnectedState)
        openSigned();
}

bool IatSocketServer::isConnected() const
{
    return m_webSocket->state() == QAbstractSocket::ConnectedState;
}

void IatSocketServer::appendAudio(const QByteArray &data)
{
    // Audio may come before the connection is up: processData leaves it in the buffer and the
    // timer keeps ticking until the socket is connected.
    m_audioBuffer.append(data);
    if (!m_sendTimer.isActive())
        m_sendTimer.start();
}

void IatSocketServer::processData()
{
    const bool finishing = m_state == kFinishing;
    // With nothing to send the timer rests until appendAudio or stop starts it again. When
    // finishing, this is the tick after the last frame, and the wait for the final answer begins
    // here.
    if (m_lastFrameSent || (m_audioBuffer.isEmpty() && !finishing)) {
        m_sendTimer.stop();
        if (finishing && !m_finishTimer.isActive())
            m_finishTimer.start(m_finishTimeoutMs);
        return;
    }
    if (m_webSocket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray chunk = m_audioBuffer.left(kChunk);
    // A short chunk waits for more audio, unless the dictation is finishing:
    // then it is the last frame, empty when nothing is left, so that the
    // final result always comes.
    if (chunk.size() < kChunk && !finishing)
        return;
    // With 3000 bytes left at stop, the ticks send 1280, 1280 and 440, the 440 as the last frame.
    // With 2560 left, two full frames are followed by an empty last one.
    m_audioBuffer.remove(0, chunk.size());
    sendFrame(chunk, chunk.size() < kChunk);
}

void IatSocketServer::sendFrame(const QByteArray &chunk, bool last)
{
    QJsonObject frame;
    const bool first = m_nextStatus == 0;
    // Only the first frame of a session carries the application id and the recognition settings;
    // later ones hold audio alone.
    if (first) {
        m_parser.reset();
        frame.insert(QStringLiteral("common"), QJsonObject{{QStringLiteral("app_id"), m_settings.appId}});
        frame.insert(QStringLiteral("business"), QJsonObject{{QStringLiteral("domain"), QStringLiteral("iat")},
                                                             {QStringLiteral("language"), QStringLiteral("zh_cn")},
                                                             {QStringLiteral("accent"), QStringLiteral("mandarin")},
                                                             {QStringLiteral("vad_eos"), 10000},
                                                             {QStringLiteral("dwa"), QStringLiteral("wpgs")}});
    }
    // Last wins over first: a dictation shorter than one chunk is a single frame with status 2
    // that still carries the settings.
    const int status = last ? 2 : (first ? 0 : 1);
    frame.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("status"), status},
                                                     {QStringLiteral("format"), QStringLiteral("audio/L16;rate=16000")},
                                                     {QStringLiteral("audio"), QString::fromLatin1(chunk.toBase64())},
                                                     {QStringLiteral("encoding"), QStringLiteral("raw")}});
    m_nextStatus = last ? 2 : 1;
    m_lastFrameSent = last;
    m_webSocket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Indented)));
}

void IatSocketServer::stop()
{
    // Nothing to finish without a connection, or before any audio went out.
    if (m_webSocket->state() != QAbstractSocket::ConnectedState || (m_audioBuffer.isEmpty() && m_nextStatus == 0)) {
        closeSocket();
        return;
    }
    // The timer may be resting on an empty buffer and has to run again, or the last frame would
    // never go out.
    m_sendTimer.start();
    m_state = kFinishing;
}

void IatSocketServer::onTextMessageReceived(QString message)
{
    QJsonObject data;
    int status = 0;
    if (!readAnswer(message, data, status))
        return;
    const QString assembled = m_parser.appendResult(data.value(QStringLiteral("result")).toObject());
    // Sent before the socket is closed, so that listeners get the final text ahead of closed().
    // Status 2 ends the session even if stop was not called.
    emit textReceived(assembled, status == 2);
    if (status == 2) {
        if (m_finishTimer.isActive())
            m_finishTimer.stop();
        closeSocket();
    }
}

void IatSocketServer::onDisconnected()
{
    resetState();
    // Whatever remote-close error belonged to our own close has come by now.
    m_closing = false;
    emit closed();
}

void IatSocketServer::onFinishTimeout()
{
    // resetState leaves the finish timer running, so the wait can run out after the session has
    // ended; the state is then no longer finishing and the timeout is ignored.
    if (m_state != kFinishing)
        return;
    qDebug() << "time out, server exit...";
    closeSocket();
}

void IatSocketServer::closeSocket()
{
    resetState();
    closeWebSocket();
}

void IatSocketServer::resetState()
{
    m_state = kNormal;
    m_parser.reset();
    m_audioBuffer.clear();
    m_sendTimer.stop();
    m_nextStatus = 0;
    m_lastFrameSent = false;
}
