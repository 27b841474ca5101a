/*
 * Plays the dialogue server: an accepted socket has its query checked and its request kind
 * derived, then the script runs once for "open" and once for each frame received. m_connections
 * holds the id, frame count and kind of a socket from acceptance until it disconnects, and both
 * onFrame() and runScript() depend on that entry. A refused connection is reported as well, but is
 * closed before its "open" steps could run.
 */
#include "naxopeer.h"

#include "cloudwspeer.h"
#include "peerframes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTime>
#include <QJsonDocument>
#include <QWebSocket>

NaxoPeer::NaxoPeer(const Options &options)
    : m_options(options), m_server(QStringLiteral("naxo-peer"), QWebSocketServer::SecureMode)
{
    m_clock.start();
}

bool NaxoPeer::listen()
{
    // Connected before listening starts, so that the first client is not missed; the port is
    // reported afterwards because it is known only then.
    connect(&m_server, &QWebSocketServer::newConnection, this, &NaxoPeer::onNewConnection);
    if (!CloudWsPeer::listenTls(m_server, m_options.certFile, m_options.keyFile))
        return false;
    report({{"event", "listening"}, {"port", m_server.serverPort()}});
    return true;
}

QString NaxoPeer::checkQuery(const QString &rawQuery, const QString &appId, const QString &appKey, QJsonObject *param)
{
    // Taken literally: the client sends the Base64 text without encoding it.
    QStringList keys;
    QHash<QString, QString> values;
    // Each item is cut at its first "=" only, which keeps Base64 padding in the value:
    // "param=e30=" gives the key "param" and the value "e30=".
    for (const QString &item : rawQuery.split(QLatin1Char('&'))) {
        const int equals = item.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? item : item.left(equals);
        keys << key;
        values.insert(key, equals < 0 ? QString() : item.mid(equals + 1));
    }
    // Comparing the whole list refuses a missing, extra, repeated or reordered item, so the
    // lookups below find exactly one value per key.
    if (keys != QStringList{"appid", "checksum", "curtime", "param"})
        return QStringLiteral("query items are ") + keys.join(QLatin1Char(','));
    if (values.value("appid") != appId)
        return QStringLiteral("unknown appid ") + values.value("appid");
    bool number = false;
    const qint64 curtime = values.value("curtime").toLongLong(&number);
    // Times are in seconds and may differ in either direction: 60 passes, 61 does not. An empty or
    // non-numeric curtime fails the conversion.
    if (!number || qAbs(curtime - QDateTime::currentSecsSinceEpoch()) > 60)
        return QStringLiteral("curtime not close to now ") + values.value("curtime");
    // The hash covers curtime and param as received, before any decoding. toHex() gives lowercase
    // digits, so a checksum in uppercase does not match.
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash((appKey + values.value("curtime") + values.value("param")).toLatin1(),
                                 QCryptographicHash::Md5)
            .toHex());
    if (values.value("checksum") != expected)
        return QStringLiteral("checksum mismatch");
    const auto decoded = QByteArray::fromBase64Encoding(values.value("param").toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QJsonDocument document = QJsonDocument::fromJson(decoded.decoded);
    // *param is written only after this last check, so the caller's object stays as it was for any
    // refused query.
    if (!decoded || !document.isObject())
        return QStringLiteral("param is no Base64 JSON object");
    *param = document.object();
    return QStringLiteral("ok");
}

// The order of the tests decides: audio data wins over the tts scene, and both win over the
// history flag. An absent clean_dialog_history also counts as "clean", so a refused query, whose
// parameters stay empty, is reported with that kind.
QString NaxoPeer::requestKind(const QJsonObject &param)
{
    if (param.value("data_type").toString() == QLatin1String("audio"))
        return QStringLiteral("audio");
    if (param.value("scene").toString() == QLatin1String("SARNOVA.tts"))
        return QStringLiteral("tts");
    if (param.value("clean_dialog_history").toString() != QLatin1String("auto"))
        return QStringLiteral("clean");
    return QStringLiteral("text");
}

void NaxoPeer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained until it
    // returns null.
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        Connection connection;
        connection.id = ++m_connectionCount;
        const QUrl url = socket->requestUrl();
        QJsonObject param;
        QString auth = checkQuery(url.query(QUrl::FullyEncoded), m_options.appId, m_options.appKey, &param);
        // A wrong path replaces the verdict on the query, even when that was "ok".
        if (url.path() != QLatin1String("/v1/naxo"))
            auth = QStringLiteral("wrong path ") + url.path();
        connection.kind = requestKind(param);
        // The entry must exist before a frame or a script step looks the socket up.
        m_connections.insert(socket, connection);
        report({{"event", "open"},
                {"conn", connection.id},
                {"path", url.path()},
                {"auth", auth},
                {"kind", connection.kind},
                {"param", param},
                {"origin", socket->origin()}});
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &message) {
            onFrame(socket, {{"type", "text"}, {"text", message}}, message);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &message) {
            onFrame(socket, {{"type", "binary"}, {"size", message.size()}}, QString());
        });
        // The id is read before the entry goes. deleteLater() is needed because the socket is
        // still emitting this signal. Being connected before the close below, the handler also
        // reports refused connections as closed.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            report({{"event", "closed"}, {"conn", m_connections.value(socket).id}, {"code", socket->closeCode()}});
            m_connections.remove(socket);
            socket->deleteLater();
        });
        if (auth != QLatin1String("ok")) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, auth);
            continue;
        }
        runScript(socket, QStringLiteral("open"), QString());
    }
}

// Counts the frame, reports it and runs the steps waiting for its number. Text and binary frames
// share one count from 1, so text, binary, text are numbered 1, 2, 3. A binary frame passes a null
// text, which "echo" and "match" steps take as nothing received.
void NaxoPeer::onFrame(QWebSocket *socket, QJsonObject event, const QString &text)
{
    Connection &connection = m_connections[socket];
    const int number = ++connection.frames;
    event.insert("event", "frame");
    event.insert("conn", connection.id);
    event.insert("n", number);
    report(event);
    runScript(socket, number, text);
}

// A script step: {"kind": "audio" | "text" | "tts" | "clean" (any when
// absent), "conn": k (any when absent), "after": "open" or n (the n-th frame
// received), "match": [texts] (only when the frame received is one of them,
// case and closing punctuation aside), "otherwise": true (only when no
// "match" step fired for that frame), "writing": "han" | "latin" (only when
// the frame received holds Han characters, or none), "send": [answer objects; "%TIME%" in
// them becomes the local time as HH:mm], "echo": true (the frame received
// goes back), "then": "close" | "abort"}. No step means silence.
void NaxoPeer::runScript(QWebSocket *socket, const QJsonValue &trigger, const QString &text)
{
    // A copy, so it stays valid if the entry is removed while steps run.
    const Connection connection = m_connections.value(socket);
    // "after" is compared as a JSON value: 2 fits the second frame, the string "2" does not, and a
    // step without "after" never fits. With no text, as on "open", writing() gives "latin".
    const auto applies = [&](const QJsonObject &step) {
        return (!step.contains("kind") || step.value("kind").toString() == connection.kind)
            && (!step.contains("conn") || step.value("conn").toInt() == connection.id)
            && step.value("after") == trigger
            && (!step.contains("writing") || step.value("writing").toString() == writing(text));
    };
    const auto run = [&](const QJsonObject &step) {
        if (step.value("echo").toBool() && !text.isNull())
            socket->sendTextMessage(text);
        sendStepAnswers(socket, step.value("send").toArray());
        // Written before the connection is ended, so that "sent" precedes a "closed" event caused
        // by this step.
        report({{"event", "sent"}, {"conn", connection.id}, {"after", trigger}});
        CloudWsPeer::endStep(socket, step.value("then").toString());
    };
    // Two passes, since only a full pass shows whether some "match" step fired; an "otherwise"
    // step waits even when listed first. With "match": ["Hello"], the frame "hello!" sets matched
    // and silences it, while "bye" lets it run. Steps without "match" run in the first pass and
    // leave matched alone. Every fitting step runs, in script order.
    bool matched = false;
    for (const QJsonValue &value : m_options.script) {
        const QJsonObject step = value.toObject();
        if (!applies(step) || step.value("otherwise").toBool())
            continue;
        if (step.contains("match")) {
            if (!matchesPhrase(step.value("match").toArray(), text))
                continue;
            matched = true;
        }
        run(step);
    }
    for (const QJsonValue &value : m_options.script) {
        const QJsonObject step = value.toObject();
        if (!matched && applies(step) && step.value("otherwise").toBool())
            run(step);
    }
}

QString NaxoPeer::writing(const QString &text)
{
    // Whole code points are needed because rarer Han characters take two UTF-16 units. One Han
    // character is enough; digits or an empty text give "latin".
    for (const uint code : text.toUcs4()) {
        if (QChar::script(code) == QChar::Script_Han)
            return QStringLiteral("han");
    }
    return QStringLiteral("latin");
}

QString NaxoPeer::normalisedPhrase(const QString &text)
{
    QString phrase = text.trimmed().toCaseFolded();
    static const QString closing = QStringLiteral(".!?。！？ ");
    // The closing set includes the space, so "Yes !" loses "!" and then the blank, leaving "yes".
    // A text of punctuation alone ends up empty.
    while (!phrase.isEmpty() && closing.contains(phrase.back()))
        phrase.chop(1);
    return phrase;
}

bool NaxoPeer::matchesPhrase(const QJsonArray &phrases, const QString &text)
{
    // Without this test a missing text would equal a phrase such as "...", which normalises to
    // empty.
    if (text.isNull())
        return false;
    const QString received = normalisedPhrase(text);
    for (const QJsonValue &phrase : phrases) {
        if (normalisedPhrase(phrase.toString()) == received)
            return true;
    }
    return false;
}

void NaxoPeer::report(QJsonObject event)
{
    writeEventSince(event, m_clock);
}
