/*
 * Drives a separate daemon process for a test: start launches it, and configure, calls and
 * clearCalls each send it one blocking method call over the session bus through control. Scripts
 * and call records travel as JSON text inside a single string argument. The static helpers only
 * build JSON and need no running daemon.
 */
#include "speechpeer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QMutex>
#include <QVector>
#include <utility>

namespace {
const QString kService = QStringLiteral("com.sarnova.ruvovozir");

// Waits for the answer. A failed call also comes back as a message, of error type, so a caller
// that cares has to look at the type.
QDBusMessage control(const QString &method, const QVariantList &arguments = QVariantList())
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/control"),
                                                       QStringLiteral("local.speechservice.Control"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

QMutex logMutex;
QVector<std::pair<QtMsgType, QString>> logged;
QtMessageHandler previousHandler = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&logMutex);
        logged.append({type, text});
    }
    if (previousHandler)
        previousHandler(type, context, text);
}
} // namespace

SpeechPeer::SpeechPeer() : m_process(PeerProcess::peerPath(QStringLiteral("tz_peer_speechservice"))) {}

bool SpeechPeer::start()
{
    return m_process.start(kService);
}

bool SpeechPeer::configure(const QJsonObject &script)
{
    return control(QStringLiteral("configure"), {QString::fromUtf8(QJsonDocument(script).toJson())}).type()
        == QDBusMessage::ReplyMessage;
}

QJsonArray SpeechPeer::calls(const QString &member) const
{
    const QDBusMessage reply = control(QStringLiteral("calls"));
    // An error or an empty reply ends as an empty array, since text that is not JSON parses to a
    // null document.
    const QJsonArray all = QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array();
    if (member.isEmpty())
        return all;
    QJsonArray selected;
    for (const QJsonValue &call : all) {
        if (call.toObject().value(QStringLiteral("member")).toString() == member)
            selected.append(call);
    }
    return selected;
}

void SpeechPeer::clearCalls()
{
    control(QStringLiteral("clearCalls"));
}

QString SpeechPeer::recognition(const QList<QStringList> &wordSlots)
{
    // Slots {a, b} and {c} give {"ws":[{"cw":[{"w":"a"},{"w":"b"}]},{"cw":[{"w":"c"}]}]}.
    QJsonArray ws;
    for (const QStringList &candidates : wordSlots) {
        QJsonArray cw;
        for (const QString &word : candidates)
            cw.append(QJsonObject {{"w", word}});
        ws.append(QJsonObject {{"cw", cw}});
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject {{"ws", ws}}).toJson(QJsonDocument::Compact));
}

QJsonObject SpeechPeer::result(const QList<QStringList> &wordSlots, bool finish)
{
    // The recognition goes in as a string of JSON, not as a nested object.
    return {{"signal", "result"}, {"text", recognition(wordSlots)}, {"finish", finish}};
}

