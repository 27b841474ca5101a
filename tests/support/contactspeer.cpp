/*
 * Drives a separate contacts process over the session bus and runs a set of dummy conference
 * processes. Scripting and call queries go through one blocking helper, which needs the peer to be
 * started first and hands error replies back to its callers to interpret.
 */
#include "contactspeer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>
#include <QJsonDocument>

namespace {
QDBusMessage control(const QString &method, const QVariantList &args = QVariantList())
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.tessel.tesselid.Contact"),
                                                       QStringLiteral("/control"),
                                                       QStringLiteral("com.tessel.test.ContactControl"), method);
    call.setArguments(args);
    // Blocks until the peer answers or the call times out. An error reply is logged and still
    // returned, so each caller decides what failure means.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning() << "contacts-peer control" << method << "failed:" << reply.errorMessage();
    return reply;
}
} // namespace

ContactsPeer::ContactsPeer(const QStringList &arguments)
    : m_process(PeerProcess::peerPath(QStringLiteral("contacts-peer")), arguments)
{
}

bool ContactsPeer::start()
{
    return m_process.start(QStringLiteral("com.tessel.tesselid.Contact"));
}

bool ContactsPeer::script(const QString &action, const QJsonObject &script)
{
    const QString json = QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact));
    // The script travels as compact JSON text in a string argument. An error reply converts to
    // false, the same result as a refusal by the peer.
    return QDBusReply<bool>(control(QStringLiteral("Script"), {action, json})).value();
}

QStringList ContactsPeer::calls() const
{
    const QDBusReply<QStringList> reply = control(QStringLiteral("Calls"));
    // A failed query yields one "no reply: ..." entry instead of an empty list, so a test
    // expecting no calls fails and shows the reason.
    return reply.isValid() ? reply.value() : QStringList{QStringLiteral("no reply: ") + reply.error().message()};
}

bool ContactsPeer::clearCalls()
{
    return control(QStringLiteral("ClearCalls")).type() == QDBusMessage::ReplyMessage;
}

ConferencePrograms::~ConferencePrograms()
{
    // Each process gets up to 3 seconds to end after terminate(); one still running is killed by
    // the QProcess destructor when the vector goes.
    for (auto &process : m_processes) {
        process->terminate();
        process->waitForFinished(3000);
    }
}

bool ConferencePrograms::start(int count)
{
    for (int i = 0; i < count; ++i) {
        // The process is stored before it starts, so the destructor also covers those started
        // before a failure. Repeated calls add to the set, and a count of 0 starts nothing and
        // returns true.
        m_processes.emplace_back(new QProcess);
        m_processes.back()->start(PeerProcess::peerPath(QStringLiteral("parlix")), QStringList());
        if (!m_processes.back()->waitForStarted())
            return false;
    }
    return true;
}
