#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// What the loopback HTTP(S) peers share: reading one HTTP/1.1 request from
// what a connection received, writing an answer and reporting an event.
struct HttpRequest
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    // Takes one whole request off the front of buffer; false (buffer kept)
    // while it is incomplete. A malformed head gives a request with an empty
    // method.
    static bool take(QByteArray *buffer, HttpRequest *request);
};

QByteArray httpAnswer(int status, const QByteArray &contentType, const QByteArray &body);

// One JSON line on stdout, the way TcpPeer reads a peer's events.
void reportEvent(const QJsonObject &event);
