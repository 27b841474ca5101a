#pragma once

// The peers the settings module's tests share: the assistant application
// (its dictation, speech-output, translation, wake-up and main-window
// objects), the dock-icon service and the network manager.

#include "peerprocess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QTranslator>
#include <QCoreApplication>

namespace ControlPeers {

inline QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                         const QVariantList &arguments = QVariantList(), bool system = false)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return (system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus()).call(message);
}

inline QStringList assistantCalls()
{
    const QDBusReply<QStringList> reply =
        call("com.sarnova.zirarududoz", "/control", "local.assistant.Control", "Calls");
    return reply.isValid() ? reply.value() : QStringList {"<no answer>"};
}

// The calls that change something (what a page sends, not what it reads).
inline QStringList assistantWrites()
{
    QStringList writes;
    for (const QString &line : assistantCalls())
        if (!line.startsWith(QLatin1String("get")))
            writes << line;
    return writes;
}

inline void clearAssistantCalls()
{
    call("com.sarnova.zirarududoz", "/control", "local.assistant.Control", "ClearCalls");
}

// Stores a value through the assistant's own setter, then forgets the call.
inline void storeInAssistant(const QString &area, const QString &method, const QVariant &value)
{
    call("com.sarnova.zirarududoz", "/zirarududoz/" + area, "com.sarnova.zirarududoz." + area, method, {value});
    clearAssistantCalls();
}

inline QStringList dockCalls()
{
    const QDBusReply<QStringList> reply = call("com.sarnova.zirarududoz.dock", "/control", "local.dockicon.Control", "Calls");
    return reply.isValid() ? reply.value() : QStringList {"<no answer>"};
}

inline void setDockHidden(bool hidden)
{
    call("com.sarnova.zirarududoz.dock", "/control", "local.dockicon.Control", "SetHidden", {hidden});
}

inline bool setNetworkState(quint32 state)
{
    return call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                "com.tessel.test.NetworkManagerControl", "SetState", {state}, true)
               .type()
        == QDBusMessage::ReplyMessage;
}

inline PeerProcess *assistant()
{
    return new PeerProcess(PeerProcess::peerPath("assistant-peer"));
}

// The module's zh_CN catalog as the build stages it.
inline bool loadChineseCatalog(QTranslator *translator)
{
    if (!translator->load(QStringLiteral(TZ_STAGE_ROOT "/usr/share/TesselZIRarududoz/translations/assistant-control-plugin_zh_CN.qm")))
        return false;
    return QCoreApplication::installTranslator(translator);
}

} // namespace ControlPeers
