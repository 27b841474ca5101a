#pragma once

#include "webapisettings.h"
#include "webapisign.h"

#include <QSharedPointer>
#include <QString>
#include <QUrl>

class QWebSocket;

// url with its query replaced by the signed "authorization", "date" and "host".
QUrl buildAuthUrl(const QString &method, const QString &url, const QString &apiKey, const QString &apiSecret);
QUrl buildAuthUrl(const QString &method, const QString &url, const QString &apiKey, const QString &apiSecret,
                  const QString &date);

// A websocket of protocol version 13 without origin, trusting the configured
// CA file or else the system's CAs; certificate verification stays on.
QSharedPointer<QWebSocket> createCloudWebSocket();

// Code reported for a QAbstractSocket::SocketError value; 99 when unknown.
int socketErrorCode(int socketError);
