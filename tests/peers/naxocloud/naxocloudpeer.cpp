/*
 * Plays the cloud's side of several HTTP and WebSocket services on local ports, following a script
 * given by options and by commands read from stdin. Bytes from a socket gather in its Conn;
 * onReadable() cuts out HTTP requests and passes them to a handler by path, and once an upgrade
 * was answered handleFrames() cuts out frames, decodes them and triggers faults, acknowledgements
 * and results. What happens is written to stdout as one JSON event per line. Everything runs in
 * one event loop, so the shared counters, stream numbers and audio buffers need no locks.
 */
#include "naxocloudpeer.h"

#include "CloudCodec.h"
#include "deflatefixture.h"
#include "uploadaudio.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <speex/speex.h>
#include <vector>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Hands every accepted connection over encrypted with the peer's certificate.
class TlsServer : public QTcpServer
{
public:
    TlsServer(const QSslConfiguration &configuration, std::function<void(QTcpSocket *)> onSocket)
        : m_configuration(configuration), m_onSocket(std::move(onSocket))
    {
    }

protected:
    // Takes the raw descriptor instead of letting QTcpServer queue a plain socket. The socket goes
    // out through the callback, so newConnection and nextPendingConnection() play no part for TLS
    // connections.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            // A descriptor that cannot be adopted is dropped here, before the callback could give
            // it a connection number.
            delete socket;
            return;
        }
        socket->setSslConfiguration(m_configuration);
        // The callback comes before the handshake starts, so accept() has its signal handlers
        // connected in time to report handshake errors.
        m_onSocket(socket);
        socket->startServerEncryption();
    }

private:
    QSslConfiguration m_configuration;
    std::function<void(QTcpSocket *)> m_onSocket;
};

// Tries the PEM text as an RSA key first and as an EC key second, because QSslKey has to be told
// the algorithm. An unreadable file and a key of neither kind both give a null key, which listen()
// refuses.
QSslKey readKey(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QSslKey();
    const QByteArray pem = f.readAll();
    QSslKey key(pem, QSsl::Rsa);
    return key.isNull() ? QSslKey(pem, QSsl::Ec) : key;
}

// Makes a payload a receiver can check byte by byte: byte 250 is 250, byte 251 is 0 again. As 251
// shares no factor with powers of two, a block lost or doubled at a buffer boundary such as 4096
// shows up as a shift.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// Returns the value of the first line with this name, compared without regard to case. An absent
// header and an empty one both give an empty string.
QString headerValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines) {
        // Only the first colon separates, so "Host: localhost:8080" yields "localhost:8080".
        // Trimming also takes off the '\r' that is left when the head is split at '\n'.
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return QString::fromLatin1(line.mid(colon + 1).trimmed());
    }
    return QString();
}

} // namespace

// Cuts the fault script at commas and each entry at its first colon only, so "2:stall:500" is
// stored as action "stall:500" for upload 2. An entry with no colon, or with nothing before it, is
// passed over.
NaxoCloudPeer::NaxoCloudPeer(const Options &options) : m_options(options)
{
    // Starts the clock that report() reads for the time of each event, so it has to run before the
    // first event.
    m_clock.start();
    for (const QString &entry : options.faults.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int colon = entry.indexOf(QLatin1Char(':'));
        if (colon > 0)
            m_faults.insert(entry.left(colon).toInt(), entry.mid(colon + 1));
    }
}

// Opens the plain listener, then the TLS one if a certificate is named, then the command input.
// The "listening" event comes last, so whoever reads it can connect and send commands at once. On
// false the caller is expected to give up.
bool NaxoCloudPeer::listen()
{
    connect(&m_plain, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_plain.nextPendingConnection())
            accept(socket, false);
    });
    // Port 0 lets the system pick a free port, so several peers can run side by side; the number
    // chosen is read back for the event.
    if (!m_plain.listen(QHostAddress::LocalHost, 0))
        return false;
    QJsonObject event{{"event", "listening"}, {"port", m_plain.serverPort()}};
    if (!m_options.certFile.isEmpty()) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(m_options.certFile, QSsl::Pem);
        const QSslKey key = readKey(m_options.keyFile);
        // Both loaders answer a missing or unreadable file with an empty result rather than an
        // error, so this is where a wrong path is noticed.
        if (chain.isEmpty() || key.isNull()) {
            std::fprintf(stderr, "naxocloud: unusable certificate or key\n");
            return false;
        }
        // The whole list is set, so a file may carry intermediate certificates after the server's
        // own.
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
        // The client is not asked for a certificate of its own.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_tls = new TlsServer(configuration, [this](QTcpSocket *socket) { accept(socket, true); });
        m_tls->setParent(this);
        if (!m_tls->listen(QHostAddress::LocalHost, 0))
            return false;
        event.insert("tls_port", m_tls->serverPort());
    }
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, [this] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        // End of input or a read error switches the notifier off, since a descriptor at its end
        // stays readable and would fire without pause. The peer goes on serving its connections.
        if (n <= 0) {
            m_stdin->setEnabled(false);
            return;
        }
        m_stdinPartial.append(buffer, int(n));
        int end;
        // One read may hold several commands or part of one. After "ack no" nothing runs; when
        // "ne\nclose\n" follows, "ack none" and then "close" are carried out. The unfinished rest
        // stays in m_stdinPartial.
        while ((end = m_stdinPartial.indexOf('\n')) >= 0) {
            const QByteArray line = m_stdinPartial.left(end).trimmed();
            m_stdinPartial.remove(0, end + 1);
            if (!line.isEmpty())
                handleCommand(line);
        }
    });
    report(event);
    return true;
}

// Writes one event as a single line of compact JSON, so a reader can split the output at newlines.
// The event is taken by value because the time in milliseconds is added to it.
void NaxoCloudPeer::report(QJsonObject event)
{
    event.insert("t", double(m_clock.elapsed()));
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // A piped stdout is buffered in blocks; without the flush a reader waiting for this event
    // would not get it in time.
    std::fflush(stdout);
}

// Wraps a new socket of either listener in a Conn, numbers it and connects its signals. A closed
// connection keeps its place in m_conns, so the lambdas and timers that captured conn can still
// use it afterwards.
void NaxoCloudPeer::accept(QTcpSocket *socket, bool tls)
{
    auto *conn = new Conn;
    conn->socket = socket;
    conn->id = m_nextId++;
    conn->tls = tls;
    m_conns.append(conn);
    report({{"event", "open"}, {"conn", conn->id}, {"tls", tls}});
    connect(socket, &QIODevice::readyRead, this, [this, conn] { onReadable(conn); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, conn] {
        report({{"event", "closed"}, {"conn", conn->id}});
    });
    if (tls) {
        // The cast holds because tls is true only for sockets that come from TlsServer, which
        // creates them as QSslSocket.
        auto *ssl = static_cast<QSslSocket *>(socket);
        connect(ssl, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                [this, conn](const QList<QSslError> &errors) {
                    report({{"event", "tls-error"}, {"conn", conn->id}, {"error", errors.value(0).errorString()}});
                });
        connect(ssl, &QAbstractSocket::errorOccurred, this, [this, conn, ssl](QAbstractSocket::SocketError) {
            report({{"event", "socket-error"}, {"conn", conn->id}, {"error", ssl->errorString()}});
        });
    }
}

// Null until the first connection was accepted. Afterwards it is the newest one, even if that has
// closed meanwhile.
NaxoCloudPeer::Conn *NaxoCloudPeer::latest()
{
    return m_conns.isEmpty() ? nullptr : m_conns.last();
}

// Collects what has arrived and decides by the state of the connection what it is: a request head,
// the body of a POST, or WebSocket frames. A postLength of -1 means that no body is awaited.
// Incomplete input stays in conn->in and is looked at again with the next bytes.
void NaxoCloudPeer::onReadable(Conn *conn)
{
    // While reading is stopped the bytes are left in the socket; resumeReading() calls this method
    // again to fetch them.
    if (!conn->reading)
        return;
    conn->in += conn->socket->readAll();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Stamped once per read, so packets that arrived together report the same read_ns. Five
    // seconds and 20 ns give 5000000020; the cast comes first so that the product is computed in
    // 64 bits.
    conn->readNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (!conn->upgraded && conn->postLength < 0) {
        const int end = conn->in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = conn->in.left(end);
        // Removes the head with its blank line. Bytes behind it, the start of a body or early
        // frames, stay for the next stage.
        conn->in.remove(0, end + 4);
        // The target is the second word of the request line: "GET /a HTTP/1.1" gives "/a".
        const QString target = QString::fromLatin1(head.left(head.indexOf('\n')).trimmed().split(' ').value(1));
        if (head.startsWith("POST ")) {
            conn->postHead = head;
            // A missing or unreadable length becomes 0, so such a POST is handled at once with an
            // empty body.
            conn->postLength = headerValue(head.split('\n'), "Content-Length").toInt();
        } else if (isSyncPath(target)) {
            // A sync request other than a POST is taken to have no body and is answered straight
            // from its head.
            handleSync(conn, head, QByteArray());
            return;
        } else {
            handleRequest(conn, head);
        }
    }
    if (conn->postLength >= 0) {
        // A body may come in several reads; until it is whole nothing is taken out, and postLength
        // keeps the head from being looked for again.
        if (conn->in.size() < conn->postLength)
            return;
        const QByteArray body = conn->in.left(conn->postLength);
        conn->in.remove(0, conn->postLength);
        // Back to "no body awaited", so the next request on the same connection is read as a head.
        // The log service relies on this, as it keeps its connections open.
        conn->postLength = -1;
        const QString target = QString::fromLatin1(conn->postHead.left(conn->postHead.indexOf('\n')).trimmed().split(' ').value(1));
        // The log path is compared without its query, which varies per upload. A POST to some
        // other path ends in handleRegistration(), which answers 404 unless the path is its own.
        if (isSyncPath(target))
            handleSync(conn, conn->postHead, body);
        else if (target.section(QLatin1Char('?'), 0, 0) == m_options.logPath)
            handleLog(conn, conn->postHead, body);
        else
            handleRegistration(conn, conn->postHead, body);
        return;
    }
    if (conn->upgraded)
        handleFrames(conn);
}

// Checks an upgrade request, reports the verdict and then acts by the upgrade mode. The checks
// form one chain, so "check" names the first thing that did not fit, for example "path /x".
void NaxoCloudPeer::handleRequest(Conn *conn, const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QString target = QString::fromLatin1(requestLine.value(1));
    const QString host = headerValue(lines, "Host");
    const QString origin = headerValue(lines, "Origin");
    const QString key = headerValue(lines, "Sec-WebSocket-Key");
    QString check = QStringLiteral("ok");
    if (requestLine.value(0) != "GET")
        check = QStringLiteral("method ") + QString::fromLatin1(requestLine.value(0));
    else if (target.contains(QLatin1Char('?')))
        check = QStringLiteral("query in the path");
    else if (target != m_options.path)
        check = QStringLiteral("path ") + target;
    else if (host != m_options.host)
        check = QStringLiteral("host ") + host;
    else if (!m_options.origin.isEmpty() && origin != m_options.origin)
        check = QStringLiteral("origin ") + origin;
    else if (headerValue(lines, "Upgrade").toLower() != QLatin1String("websocket") || key.isEmpty())
        check = QStringLiteral("no websocket upgrade");
    // Reported before the mode is looked at, so a request that gets no answer still leaves its
    // trace.
    report({{"event", "request"}, {"conn", conn->id}, {"path", target}, {"host", host}, {"origin", origin},
            {"check", check}});

    const QString mode = m_options.upgrade;
    // These first modes act whatever the check found. A refusal for a failed check comes further
    // down, so only ok, late and held depend on a correct request.
    if (mode == QLatin1String("silent"))
        return;
    if (mode.startsWith(QLatin1String("body:"))) {
        // A plain HTTP answer whose body ends only with the end of the connection.
        conn->socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        // With "body:1000" the client gets 1000 pattern bytes and no Content-Length, so the close
        // is the only sign that the body is complete.
        conn->socket->write(pattern(mode.mid(5).toInt()));
        conn->socket->disconnectFromHost();
        return;
    }
    if (mode == QLatin1String("close")) {
        conn->socket->disconnectFromHost();
        return;
    }
    // A request that failed its check is refused even in mode ok, so a wrong host or path cannot
    // pass unnoticed.
    if (mode == QLatin1String("403") || check != QLatin1String("ok")) {
        conn->socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        conn->socket->disconnectFromHost();
        return;
    }
    // "late:250" waits 250 ms. Other words that reach this line leave the delay at 0.
    int delay = 0;
    if (mode.startsWith(QLatin1String("late:")))
        delay = mode.mid(5).toInt();
    // The accept value the WebSocket standard prescribes: the key's text as received, not decoded,
    // joined with the fixed GUID, hashed with SHA-1 and written in base64. The client computes the
    // same and drops the connection on a mismatch.
    const QByteArray accept = QCryptographicHash::hash(key.toLatin1() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                       QCryptographicHash::Sha1)
                                  .toBase64();
    // Kept in the connection so that either the timer below or the command "answer" can run it. It
    // copies the accept value, because it runs after this method has returned.
    conn->answer = [this, conn, accept] {
        conn->socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
        conn->upgraded = true;
        report({{"event", "upgraded"}, {"conn", conn->id}});
        // Frames the client sent before the answer may already be waiting in conn->in, and no
        // further readyRead would announce them.
        handleFrames(conn);
    };
    if (mode == QLatin1String("held"))
        return; // until the command "answer"
    QTimer::singleShot(delay, this, conn->answer);
}

// The channel registration: the body is recorded and the answer follows the
// script. A channel id has the shape the sid maker reads: 18 characters, 8 hex
// digits of a time, a tail.
void NaxoCloudPeer::handleRegistration(Conn *conn, const QByteArray &head, const QByteArray &body)
{
    const QList<QByteArray> lines = head.split('\n');
    const QString target = QString::fromLatin1(lines.value(0).trimmed().split(' ').value(1));
    // Each request uses up an index, even one that is refused below for its path.
    const int index = m_registrations++;
    // Past the end of the script the last entry is repeated: with "ok,500" the indexes 0, 1 and 2
    // give ok, 500 and 500.
    const QString mode = m_options.chid.value(qMin(index, m_options.chid.size() - 1));
    report({{"event", "register"}, {"conn", conn->id}, {"index", index}, {"mode", mode}, {"path", target},
            {"host", headerValue(lines, "Host")}, {"content_type", headerValue(lines, "Content-Type")},
            {"connection", headerValue(lines, "Connection")},
            {"content_length", headerValue(lines, "Content-Length")}, {"body", QString::fromUtf8(body)}});
    QTcpSocket *socket = conn->socket;
    // The whole target is compared, so a path with a query added counts as a different one.
    if (target != m_options.chidPath) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // Four letters and the index padded to 14 digits make the 18 characters, then come the 8 hex
    // digits. The first registration gets "chid00000000000001" followed by "5f5e1000tail" and
    // "uid-1", so an id shows which registration it came from.
    const QString chid = QStringLiteral("chid%1").arg(index + 1, 14, 10, QLatin1Char('0')) + QStringLiteral("5f5e1000tail");
    const QString uid = QStringLiteral("uid-%1").arg(index + 1);
    QByteArray answer;
    int status = 200;
    bool withLength = true;
    // No answer and no close: the client has to run into its own timeout.
    if (mode == QLatin1String("stall"))
        return;
    if (mode == QLatin1String("close")) {
        socket->disconnectFromHost();
        return;
    }
    const bool held = mode == QLatin1String("held");
    if (mode == QLatin1String("ok") || mode == QLatin1String("closebody") || held) {
        answer = QJsonDocument(QJsonObject{{"ret", 0}, {"chid", chid}, {"uid", uid}}).toJson(QJsonDocument::Compact);
        // Without a Content-Length the client can take the body as complete only when the
        // connection ends.
        withLength = mode != QLatin1String("closebody");
    } else if (mode.startsWith(QLatin1String("ret:"))) {
        // "ret:7" answers with ret 7 and the text "refused 7", still under HTTP status 200.
        const int ret = mode.mid(4).toInt();
        answer = QJsonDocument(QJsonObject{{"ret", ret}, {"err", QStringLiteral("refused %1").arg(ret)}})
                     .toJson(QJsonDocument::Compact);
    } else if (mode == QLatin1String("empty")) {
        // Reports success but carries no channel id, so a client that looks at ret alone would go
        // on with an empty one.
        answer = QJsonDocument(QJsonObject{{"ret", 0}, {"chid", ""}, {"uid", uid}}).toJson(QJsonDocument::Compact);
    } else if (mode == QLatin1String("500")) {
        status = 500;
        // The body is the same as that of a good answer, so only the status line tells the client
        // that the request failed.
        answer = QJsonDocument(QJsonObject{{"ret", 0}, {"chid", chid}, {"uid", uid}}).toJson(QJsonDocument::Compact);
    } else {
        // Mode nonjson ends here, and so does a word that none of the branches above knows.
        answer = "not json";
    }
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Internal Server Error")
        + "\r\nContent-Type: text/json\r\nConnection: close\r\n";
    if (withLength)
        text += "Content-Length: " + QByteArray::number(answer.size()) + "\r\n";
    // Everything it needs is captured by value, since in mode held it runs long after this call.
    // The "registered" event means that an answer was sent, whichever one the mode chose.
    conn->answer = [this, conn, text, answer, index, chid, uid] {
        conn->socket->write(text + "\r\n" + answer);
        conn->socket->disconnectFromHost();
        report({{"event", "registered"}, {"conn", conn->id}, {"index", index}, {"chid", chid}, {"uid", uid}});
    };
    if (held)
        return; // until the command "answer"
    conn->answer();
}

// Compares the target without its query, so parameters behind '?' do not matter.
bool NaxoCloudPeer::isSyncPath(const QString &target)
{
    static const QStringList paths = {QStringLiteral("/sync/v1/upload.do"), QStringLiteral("/sync/v1/syncthird.do"),
                                      QStringLiteral("/pelora/opsync"), QStringLiteral("/pelora/instant")};
    return paths.contains(target.section(QLatin1Char('?'), 0, 0));
}

// A data synchronisation request: recorded whole, answered by the script.
void NaxoCloudPeer::handleSync(Conn *conn, const QByteArray &head, const QByteArray &body)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Counts sync requests across all connections; the script position follows from it as for
    // registrations, with the last entry repeated.
    const int index = m_syncs++;
    const QString mode = m_options.sync.value(qMin(index, m_options.sync.size() - 1));
    report({{"event", "sync"}, {"conn", conn->id}, {"tls", conn->tls}, {"index", index}, {"mode", mode},
            {"method", QString::fromLatin1(requestLine.value(0))}, {"path", QString::fromLatin1(requestLine.value(1))},
            {"host", headerValue(lines, "Host")}, {"content_type", headerValue(lines, "Content-Type")},
            {"content_encode", headerValue(lines, "Content-Encode")}, {"x_par", headerValue(lines, "X-Par")},
            {"content_length", headerValue(lines, "Content-Length")}, {"body", QString::fromUtf8(body)}});
    if (mode == QLatin1String("stall"))
        return;
    int status = 200;
    // The answer of mode ok, and of a word that no branch below recognises.
    QByteArray answer = "{\"result\":\"done\"}";
    if (mode == QLatin1String("500")) {
        status = 500;
        answer = "server busy";
    } else if (mode.startsWith(QLatin1String("error:"))) {
        // The text after the colon is put in unquoted, so "error:17" becomes {"error":17}, with a
        // JSON number.
        answer = "{\"error\":" + mode.mid(6).toLatin1() + "}";
    } else if (mode == QLatin1String("nonjson")) {
        answer = "not json";
    }
    conn->socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Internal Server Error")
                        + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
    conn->socket->disconnectFromHost();
}

namespace {

// Unpacks one gzip stream and appends it to out. False means the data was damaged, cut short or
// followed by extra bytes; out may then already hold the part that could be unpacked.
bool gunzip(const QByteArray &data, QByteArray &out)
{
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    char buffer[16384];
    int rc = Z_OK;
    // Each round yields up to 16 KiB. Z_OK means there may be more; when the input runs out early,
    // inflate() can make no progress and returns Z_BUF_ERROR, which ends the loop.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof(buffer);
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, int(sizeof(buffer) - zs.avail_out));
    }
    // Reaching the end of the stream is not enough: unread input means that something follows the
    // gzip data.
    const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
    // Needed on success and failure alike, as it frees the state that inflateInit2() allocated.
    inflateEnd(&zs);
    return whole;
}

// A heartbeat: records of 1 byte type, 4 bytes big-endian length, value;
// type 1 the RSA-wrapped key, type 3 the AES-128-ECB text of the gzip.
QString openHeartbeat(const QByteArray &body, QByteArray &text)
{
    // Filled by the loop below in whatever order the records come; a second record of the same
    // type replaces the first.
    QByteArray wrapped, sealed;
    int pos = 0;
    while (pos < body.size()) {
        // Type and length together take 5 bytes, and reading the length needs all of them.
        if (body.size() - pos < 5)
            return QStringLiteral("short record head");
        const auto *b = reinterpret_cast<const unsigned char *>(body.constData() + pos);
        const quint32 n = (quint32(b[1]) << 24) | (quint32(b[2]) << 16) | (quint32(b[3]) << 8) | b[4];
        // The length is compared with what remains instead of being added to pos, so a huge value
        // cannot wrap round. Past this check n fits an int. A head of 01 00 00 00 80 asks for 128
        // more bytes.
        if (quint32(body.size() - pos - 5) < n)
            return QStringLiteral("short record");
        const QByteArray value = body.mid(pos + 5, int(n));
        if (b[0] == 1)
            wrapped = value;
        else if (b[0] == 3)
            sealed = value;
        else
            return QStringLiteral("record type %1").arg(b[0]);
        pos += 5 + int(n);
    }
    std::string key, gz;
    // The length check holds the unwrapped key to the 16 bytes AES-128 takes.
    if (!CloudCodec::rsaDecrypt(NAXO_TEST_LOG_PRIVATE_KEY, wrapped.toStdString(), key) || key.size() != 16)
        return QStringLiteral("key does not unwrap");
    if (!CloudCodec::aesDecrypt(key, sealed.toStdString(), gz, false))
        return QStringLiteral("text does not decrypt");
    // This step fills text, which the caller puts into its event; the refusals above leave it
    // untouched.
    if (!gunzip(QByteArray::fromStdString(gz), text))
        return QStringLiteral("text does not gunzip");
    return QStringLiteral("ok");
}

} // namespace

// One upload of the log service: request and body checked and opened,
// answered by the script on the same connection.
void NaxoCloudPeer::handleLog(Conn *conn, const QByteArray &head, const QByteArray &body)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QString target = QString::fromLatin1(requestLine.value(1));
    const int index = m_logs++;
    // Counts from m_logBase, not from the first upload, so a script given by the command "log"
    // starts at its first entry. After three uploads "log 500,ok" sets the base to 3: upload index
    // 3 gets 500, indexes 4 and 5 get ok.
    const QString mode = m_options.log.value(qMin(index - m_logBase, m_options.log.size() - 1));
    QJsonArray query;
    QString pv, size;
    // The pairs are recorded in the order they were sent and without decoding; pv and size are
    // also kept apart for the checks.
    for (const QString &pair : target.section(QLatin1Char('?'), 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        query.append(pair);
        if (pair.startsWith(QLatin1String("pv=")))
            pv = pair.mid(3);
        if (pair.startsWith(QLatin1String("size=")))
            size = pair.mid(5);
    }
    QString check = QStringLiteral("ok");
    QByteArray text;
    // The first mismatch wins. The size parameter has to equal the length of the body as received,
    // before it is opened, and pv then selects how to open it.
    if (requestLine.value(0) != "POST")
        check = QStringLiteral("method ") + QString::fromLatin1(requestLine.value(0));
    else if (size != QString::number(body.size()))
        check = QStringLiteral("size ") + size;
    else if (pv == QLatin1String("0.1")) {
        // Worked on as a copy. XOR with the same byte undoes itself, so this loop restores the
        // gzip data.
        QByteArray plain = body;
        for (char &c : plain)
            c = char(c ^ NAXO_SCRAMBLE_BYTE);
        if (!gunzip(plain, text))
            check = QStringLiteral("record does not gunzip");
    } else if (pv == QLatin1String("1.1")) {
        check = openHeartbeat(body, text);
    } else {
        check = QStringLiteral("pv ") + pv;
    }
    report({{"event", "log"}, {"conn", conn->id}, {"tls", conn->tls}, {"index", index}, {"mode", mode},
            {"method", QString::fromLatin1(requestLine.value(0))},
            {"path", target.section(QLatin1Char('?'), 0, 0)}, {"query", query}, {"pv", pv},
            {"host", headerValue(lines, "Host")}, {"connection", headerValue(lines, "Connection")},
            {"content_length", headerValue(lines, "Content-Length")},
            {"user_agent", headerValue(lines, "User-Agent")}, {"cache_control", headerValue(lines, "Cache-Control")},
            {"accept", headerValue(lines, "Accept")}, {"check", check}, {"text", QString::fromUtf8(text)}});
    if (mode == QLatin1String("stall"))
        return;
    if (mode == QLatin1String("reset")) {
        // Lingering switched on with a time of zero makes the close send a TCP reset instead of an
        // orderly end, and unsent data is dropped.
        struct linger lingerOff = {1, 0};
        ::setsockopt(int(conn->socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lingerOff, sizeof(lingerOff));
        conn->socket->abort();
        return;
    }
    int status = 200;
    // Mode 500 keeps this body with its code 0, so there the status line alone signals the
    // failure.
    QByteArray answer = "{\"rsp\":{\"code\":0}}";
    if (mode == QLatin1String("code1"))
        answer = "{\"rsp\":{\"code\":1}}";
    else if (mode == QLatin1String("empty"))
        answer = "{\"rsp\":{}}";
    else if (mode == QLatin1String("flat"))
        answer = "{\"code\":0}";
    else if (mode == QLatin1String("nonjson"))
        answer = "not json";
    else if (mode == QLatin1String("500"))
        status = 500;
    // No "Connection: close" here, as the next upload may come over the same connection. The
    // client therefore needs the Content-Length to find the end of the answer.
    conn->socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Internal Server Error")
                        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.size())
                        + "\r\n\r\n" + answer);
}

// Takes complete WebSocket frames off the front of conn->in one after another. Binary frames are
// decoded as packets, then recorded, put through the fault script, acknowledged and answered, in
// that order. A frame that is not complete is left untouched, so the next call starts again at its
// first byte.
void NaxoCloudPeer::handleFrames(Conn *conn)
{
    while (conn->in.size() >= 2) {
        const auto *b = reinterpret_cast<const unsigned char *>(conn->in.constData());
        const bool masked = (b[1] & 0x80) != 0;
        // The low seven bits are the length itself up to 125. The values 126 and 127 announce a
        // longer length field behind them.
        quint64 length = b[1] & 0x7F;
        int pos = 2;
        if (length == 126) {
            if (conn->in.size() < 4)
                return;
            // Two bytes, high one first: 01 2C gives 300.
            length = (quint64(b[2]) << 8) | b[3];
            pos = 4;
        } else if (length == 127) {
            if (conn->in.size() < 10)
                return;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | b[2 + i];
            pos = 10;
        }
        const int maskPos = pos;
        // A masked frame carries its 4-byte key between the length and the payload.
        if (masked)
            pos += 4;
        if (quint64(conn->in.size()) < quint64(pos) + length)
            return;
        // A copy, so the unmasking below works on the payload alone. Byte i is combined with key
        // byte i modulo 4, which restores the original.
        QByteArray payload = conn->in.mid(pos, int(length));
        if (masked) {
            for (int i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ b[maskPos + (i % 4)]);
        }
        const int opcode = b[0] & 0x0F;
        conn->in.remove(0, pos + int(length));
        report({{"event", "frame"}, {"conn", conn->id}, {"opcode", opcode}, {"size", payload.size()},
                {"masked", masked}, {"fin", (b[0] & 0x80) != 0}});
        // The WebSocket protocol requires clients to mask what they send, so an unmasked frame is
        // reported and ends the connection without a close frame.
        if (!masked) {
            report({{"event", "bad"}, {"conn", conn->id}, {"reason", "unmasked client frame"}});
            conn->socket->abort();
            return;
        }
        // Text, ping, pong, close and continuation frames are recorded by the event above but get
        // no reply.
        if (opcode != 2)
            continue;
        CloudCodec::DecodedFrame decoded;
        std::string reason;
        // A payload that cannot be decoded is reported with its reason and skipped; it counts as
        // no upload and the connection stays open.
        if (!CloudCodec::decodeFrame(payload.toStdString(), decoded, &reason)) {
            report({{"event", "packet"}, {"conn", conn->id}, {"ok", false}, {"reason", QString::fromStdString(reason)}});
            continue;
        }
        const auto &request = decoded.cs.muploadrequest();
        const auto &info = request.mstructdata().mstreaminfo();
        const int frameId = request.mframeid();
        const int streamNo = int(decoded.envelope.mstream().mstreaminfo().mstreamno());
        const std::string streamId = info.mstreamid();
        const int kind = int(decoded.cs.mmsgtype());
        const int status = int(info.mdatastatus());
        const std::string &data = request.mstructdata().mcontent().mdata();
        const auto &context = decoded.envelope.mstream().mcontext().mstreamcontext();
        const auto sid = context.find("sid");
        // Remembered so that sendResult(), which knows only the stream's id, can answer under the
        // number the client used.
        m_streamNos[streamId] = streamNo;
        // Faults count first arrivals: a resend does not move them on.
        const bool first = m_seen.insert(streamId + "#" + std::to_string(frameId)).second;
        // Numbered from 1 across all connections; 0 marks a resend. Frames 1, 2 and 1 again of one
        // stream give 1, 2 and 0. A resend is still acknowledged below, but neither its audio nor
        // a fault is applied a second time.
        const int upload = first ? ++m_uploads : 0;
        // The data up to the first '|' names the block, when the writer put one there.
        const size_t bar = data.find('|');
        // read_ns goes out as text because a JSON number is held as a double, exact to 53 bits
        // only. A '|' found beyond the first 64 bytes is not taken as the end of a name, since
        // audio data may contain that byte by chance.
        report({{"event", "packet"}, {"conn", conn->id}, {"ok", true}, {"stream", streamNo}, {"frame_id", frameId},
                {"msg_type", kind}, {"stmid", QString::fromStdString(streamId)}, {"status", status},
                {"meta", decoded.envelope.mstream().has_mcontext()},
                {"sid", sid == context.end() ? QString() : QString::fromStdString(sid->second)},
                {"size", int(payload.size())}, {"data_len", int(data.size())}, {"upload", upload},
                {"read_ns", QString::number(conn->readNs)},
                {"head", bar == std::string::npos || bar > 64 ? QString() : QString::fromStdString(data.substr(0, bar))},
                {"params", QString::fromStdString(request.muploadparams().count("params") != 0
                                                      ? request.muploadparams().at("params") : std::string())}});
        // Comes before the faults, so an upload whose connection is then cut is still part of the
        // collected audio, and its resend does not add it twice.
        if (upload > 0 && kind == 0)
            collectAudio(streamId, request.mstructdata().mcontent().mdataencode(), data, status);
        // A fault that ends the connection returns before the acknowledgement, so the client is
        // left with an unconfirmed upload. After a stall the method carries on, and this upload is
        // acknowledged.
        if (upload > 0 && m_faults.contains(upload) && runFault(conn, m_faults.value(upload)))
            return;
        if (kind == 0)
            sendAck(conn, streamNo, frameId, streamId);
        if (m_options.results.startsWith(QLatin1String("dialog"))) {
            if (kind == 0 && (status == 2 || status == 3)) {
                // "dialog:MS" holds the answers back that long.
                const int delay = m_options.results.section(QLatin1Char(':'), 1, 1).toInt();
                // Copied out now, because sid points into the decoded packet, which is gone when
                // the timer fires.
                const std::string sidText = sid == context.end() ? std::string() : sid->second;
                QTimer::singleShot(delay, this, [this, conn, streamId, sidText] {
                    if (m_conns.contains(conn))
                        sendDialog(conn, streamId, sidText);
                });
            }
            // Dialog mode is done with the packet here; the answers of mode auto are not added to
            // it.
            continue;
        }
        if (m_options.results != QLatin1String("auto"))
            continue;
        // An upload with status 2 or 3 ends its stream. The result is written at once, while
        // sendAck() goes through a timer even at delay 0, so here the result leaves before the
        // acknowledgement.
        if (kind == 0 && (status == 2 || status == 3)) {
            CloudCodec::ResultSpec answer;
            answer.streamId = streamId;
            answer.sid = sid == context.end() ? std::string() : sid->second;
            answer.data = "{\"result\":\"" + streamId + "\"}";
            answer.argsJson = R"({"sub":"nlp","rstid":"1","cmd":"nlp","lrst":"1"})";
            sendResult(conn, CloudCodec::resultMessage(answer), streamId);
        } else if (kind == 4) {
            // A sync upload gets its result without having been acknowledged, since sendAck() is
            // called for kind 0 only.
            CloudCodec::ResultSpec answer;
            answer.kind = 5;
            answer.streamId = streamId;
            answer.sid = sid == context.end() ? std::string() : sid->second;
            answer.data = "{}";
            sendResult(conn, CloudCodec::resultMessage(answer), streamId);
        }
    }
}

// An audio stream's packets are joined as they first arrive; its end is
// decoded and reported with the level of every 10 ms.
void NaxoCloudPeer::collectAudio(const std::string &streamId, const std::string &dte, const std::string &data,
                                 int status)
{
    // rfind() from position 0 is a test for the beginning of the string. Streams of other
    // encodings are ignored, but once a stream was begun, later packets are added whatever
    // encoding they state.
    const bool audio = dte.rfind("raw", 0) == 0 || dte.rfind("speex", 0) == 0 || dte.rfind("opus", 0) == 0;
    if (!audio && m_audio.count(streamId) == 0)
        return;
    UploadAudio &a = m_audio[streamId];
    // The first encoding named holds for the whole stream, as all its data is decoded together at
    // the end.
    if (a.dte.empty())
        a.dte = dte;
    a.data += data;
    ++a.packets;
    if (status != 2 && status != 3)
        return;
    std::vector<int16_t> pcm;
    std::string why;
    const bool ok = decodeUpload(a.dte, a.data, pcm, &why);
    // Narrowband coded audio has 80 samples in 10 ms and wideband 160. "speex;7" is thus measured
    // in windows of 80, while "speex-wb;7" and raw data use 160.
    const bool narrow = a.dte.find("-wb") == std::string::npos && a.dte.rfind("raw", 0) != 0;
    QJsonArray levels;
    for (int level : windowLevels(pcm, narrow ? 80 : 160))
        levels.append(level);
    report({{"event", "audio"}, {"stmid", QString::fromStdString(streamId)}, {"dte", QString::fromStdString(a.dte)},
            {"ok", ok}, {"why", QString::fromStdString(why)}, {"packets", a.packets}, {"coded_bytes", int(a.data.size())},
            {"samples", int(pcm.size())}, {"levels", levels}});
    // Drops the buffer, so a later stream with the same id starts empty. The reference a is
    // invalid from here on.
    m_audio.erase(streamId);
}

// A scripted fault; true when the connection is gone and its frames are not to be read on.
bool NaxoCloudPeer::runFault(Conn *conn, const QString &action)
{
    // Reported before acting, so the event precedes the "closed" event that the action may cause.
    report({{"event", "fault"}, {"conn", conn->id}, {"action", action}, {"upload", m_uploads}});
    QTcpSocket *socket = conn->socket;
    if (action == QLatin1String("close")) {
        // 0x88 is a final close frame, and its payload 03 E8 is status 1000, a normal closure. The
        // flush hands it over before the connection is shut down.
        socket->write(serverFrame(0x88, QByteArray("\x03\xe8", 2), false));
        socket->flush();
        socket->disconnectFromHost();
        // Clearing the buffer and the reading flag makes sure that whatever the client sent after
        // this upload is neither processed nor acknowledged.
        conn->in.clear();
        conn->reading = false;
        return true;
    }
    if (action == QLatin1String("shutdown")) {
        // The orderly TCP end without a close frame before it, unlike "close" above.
        socket->disconnectFromHost();
        conn->in.clear();
        conn->reading = false;
        return true;
    }
    if (action == QLatin1String("reset")) {
        struct linger lingerOff = {1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lingerOff, sizeof(lingerOff));
        // With the zero linger time set above, this abort reaches the client as a connection
        // reset.
        socket->abort();
        conn->in.clear();
        conn->reading = false;
        return true;
    }
    if (action.startsWith(QLatin1String("stall:"))) {
        stopReading(conn);
        // "stall:500" resumes after 500 ms. Frames already in conn->in are still handled, because
        // only reading from the socket stops.
        QTimer::singleShot(action.mid(6).toInt(), this, [this, conn] { resumeReading(conn); });
        return false;
    }
    // An unknown action has been reported but changes nothing.
    return false;
}

void NaxoCloudPeer::stopReading(Conn *conn)
{
    conn->reading = false;
    // Qt takes 0 as "no limit", so 1 is the tightest setting. Unread data then backs up in the
    // system's buffer until TCP holds the client's sending back.
    conn->socket->setReadBufferSize(1);
}

// Undoes stopReading(). The flag has to be set first, or onReadable() would return at once.
void NaxoCloudPeer::resumeReading(Conn *conn)
{
    conn->reading = true;
    conn->socket->setReadBufferSize(0);
    // Called directly because data that arrived during the pause may not be announced by another
    // readyRead.
    onReadable(conn);
}

// Wraps a result message for its stream and writes it as a binary frame. A stream the peer has not
// seen, such as one invented by a command, gets number 1.
void NaxoCloudPeer::sendResult(Conn *conn, const NAXODataMsg::NAXOCSMsg &cs, const std::string &streamId)
{
    CloudCodec::FrameOptions options;
    const auto known = m_streamNos.find(streamId);
    options.streamNo = known == m_streamNos.end() ? 1 : known->second;
    const std::string frame = CloudCodec::encodeFrame(cs, options);
    // On a closed connection nothing is written and no event follows, so a "result" event stands
    // for a result handed to the socket.
    if (conn->socket->state() != QAbstractSocket::ConnectedState)
        return;
    conn->socket->write(serverFrame(0x82, QByteArray::fromStdString(frame), false));
    report({{"event", "result"}, {"conn", conn->id}, {"kind", int(cs.mmsgtype())},
            {"stmid", QString::fromStdString(streamId)},
            {"frame_id", cs.mdownloadresult().mstructdata().mstreaminfo().mframeid()},
            {"code", cs.mdownloadresult().mretcode()}});
}

namespace {

// Speex-wb frames of a tone, each behind its length byte, as the cloud
// sends synthesis; frames first..first+count-1 of one continuing encoder.
std::vector<std::string> speexChunks(int chunks, int framesPerChunk)
{
    // One encoder serves all chunks, because Speex frames depend on those before them; the chunks
    // must be decoded in order by a single decoder.
    void *enc = speex_encoder_init(&speex_wb_mode);
    int quality = 7;
    speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &quality);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<std::string> out;
    // Runs on over frames and chunks, so the 330 Hz tone has no jump where they meet.
    int sample = 0;
    for (int c = 0; c < chunks; ++c) {
        std::string chunk;
        for (int f = 0; f < framesPerChunk; ++f) {
            // 320 samples are one wideband frame, 20 ms at 16 kHz. The call with 2 chunks of 5
            // frames makes 200 ms of sound.
            spx_int16_t pcm[320];
            for (spx_int16_t &v : pcm) {
                v = spx_int16_t(5000.0 * std::sin(2 * M_PI * 330.0 * sample / 16000.0));
                ++sample;
            }
            // Starts each frame on a fresh byte, so it can be cut out by its length.
            speex_bits_reset(&bits);
            speex_encode_int(enc, pcm, &bits);
            char frame[256];
            const int n = speex_bits_write(&bits, frame, sizeof frame);
            // The length goes in front as a single byte, so a frame may have at most 255 bytes.
            chunk.push_back(char(n));
            chunk.append(frame, size_t(n));
        }
        out.push_back(chunk);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(enc);
    return out;
}

} // namespace

// Sends the answers of one spoken request in a fixed order: recognised text, its meaning, then two
// chunks of speech. One ResultSpec is reused throughout, so a field that a later step does not set
// keeps its value; the content arguments of the first answer thus also go out with the second.
void NaxoCloudPeer::sendDialog(Conn *conn, const std::string &streamId, const std::string &sid)
{
    CloudCodec::ResultSpec answer;
    answer.streamId = streamId;
    answer.sid = sid;
    answer.argsJson = R"({"sub":"iat","rstid":"1","lrst":"1"})";
    answer.contentArgsJson = R"({"dte":"utf8","dtf":"plain"})";
    answer.data = R"({"text":"turn the light on","ls":true})";
    sendResult(conn, CloudCodec::resultMessage(answer), streamId);
    answer.argsJson = R"({"sub":"nlp","rstid":"1","lrst":"1","cmd":"nlp"})";
    answer.data = R"({"intent":{"rc":0,"service":"light","text":"turn the light on"}})";
    sendResult(conn, CloudCodec::resultMessage(answer), streamId);
    const std::vector<std::string> chunks = speexChunks(2, 5);
    // The first chunk has frame id 1 with status and dts 0, the second has frame id 2 with both at
    // 2, which marks the end.
    for (size_t i = 0; i < chunks.size(); ++i) {
        answer.argsJson = R"({"sub":"tts","rstid":"1"})";
        answer.contentArgsJson =
            R"({"dte":"speex-wb;7","dtf":"audio/speex","dts":)" + std::to_string(i == 0 ? 0 : 2) + "}";
        answer.frameId = int(i) + 1;
        answer.status = i == 0 ? 0 : 2;
        answer.data = chunks[i];
        sendResult(conn, CloudCodec::resultMessage(answer), streamId);
        // The chunk's bytes are reported as base64, so a reader can compare them with what the
        // client received.
        report({{"event", "tts"}, {"stmid", QString::fromStdString(streamId)}, {"chunk", int(i)},
                {"speex", QString::fromLatin1(QByteArray::fromStdString(chunks[i]).toBase64())}});
    }
}

// Builds the acknowledgement at once but writes it from a timer, so the mode and code in force on
// arrival count even if a command changes them during the delay.
void NaxoCloudPeer::sendAck(Conn *conn, int streamNo, int frameId, const std::string &streamId)
{
    const QString ack = m_options.ack;
    // Returns before the queue of codes is touched, so codes set by "ackcodes" wait until
    // acknowledgements are switched on again.
    if (ack == QLatin1String("none"))
        return;
    int code = 0;
    int delay = 0;
    if (ack.startsWith(QLatin1String("code:")))
        code = ack.mid(5).toInt();
    if (ack.startsWith(QLatin1String("late:")))
        delay = ack.mid(5).toInt();
    // Queued codes go before the one from the mode, one per acknowledgement. After "ackcodes 0,5"
    // the next two carry 0 and 5, then the mode decides again.
    if (!m_ackCodes.isEmpty())
        code = m_ackCodes.takeFirst();
    const NAXODataMsg::NAXOCSMsg cs = CloudCodec::ackMessage(
        streamId, frameId, code, code == 0 ? std::string() : "ack refused " + std::to_string(code));
    CloudCodec::FrameOptions options;
    options.streamNo = streamNo;
    const std::string frame = CloudCodec::encodeFrame(cs, options);
    const QByteArray bytes = serverFrame(0x82, QByteArray::fromStdString(frame), false);
    QTcpSocket *socket = conn->socket;
    QTimer::singleShot(delay, this, [this, socket, bytes, conn, code, frameId, streamId] {
        // The connection may have ended during the delay; then neither the bytes nor the "acked"
        // event are produced.
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(bytes);
            report({{"event", "acked"}, {"conn", conn->id}, {"code", code}, {"frame_id", frameId},
                    {"stmid", QString::fromStdString(streamId)}});
        }
    });
}

// Builds one WebSocket frame; firstByte carries the final flag and the opcode. The shortest length
// form that fits is chosen: 125 takes one byte, 300 becomes 126, 01, 2C, and 65536 needs 127 and
// eight bytes.
QByteArray NaxoCloudPeer::serverFrame(int firstByte, const QByteArray &payload, bool masked)
{
    QByteArray frame;
    frame.append(char(firstByte));
    const int maskBit = masked ? 0x80 : 0;
    const quint64 len = quint64(payload.size());
    if (len < 126) {
        frame.append(char(maskBit | int(len)));
    } else if (len <= 0xFFFF) {
        frame.append(char(maskBit | 126));
        frame.append(char(len >> 8));
        frame.append(char(len & 0xFF));
    } else {
        frame.append(char(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((len >> shift) & 0xFF));
    }
    QByteArray body = payload;
    if (masked) {
        // A fixed key is enough here. Masking is meant for the client's direction, so the peer
        // uses it to show how a client takes a masked server frame.
        const char mask[4] = {0x11, 0x22, 0x33, 0x44};
        frame.append(mask, 4);
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(body[i] ^ mask[i % 4]);
    }
    return frame + body;
}

// Commands, one a line: "frame OPCODE SIZE [masked] [nofin] [twice]", "split SIZE PAUSEMS"
// (one byte, the rest of the header, the payload), "fragments COUNT SIZE",
// "deflated exact|cut|corrupt|trailing ZEROS" (a result whose zlib payload is so),
// "answer" (a held upgrade or registration answer), "raw HEX", "close", "shutdown", "reset", "stopread", "resume",
// "log MODE,MODE,..." (the log service's answers from its next upload on, as "--log"),
// "ack MODE" (the acknowledgement mode), "ackcodes C,C,..." (the codes of the next acknowledgements),
// "result STMID FRAME STATUS CODE ARGS [DATA]" (a result of kind 2; ARGS a JSON text without spaces),
// "sync STMID CODE" (a sync result, kind 5), "garbage SIZE" (a binary frame that is no message).
void NaxoCloudPeer::handleCommand(const QByteArray &line)
{
    // Words are split at single spaces, so two spaces in a row produce an empty word and shift the
    // arguments.
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.value(0);
    // Handled before the connection is looked up, so the log answers can be set while no client is
    // connected.
    if (command == "log") {
        m_options.log = QString::fromLatin1(words.value(1)).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // An empty list would give handleLog() an empty mode, so it is replaced by a plain ok.
        if (m_options.log.isEmpty())
            m_options.log << QStringLiteral("ok");
        m_logBase = m_logs;
        report({{"event", "logmodes"}, {"modes", QString::fromLatin1(words.value(1))}});
        return;
    }
    // Commands act on the newest connection; an older one cannot be addressed once another was
    // accepted.
    Conn *conn = latest();
    if (conn == nullptr) {
        report({{"event", "bad"}, {"reason", "no connection for " + QString::fromLatin1(command)}});
        return;
    }
    QTcpSocket *socket = conn->socket;
    if (command == "frame") {
        const int opcode = words.value(1).toInt();
        const int size = words.value(2).toInt();
        const bool masked = words.contains("masked");
        const bool fin = !words.contains("nofin");
        // The final flag is the top bit: opcode 2 gives 0x82, and with "nofin" 0x02.
        const QByteArray frame = serverFrame((fin ? 0x80 : 0) | opcode, pattern(size), masked);
        // "twice": two frames in one write, so that they share a TLS record.
        socket->write(words.contains("twice") ? frame + frame : frame);
    } else if (command == "split") {
        const QByteArray frame = serverFrame(0x82, pattern(words.value(1).toInt()), false);
        const int pause = words.value(2).toInt();
        // What the payload does not account for is the header: a size of 300 gives 4 bytes, sent
        // as 1, then 3, then the 300.
        const int headerLength = frame.size() - words.value(1).toInt();
        socket->write(frame.left(1));
        // Each piece is flushed before the pause, otherwise the socket would join them into one
        // write. The sleep blocks the event loop, so nothing else of the peer's gets in between.
        socket->flush();
        QThread::msleep(ulong(pause));
        socket->write(frame.mid(1, headerLength - 1));
        socket->flush();
        QThread::msleep(ulong(pause));
        socket->write(frame.mid(headerLength));
    } else if (command == "fragments") {
        const int count = words.value(1).toInt();
        const QByteArray payload = pattern(words.value(2).toInt());
        // COUNT must be at least 1. The last piece takes the remainder: 3 fragments of 10 bytes
        // are 3, 3 and 4 long.
        const int piece = payload.size() / count;
        for (int i = 0; i < count; ++i) {
            const QByteArray part = i == count - 1 ? payload.mid(i * piece) : payload.mid(i * piece, piece);
            // The first fragment names the opcode, the others carry 0 as continuations, and only
            // the last has the final bit: 02, 00, 80 for three. A single fragment is an ordinary
            // 82 frame.
            const int first = (i == count - 1 ? 0x80 : 0) | (i == 0 ? 2 : 0);
            socket->write(serverFrame(first, part, false));
            if (i == 0)
                socket->write(serverFrame(0x89, "hi", false)); // a ping between fragments
        }
    } else if (command == "deflated") {
        // A result whose zlib payload is exact, cut, corrupt or trailing, with
        // ZEROS zero bytes after the message inside the stream.
        const QByteArray kind = words.value(1);
        // A kind that matches none of the names below stays Exact.
        deflatefixture::Kind which = deflatefixture::Kind::Exact;
        for (auto k : {deflatefixture::Kind::Cut, deflatefixture::Kind::Corrupt, deflatefixture::Kind::Trailing}) {
            if (kind == deflatefixture::kindName(k))
                which = k;
        }
        NAXODataMsg::NAXOCSMsg cs;
        cs.set_mmsgtype(NAXODataMsg::CS_MSG_DOWNLOAD_RESULT);
        cs.mutable_mdownloadresult()->mutable_mstructdata()->mutable_mcontent()->set_mdata("deflated " + kind.toStdString());
        const std::string stream = deflatefixture::make(cs.SerializeAsString(), size_t(words.value(2).toLongLong()), which);
        CloudCodec::FrameOptions options;
        socket->write(serverFrame(0x82, QByteArray::fromStdString(CloudCodec::encodePayloadFrame(stream, true, options)), false));
    } else if (command == "answer") {
        // Before a request has stored an answer there is nothing to call, and the command then has
        // no effect.
        if (conn->answer)
            conn->answer();
    } else if (command == "raw") {
        // The bytes go out as given, with no frame built round them, so malformed headers can be
        // sent too.
        socket->write(QByteArray::fromHex(words.value(1)));
    } else if (command == "close") {
        // Sends the close frame alone and leaves the TCP connection open, unlike the fault of the
        // same name.
        socket->write(serverFrame(0x88, QByteArray("\x03\xe8", 2), false));
    } else if (command == "shutdown") {
        socket->disconnectFromHost();
    } else if (command == "reset") {
        struct linger lingerOff = {1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lingerOff, sizeof(lingerOff));
        ::close(int(socket->socketDescriptor()));
        socket->abort();
    } else if (command == "stopread") {
        stopReading(conn);
        // A small window, so that the client's writes find no room soon.
        const int small = 4096;
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    } else if (command == "resume") {
        // A window that small would keep the client's writes waiting for its updates.
        const int normal = 1 << 20;
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &normal, sizeof(normal));
        // Comes after the buffer was enlarged, since it reads and processes at once what had piled
        // up.
        resumeReading(conn);
    } else if (command == "ack") {
        // Applies to uploads that arrive from now on; an acknowledgement already waiting on its
        // timer is sent as built.
        m_options.ack = QString::fromLatin1(words.value(1));
    } else if (command == "ackcodes") {
        // Added behind codes still waiting, not in place of them.
        for (const QByteArray &code : words.value(1).split(','))
            m_ackCodes.append(code.toInt());
    } else if (command == "result" || command == "sync") {
        CloudCodec::ResultSpec answer;
        answer.streamId = words.value(1).toStdString();
        if (command == "sync") {
            answer.kind = 5;
            answer.retCode = words.value(2).toInt();
        } else {
            answer.frameId = words.value(2).toInt();
            answer.status = words.value(3).toInt();
            answer.retCode = words.value(4).toInt();
            // "result s1 1 2 0 {} a b" gives frame 1, status 2, code 0, arguments {} and data "a
            // b". The words after ARGS are joined again, so DATA may contain spaces where ARGS may
            // not.
            answer.argsJson = words.value(5, "{}").toStdString();
            answer.data = words.mid(6).join(' ').toStdString();
        }
        // A description accompanies refusals only; code 0 leaves the field as it is.
        if (answer.retCode != 0)
            answer.des = "refused " + std::to_string(answer.retCode);
        sendResult(conn, CloudCodec::resultMessage(answer), answer.streamId);
    } else if (command == "garbage") {
        // The frame itself is well formed, so the client's message decoder, not its frame reader,
        // is what gets tested.
        socket->write(serverFrame(0x82, pattern(words.value(1).toInt()), false));
    } else {
        report({{"event", "bad"}, {"reason", "unknown command " + QString::fromLatin1(command)}});
        return;
    }
    // Hands the bytes to the system before "done" is reported, without waiting for the event loop.
    // An unknown command has returned above and gets "bad" in place of "done".
    socket->flush();
    report({{"event", "done"}, {"command", QString::fromLatin1(command)}, {"conn", conn->id}});
}
