/*
 * Plays a speech daemon from a JSON script: createSession puts session objects on the bus, and the
 * daemon's slots log their calls in the service's single list. Sessions read the script through
 * their service at each call, so a script set later also reaches sessions that are already open.
 * Audio for a started dictation takes one of two ways: with "listen" in the script it runs through
 * a level gate that ends in finish, otherwise the first chunk makes play emit the scripted events.
 * Late replies and signals wait on single-shot timers, so a running event loop is needed.
 */
#include "speechservice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace {
const QString kAppId = QStringLiteral("TesselZIRarududoz");
// The control centre's settings module opens its sessions under this id.
const QString kControlAppId = QStringLiteral("ovd-control-center");

bool knownApp(const QString &appId)
{
    return appId == kAppId || appId == kControlAppId;
}

// A key that is absent or holds no whole number gives 0, which means no delay.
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
    // The reply is captured by value because the caller's message is gone when the timer fires.
    // There is no context object, so it goes out even if the session was freed meanwhile.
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
    // Logged before any branch, so refused calls appear in the log too.
    record({{"member", "createSession"}, {"appId", appId}, {"ability", ability}});
    // Qt now sends nothing for the returned value: each path below has to send its own reply
    // through answer, and the empty returns are ignored.
    setDelayedReply(true);
    const QDBusMessage call = message();
    // Scripted failures come before the check of the application id, so they hit callers with any
    // id; createError wins over createMalformed.
    if (!m_script.value("createError").toString().isEmpty()) {
        answer(call.createErrorReply(m_script.value("createError").toString(), QStringLiteral("scripted failure")),
               delayOf(m_script, "createDelayMs"));
        return {};
    }
    if (m_script.value("createMalformed").toBool()) {
        // An answer without the path and code the daemon owes.
        answer(call.createReply(QStringLiteral("busy")), delayOf(m_script, "createDelayMs"));
        return {};
    }
    if (!knownApp(appId)) {
        answer(call.createErrorReply(QStringLiteral("com.sarnova.ruvovozir.Error.AppId"), QStringLiteral("unknown application id ") + appId), 0);
        return {};
    }
    code = 0;
    QString path = QStringLiteral("/");
    if (ability != QLatin1String("iat") && ability != QLatin1String("tts") && ability != QLatin1String("aqc")) {
        code = 2; // no such ability
    } else {
        // "createCodes" sets the code per ability, "createCode" for all.
        const QJsonObject codes = m_script.value("createCodes").toObject();
        // With createCode 3 and createCodes {"tts": 5}, "tts" answers 5 and "iat" answers 3; with
        // neither key the code is 0.
        code = codes.contains(ability) ? codes.value(ability).toInt() : m_script.value("createCode").toInt();
        // The count is shared by all abilities and goes up even when the code is not 0: an "iat"
        // session at .../iat/1 is followed by .../aqc/2.
        path = QStringLiteral("/com/sarnova/ruvovozir/%1/%2").arg(ability).arg(++m_count);
        QObject *session = nullptr;
        if (code == 0 && ability == QLatin1String("iat"))
            session = new IatSession(this, path, m_count);
        else if (code == 0 && ability == QLatin1String("aqc"))
            session = new AqcSession(this, path);
        // Only "iat" and "aqc" with code 0 have an object behind the path. It is registered before
        // the reply is sent, so the client can call it as soon as it knows the path.
        if (session) {
            QDBusConnection::sessionBus().registerObject(path, session, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
            m_sessions.append(session);
        }
    }
    // Each list element becomes a separate reply argument: the object path, then the code.
    answer(call.createReply(QVariantList {QVariant::fromValue(QDBusObjectPath(path)), code}), delayOf(m_script, "createDelayMs"));
    return {};
}

// Frees all open sessions of the ability, not just the latest. A known application gets 0 even if
// nothing was open.
int SpeechService::freeSession(const QString &appId, const QString &ability)
{
    int freed = 0;
    if (knownApp(appId)) {
        // Runs backwards so that takeAt does not shift the entries still to be visited.
        for (int i = m_sessions.size() - 1; i >= 0; --i) {
            const QString path = m_sessions.at(i)->property("path").toString();
            // The slashes on both sides make the ability match a whole path element, as "/iat/"
            // does in /com/sarnova/ruvovozir/iat/3.
            if (!path.contains(QLatin1Char('/') + ability + QLatin1Char('/')))
                continue;
            QDBusConnection::sessionBus().unregisterObject(path);
            // The session's timers use it as their context, so a pending verdict or event is
            // dropped with it.
            m_sessions.takeAt(i)->deleteLater();
            ++freed;
        }
    }
    record({{"member", "freeSession"}, {"appId", appId}, {"ability", ability}, {"freed", freed}});
    return knownApp(appId) ? 0 : 1;
}

AqcSession::AqcSession(SpeechService *service, const QString &path) : QObject(service), m_service(service), m_path(path)
{
    // freeSession knows its sessions only as QObject pointers and finds their path through this
    // property.
    setProperty("path", path);
}

void AqcSession::putAudio(const QByteArray &audio_buf, bool finish)
{
    m_bytes += audio_buf.size();
    m_service->record({{"member", "aqc.putAudio"}, {"path", m_path}, {"bytes", audio_buf.size()}, {"total", m_bytes},
                       {"finish", finish}});
    // With a threshold of 3200 and chunks of 1280 bytes the totals are 1280, 2560 and 3840, so the
    // third chunk notifies. An absent key or 0 leaves it to stopAqc.
    const int after = m_service->script().value("aqcNotifyAfterBytes").toInt();
    if (after > 0 && m_bytes >= after)
        notify();
}

QString AqcSession::startAqc()
{
    m_service->record({{"member", "startAqc"}, {"path", m_path}});
    return QStringLiteral("{\"status\":0}");
}

QString AqcSession::stopAqc()
{
    m_service->record({{"member", "stopAqc"}, {"path", m_path}, {"total", m_bytes}});
    notify();
    return QStringLiteral("{\"status\":0}");
}

// Sends at most one verdict per session, whether the byte threshold or stopAqc asks first. Without
// "aqcVerdict" the flag stays clear, so a later script can still bring one.
void AqcSession::notify()
{
    const QJsonObject &script = m_service->script();
    if (m_notified || !script.contains("aqcVerdict"))
        return;
    // Set before the timer starts, so that a second request during the delay does not send the
    // verdict twice.
    m_notified = true;
    const QString verdict = script.value("aqcVerdict").toString();
    QTimer::singleShot(delayOf(script, "aqcDelayMs"), this, [this, verdict] { emit onNotify(verdict); });
}

IatSession::IatSession(SpeechService *service, const QString &path, int number)
    : QObject(service), m_service(service), m_path(path), m_sessionId(QStringLiteral("sid-%1").arg(number))
{
    setProperty("path", path);
}

QString IatSession::startIat(const QVariantMap &params)
{
    QJsonObject values;
    QJsonArray nonString;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        values.insert(it.key(), it.value().toString());
        // The log turns values into strings, so this list keeps which keys came with another type:
        // an int 600 is logged as "600" and its key is listed here.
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
    if (script.contains("listen")) {
        // An absent parameter keeps the value the session already has.
        m_bosMs = params.value(QStringLiteral("vad_bos"), m_bosMs).toInt();
        m_eosMs = params.value(QStringLiteral("vad_eos"), m_eosMs).toInt();
    }
    QString reply;
    if (script.contains("startReply")) {
        reply = script.value("startReply").toString();
    } else {
        const int status = script.value("startStatus").toInt();
        // Takes effect at once even if the reply is delayed, so audio that arrives before the
        // reply already counts.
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
    // The gate needs every chunk, while scripted events are played once per session: m_played is
    // never cleared, not even by a new start.
    if (m_started && m_service->script().contains("listen")) {
        listen(data);
    } else if (m_started && !m_played) {
        m_played = true;
        play(m_service->script().value("events").toArray());
    }
}

// Only stops audio from being used; events that play has begun still arrive, as play does not look
// at m_started.
void IatSession::stopIat()
{
    m_service->record({{"member", "stopIat"}, {"path", m_path}});
    m_started = false;
}

// A level gate over 10 ms frames stands in for recognition: speech is a
// frame above the level, the dictation ends after vad_eos of quiet that
// follows speech, or after vad_bos without any; what it "recognised" is the
// text of the note that the speaker wrote, without the wake phrase.
void IatSession::listen(const QByteArray &data)
{
    const QJsonObject listen = m_service->script().value("listen").toObject();
    // The gate is compared with a mean square, hence the division by 10 and the squared full
    // scale: -50 gives 0.00001 * 32768 * 32768, about 10737, or an RMS sample of about 104.
    const double gate = std::pow(10.0, listen.value("levelDbfs").toDouble(-50) / 10) * 32768.0 * 32768.0;
    constexpr int kFrame = 160;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    // finish clears m_started, which drops the rest of the chunk. A frame may span chunks, since
    // its sum and sample count are members.
    for (int i = 0; m_started && i + 1 < data.size(); i += 2) {
        // Low byte first; the cast restores the sign, so the bytes 00 80 give -32768.
        const double sample = static_cast<qint16>(bytes[i] | bytes[i + 1] << 8);
        m_frameEnergy += sample * sample;
        if (++m_frameSamples < kFrame)
            continue;
        const bool speech = m_frameEnergy / kFrame > gate;
        m_frameSamples = 0;
        m_frameEnergy = 0;
        m_audioMs += 10;
        if (speech) {
            m_speechMs += 10;
            m_quietMs = 0;
        } else if (m_speechMs > 0) {
            m_quietMs += 10;
        }
        // With 600 for m_eosMs, 60 quiet frames in a row after speech end it; a shorter pause is
        // reset by the next speech frame. Under 150 ms of speech in total gives an empty text.
        if (m_speechMs > 0 ? m_quietMs >= m_eosMs : m_audioMs >= m_bosMs)
            finish(m_speechMs >= 150 ? heardText(listen) : QString());
    }
}

QString IatSession::heardText(const QJsonObject &listen) const
{
    // Read when the dictation ends, so the note may be written while audio is still coming in. A
    // file that cannot be opened counts as nothing heard.
    QFile note(listen.value("heardFile").toString());
    if (!note.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(note.readAll()).trimmed();
    const QString phrase = listen.value("phrase").toString(QStringLiteral("你好小岚"));
    if (text.startsWith(phrase))
        text.remove(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(phrase)
                                       + QStringLiteral("[\\s,.!?，。、！？…]*")));
    return text;
}

void IatSession::finish(const QString &text)
{
    m_started = false;
    m_service->record({{"member", "heard"}, {"path", m_path}, {"audioMs", m_audioMs}, {"speechMs", m_speechMs},
                       {"text", text}});
    QJsonArray ws;
    if (!text.isEmpty())
        ws.append(QJsonObject {{"cw", QJsonArray {QJsonObject {{"w", text}}}}});
    // The recognition is serialised on its own and then placed as a string in "text", so a client
    // has to parse twice.
    const QString recognition = QString::fromUtf8(QJsonDocument(QJsonObject {{"sn", 1}, {"ls", true}, {"ws", ws}})
                                                      .toJson(QJsonDocument::Compact));
    const QString result = QString::fromUtf8(
        QJsonDocument(QJsonObject {{"session_id", m_sessionId}, {"text", recognition}, {"finish", true}})
            .toJson(QJsonDocument::Compact));
    // Deferred so that putAudio returns before the signals go out; the result comes before the
    // end.
    QTimer::singleShot(0, this, [this, result] {
        emit onResult(result);
        emit onEnd();
    });
}

// Emits the first event and hands the rest to the next round, so delays add up: 100 and 50 put the
// second event 150 ms after the start. The array is a copy, so a new script does not change a
// running sequence.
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
            // The key is left out rather than sent as 0 when the script does not give it.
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

// Replaces the whole script, so a "listen" set at start is lost unless repeated. Text that is no
// JSON object leaves an empty script; open sessions and the log stay.
void PeerControl::configure(const QString &script)
{
    m_service->setScript(QJsonDocument::fromJson(script.toUtf8()).object());
}

QString PeerControl::calls() const
{
    return QString::fromUtf8(QJsonDocument(m_service->m_calls).toJson(QJsonDocument::Compact));
}

// Empties only the log; session numbers go on counting.
void PeerControl::clearCalls()
{
    m_service->m_calls = QJsonArray();
}
