/*
 * Builds the signed translation request and reads its answer. The body is serialised first, its
 * digest goes into both a header and the signed text, and the signature ends up in the
 * Authorization header. On the way back normaliseTranslationAnswer reduces any body to a JSON
 * object, which readTranslationAnswer then picks apart.
 */
#include "translationrequest.h"

#include "webapisign.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

QString getCurrentRFC1123Timestamp()
{
    return gmtDateString();
}

TranslationRequest buildTranslationRequest(const QString &host, const QString &appId, const QString &apiKey,
                                           const QString &apiSecret, const QString &text, const QString &source,
                                           const QString &target, const QString &date)
{
    const QString method = QStringLiteral("POST");
    const QString path = QStringLiteral("/v2/its");
    TranslationRequest r;
    // The text travels as Base64 of its UTF-8 bytes, so "Hi" becomes "SGk="; Base64 is plain
    // ASCII, which makes fromLatin1 lossless.
    r.body = QJsonDocument(QJsonObject{
                               {"common", QJsonObject{{"app_id", appId}}},
                               {"business", QJsonObject{{"from", source}, {"to", target}}},
                               {"data", QJsonObject{{"text", QString::fromLatin1(text.toUtf8().toBase64())}}},
                           })
                 .toJson(QJsonDocument::Compact);
    // The digest covers these exact bytes, so r.body must not be changed or serialised again
    // afterwards.
    const QByteArray digest = "SHA-256=" + sha256Base64(r.body);
    r.request.setUrl(QUrl(QStringLiteral("https://") + host + path));
    r.request.setRawHeader("Content-Type", "application/json");
    r.request.setRawHeader("Accept", "application/json");
    r.request.setRawHeader("Method", method.toLatin1());
    r.request.setRawHeader("Host", host.toUtf8());
    r.request.setRawHeader("Date", date.toLatin1());
    r.request.setRawHeader("Digest", digest);
    // The lines stand in the order that the headers list in Authorization names: host, date,
    // request line, digest. Host, date and digest must equal the raw headers set above, or the
    // signature no longer matches the request.
    const QString origin = QStringLiteral("host: ") + host + QStringLiteral("\ndate: ") + date + QLatin1Char('\n')
        + method + QLatin1Char(' ') + path + QStringLiteral(" HTTP/1.1\ndigest: ") + QString::fromLatin1(digest);
    const QByteArray signature = hmacSha256Base64(origin.toUtf8(), apiSecret.toUtf8());
    r.request.setRawHeader("Authorization",
                           QStringLiteral("api_key=\"%1\", algorithm=\"hmac-sha256\", headers=\"host date request-line "
                                          "digest\", signature=\"%2\"")
                               .arg(apiKey, QString::fromLatin1(signature))
                               .toUtf8());
    return r;
}

QString normaliseTranslationAnswer(const QByteArray &body)
{
    // Unparsable input and a top-level array both yield an empty object here.
    return QString::fromUtf8(QJsonDocument(QJsonDocument::fromJson(body).object()).toJson(QJsonDocument::Compact));
}

TranslationAnswer readTranslationAnswer(const QString &text)
{
    TranslationAnswer answer;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The defaults are returned, with json still false, which sets bad text apart from an object
    // that merely lacks fields.
    if (error.error != QJsonParseError::NoError)
        return answer;
    answer.json = true;
    const QJsonObject o = document.object();
    answer.code = o.value(QStringLiteral("code")).toInt(0);
    // A missing level becomes an empty object, so the chain needs no checks and ends in an empty
    // string.
    answer.dst = o.value(QStringLiteral("data"))
                     .toObject()
                     .value(QStringLiteral("result"))
                     .toObject()
                     .value(QStringLiteral("trans_result"))
                     .toObject()
                     .value(QStringLiteral("dst"))
                     .toString();
    return answer;
}
