/*
 * Wraps one signed websocket for an owner object and turns its failures into calls of the owner's
 * report function. The constructor loads the settings and wires the error signal, openSigned
 * connects, and readAnswer judges one text frame. closeWebSocket sets a flag that onSocketError
 * consumes, so a change to one affects the other.
 */
#include "cloudsocket.h"

#include <QDebug>
#include <QJsonDocument>
#include <QWebSocket>

CloudSocket::CloudSocket(QObject *owner, const char *name, QUrl (CloudWebApiSettings::*endpoint)() const,
                         ErrorReport report)
    : m_settings(CloudWebApiSettings::load()),
      m_endpoint((m_settings.*endpoint)().toString()),
      m_webSocket(createCloudWebSocket()),
      m_owner(owner),
      m_name(name),
      m_report(std::move(report))
{
    QObject::connect(m_webSocket.data(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), owner,
                     [this](QAbstractSocket::SocketError error) { onSocketError(error); });
}

CloudSocket::~CloudSocket()
{
    m_webSocket->disconnect(m_owner);
}

void CloudSocket::openSigned()
{
    m_webSocket->open(buildAuthUrl(QStringLiteral("GET"), m_endpoint, m_settings.apiKey, m_settings.apiSecret));
}

void CloudSocket::closeWebSocket()
{
    // Set before the close, so that an error raised during the call already finds the flag.
    m_closing = true;
    m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

bool CloudSocket::readAnswer(const QString &message, QJsonObject &data, int &status)
{
    // Text that is not a JSON object reads as an empty one: code 0, empty data and status 0,
    // returned as success.
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const int code = object.value(QStringLiteral("code")).toInt(0);
    const QString text = object.value(QStringLiteral("message")).toString();
    if (code != 0) {
        qWarning() << (m_name + " code = ").constData() << code << " message = " << text;
        m_report(201, text);
        return false;
    }
    data = object.value(QStringLiteral("data")).toObject();
    status = data.value(QStringLiteral("status")).toInt(0);
    return true;
}

void CloudSocket::onSocketError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError && m_closing) {
        m_closing = false;
        return;
    }
    qWarning() << (m_name + "::request error ").constData() << error << m_webSocket->errorString();
    m_report(socketErrorCode(error), m_webSocket->errorString());
}
