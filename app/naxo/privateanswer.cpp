/*
 * Turns one answer frame into the ordered list of events to raise, keeping nothing between calls.
 * The payload is cut, parsed and checked for an error code, then its members are read in the fixed
 * order iat, nlp, tts, whatever their order in the frame. Each is a string holding a second JSON
 * document, so it is parsed again. The first one that fails adds an Error and ends the list, but
 * events gathered before it are kept.
 */
#include "privateanswer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <cmath>

namespace {

PrivateAnswerEvent event(PrivateAnswerEvent::Kind kind, const QString &text)
{
    return {kind, text, QByteArray(), false};
}

// Each member of the inner result holds the JSON text of an object.
bool parseMember(const QJsonValue &member, QJsonObject *object)
{
    // A member sent as a plain object instead of a string gives an empty text here, and so counts
    // as a parse failure.
    const QJsonDocument inner = QJsonDocument::fromJson(member.toString().toUtf8());
    *object = inner.object();
    return inner.isObject();
}

} // namespace

QVector<PrivateAnswerEvent> parsePrivateAnswer(const QByteArray &payload)
{
    QVector<PrivateAnswerEvent> events;
    // The JSON parser rejects bytes after the document, so a NUL and what follows it have to go
    // first.
    const int end = payload.indexOf('\0');
    const QByteArray text = end < 0 ? payload : payload.left(end);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCritical() << "on_message" << __LINE__ << "json parse error!";
        return {event(PrivateAnswerEvent::Error, QStringLiteral("json parse error"))};
    }
    // A missing or wrongly typed value becomes an empty object, so a frame without a result passes
    // the checks below and yields no events.
    const QJsonObject result = document.object().value("result").toObject();
    // Only an integral number other than 0 is a failure.
    const QJsonValue code = result.value("errCode");
    if (code.isDouble() && code.toDouble() != 0 && std::floor(code.toDouble()) == code.toDouble()) {
        const QString errStr = result.value("errStr").toString();
        qWarning() << "private nlp json parse failed! " << errStr;
        qWarning() << "private return: " << QString::fromUtf8(text);
        return {event(PrivateAnswerEvent::Error, errStr)};
    }
    const QJsonObject results = result.value("result").toObject();
    if (results.contains("iat")) {
        QJsonObject iat;
        if (!parseMember(results.value("iat"), &iat)) {
            qDebug() << "iat paserPgs pgs: " << results.value("iat").toString();
            events << event(PrivateAnswerEvent::Error, QStringLiteral("nlp json iat parse error"));
            return events;
        }
        // The text is inserted without quotes, so it must be JSON itself: [1] gives {"text":[1]}.
        events << event(PrivateAnswerEvent::Iat,
                        QStringLiteral("{\"text\":") + iat.value("text").toString() + QStringLiteral("}"));
    }
    if (results.contains("nlp")) {
        QJsonObject nlp;
        if (!parseMember(results.value("nlp"), &nlp)) {
            qDebug() << "nlp paser failed: " << results.value("nlp").toString();
            events << event(PrivateAnswerEvent::Error, QStringLiteral("json parse error"));
            return events;
        }
        // Eos goes ahead of the Nlp event it belongs to, so the end is known before the last text
        // is handled.
        if (nlp.value("lastResult").toBool())
            events << event(PrivateAnswerEvent::Eos, QString());
        events << event(PrivateAnswerEvent::Nlp,
                        QStringLiteral("{\"intent\":") + nlp.value("text").toString() + QStringLiteral("}"));
    }
    if (results.contains("tts")) {
        QJsonObject tts;
        if (!parseMember(results.value("tts"), &tts)) {
            qDebug() << "tts paser failed: " << results.value("tts").toString();
            events << event(PrivateAnswerEvent::Error, QStringLiteral("nlp json tts parse error"));
            return events;
        }
        PrivateAnswerEvent audio = event(PrivateAnswerEvent::Tts, QString());
        // The event is added even when data is missing, so the last flag still arrives, with empty
        // audio.
        audio.audio = QByteArray::fromBase64(tts.value("data").toString().toLatin1());
        audio.last = tts.value("lastResult").toBool();
        events << audio;
    }
    return events;
}
