#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QNetworkReply>
#include <QString>

#include <functional>

// What the requests to the scheduling server share: a form POST on the
// calling thread, with a network access manager, a precise single-shot timer
// and a local event loop of its own.
namespace KovRequest {

// The default wait for one answer.
constexpr int kTimeoutMs = 3000;

struct Result
{
    bool timedOut = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// Posts form (Content-Type "application/x-www-form-urlencoded") to url,
// parsed leniently, and waits for the whole answer at most timeoutMs. sent
// runs once the request is out (the callers log it there). The manager and
// its reply are released before it returns.
Result post(const QString &url, const QString &form, int timeoutMs, const std::function<void()> &sent);

// "name=value&name=value...", in the order given, each value through formValue.
QString form(const QList<QPair<QString, QString>> &fields);
// A form value with "%", "&", "=" and "+" percent-encoded, so that a value
// can neither add a field nor be read differently; other text stays as it is.
QString formValue(const QString &value);
// The answer as text: UTF-8 up to its first zero byte.
QString bodyText(const QByteArray &body);
// The enumerator name of a network error ("ConnectionRefusedError", ...).
QString errorName(QNetworkReply::NetworkError error);
// A random UUID, lower-case hexadecimal with hyphens, no braces.
QString newSessionId();

} // namespace KovRequest
