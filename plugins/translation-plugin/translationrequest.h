#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

// One signed request to the machine-translation web API ("/v2/its").
struct TranslationRequest
{
    QNetworkRequest request;
    QByteArray body; // the exact bytes the digest covers
};

// The current date and time in UTC as RFC 1123 ("Tue, 05 Mar 2024 09:07:03 GMT").
QString getCurrentRFC1123Timestamp();

// The request for text from source into target language, signed with the
// credentials for host ("host[:port]") at date.
TranslationRequest buildTranslationRequest(const QString &host, const QString &appId, const QString &apiKey,
                                           const QString &apiSecret, const QString &text, const QString &source,
                                           const QString &target, const QString &date);

// The answer body as the widget reads it: its top-level object written
// compactly, "{}" for anything that is no JSON object.
QString normaliseTranslationAnswer(const QByteArray &body);

// What the widget reads of a normalised answer.
struct TranslationAnswer
{
    bool json = false; // the text is a JSON document
    int code = 0;      // "code", 0 when missing or no number
    QString dst;       // "data"/"result"/"trans_result"/"dst", empty when missing
};

TranslationAnswer readTranslationAnswer(const QString &text);
