/*
 * Plays the speech server over an unencrypted websocket: connections are accepted unchecked, and
 * each text frame is judged by checkRequest(), reported and then answered by the steps for its
 * number. A failed check shows only in the report; the script answers all the same. m_connections
 * keeps the id and text frame count of a socket until it disconnects.
 */
#include "privatepeer.h"

#include "cloudwspeer.h"
#include "peerframes.h"

#include <QJsonDocument>
#include <QWebSocket>

PrivatePeer::PrivatePeer(const QJsonArray &script)
    : m_script(script), m_server(QStringLiteral("private-peer"), QWebSocketServer::NonSecureMode)
{
    m_clock.start();
}

bool PrivatePeer::listen()
{
    connect(&m_server, &QWebSocketServer::newConnection, this, &PrivatePeer::onNewConnection);
    // Port 0 lets the system pick a free port, which the "listening" event then tells.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    report({{"event", "listening"}, {"port", m_server.serverPort()}});
    return true;
}

// The first failed check decides the result. *request is filled as soon as the text is a JSON
// object, so a refused frame can still be reported with its content; *data is filled only for
// "ok". A repeated member is refused too, because it is lost when the object is written back.
QString PrivatePeer::checkRequest(const QString &text, QJsonObject *request, QByteArray *data)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return QStringLiteral("not a JSON object");
    *request = document.object();
    // Qt writes members sorted and compact: the same text back means the
    // client did too.
    if (QString::fromUtf8(document.toJson(QJsonDocument::Compact)) != text)
        return QStringLiteral("not compact or members not sorted");
    // keys() returns the names sorted, so this list must stay sorted as well. A missing or
    // additional member makes the lists differ.
    const QStringList members{"data", "dataType", "dialogEndFlag", "params", "scheduler", "version"};
    if (request->keys() != members)
        return QStringLiteral("members are ") + request->keys().join(QLatin1Char(','));
    if (!request->value("params").isObject() || !request->value("dataType").isDouble()
        || !request->value("dialogEndFlag").isBool() || !request->value("scheduler").isString()
        || !request->value("version").isString() || !request->value("data").isString())
        return QStringLiteral("a member of the wrong type");
    // An empty "params" object passes.
    for (const QJsonValue &param : request->value("params").toObject()) {
        if (!param.isString())
            return QStringLiteral("a parameter that is no text");
    }
    const QByteArray base64 = request->value("data").toString().toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again catches what decoding alone may accept: "e30" stands for two bytes
    // that encode to "e30=", so it is refused for its missing padding. Empty data passes.
    if (!decoded || decoded.decoded.toBase64() != base64)
        return QStringLiteral("data is no padded standard Base64");
    *data = decoded.decoded;
    return QStringLiteral("ok");
}

void PrivatePeer::onNewConnection()
{
    // Several connections can wait behind one signal, hence the loop until null.
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        Connection connection;
        connection.id = ++m_connectionCount;
        m_connections.insert(socket, connection);
        report({{"event", "open"},
                {"conn", connection.id},
                {"path", socket->requestUrl().path()},
                {"origin", socket->origin()}});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &message) { onFrame(socket, message); });
        // Binary frames are reported without a number; they neither advance the count nor trigger
        // steps. Text, binary, text therefore gives the numbers 1 and 2.
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &message) {
            report({{"event", "frame"},
                    {"conn", m_connections.value(socket).id},
                    {"type", "binary"},
                    {"size", message.size()}});
        });
        // The id has to be read before the entry is removed, and the socket may only be deleted
        // once its signal has returned.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            report({{"event", "closed"}, {"conn", m_connections.value(socket).id}, {"code", socket->closeCode()}});
            m_connections.remove(socket);
            socket->deleteLater();
        });
        // Runs last, when the entry and handlers are in place, because an "open" step may already
        // end the connection.
        runScript(socket, QStringLiteral("open"));
    }
}

void PrivatePeer::onFrame(QWebSocket *socket, const QString &text)
{
    // A reference, so the increment stays in m_connections for the next frame.
    Connection &connection = m_connections[socket];
    const int number = ++connection.frames;
    QJsonObject request;
    QByteArray data;
    const QString check = checkRequest(text, &request, &data);
    // dataText is meant for text payloads: bytes that are no valid UTF-8 turn into replacement
    // characters, while dataSize gives the true byte count. After a failed check the size is 0.
    report({{"event", "frame"},
            {"conn", connection.id},
            {"n", number},
            {"type", "text"},
            {"check", check},
            {"request", request},
            {"dataSize", data.size()},
            {"dataText", QString::fromUtf8(data)}});
    runScript(socket, number);
}

// A script step: {"conn": k (any when absent), "after": "open" or n (the
// n-th frame received), "send": [answers, objects or raw texts], "then":
// "close" | "abort"}. No step means silence.
void PrivatePeer::runScript(QWebSocket *socket, const QJsonValue &trigger)
{
    // Copied, so that the id remains usable for the report if the entry goes away during a step.
    const Connection connection = m_connections.value(socket);
    for (const QJsonValue &value : m_script) {
        const QJsonObject step = value.toObject();
        if (step.contains("conn") && step.value("conn").toInt() != connection.id)
            continue;
        // The types must agree too: the number 1 fits the first text frame, the string "1" does
        // not. All fitting steps run, in script order.
        if (step.value("after") != trigger)
            continue;
        sendStepAnswers(socket, step.value("send").toArray());
        report({{"event", "sent"}, {"conn", connection.id}, {"after", trigger}});
        CloudWsPeer::endStep(socket, step.value("then").toString());
    }
}

void PrivatePeer::report(QJsonObject event)
{
    writeEventSince(event, m_clock);
}
