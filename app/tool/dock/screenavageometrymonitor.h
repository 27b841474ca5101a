#pragma once

#include "dockrect.h"

#include <QDBusMessage>
#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRect>

class DBusDockInterface;
class __Dock;

// A rectangle of the dock on the bus: x, y, width, height ("(iiii)"), the
// same structure as the daemon's, with the same marshalling.
using ScreenAvaGeometry = DockRect;

// Logs the rectangle as a message of its own; the stream is returned as it was.
QDebug operator<<(QDebug debug, const ScreenAvaGeometry &geometry);

// Where the desktop's dock is, for placing the assistant's window beside it:
// the front end's rectangle (kept, and signalled when it changes or the dock
// hides or shows) and the daemon's edge, modes and window rectangle.
class ScreenAvaGeometryMonitor : public QObject
{
    Q_OBJECT
public:
    explicit ScreenAvaGeometryMonitor(QObject *parent = nullptr);

    QRect dockRect() const { return dockGeometry; }
    // 0 top, 1 right, 2 bottom, 3 left; as the daemon last reported it.
    int dockPosition() const;
    // How far a floating dock keeps from the screen edge, in logical pixels.
    int dockMargin() const;
    // Width of the screen the dock is on.
    int currentScreenWidth() const;

    int hideMode() const { return dockHideMode; }
    double scale() const { return screenScale; }
    // Test seams: the screen geometries (primary first; empty: the
    // application's screens) and the scale read at construction.
    void setScreens(const QList<QRect> &screens) { m_screens = screens; }
    void setScreenScale(double scale) { screenScale = scale; }

signals:
    void dockGeometryChangedSignal();

public slots:
    void onDockGeometryChanged();
    void onDockHideStateChanged(int value);
    void onDockHideModelChanged(int value);

private slots:
    void onDockDaemonPropertiesChanged(const QDBusMessage &message);

private:
    QRect readDockRect() const;
    // The daemon's edge, mode and window; nothing (0, 0, empty) when absent.
    void readDaemon(bool present);
    QList<QRect> screens() const;

    QRect dockGeometry;
    int dockHideMode = 0;
    // The daemon's, read at construction and kept from its property changes.
    int m_position = 0;
    int m_displayMode = 0;
    QRect m_frontendWindowRect;
    double screenScale = 1.0;
    __Dock *dockDaemon;
    DBusDockInterface *dockFrontend;
    QList<QRect> m_screens;
};
