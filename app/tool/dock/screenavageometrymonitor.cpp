#include "screenavageometrymonitor.h"

#include "__dock_interface.h"
#include "dbusdockinterface.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QScreen>

namespace {
constexpr int kBottom = 2;
constexpr int kRight = 1;
constexpr int kLeft = 3;
} // namespace

QDebug operator<<(QDebug debug, const ScreenAvaGeometry &geometry)
{
    qDebug() << "x:" << geometry.x << "y:" << geometry.y << "width:" << geometry.width << "height:"
             << geometry.height;
    return debug;
}

ScreenAvaGeometryMonitor::ScreenAvaGeometryMonitor(QObject *parent)
    : QObject(parent)
    , dockFrontend(new DBusDockInterface(this))
{
    DockRect::registerMetaType();
    qRegisterMetaType<ScreenAvaGeometry>("ScreenAvaGeometry");
    connect(dockFrontend, &DBusDockInterface::geometryChanged, this, &ScreenAvaGeometryMonitor::onDockGeometryChanged);
    dockDaemon = new __Dock(QStringLiteral("com.tessel.ovd.daemon.Dock"), QStringLiteral("/com/tessel/ovd/daemon/Dock"),
                            QDBusConnection::sessionBus(), this);
    connect(dockDaemon, &__Dock::HideStateChanged, this, &ScreenAvaGeometryMonitor::onDockHideStateChanged);
    connect(dockDaemon, &__Dock::HideModeChanged, this, &ScreenAvaGeometryMonitor::onDockHideModelChanged);
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screenScale = primary->devicePixelRatio();

    onDockGeometryChanged();
    dockHideMode = dockDaemon->hideMode();
    const int hideState = dockDaemon->hideState();
    qInfo() << dockGeometry << "screenScale =" << screenScale << "dockHideState =" << hideState
            << "hideMode =" << dockHideMode;
}

QRect ScreenAvaGeometryMonitor::readDockRect() const
{
    const QVariant value = dockFrontend->property("geometry");
    if (value.userType() == QMetaType::QRect)
        return value.toRect();
    if (value.canConvert<QRect>())
        return value.value<QRect>();
    return QRect();
}

void ScreenAvaGeometryMonitor::onDockGeometryChanged()
{
    const QRect rect = readDockRect();
    // A bottom dock never starts at the screen's top: such a reading is not kept.
    if (dockDaemon->position() == kBottom && rect.top() == 0)
        return;
    dockGeometry = rect;
    emit dockGeometryChangedSignal();
}

void ScreenAvaGeometryMonitor::onDockHideStateChanged(int value)
{
    dockGeometry = readDockRect();
    qInfo() << "onDockHideStateChanged" << value;
    emit dockGeometryChangedSignal();
}

void ScreenAvaGeometryMonitor::onDockHideModelChanged(int value)
{
    dockHideMode = value;
}

int ScreenAvaGeometryMonitor::dockPosition() const
{
    return dockDaemon->position();
}

int ScreenAvaGeometryMonitor::dockMargin() const
{
    if (dockDaemon->displayMode() != 0)
        return 0;
    return int(10.0 / screenScale);
}

QList<QRect> ScreenAvaGeometryMonitor::screens() const
{
    if (!m_screens.isEmpty())
        return m_screens;
    QList<QRect> list;
    for (QScreen *screen : QGuiApplication::screens())
        list << screen->geometry();
    return list;
}

int ScreenAvaGeometryMonitor::currentScreenWidth() const
{
    const QRect dock = dockDaemon->frontendWindowRect();
    const int position = dockDaemon->position();
    if (position != kRight && position != kLeft)
        return dock.width();
    const QList<QRect> all = screens();
    if (all.isEmpty())
        return dock.width();
    const QRect primary = all.first();
    if (all.size() <= 1 || dock.left() == primary.left())
        return primary.width();
    for (const QRect &screen : all) {
        if (screen.height() == dock.height())
            return screen.width();
    }
    return dock.width();
}
