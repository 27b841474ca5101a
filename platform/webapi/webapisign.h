#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// RFC 1123 date of now (or of the given moment) in UTC, with English names
// whatever the locale.
QString gmtDateString();
QString gmtDateString(const QDateTime &moment);

// Base64 of the HMAC-SHA256 of message keyed with key.
QByteArray hmacSha256Base64(const QByteArray &message, const QByteArray &key);
// Base64 of the SHA-256 digest of data.
QByteArray sha256Base64(const QByteArray &data);
