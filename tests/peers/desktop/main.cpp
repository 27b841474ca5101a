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
//   appstore     com.tessel.AppStore             /com/tessel/AppStore
//   manual       com.tessel.Manual.Open          /com/tessel/Manual/Open
//   calendar     com.tessel.Calendar             /  (a connection of its own)
//   voicenote    com.tessel.VoiceNote            /  (a connection of its own)
//   controlcenter com.tessel.ovd.ControlCenter   /com/tessel/ovd/ControlCenter
//   systeminfo   com.tessel.daemon.SystemInfo    /com/tessel/daemon/SystemInfo
//   bluetooth    com.tessel.daemon.Bluetooth     /com/tessel/daemon/Bluetooth
//   network      com.tessel.daemon.Network       /com/tessel/daemon/Network
//   keybinding   com.tessel.daemon.Keybinding    /com/tessel/daemon/Keybinding
//   mouse        com.tessel.daemon.InputDevices  /com/tessel/daemon/InputDevice/Mouse
//   power        com.tessel.system.Power         /com/tessel/system/Power  (system bus)
//
// Arguments: [--absent NAME,...] leaves those bus names unowned. Steered on
// "/control" (interface "com.tessel.test.DesktopControl") of
// "com.tessel.test.Desktop", owned once everything else is: Calls(),
// ClearCalls(), Script(call, kind, value), SetState(name, value) (see
// desktoppeer.h). Defaults: "count" 4, "current" 1, "background" "",
// "wallpapers" "[]", "defaultApp" "", "systemType" 64, "adapters" "[]",
// "devices" "{}", "wifiEnabled" false, "capsLock" 0, "naturalScroll" false,
// "hasBattery" true, "powerSaving" false; the system information is empty.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include "appearance_adaptor.h"
#include "appstore_adaptor.h"
#include "bluetooth_adaptor.h"
#include "controlcenter_adaptor.h"
#include "desktopfront_adaptor.h"
#include "desktoppeer.h"
#include "exported_adaptor.h"
#include "filemanager_adaptor.h"
#include "keybinding_adaptor.h"
#include "launcher_adaptor.h"
#include "lockfront_adaptor.h"
#include "manual_adaptor.h"
#include "mime_adaptor.h"
#include "mouse_adaptor.h"
#include "network_adaptor.h"
#include "power_adaptor.h"
#include "shutdownfront_adaptor.h"
#include "systeminfo_adaptor.h"
#include "wm_adaptor.h"

// The argument list is written even when empty, so each record has the same two parts:
// "launcher.Show []" without arguments, "wm.SetCurrentWorkspace [3]" with one.
void Control::record(const QString &call, const QVariantList &args)
{
    m_calls << call + QLatin1Char(' ')
                   + QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(args)).toJson(QJsonDocument::Compact));
}

// A script stays in force for each later call of that name until it is replaced or removed;
// answering does not use it up. Removing works because script() then returns a default Answer,
// whose empty kind answered() takes as "not scripted".
void Control::Script(const QString &call, const QString &kind, const QDBusVariant &value)
{
    if (kind.isEmpty())
        m_scripts.remove(call);
    else
        m_scripts.insert(call, {kind, value.variant()});
}

// The services' slots go through here first. The key is the object's name and the member, so the
// two Front objects are scripted apart, as "shutdown.Show" and "lock.Show". The call is recorded
// before the script is looked up, so scripted calls are listed too. On false the slot goes on with
// its own answer and state change; on true the reply has been sent and the slot must do neither.
bool ScriptedObject::answered(const QString &member, const QVariantList &args)
{
    const QString call = m_name + QLatin1Char('.') + member;
    m_control->record(call, args);
    const Control::Answer script = m_control->script(call);
    if (script.kind.isEmpty())
        return false;
    // Keeps QtDBus from replying with the slot's return value; without it the caller would be sent
    // a second reply after the one below.
    setDelayedReply(true);
    // The kind is not checked when it is set: whatever is neither "error" nor "variant" takes the
    // last branch and is sent as a plain value.
    if (script.kind == QLatin1String("error"))
        connection().send(message().createErrorReply(QStringLiteral("com.tessel.test.Error.Failed"),
                                                     script.value.toString()));
    else if (script.kind == QLatin1String("variant"))
        connection().send(message().createReply(QVariant::fromValue(QDBusVariant(script.value))));
    else
        connection().send(message().createReply(script.value));
    return true;
}

// The type is only recorded; one "defaultApp" answers for all types.
QString Mime::GetDefaultApp(const QString &mimeType)
{
    // The empty string only satisfies the signature: the scripted reply is already out and this
    // value is dropped. The other getters return 0, false or an empty string here for the same
    // reason.
    if (answered(QStringLiteral("GetDefaultApp"), {mimeType}))
        return QString();
    return control()->state(QStringLiteral("defaultApp")).toString();
}

// Answers what Appearance::SetMonitorBackground() stored last; the two services share this state
// through the Control object.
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

// The state moves only when the call is not scripted. After SetCurrentWorkspace(3),
// GetCurrentWorkspace() answers 3; had the call been scripted to fail, it would still answer the
// default 1.
void WindowManager::SetCurrentWorkspace(int workspace)
{
    if (!answered(QStringLiteral("SetCurrentWorkspace"), {workspace}))
        control()->setState(QStringLiteral("current"), workspace);
}

// The kind is recorded but does not select anything: each kind gets the "wallpapers" text.
QString Appearance::List(const QString &kind)
{
    if (answered(QStringLiteral("List"), {kind}))
        return QString();
    return control()->state(QStringLiteral("wallpapers")).toString();
}

// Has no state to change, so the result of answered() is not needed. Unlike
// SetMonitorBackground(), this leaves "background" as it was.
void Appearance::Set(const QString &kind, const QString &id)
{
    answered(QStringLiteral("Set"), {kind, id});
}

// There is one background for all monitors: the name is recorded, and the last id set wins.
void Appearance::SetMonitorBackground(const QString &monitorName, const QString &id)
{
    if (!answered(QStringLiteral("SetMonitorBackground"), {monitorName, id}))
        control()->setState(QStringLiteral("background"), id);
}

void FileManager::ShowFolders(const QStringList &uris, const QString &startupId)
{
    answered(QStringLiteral("ShowFolders"), {uris, startupId});
}

QString Bluetooth::GetAdapters()
{
    if (answered(QStringLiteral("GetAdapters")))
        return QString();
    return control()->state(QStringLiteral("adapters")).toString();
}

// The object path is recorded as plain text, which JSON can hold. The "adapters" text does not
// follow the call; a test that needs it changed uses SetState().
void Bluetooth::SetAdapterPowered(const QDBusObjectPath &adapter, bool powered)
{
    answered(QStringLiteral("SetAdapterPowered"), {adapter.path(), powered});
}

// One switch stands for all devices: the path is recorded, but enabling one device makes each of
// them answer true.
bool Network::IsDeviceEnabled(const QDBusObjectPath &device)
{
    if (answered(QStringLiteral("IsDeviceEnabled"), {device.path()}))
        return false;
    return control()->state(QStringLiteral("wifiEnabled")).toBool();
}

// Changes only the switch IsDeviceEnabled() reads; the Devices property keeps its text.
void Network::EnableDevice(const QDBusObjectPath &device, bool enabled)
{
    if (!answered(QStringLiteral("EnableDevice"), {device.path(), enabled}))
        control()->setState(QStringLiteral("wifiEnabled"), enabled);
}

int Keybinding::GetCapsLockState()
{
    if (answered(QStringLiteral("GetCapsLockState")))
        return 0;
    return control()->state(QStringLiteral("capsLock")).toInt();
}

// The number is stored as it came, and GetCapsLockState() gives it back.
void Keybinding::SetCapsLockState(int state)
{
    if (!answered(QStringLiteral("SetCapsLockState"), {state}))
        control()->setState(QStringLiteral("capsLock"), state);
}

// A property write does not pass through answered(), so the "mouse." prefix is spelled out here
// and a script for this name has no effect. The value is stored for the next read of the property.
void Mouse::setNaturalScroll(bool value)
{
    control()->record(QStringLiteral("mouse.NaturalScroll"), {value});
    control()->setState(QStringLiteral("naturalScroll"), value);
}

// Only the exact text "powersave" turns the saving state on; another mode, or an empty one, turns
// it off.
void Power::SetMode(const QString &mode)
{
    if (!answered(QStringLiteral("SetMode"), {mode}))
        control()->setState(QStringLiteral("powerSaving"), mode == QLatin1String("powersave"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("absent"), QStringLiteral("services left off the bus"), QStringLiteral("names")});
    parser.process(app);
    // Empty parts are dropped so that a missing option gives an empty list, not one empty name
    // that the check below would refuse. "mime,,wm" gives two names.
    const QStringList absent = parser.value(QStringLiteral("absent")).split(QLatin1Char(','), Qt::SkipEmptyParts);

    // Each service object keeps a pointer to this one, so it has to outlive them.
    Control control;
    // The defaults are in place before a name is taken on the bus, so the first caller already
    // finds them. A state not set here reads as an invalid variant, which the getters turn into an
    // empty string or 0.
    control.setState(QStringLiteral("count"), 4);
    control.setState(QStringLiteral("current"), 1);
    control.setState(QStringLiteral("background"), QString());
    control.setState(QStringLiteral("wallpapers"), QStringLiteral("[]"));
    control.setState(QStringLiteral("defaultApp"), QString());
    control.setState(QStringLiteral("systemType"), 64);
    control.setState(QStringLiteral("adapters"), QStringLiteral("[]"));
    control.setState(QStringLiteral("devices"), QStringLiteral("{}"));
    control.setState(QStringLiteral("wifiEnabled"), false);
    control.setState(QStringLiteral("capsLock"), 0);
    control.setState(QStringLiteral("naturalScroll"), false);
    control.setState(QStringLiteral("hasBattery"), true);
    control.setState(QStringLiteral("powerSaving"), false);
    QDBusConnection session = QDBusConnection::sessionBus();
    // The two applications serve "/" each: one connection apiece.
    QDBusConnection calendarBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("calendar"));
    // A connection holds one object per path, so a second "/" on a shared connection would be
    // refused.
    QDBusConnection voiceNoteBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("voicenote"));
    QDBusConnection system = QDBusConnection::systemBus();

    // The name is what --absent matches and, given to the object as well, the prefix of its
    // recorded calls. The bus is a handle: copying it refers to the same connection.
    struct Service {
        QString name;
        QString busName;
        QString path;
        ScriptedObject *object;
        QDBusConnection bus;
    };
    // The order matters: the adaptors below pick their objects by position, from 0 for "launcher"
    // to 18 for "power". A row put in the middle shifts those after it, so their indexes must
    // change too.
    const QList<Service> services{
        {"launcher", "com.tessel.ovd.Launcher", "/com/tessel/ovd/Launcher", new Launcher("launcher", &control), session},
        {"mime", "com.tessel.daemon.Mime", "/com/tessel/daemon/Mime", new Mime("mime", &control), session},
        {"shutdown", "com.tessel.ovd.shutdownFront", "/com/tessel/ovd/shutdownFront", new Front("shutdown", &control), session},
        {"lock", "com.tessel.ovd.lockFront", "/com/tessel/ovd/lockFront", new Front("lock", &control), session},
        {"desktop", "com.tessel.ovd.desktop", "/com/tessel/ovd/desktop", new DesktopFront("desktop", &control), session},
        {"wm", "com.tessel.wm", "/com/tessel/wm", new WindowManager("wm", &control), session},
        {"appearance", "com.tessel.daemon.Appearance", "/com/tessel/daemon/Appearance",
         new Appearance("appearance", &control), session},
        {"filemanager", "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
         new FileManager("filemanager", &control), session},
        {"appstore", "com.tessel.AppStore", "/com/tessel/AppStore", new AppStore("appstore", &control), session},
        {"manual", "com.tessel.Manual.Open", "/com/tessel/Manual/Open", new Manual("manual", &control), session},
        {"calendar", "com.tessel.Calendar", "/", new Exported("calendar", &control), calendarBus},
        {"voicenote", "com.tessel.VoiceNote", "/", new Exported("voicenote", &control), voiceNoteBus},
        {"controlcenter", "com.tessel.ovd.ControlCenter", "/com/tessel/ovd/ControlCenter",
         new ControlCenter("controlcenter", &control), session},
        {"systeminfo", "com.tessel.daemon.SystemInfo", "/com/tessel/daemon/SystemInfo",
         new SystemInfo("systeminfo", &control), session},
        {"bluetooth", "com.tessel.daemon.Bluetooth", "/com/tessel/daemon/Bluetooth", new Bluetooth("bluetooth", &control),
         session},
        {"network", "com.tessel.daemon.Network", "/com/tessel/daemon/Network", new Network("network", &control), session},
        {"keybinding", "com.tessel.daemon.Keybinding", "/com/tessel/daemon/Keybinding",
         new Keybinding("keybinding", &control), session},
        {"mouse", "com.tessel.daemon.InputDevices", "/com/tessel/daemon/InputDevice/Mouse", new Mouse("mouse", &control),
         session},
        {"power", "com.tessel.system.Power", "/com/tessel/system/Power", new Power("power", &control), system},
    };
    // Checked before registration starts, so a misspelt name ends the run with 2 instead of
    // leaving that service on the bus unnoticed.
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
    // The objects are registered without export flags, which exposes their adaptors only, so a
    // service without one would have no members on the bus. The static_cast is not checked at run
    // time: the type must match the class created in that row.
    new MimeAdaptor(static_cast<Mime *>(services[1].object));
    new ShutdownFrontAdaptor(static_cast<Front *>(services[2].object));
    // The same class as the row before; the adaptor alone decides which interface the object
    // shows.
    new LockFrontAdaptor(static_cast<Front *>(services[3].object));
    new DesktopFrontAdaptor(static_cast<DesktopFront *>(services[4].object));
    new WmAdaptor(static_cast<WindowManager *>(services[5].object));
    new AppearanceAdaptor(static_cast<Appearance *>(services[6].object));
    new FileManagerAdaptor(static_cast<FileManager *>(services[7].object));
    new AppStoreAdaptor(static_cast<AppStore *>(services[8].object));
    new ManualAdaptor(static_cast<Manual *>(services[9].object));
    new ExportedAdaptor(static_cast<Exported *>(services[10].object));
    new ExportedAdaptor(static_cast<Exported *>(services[11].object));
    new ControlCenterAdaptor(static_cast<ControlCenter *>(services[12].object));
    new SystemInfoAdaptor(static_cast<SystemInfo *>(services[13].object));
    new BluetoothAdaptor(static_cast<Bluetooth *>(services[14].object));
    new NetworkAdaptor(static_cast<Network *>(services[15].object));
    new KeybindingAdaptor(static_cast<Keybinding *>(services[16].object));
    new MouseAdaptor(static_cast<Mouse *>(services[17].object));
    new PowerAdaptor(static_cast<Power *>(services[18].object));

    for (const Service &service : services) {
        // Control now owns the objects and deletes them, adaptors included, when main() returns.
        service.object->setParent(&control);
        // The table is const and registering is not, hence a copy of the handle.
        QDBusConnection bus = service.bus;
        // The object comes before the name, so whoever sees the name appear can call the path at
        // once. An absent service still has its object registered; only its bus name is not
        // requested. A name already owned by another process fails here and ends the run with 1.
        if (!bus.registerObject(service.path, service.object)
            || (!absent.contains(service.name) && !bus.registerService(service.busName))) {
            qCritical() << "desktop-peer: cannot register" << service.busName << ":" << bus.lastError().message();
            return 1;
        }
    }
    // Taken last, so a test that waits for this name finds the services ready. Control has no
    // adaptor, so its slots are exported directly; setState(), record() and the other plain
    // methods stay out of reach of the bus.
    if (!session.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !session.registerService(QStringLiteral("com.tessel.test.Desktop"))) {
        qCritical() << "desktop-peer: cannot register:" << session.lastError().message();
        return 1;
    }
    // Calls are handled one after another in this loop, so the shared state needs no lock.
    return app.exec();
}
