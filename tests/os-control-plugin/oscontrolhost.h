#pragma once

// The OS-control plugin as the program hosts it: a root of the test's own
// holding a link to the built plugin and, once written, the plugin's
// configuration; the real dispatcher, whose finished replies are collected;
// the fixture icon theme with the card's four theme icons.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QTest>

#include "hosttestsupport.h"
#include "iserviceplugin.h"
#include "plugindispatcher.h"
#include "reply.h"

class OSControlHost
{
public:
    OSControlHost() : m_replies(&m_dispatcher, &PluginDispatcher::pluginFinishedReplySig)
    {
        QIcon::setThemeSearchPaths({QStringLiteral(TZ_FIXTURE_ICONS)});
        QIcon::setThemeName(QStringLiteral("tz-fixture"));
    }

    QString path(const QString &relative) const { return m_root.path() + QLatin1Char('/') + relative; }

    bool writeFile(const QString &relative, const QByteArray &content) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(content) == content.size();
    }
    bool writeConfig(const QByteArray &content) const
    {
        return writeFile(QStringLiteral("etc/xdg/tessel-zirarududoz-plugins/os-control-plugin.json"), content);
    }

    // Links the built plugin into the root and lets the dispatcher load it.
    bool load()
    {
        const QString link = m_root.pluginDir() + QStringLiteral("/libos-control-plugin.so");
        if (!QFile::link(QStringLiteral(OS_CONTROL_PLUGIN), link))
            return false;
        m_root.activate();
        m_dispatcher.loadPlugins();
        m_plugin = qobject_cast<IServicePlugin *>(QPluginLoader(link).instance());
        return m_plugin;
    }

    IServicePlugin *plugin() const { return m_plugin; }
    PluginDispatcher &dispatcher() { return m_dispatcher; }

    // One cloud result for the service "OSControl" (slots: a JSON array).
    static QString result(const QString &intent, const QString &slotJson = QStringLiteral("[]"))
    {
        return QStringLiteral(R"({"intent":{"service":"OSControl","semantic":[{"intent":"%1","slots":%2}],)"
                              R"("shouldEndSession":true}})")
            .arg(intent, slotJson);
    }

    // Dispatches the result and waits for its one reply.
    bool ask(const QString &intent, const QString &slotJson, Reply &reply)
    {
        const int before = m_replies.count();
        m_dispatcher.dispatchNlpResult(result(intent, slotJson));
        if (!QTest::qWaitFor([&] { return m_replies.count() > before; }, 20000))
            return false;
        reply = m_replies.at(before).at(0).value<Reply>();
        return m_replies.count() == before + 1;
    }

    int replyCount() const { return m_replies.count(); }
    Reply replyAt(int i) const { return m_replies.at(i).at(0).value<Reply>(); }

private:
    HostTest::TestRoot m_root;
    PluginDispatcher m_dispatcher;
    QSignalSpy m_replies;
    IServicePlugin *m_plugin = nullptr;
};

// The card's label showing the text.
inline QLabel *labelOf(QWidget *card, const QString &text)
{
    for (QLabel *label : card->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// The session-manager peer's start manager, steered on its control object.
namespace StartManager {
inline QDBusMessage control(const QString &member, const QVariantList &args = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.tessel.SessionManager"),
                                                       QStringLiteral("/control"),
                                                       QStringLiteral("com.tessel.test.SessionManagerControl"), member);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call);
}
// The desktop files Launch was given, oldest first.
inline QStringList launchCalls()
{
    return QDBusReply<QStringList>(control(QStringLiteral("LaunchCalls"))).value();
}
// "true", "false" or "error".
inline bool setLaunchAnswer(const QString &answer)
{
    return control(QStringLiteral("SetLaunchAnswer"), {answer}).type() == QDBusMessage::ReplyMessage;
}
} // namespace StartManager
