/*
 * Keeps a desktop's screen size, primary monitor, monitor paths and brightness levels in memory,
 * all fixed at construction except the levels. Display refers to its monitors only by object path,
 * while each Monitor is a separate object carrying a name, so whoever creates them must register
 * every Monitor at the path handed to Display. The getters back the Qt properties that the
 * adaptors read.
 */
#pragma once

// The display daemon and its monitor objects, behind the adaptors generated
// from platform/dbus/__Display.xml and com.tessel.daemon.Display.Monitor.xml.
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>

#include "dbustypes.h"

// SetBrightness changes the level of a monitor the daemon has a level for;
// any other name is refused.
class Display : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_PROPERTY(ushort ScreenWidth READ screenWidth)
    Q_PROPERTY(ushort ScreenHeight READ screenHeight)
    Q_PROPERTY(QString Primary READ primary)
    Q_PROPERTY(QList<QDBusObjectPath> Monitors READ monitors)
    Q_PROPERTY(BrightnessMap Brightness READ brightness)
public:
    Display(ushort width, ushort height, const QString &primary, const QList<QDBusObjectPath> &monitors,
            const BrightnessMap &brightness)
        : m_width(width), m_height(height), m_primary(primary), m_monitors(monitors), m_brightness(brightness) {}
    ushort screenWidth() const { return m_width; }
    ushort screenHeight() const { return m_height; }
    QString primary() const { return m_primary; }
    QList<QDBusObjectPath> monitors() const { return m_monitors; }
    BrightnessMap brightness() const { return m_brightness; }

public slots:
    void SetBrightness(const QString &name, double value)
    {
        // Testing first keeps the set of names fixed: the assignment only replaces a level given
        // at construction. The error reply comes from QDBusContext, so it needs a D-Bus call in
        // progress.
        if (!m_brightness.contains(name))
            sendErrorReply(QStringLiteral("com.tessel.test.Error.Failed"), QStringLiteral("no such monitor: ") + name);
        else
            m_brightness[name] = value;
    }

private:
    ushort m_width;
    ushort m_height;
    QString m_primary;
    QList<QDBusObjectPath> m_monitors;
    BrightnessMap m_brightness;
};

class Monitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ name)
public:
    explicit Monitor(const QString &name) : m_name(name) {}
    QString name() const { return m_name; }

private:
    QString m_name;
};
