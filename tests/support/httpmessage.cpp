/*
 * Cuts HTTP/1.1 requests out of a receive buffer, builds keep-alive answers and prints events as
 * JSON lines. take() can be repeated until it returns false, as one buffer may hold several
 * requests.
 */
#include "httpmessage.h"

#include <QJsonDocument>
#include <cstdio>

bool HttpRequest::take(QByteArray *buffer, HttpRequest *request)
{
    const int headEnd = buffer->indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    // The '\r' left at the end of each line goes with trimmed().
    const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
    HttpRequest r;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qint64 length = 0;
    if (requestLine.size() == 3) {
        r.method = requestLine.at(0);
        r.path = requestLine.at(1);
    }
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            r.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    bool ok = true;
    // A missing, unreadable or negative length counts as 0, which gives an empty body.
    length = r.headers.value("content-length", "0").toLongLong(&ok);
    if (!ok || length < 0)
        length = 0;
    // With headEnd 30 and length 5 the request needs 39 bytes; at 38 the buffer stays untouched.
    if (buffer->size() < headEnd + 4 + length)
        return false;
    r.body = buffer->mid(headEnd + 4, int(length));
    buffer->remove(0, headEnd + 4 + int(length));
    *request = r;
    return true;
}

QByteArray httpAnswer(int status, const QByteArray &contentType, const QByteArray &body)
{
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : status == 401 ? "Unauthorized"
                                                                                                 : "Error";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
}

void reportEvent(const QJsonObject &event)
{
    std::fputs(QJsonDocument(event).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    // Stdout into a pipe is block buffered: unflushed, the event would reach its reader late.
    std::fflush(stdout);
}
