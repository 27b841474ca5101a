#include "speechservice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QTimer>

namespace {
const QString kAppId = QStringLiteral("TesselZIRarududoz");

int delayOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toInt();
}

// Answers a call now or after the script's delay.
void answer(const QDBusMessage &reply, int delayMs)
{
    if (delayMs <= 0) {
        QDBusConnection::sessionBus().send(reply);
        return;
    }
    QTimer::singleShot(delayMs, [reply] { QDBusConnection::sessionBus().send(reply); });
}
} // namespace

SpeechService::SpeechService() = default;

void SpeechService::record(QJsonObject call)
{
    m_calls.append(call);
}

QDBusObjectPath SpeechService::createSession(const QString &appId, const QString &ability, int &code)
{
    record({{"member", "createSession"}, {"appId", appId}, {"ability", ability}});
    setDelayedReply(true);
    const QDBusMessage call = message();
    if (!m_script.value("createError").toString().isEmpty()) {
        answer(call.createErrorReply(m_script.value("createError").toString(), QStringLiteral("scripted failure")),
               delayOf(m_script, "createDelayMs"));
        return {};
    }
    if (appId != kAppId) {
        answer(call.createErrorReply(QStringLiteral("com.sarnova.ruvovozir.Error.AppId"), QStringLiteral("unknown application id ") + appId), 0);
        return {};
    }
    code = 0;
    QString path = QStringLiteral("/");
    if (ability != QLatin1String("iat") && ability != QLatin1String("tts")) {
        code = 2; // no such ability
    } else {
        code = m_script.value("createCode").toInt();
        path = QStringLiteral("/com/sarnova/ruvovozir/%1/%2").arg(ability).arg(++m_count);
        if (code == 0 && ability == QLatin1String("iat")) {
            auto *session = new IatSession(this, path, m_count);
            QDBusConnection::sessionBus().registerObject(path, session, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
            m_sessions.append(session);
        }
    }
    answer(call.createReply(QVariantList {QVariant::fromValue(QDBusObjectPath(path)), code}), delayOf(m_script, "createDelayMs"));
    return {};
}

int SpeechService::freeSession(const QString &appId, const QString &ability)
{
    int freed = 0;
    if (appId == kAppId) {
        for (int i = m_sessions.size() - 1; i >= 0; --i) {
            if (!m_sessions.at(i)->path().contains(QLatin1Char('/') + ability + QLatin1Char('/')))
                continue;
            QDBusConnection::sessionBus().unregisterObject(m_sessions.at(i)->path());
            m_sessions.takeAt(i)->deleteLater();
            ++freed;
        }
    }
    record({{"member", "freeSession"}, {"appId", appId}, {"ability", ability}, {"freed", freed}});
    return appId == kAppId ? 0 : 1;
}

IatSession::IatSession(SpeechService *service, const QString &path, int number)
    : QObject(service), m_service(service), m_path(path), m_sessionId(QStringLiteral("sid-%1").arg(number))
{
}

QString IatSession::startIat(const QVariantMap &params)
{
    QJsonObject values;
    QJsonArray nonString;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        values.insert(it.key(), it.value().toString());
        if (it.value().userType() != QMetaType::QString)
            nonString.append(it.key());
    }
    m_service->record({{"member", "startIat"}, {"path", m_path}, {"params", values}, {"nonString", nonString}});
    const QJsonObject &script = m_service->script();
    setDelayedReply(true);
    const QDBusMessage call = message();
    const int delay = delayOf(script, "startDelayMs");
    if (!script.value("startError").toString().isEmpty()) {
        answer(call.createErrorReply(script.value("startError").toString(), QStringLiteral("scripted failure")), delay);
        return {};
    }
    QString reply;
    if (script.contains("startReply")) {
        reply = script.value("startReply").toString();
    } else {
        const int status = script.value("startStatus").toInt();
        m_started = status == 0;
        reply = QString::fromUtf8(QJsonDocument(QJsonObject {{"status", status}, {"session_id", m_sessionId}}).toJson(QJsonDocument::Compact));
    }
    answer(call.createReply(reply), delay);
    return {};
}

void IatSession::putAudio(const QByteArray &data, bool finish)
{
    // 16-bit samples: a chunk of odd length is no PCM the daemon takes.
    m_service->record({{"member", "putAudio"}, {"path", m_path}, {"bytes", data.size()}, {"finish", finish},
                       {"started", m_started}, {"whole", data.size() % 2 == 0}});
    if (m_started && !m_played) {
        m_played = true;
        play(m_service->script().value("events").toArray());
    }
}

void IatSession::stopIat()
{
    m_service->record({{"member", "stopIat"}, {"path", m_path}});
    m_started = false;
}

void IatSession::play(QJsonArray events)
{
    if (events.isEmpty())
        return;
    const QJsonObject event = events.takeAt(0).toObject();
    QTimer::singleShot(delayOf(event, "delayMs"), this, [this, event, events] {
        const QString kind = event.value("signal").toString();
        const QString id = event.contains("sessionId") ? event.value("sessionId").toString() : m_sessionId;
        QString text = event.value("raw").toString();
        if (kind == QLatin1String("result") && !event.contains("raw")) {
            text = QString::fromUtf8(QJsonDocument(QJsonObject {{"session_id", id}, {"text", event.value("text")},
                                                                 {"finish", event.value("finish").toBool()}})
                                         .toJson(QJsonDocument::Compact));
        } else if (kind == QLatin1String("error") && !event.contains("raw")) {
            QJsonObject error {{"session_id", id}, {"errInfo", event.value("errInfo").toString()}};
            if (event.contains("errCode"))
                error.insert("errCode", event.value("errCode").toInt());
            text = QString::fromUtf8(QJsonDocument(error).toJson(QJsonDocument::Compact));
        }
        if (kind == QLatin1String("result"))
            emit onResult(text);
        else if (kind == QLatin1String("error"))
            emit onError(text);
        else
            emit onEnd();
        play(events);
    });
}

void PeerControl::configure(const QString &script)
{
    m_service->m_script = QJsonDocument::fromJson(script.toUtf8()).object();
}

QString PeerControl::calls() const
{
    return QString::fromUtf8(QJsonDocument(m_service->m_calls).toJson(QJsonDocument::Compact));
}

void PeerControl::clearCalls()
{
    m_service->m_calls = QJsonArray();
}
