// Desktop services on the private session bus, for the system-ability tests:
//
//   name         bus name                        object path
//   launcher     com.tessel.ovd.Launcher         /com/tessel/ovd/Launcher
//   mime         com.tessel.daemon.Mime          /com/tessel/daemon/Mime
//   shutdown     com.tessel.ovd.shutdownFront    /com/tessel/ovd/shutdownFront
//   lock         com.tessel.ovd.lockFront        /com/tessel/ovd/lockFront
//   desktop      com.tessel.ovd.desktop          /com/tessel/ovd/desktop
//   wm           com.tessel.wm                   /com/tessel/wm
//   appearance   com.tessel.daemon.Appearance    /com/tessel/daemon/Appearance
//   filemanager  org.freedesktop.FileManager1    /org/freedesktop/FileManager1
//
// Arguments: [--absent NAME,...] leaves those bus names unowned. Steered on
// "/control" (interface "com.tessel.test.DesktopControl") of
// "com.tessel.test.Desktop", owned once everything else is: Calls(),
// ClearCalls(), Script(call, kind, value), SetState(name, value) (see
// desktoppeer.h). Defaults: "count" 4, "current" 1, "background" "",
// "wallpapers" "[]", "defaultApp" "".
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include "appearance_adaptor.h"
#include "desktopfront_adaptor.h"
#include "desktoppeer.h"
#include "filemanager_adaptor.h"
#include "launcher_adaptor.h"
#include "lockfront_adaptor.h"
#include "mime_adaptor.h"
#include "shutdownfront_adaptor.h"
#include "wm_adaptor.h"

void Control::record(const QString &call, const QVariantList &args)
{
    m_calls << call + QLatin1Char(' ')
                   + QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(args)).toJson(QJsonDocument::Compact));
}

void Control::Script(const QString &call, const QString &kind, const QDBusVariant &value)
{
    if (kind.isEmpty())
        m_scripts.remove(call);
    else
        m_scripts.insert(call, {kind, value.variant()});
}

bool ScriptedObject::answered(const QString &member, const QVariantList &args)
{
    const QString call = m_name + QLatin1Char('.') + member;
    m_control->record(call, args);
    const Control::Answer script = m_control->script(call);
    if (script.kind.isEmpty())
        return false;
    setDelayedReply(true);
    if (script.kind == QLatin1String("error"))
        connection().send(message().createErrorReply(QStringLiteral("com.tessel.test.Error.Failed"),
                                                     script.value.toString()));
    else
        connection().send(message().createReply(script.value));
    return true;
}

QString Mime::GetDefaultApp(const QString &mimeType)
{
    if (answered(QStringLiteral("GetDefaultApp"), {mimeType}))
        return QString();
    return control()->state(QStringLiteral("defaultApp")).toString();
}

QString WindowManager::GetCurrentWorkspaceBackground()
{
    if (answered(QStringLiteral("GetCurrentWorkspaceBackground")))
        return QString();
    return control()->state(QStringLiteral("background")).toString();
}

int WindowManager::WorkspaceCount()
{
    if (answered(QStringLiteral("WorkspaceCount")))
        return 0;
    return control()->state(QStringLiteral("count")).toInt();
}

int WindowManager::GetCurrentWorkspace()
{
    if (answered(QStringLiteral("GetCurrentWorkspace")))
        return 0;
    return control()->state(QStringLiteral("current")).toInt();
}

void WindowManager::SetCurrentWorkspace(int workspace)
{
    if (!answered(QStringLiteral("SetCurrentWorkspace"), {workspace}))
        control()->setState(QStringLiteral("current"), workspace);
}

QString Appearance::List(const QString &kind)
{
    if (answered(QStringLiteral("List"), {kind}))
        return QString();
    return control()->state(QStringLiteral("wallpapers")).toString();
}

void Appearance::Set(const QString &kind, const QString &id)
{
    answered(QStringLiteral("Set"), {kind, id});
}

void Appearance::SetMonitorBackground(const QString &monitorName, const QString &id)
{
    if (!answered(QStringLiteral("SetMonitorBackground"), {monitorName, id}))
        control()->setState(QStringLiteral("background"), id);
}

void FileManager::ShowFolders(const QStringList &uris, const QString &startupId)
{
    answered(QStringLiteral("ShowFolders"), {uris, startupId});
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("absent"), QStringLiteral("services left off the bus"), QStringLiteral("names")});
    parser.process(app);
    const QStringList absent = parser.value(QStringLiteral("absent")).split(QLatin1Char(','), Qt::SkipEmptyParts);

    Control control;
    control.setState(QStringLiteral("count"), 4);
    control.setState(QStringLiteral("current"), 1);
    control.setState(QStringLiteral("background"), QString());
    control.setState(QStringLiteral("wallpapers"), QStringLiteral("[]"));
    control.setState(QStringLiteral("defaultApp"), QString());

    struct Service {
        QString name;
        QString busName;
        QString path;
        ScriptedObject *object;
    };
    const QList<Service> services{
        {"launcher", "com.tessel.ovd.Launcher", "/com/tessel/ovd/Launcher", new Launcher("launcher", &control)},
        {"mime", "com.tessel.daemon.Mime", "/com/tessel/daemon/Mime", new Mime("mime", &control)},
        {"shutdown", "com.tessel.ovd.shutdownFront", "/com/tessel/ovd/shutdownFront", new Front("shutdown", &control)},
        {"lock", "com.tessel.ovd.lockFront", "/com/tessel/ovd/lockFront", new Front("lock", &control)},
        {"desktop", "com.tessel.ovd.desktop", "/com/tessel/ovd/desktop", new DesktopFront("desktop", &control)},
        {"wm", "com.tessel.wm", "/com/tessel/wm", new WindowManager("wm", &control)},
        {"appearance", "com.tessel.daemon.Appearance", "/com/tessel/daemon/Appearance",
         new Appearance("appearance", &control)},
        {"filemanager", "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
         new FileManager("filemanager", &control)},
    };
    for (const QString &name : absent) {
        bool known = false;
        for (const Service &service : services)
            known = known || service.name == name;
        if (!known) {
            qCritical() << "desktop-peer: unknown service" << name;
            return 2;
        }
    }
    // The adaptors are children of their objects; the objects live as long as the process.
    new LauncherAdaptor(static_cast<Launcher *>(services[0].object));
    new MimeAdaptor(static_cast<Mime *>(services[1].object));
    new ShutdownFrontAdaptor(static_cast<Front *>(services[2].object));
    new LockFrontAdaptor(static_cast<Front *>(services[3].object));
    new DesktopFrontAdaptor(static_cast<DesktopFront *>(services[4].object));
    new WmAdaptor(static_cast<WindowManager *>(services[5].object));
    new AppearanceAdaptor(static_cast<Appearance *>(services[6].object));
    new FileManagerAdaptor(static_cast<FileManager *>(services[7].object));

    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const Service &service : services) {
        service.object->setParent(&control);
        if (!bus.registerObject(service.path, service.object)
            || (!absent.contains(service.name) && !bus.registerService(service.busName))) {
            qCritical() << "desktop-peer: cannot register" << service.busName << ":" << bus.lastError().message();
            return 1;
        }
    }
    if (!bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.tessel.test.Desktop"))) {
        qCritical() << "desktop-peer: cannot register:" << bus.lastError().message();
        return 1;
    }
    return app.exec();
}
