#pragma once

#include <QDBusAbstractInterface>
#include <QDBusMessage>
#include <QRect>

// The dock's front end ("com.tessel.ovd.Dock" at "/com/tessel/ovd/Dock" on
// the session bus): its rectangle and the signal of its change.
class DBusDockInterface : public QDBusAbstractInterface
{
    Q_OBJECT
    Q_PROPERTY(QRect geometry READ geometry)
public:
    static const char *staticInterfaceName() { return "com.tessel.ovd.Dock"; }

    explicit DBusDockInterface(QObject *parent = nullptr);

    // A blocking read of the front end's property.
    QRect geometry() const { return qvariant_cast<QRect>(property("geometry")); }

signals:
    void geometryChanged(QRect rect);

private slots:
    // PropertiesChanged of the front end: raises the notification signal of
    // each changed property declared here that has one.
    void __propertyChanged__(const QDBusMessage &msg);
};
