/*
 * Acts as the server end of a signed WebSocket service over TLS on the loopback address and
 * reports what it sees as JSON lines on standard output. listen() sets up the server and reports
 * its port; each new connection then has its URL checked, and is closed with the reason if the
 * check fails. Text frames are counted per connection, reported with their base64 content
 * unpacked, and matched against the scripted steps, which may send frames back or end the
 * connection. The connection map, keyed by socket, ties these handlers together until the socket
 * disconnects.
 */
#include "cloudwspeer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUrlQuery>
#include <QWebSocket>
#include <cstdio>

namespace {

// RFC 1123 date with English names, read independently of the client's code.
QDateTime parseGmtDate(const QString &text)
{
    static const QStringList days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Z][a-z]{2}), (\\d{2}) ([A-Z][a-z]{2}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return QDateTime();
    // An unknown month name gives index -1, hence month 0 and an invalid date.
    const QDate date(m.captured(4).toInt(), months.indexOf(m.captured(3)) + 1, m.captured(2).toInt());
    // The weekday must fit the date: "Mon, 02 Jan 2006" passes, as that day has dayOfWeek() 1 and
    // "Mon" has index 0, while "Tue" with the same date is rejected.
    if (!date.isValid() || date.dayOfWeek() != days.indexOf(m.captured(1)) + 1)
        return QDateTime();
    return QDateTime(date, QTime(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt()), Qt::UTC);
}

// QSslKey has to be told the algorithm and comes out null when it does not fit, so EC is tried
// first and RSA second. An unreadable file also yields a null key, which listenTls() turns into an
// error.
QSslKey readKey(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QSslKey();
    const QByteArray pem = f.readAll();
    QSslKey key(pem, QSsl::Ec);
    return key.isNull() ? QSslKey(pem, QSsl::Rsa) : key;
}

} // namespace

CloudWsPeer::CloudWsPeer(const Options &options)
    : m_options(options), m_server(QStringLiteral("cloudws-peer"), QWebSocketServer::SecureMode)
{
    m_clock.start();
}

bool CloudWsPeer::listenTls(QWebSocketServer &server, const QString &certFile, const QString &keyFile)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    const QSslKey key = readKey(keyFile);
    if (chain.isEmpty() || key.isNull()) {
        fprintf(stderr, "cloudws-peer: unusable certificate or key\n");
        return false;
    }
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    server.setSslConfiguration(configuration);
    // Port 0 lets the system pick a free port, which listen() then reports so that the other side
    // can find it.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        fprintf(stderr, "cloudws-peer: cannot listen: %s\n", qPrintable(server.errorString()));
        return false;
    }
    return true;
}

bool CloudWsPeer::listen()
{
    connect(&m_server, &QWebSocketServer::newConnection, this, &CloudWsPeer::onNewConnection);
    if (!listenTls(m_server, m_options.certFile, m_options.keyFile))
        return false;
    report({{"event", "listening"}, {"port", m_server.serverPort()}});
    return true;
}

// Returns "ok" or the first reason for refusal, which goes into the report and the close frame.
// The cheap checks of form come first; the signature is computed last, from values already
// checked.
QString CloudWsPeer::checkSignedQuery(const QUrl &url, const QString &apiKey, const QString &apiSecret)
{
    const QString rawQuery = url.query(QUrl::FullyEncoded);
    // A plus sign in a query may be read as a blank, which would damage base64 text, so it has to
    // arrive as %2B.
    if (rawQuery.contains(QLatin1Char('+')) || rawQuery.contains(QLatin1Char(' ')))
        return QStringLiteral("query holds a plus sign or a raw blank");
    const QUrlQuery query(url);
    QStringList keys;
    for (const auto &item : query.queryItems())
        keys << item.first;
    // Compared as a list, so a missing, repeated, additional or reordered item is refused.
    if (keys != QStringList{"authorization", "date", "host"})
        return QStringLiteral("query items are ") + keys.join(QLatin1Char(','));

    const QString date = query.queryItemValue(QStringLiteral("date"), QUrl::FullyDecoded);
    const QString host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    const QDateTime signedAt = parseGmtDate(date);
    if (!signedAt.isValid())
        return QStringLiteral("bad date ") + date;
    // The limit holds in both directions: 60 seconds early or late still passes, 61 does not.
    if (qAbs(signedAt.secsTo(QDateTime::currentDateTimeUtc())) > 60)
        return QStringLiteral("date not close to now ") + date;
    if (host != url.host())
        return QStringLiteral("host ") + host + QStringLiteral(" is not ") + url.host();

    // Invalid base64 decodes to an empty array here, which then fails the pattern below.
    const QByteArray authorization = QByteArray::fromBase64(
        query.queryItemValue(QStringLiteral("authorization"), QUrl::FullyDecoded).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    static const QRegularExpression pattern(QStringLiteral(
        "^api_key=\"([^\"]*)\", algorithm=\"hmac-sha256\", headers=\"host date request-line\", signature=\"([^\"]*)\"$"));
    const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(authorization));
    if (!m.hasMatch())
        return QStringLiteral("bad authorization ") + QString::fromUtf8(authorization);
    if (m.captured(1) != apiKey)
        return QStringLiteral("unknown api key");
    // The signed text must match the client's byte for byte, including the order of the three
    // lines and the absence of a final line break. The date is used as received, not formatted
    // anew.
    const QString origin = QStringLiteral("host: %1\ndate: %2\nGET %3 HTTP/1.1").arg(host, date, url.path());
    const QByteArray expected =
        QMessageAuthenticationCode::hash(origin.toUtf8(), apiSecret.toUtf8(), QCryptographicHash::Sha256).toBase64();
    if (m.captured(2).toLatin1() != expected)
        return QStringLiteral("signature mismatch");
    return QStringLiteral("ok");
}

void CloudWsPeer::onNewConnection()
{
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        Connection connection;
        connection.id = ++m_connectionCount;
        // Stored before the handlers are connected, because both look up the socket in the map.
        m_connections.insert(socket, connection);
        const QUrl url = socket->requestUrl();
        QString auth = checkSignedQuery(url, m_options.apiKey, m_options.apiSecret);
        // A wrong path replaces whatever verdict the signature got.
        if (url.path() != m_options.path)
            auth = QStringLiteral("wrong path ") + url.path();
        report({{"event", "open"}, {"conn", connection.id}, {"path", url.path()}, {"auth", auth}});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &message) { onFrame(socket, message); });
        // The id is read before the entry goes. The socket is emitting this signal, so its
        // deletion is left to the event loop.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            report({{"event", "closed"}, {"conn", m_connections.value(socket).id}, {"code", socket->closeCode()}});
            m_connections.remove(socket);
            socket->deleteLater();
        });
        // Closing comes after the handlers are connected, so a refused connection also gets its
        // "closed" event.
        if (auth != QLatin1String("ok"))
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, auth);
    }
}

// Frames count from 1, and malformed ones count too, so they shift the numbers that script steps
// wait for. The connection reference must not be used after runScript(), which may end the
// connection and so remove the entry.
void CloudWsPeer::onFrame(QWebSocket *socket, const QString &message)
{
    Connection &connection = m_connections[socket];
    const int number = ++connection.frames;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    if (!document.isObject()) {
        report({{"event", "bad"}, {"conn", connection.id}, {"n", number}, {"reason", parseError.errorString()}});
        return;
    }
    const QJsonObject frame = document.object();
    QJsonObject data = frame.value("data").toObject();
    // The report carries the size of the audio instead of its content: 1280 bytes arrive as 1708
    // base64 characters and are shown as 1280.
    if (data.contains("audio"))
        data["audio"] = QByteArray::fromBase64(data.value("audio").toString().toLatin1()).size();
    if (data.contains("text"))
        data["text"] = QString::fromUtf8(QByteArray::fromBase64(data.value("text").toString().toLatin1()));
    QJsonObject event{{"event", "frame"}, {"conn", connection.id}, {"n", number},
                      {"parts", QJsonArray::fromStringList(frame.keys())}, {"data", data}};
    for (const char *part : {"common", "business"}) {
        if (frame.contains(part))
            event[part] = frame.value(part);
    }
    report(event);
    // A missing status becomes -1, so it cannot trigger a "last" step.
    runScript(socket, number, data.value("status").toInt(-1));
}

// A script step: {"conn": k (any when absent), "after": n or "last" (the frame
// with status 2), "send": [frames], "then": "close" | "abort"}. A frame with
// "audioBytes" stands for a synthesis audio frame of that many bytes.
void CloudWsPeer::runScript(QWebSocket *socket, int frameNumber, int status)
{
    const int connectionId = m_connections.value(socket).id;
    for (const QJsonValue &value : m_options.script) {
        const QJsonObject step = value.toObject();
        if (step.contains("conn") && step.value("conn").toInt() != connectionId)
            continue;
        const QJsonValue after = step.value("after");
        // A step without "after" compares 0 with a frame number of at least 1 and so never runs.
        // Several steps can be due on one frame; they run in script order.
        const bool due = after.isString() ? (after.toString() == QLatin1String("last") && status == 2)
                                          : after.toInt() == frameNumber;
        if (!due)
            continue;
        for (const QJsonValue &frameValue : step.value("send").toArray()) {
            QJsonObject frame = frameValue.toObject();
            if (frame.contains("audioBytes")) {
                // The audio is one repeated byte, so its content is predictable: 3 bytes are sent
                // as "ERER".
                const QByteArray audio(frame.value("audioBytes").toInt(), '\x11');
                frame = QJsonObject{{"code", 0},
                                    {"message", "success"},
                                    {"data", QJsonObject{{"status", frame.value("status").toInt()},
                                                         {"audio", QString::fromLatin1(audio.toBase64())}}}};
            }
            socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
        }
        endStep(socket, step.value("then").toString());
    }
}

void CloudWsPeer::endStep(QWebSocket *socket, const QString &then)
{
    if (then == QLatin1String("close")) {
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    } else if (then == QLatin1String("abort")) {
        // abort() drops the connection without a closing handshake and discards unsent data, so
        // frames queued by this step are pushed out first.
        socket->flush();
        socket->abort();
    }
}

void CloudWsPeer::writeEvent(QJsonObject event, double t)
{
    event.insert("t", t);
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Standard output into a pipe is normally buffered in blocks; flushing each line lets a reader
    // react to an event while the peer is still running.
    fflush(stdout);
}

void CloudWsPeer::report(QJsonObject event)
{
    writeEvent(event, double(m_clock.elapsed()));
}
