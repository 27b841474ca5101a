// The scheduling server on loopback: plain HTTP/1.1 for the configuration
// requests ("/schedSvr/config/client/get", "/schedSvr/appconf/client/get")
// and the session reports ("/schedSvr/session/begin", "/schedSvr/session/end").
// It prints JSON lines on stdout (start it with TcpPeer): first
// {"event":"listening","port":N}, then for every request
// {"event":"request","n":..,"path":..,"method":..,"contentType":..,
//  "body": the body as UTF-8 text, "raw": its bytes in Base64, "t": ms}
// and {"event":"bad",...} for what is no HTTP request.
//
// --script JSON: an object from path to an array of answers, used in turn,
// the last one again once they run out; a path without answers gets "{}".
// An answer is an object:
//   "status"  HTTP status (default 200)
//   "body"    the answer body as text (default "{}"; "\u0000" gives a zero byte)
//   "delay"   ms before answering (default 0)
//   "close"   true: close the connection without answering
//   "silent"  true: never answer, keep the connection open
#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

void report(const QJsonObject &event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

class SchedulingPeer : public QObject
{
public:
    explicit SchedulingPeer(const QJsonObject &script) : m_script(script)
    {
        m_clock.start();
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    bool listen()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0)) {
            fprintf(stderr, "scheduling-peer: cannot listen\n");
            return false;
        }
        report({ { "event", "listening" }, { "port", int(m_server.serverPort()) } });
        return true;
    }

private:
    // Reads whole requests (head and Content-Length body) as they arrive.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const int headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            QHash<QByteArray, QByteArray> headers;
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
            }
            if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/")) {
                report({ { "event", "bad" }, { "reason", "no request line" } });
                socket->abort();
                m_buffers.remove(socket);
                return;
            }
            bool ok = true;
            const int length = headers.value("content-length", "0").toInt(&ok);
            if (!ok || length < 0) {
                report({ { "event", "bad" }, { "reason", "bad content length" } });
                socket->abort();
                m_buffers.remove(socket);
                return;
            }
            if (buffer.size() < headEnd + 4 + length)
                return;
            const QByteArray body = buffer.mid(headEnd + 4, length);
            buffer.remove(0, headEnd + 4 + length);
            const QString path = QString::fromLatin1(requestLine.at(1));
            report({ { "event", "request" },
                     { "n", ++m_requests },
                     { "path", path },
                     { "method", QString::fromLatin1(requestLine.at(0)) },
                     { "contentType", QString::fromLatin1(headers.value("content-type")) },
                     { "body", QString::fromUtf8(body) },
                     { "raw", QString::fromLatin1(body.toBase64()) },
                     { "t", double(m_clock.elapsed()) } });
            answer(socket, nextAnswer(path));
        }
    }

    QJsonObject nextAnswer(const QString &path)
    {
        const QJsonArray answers = m_script.value(path).toArray();
        if (answers.isEmpty())
            return QJsonObject();
        const int used = m_used[path]++;
        return answers.at(qMin(used, answers.size() - 1)).toObject();
    }

    void answer(QTcpSocket *socket, const QJsonObject &script)
    {
        if (script.value("silent").toBool())
            return;
        QPointer<QTcpSocket> target(socket);
        auto send = [this, target, script] {
            if (!target)
                return;
            if (script.value("close").toBool()) {
                m_buffers.remove(target);
                target->abort();
                return;
            }
            const int status = script.value("status").toInt(200);
            const QByteArray body = script.value("body").toString(QStringLiteral("{}")).toUtf8();
            QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
            response += "Content-Type: application/json\r\n";
            response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
            response += body;
            target->write(response);
        };
        const int delay = script.value("delay").toInt(0);
        if (delay > 0)
            QTimer::singleShot(delay, this, send);
        else
            send();
    }

    QTcpServer m_server;
    QJsonObject m_script;
    QHash<QString, int> m_used;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QElapsedTimer m_clock;
    int m_requests = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ "script", "JSON object: path to its answers.", "json" });
    parser.process(app);
    QJsonParseError error;
    const QJsonDocument script = QJsonDocument::fromJson(parser.value("script").toUtf8(), &error);
    if (parser.isSet("script") && !script.isObject()) {
        fprintf(stderr, "scheduling-peer: --script is no JSON object: %s\n", qPrintable(error.errorString()));
        return 2;
    }
    SchedulingPeer peer(script.object());
    if (!peer.listen())
        return 1;
    return app.exec();
}
