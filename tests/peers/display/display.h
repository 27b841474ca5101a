#pragma once

// The display daemon and its monitor objects, behind the adaptors generated
// from platform/dbus/__Display.xml and com.tessel.daemon.Display.Monitor.xml.
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>

class Display : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ushort ScreenWidth READ screenWidth)
    Q_PROPERTY(ushort ScreenHeight READ screenHeight)
    Q_PROPERTY(QString Primary READ primary)
    Q_PROPERTY(QList<QDBusObjectPath> Monitors READ monitors)
public:
    Display(ushort width, ushort height, const QString &primary, const QList<QDBusObjectPath> &monitors)
        : m_width(width), m_height(height), m_primary(primary), m_monitors(monitors) {}
    ushort screenWidth() const { return m_width; }
    ushort screenHeight() const { return m_height; }
    QString primary() const { return m_primary; }
    QList<QDBusObjectPath> monitors() const { return m_monitors; }

private:
    ushort m_width;
    ushort m_height;
    QString m_primary;
    QList<QDBusObjectPath> m_monitors;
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
