#pragma once

// The desktop services of the system-ability library, each an object behind
// the adaptor generated from its XML in platform/dbus. Every call is recorded
// on the Control object; a scripted call answers what the test asked for
// instead of its own answer.
#include <QDBusContext>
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
    // too); "error": an error reply whose message is the value; "": the
    // service's own answer again.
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
