#pragma once

// The desktop services of the system-ability library, each an object behind
// the adaptor generated from its XML in platform/dbus. Every call is recorded
// on the Control object; a scripted call answers what the test asked for
// instead of its own answer.
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.test.DesktopControl")
public:
    struct Answer {
        QString kind; // "value" or "error"; empty: the service's own answer
        QVariant value;
    };

    void record(const QString &call, const QVariantList &args);
    Answer script(const QString &call) const { return m_scripts.value(call); }
    QVariant state(const QString &name) const { return m_state.value(name); }
    void setState(const QString &name, const QVariant &value) { m_state.insert(name, value); }

public slots:
    // Each call as "name.Member" and its arguments as a compact JSON array.
    QStringList Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // kind "value": reply with the value as it is (of any type, so a wrong one
    // too); "variant": the value inside a D-Bus variant; "error": an error
    // reply whose message is the value; "": the service's own answer again.
    void Script(const QString &call, const QString &kind, const QDBusVariant &value);
    void SetState(const QString &name, const QDBusVariant &value) { setState(name, value.variant()); }

private:
    QStringList m_calls;
    QHash<QString, Answer> m_scripts;
    QVariantMap m_state;
};

class ScriptedObject : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    ScriptedObject(const QString &name, Control *control) : m_name(name), m_control(control) {}

protected:
    // Records the call; true when a scripted answer has been sent for it.
    bool answered(const QString &member, const QVariantList &args = QVariantList());
    Control *control() const { return m_control; }

private:
    QString m_name;
    Control *m_control;
};

class Launcher : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    void Show() { answered(QStringLiteral("Show")); }
};

// The shutdown and the lock front ends.
class Front : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    void Show() { answered(QStringLiteral("Show")); }
};

class DesktopFront : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    void ShowWallpaperChooser() { answered(QStringLiteral("ShowWallpaperChooser")); }
    void ShowScreensaverChooser() { answered(QStringLiteral("ShowScreensaverChooser")); }
};

class Mime : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    QString GetDefaultApp(const QString &mimeType);
};

// State: "count", "current" and "background", which follows the last
// SetMonitorBackground of the appearance daemon.
class WindowManager : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    QString GetCurrentWorkspaceBackground();
    int WorkspaceCount();
    int GetCurrentWorkspace();
    void SetCurrentWorkspace(int workspace);
};

// State: "wallpapers", the text List answers.
class Appearance : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    QString List(const QString &kind);
    void Set(const QString &kind, const QString &id);
    void SetMonitorBackground(const QString &monitorName, const QString &id);
};

class FileManager : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    void ShowFolders(const QStringList &uris, const QString &startupId);
};

// Each answer a dictionary: an empty one unless scripted.
class AppStore : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    QVariantMap Install(const QString &app) { answered(QStringLiteral("Install"), {app}); return {}; }
    QVariantMap Uninstall(const QString &app) { answered(QStringLiteral("Uninstall"), {app}); return {}; }
    QVariantMap Update(const QString &app) { answered(QStringLiteral("Update"), {app}); return {}; }
    QVariantMap UpdateAll() { answered(QStringLiteral("UpdateAll")); return {}; }
    QVariantMap OpenCategory(const QString &category) { answered(QStringLiteral("OpenCategory"), {category}); return {}; }
};

class Manual : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    void ShowManual(const QString &manual) { answered(QStringLiteral("ShowManual"), {manual}); }
    void Search(const QString &keyword) { answered(QStringLiteral("Search"), {keyword}); }
};

// The calendar and the voice-note applications: a variant holding true unless scripted.
class Exported : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    QDBusVariant invoke(const QString &action, const QString &parameter)
    {
        answered(QStringLiteral("invoke"), {action, parameter});
        return QDBusVariant(true);
    }
};

class ControlCenter : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    void Show() { answered(QStringLiteral("Show")); }
    void ShowModule(const QString &module) { answered(QStringLiteral("ShowModule"), {module}); }
    void ShowPage(const QString &module, const QString &page) { answered(QStringLiteral("ShowPage"), {module, page}); }
};

// State: "processor", "distroId", "version", "systemType", "memoryCap", "diskCap".
class SystemInfo : public ScriptedObject
{
    Q_OBJECT
    Q_PROPERTY(QString Processor READ processor)
    Q_PROPERTY(QString DistroID READ distroId)
    Q_PROPERTY(QString Version READ version)
    Q_PROPERTY(qlonglong SystemType READ systemType)
    Q_PROPERTY(qulonglong MemoryCap READ memoryCap)
    Q_PROPERTY(qulonglong DiskCap READ diskCap)
public:
    using ScriptedObject::ScriptedObject;
    QString processor() const { return control()->state(QStringLiteral("processor")).toString(); }
    QString distroId() const { return control()->state(QStringLiteral("distroId")).toString(); }
    QString version() const { return control()->state(QStringLiteral("version")).toString(); }
    qlonglong systemType() const { return control()->state(QStringLiteral("systemType")).toLongLong(); }
    qulonglong memoryCap() const { return control()->state(QStringLiteral("memoryCap")).toULongLong(); }
    qulonglong diskCap() const { return control()->state(QStringLiteral("diskCap")).toULongLong(); }
};

// State: "adapters", the text GetAdapters answers.
class Bluetooth : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    QString GetAdapters();
    void SetAdapterPowered(const QDBusObjectPath &adapter, bool powered);
};

// State: "devices" (the Devices text), "wifiEnabled".
class Network : public ScriptedObject
{
    Q_OBJECT
    Q_PROPERTY(QString Devices READ devices)
public:
    using ScriptedObject::ScriptedObject;
    QString devices() const { return control()->state(QStringLiteral("devices")).toString(); }
public slots:
    bool IsDeviceEnabled(const QDBusObjectPath &device);
    void EnableDevice(const QDBusObjectPath &device, bool enabled);
};

// State: "capsLock".
class Keybinding : public ScriptedObject
{
    Q_OBJECT
public:
    using ScriptedObject::ScriptedObject;
public slots:
    int GetCapsLockState();
    void SetCapsLockState(int state);
};

// State: "naturalScroll"; each write is recorded as mouse.NaturalScroll [value].
class Mouse : public ScriptedObject
{
    Q_OBJECT
    Q_PROPERTY(bool NaturalScroll READ naturalScroll WRITE setNaturalScroll)
public:
    using ScriptedObject::ScriptedObject;
    bool naturalScroll() const { return control()->state(QStringLiteral("naturalScroll")).toBool(); }
    void setNaturalScroll(bool value);
};

// On the system bus. State: "hasBattery", "powerSaving".
class Power : public ScriptedObject
{
    Q_OBJECT
    Q_PROPERTY(bool HasBattery READ hasBattery)
    Q_PROPERTY(bool PowerSavingModeEnabled READ powerSaving)
public:
    using ScriptedObject::ScriptedObject;
    bool hasBattery() const { return control()->state(QStringLiteral("hasBattery")).toBool(); }
    bool powerSaving() const { return control()->state(QStringLiteral("powerSaving")).toBool(); }
public slots:
    void SetMode(const QString &mode);
};
