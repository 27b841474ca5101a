/*
 * Sends one form POST and blocks the calling thread until the answer or a timeout, with text
 * helpers for both ends. A caller builds the body with form, which passes each value through
 * formValue, hands it to post, and turns the returned bytes into text with bodyText. No state
 * outlives a call, so threads can post independently of each other.
 */
#include "kovrequest.h"

#include <QEventLoop>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace KovRequest {

Result post(const QString &url, const QString &form, int timeoutMs, const std::function<void()> &sent)
{
    Result result;
    auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // Declared after the manager so that it is destroyed first: the manager is the reply's parent
    // and would otherwise delete it before this pointer does.
    std::unique_ptr<QNetworkReply> reply(manager->post(request, form.toUtf8()));
    if (sent)
        sent();

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire up to 5% early.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply that has already finished emits no further signal, so exec would then wait for the
    // timer alone.
    if (!reply->isFinished())
        loop.exec();

    if (!reply->isFinished()) {
        result.timedOut = true;
        reply->abort();
        return result;
    }
    timer.stop();
    result.error = reply->error();
    result.body = reply->readAll();
    return result;
}

QString form(const QList<QPair<QString, QString>> &fields)
{
    QString text;
    for (const QPair<QString, QString> &field : fields) {
        if (!text.isEmpty())
            text += QLatin1Char('&');
        text += field.first + QLatin1Char('=') + formValue(field.second);
    }
    return text;
}

QString formValue(const QString &value)
{
    QString encoded;
    encoded.reserve(value.size());
    // One pass over the original text, so an inserted "%" is not encoded again: "a&b=50%" becomes
    // "a%26b%3D50%25".
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '%': encoded += QLatin1String("%25"); break;
        case '&': encoded += QLatin1String("%26"); break;
        case '=': encoded += QLatin1String("%3D"); break;
        case '+': encoded += QLatin1String("%2B"); break;
        default: encoded += c;
        }
    }
    return encoded;
}

QString bodyText(const QByteArray &body)
{
    const int zero = body.indexOf('\0');
    return QString::fromUtf8(zero >= 0 ? body.left(zero) : body);
}

QString errorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

QString newSessionId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace KovRequest
