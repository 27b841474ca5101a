// A loopback HTTPS server of the machine-translation web API "/v2/its". It
// checks each request as the cloud does: the body's "Digest", the
// "Authorization" signature recomputed over host, date, request line and
// digest with --api-secret, the API key and app id, and a "Date" within five
// minutes of its own clock; a request that fails a check gets HTTP 401.
// Others are answered by the script's steps in order (the last one repeats):
// {"answer": "translation" (with "dst"), "code" (with "code"), "nodst",
// "array", "text", "empty", "http500", "drop" or "hang"}.
// Events: {"event": "request", "n", "ok", "reason", "from", "to", "appId",
// "text" (decoded), "date", "ascii" (the body has only ASCII bytes)} and {"event": "closed", "n"} when a connection
// that carried request n goes away.
#include "httpmessage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <algorithm>
#include <cstdio>

namespace {

struct Options
{
    QSslCertificate certificate;
    QSslKey key;
    QByteArray apiKey;
    QByteArray apiSecret;
    QString appId;
    QJsonArray script;
};

// What the request fails, empty when it passes every check.
QString check(const HttpRequest &r, const Options &o)
{
    // The checks run in a fixed order and the first failure is returned, so a request wrong in
    // several ways reports only one reason. Fixing the method and path here also lets the signed
    // text below use a constant request line.
    if (r.method != "POST" || r.path != "/v2/its")
        return QStringLiteral("request line");
    // The hash covers the raw body bytes as received, so re-encoding the same JSON with other
    // spacing changes the digest.
    const QByteArray digest = "SHA-256=" + QCryptographicHash::hash(r.body, QCryptographicHash::Sha256).toBase64();
    if (r.headers.value("digest") != digest)
        return QStringLiteral("digest");
    const QByteArray date = r.headers.value("date");
    // Dropping four characters removes " GMT": a 29-character date leaves 25 to parse. The C
    // locale keeps day and month names English whatever the system language.
    const QDateTime sent = QLocale::c().toDateTime(QString::fromLatin1(date.left(date.size() - 4)),
                                                   QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    // The parsed value counts as local time, so its date and time are taken again as UTC before
    // comparing. The difference may go either way: 300 seconds passes, 301 does not.
    if (!date.endsWith(" GMT") || !sent.isValid()
        || qAbs(QDateTime(sent.date(), sent.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc())) > 300)
        return QStringLiteral("date");
    QMap<QString, QString> auth;
    const QRegularExpression item(QStringLiteral("(\\w+)=\"([^\"]*)\""));
    // Collects the name="value" pairs wherever they stand in the header, so api_key="k",
    // algorithm="a" gives two entries. Their order does not matter, and a repeated name keeps its
    // last value.
    for (auto it = item.globalMatch(QString::fromLatin1(r.headers.value("authorization"))); it.hasNext();) {
        const auto m = it.next();
        auth.insert(m.captured(1), m.captured(2));
    }
    if (auth.value("api_key").toLatin1() != o.apiKey || auth.value("algorithm") != QLatin1String("hmac-sha256")
        || auth.value("headers") != QLatin1String("host date request-line digest"))
        return QStringLiteral("authorization");
    // Four lines joined by newlines with none at the end, in the order the "headers" field was
    // just required to name. A client must build exactly these bytes, or its signature differs.
    const QByteArray origin = "host: " + r.headers.value("host") + "\ndate: " + date + "\nPOST /v2/its HTTP/1.1\ndigest: "
        + r.headers.value("digest");
    const QByteArray signature =
        QMessageAuthenticationCode::hash(origin, o.apiSecret, QCryptographicHash::Sha256).toBase64();
    if (auth.value("signature").toLatin1() != signature)
        return QStringLiteral("signature");
    // A body that is not a JSON object yields an empty one, so its app id reads as an empty
    // string.
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    if (body.value("common").toObject().value("app_id").toString() != o.appId)
        return QStringLiteral("app id");
    return QString();
}

// Overrides incomingConnection because the stock QTcpServer would create plain sockets, while TLS
// needs a QSslSocket made from the descriptor.
class ItsServer : public QTcpServer
{
public:
    explicit ItsServer(const Options &options) : m_options(options) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_options.certificate);
        socket->setPrivateKey(m_options.key);
        // Stays -1 until a request is answered, so a connection that closes earlier, for instance
        // after a failed handshake, reports "closed" with n -1.
        socket->setProperty("n", -1);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QSslSocket::disconnected, this, [socket] {
            reportEvent({{"event", "closed"}, {"n", socket->property("n").toInt()}});
            // Deletion is deferred because abort() in answer() can bring control here while
            // readFrom still uses the socket.
            socket->deleteLater();
        });
        // Certificate and key must be set before this starts the handshake. After it, readyRead
        // announces decrypted data.
        socket->startServerEncryption();
    }

private:
    void readFrom(QSslSocket *socket)
    {
        // A request may arrive in several pieces, so bytes left over from the last call are put in
        // front of the new ones. The loop then handles several requests that came together.
        QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
        HttpRequest request;
        while (HttpRequest::take(&buffer, &request))
            answer(socket, request);
        socket->setProperty("pending", buffer);
    }

    void answer(QSslSocket *socket, const HttpRequest &request)
    {
        // Counts across connections from 0 and includes refused requests, so the number also fixes
        // which script step applies.
        const int n = m_count++;
        socket->setProperty("n", n);
        const QString failed = check(request, m_options);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QJsonObject business = body.value("business").toObject();
        // Reported before any answer is chosen, so refused, dropped and hanging requests show up
        // as well.
        reportEvent({{"event", "request"},
                     {"n", n},
                     {"ok", failed.isEmpty()},
                     {"reason", failed},
                     {"from", business.value("from")},
                     {"to", business.value("to")},
                     {"appId", body.value("common").toObject().value("app_id")},
                     {"text", QString::fromUtf8(QByteArray::fromBase64(
                                  body.value("data").toObject().value("text").toString().toLatin1()))},
                     {"date", QString::fromLatin1(request.headers.value("date"))},
                     {"ascii", std::all_of(request.body.cbegin(), request.body.cend(),
                                           [](char c) { return uchar(c) < 0x80; })}});
        if (!failed.isEmpty()) {
            // The reason can be pasted into the JSON unescaped because check() returns only fixed
            // phrases without quotes or backslashes.
            socket->write(httpAnswer(401, "application/json", "{\"code\":10313,\"message\":\"" + failed.toLatin1() + "\"}"));
            return;
        }
        // With two steps, requests 0, 1 and 2 get steps 0, 1 and 1. An empty script is handled
        // apart, since its last index would be -1.
        const QJsonObject step = m_options.script.isEmpty()
            ? QJsonObject{{"answer", "translation"}, {"dst", "translated"}}
            : m_options.script.at(qMin(n, m_options.script.size() - 1)).toObject();
        const QString kind = step.value("answer").toString();
        // The connection stays open with nothing written, leaving the client to run into its own
        // timeout.
        if (kind == QLatin1String("hang"))
            return;
        if (kind == QLatin1String("drop")) {
            socket->abort();
            return;
        }
        QByteArray reply;
        int status = 200;
        // The refusal is in the body only; the HTTP status stays 200.
        if (kind == QLatin1String("code"))
            reply = QJsonDocument(QJsonObject{{"code", step.value("code")}, {"message", "refused"}}).toJson(QJsonDocument::Compact);
        else if (kind == QLatin1String("nodst"))
            reply = "{\"code\":0,\"data\":{\"result\":{\"from\":\"en\"}}}";
        else if (kind == QLatin1String("array"))
            reply = "[{\"code\":0}]";
        else if (kind == QLatin1String("text"))
            reply = "translated, but not as JSON";
        else if (kind == QLatin1String("empty"))
            reply = QByteArray();
        else if (kind == QLatin1String("http500")) {
            // The body is shaped like a successful translation, so only the status tells the
            // client to reject it.
            status = 500;
            reply = "{\"code\":0,\"data\":{\"result\":{\"trans_result\":{\"dst\":\"from an error page\"}}}}";
        } else {
            // Reached by "translation" and also by any answer name not listed above.
            const QJsonObject result{{"trans_result", QJsonObject{{"dst", step.value("dst")}, {"src", "..."}}}};
            reply = QJsonDocument(QJsonObject{{"code", 0}, {"data", QJsonObject{{"result", result}}}})
                        .toJson(QJsonDocument::Compact);
        }
        socket->write(httpAnswer(status, "application/json", reply));
    }

    Options m_options;
    int m_count = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"cert", "Server certificate (PEM).", "file"},
                       {"key", "Server private key (PEM).", "file"},
                       {"api-key", "API key the signature must name.", "key"},
                       {"api-secret", "Secret the signature is keyed with.", "secret"},
                       {"app-id", "App id the body must name.", "id"},
                       {"script", "JSON array of answer steps.", "json"}});
    parser.process(app);
    Options options;
    QFile cert(parser.value("cert")), key(parser.value("key"));
    // A file that cannot be opened leaves the certificate or key null, which the check below turns
    // into an exit.
    if (cert.open(QIODevice::ReadOnly))
        options.certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
    if (key.open(QIODevice::ReadOnly)) {
        const QByteArray pem = key.readAll();
        // QSslKey must be told the algorithm and is null when the PEM does not fit it, so EC is
        // tried first and then RSA.
        options.key = QSslKey(pem, QSsl::Ec);
        if (options.key.isNull())
            options.key = QSslKey(pem, QSsl::Rsa);
    }
    if (options.certificate.isNull() || options.key.isNull()) {
        std::fprintf(stderr, "its-peer: unusable certificate or key\n");
        return 1;
    }
    options.apiKey = parser.value("api-key").toLatin1();
    options.apiSecret = parser.value("api-secret").toUtf8();
    options.appId = parser.value("app-id");
    // A missing or malformed script becomes an empty array, which makes the server answer with its
    // default translation.
    options.script = QJsonDocument::fromJson(parser.value("script").toUtf8()).array();
    ItsServer server(options);
    // Port 0 lets the system pick a free port, so the number is known only after listening and is
    // passed on in the "listening" event.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "its-peer: cannot listen\n");
        return 1;
    }
    reportEvent({{"event", "listening"}, {"port", server.serverPort()}});
    return app.exec();
}
