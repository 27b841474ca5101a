/*
 * Keeps a local copy of where the dock is, so that placing a window needs no bus call each time.
 * Two proxies feed it: the front end gives the geometry, the daemon gives position, modes and
 * window rectangle. The constructor subscribes first and reads the starting values afterwards;
 * from then on the slots refresh the fields and dockGeometryChangedSignal tells receivers to look
 * again. Margin and screen width are worked out from these fields on request.
 */
#include "screenavageometrymonitor.h"

#include "guiblockingcall.h"

#include "__dock_interface.h"
#include "dbusdockinterface.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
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
    // Registered before the daemon proxy is built, since a DockRect can be unpacked from a bus
    // reply only once its type is known.
    DockRect::registerMetaType();
    qRegisterMetaType<ScreenAvaGeometry>("ScreenAvaGeometry");
    connect(dockFrontend, &DBusDockInterface::geometryChanged, this, &ScreenAvaGeometryMonitor::onDockGeometryChanged);
    dockDaemon = new __Dock(QStringLiteral("com.tessel.ovd.daemon.Dock"), QStringLiteral("/com/tessel/ovd/daemon/Dock"),
                            QDBusConnection::sessionBus(), this);
    // Read on the GUI thread while the window is placed: a silent dock must
    // not hold it for the bus default.
    dockDaemon->setTimeout(kGuiCallBoundMs);
    dockFrontend->setTimeout(kGuiCallBoundMs);
    connect(dockDaemon, &__Dock::HideStateChanged, this, &ScreenAvaGeometryMonitor::onDockHideStateChanged);
    connect(dockDaemon, &__Dock::HideModeChanged, this, &ScreenAvaGeometryMonitor::onDockHideModelChanged);
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screenScale = primary->devicePixelRatio();

    // The daemon's edge, mode and window are kept from its property changes,
    // not asked at every placement.
    QDBusConnection::sessionBus().connect(dockDaemon->service(), dockDaemon->path(),
                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                          QStringLiteral("PropertiesChanged"), this,
                                          SLOT(onDockDaemonPropertiesChanged(QDBusMessage)));
    // A dock that goes or comes back: its values go or are read anew.
    auto *watcher = new QDBusServiceWatcher(dockDaemon->service(), QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    // An empty new owner means the service has left the bus, so readDaemon() clears its fields
    // without a call. dockGeometry is not read again here, but receivers are still told, because
    // position and margin may differ.
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) {
                readDaemon(!owner.isEmpty());
                emit dockGeometryChangedSignal();
            });
    // Comes after the subscriptions, so a change made during the read is still delivered later,
    // and before onDockGeometryChanged(), whose check needs m_position.
    readDaemon(true);

    onDockGeometryChanged();
    dockHideMode = dockDaemon->hideMode();
    const int hideState = dockDaemon->hideState();
    qInfo() << dockGeometry << "screenScale =" << screenScale << "dockHideState =" << hideState
            << "hideMode =" << dockHideMode;
}

QRect ScreenAvaGeometryMonitor::readDockRect() const
{
    // Read as a variant, so that a failed or unexpected reply can be told from a rectangle; it
    // ends as a null QRect.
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
    if (m_position == kBottom && rect.top() == 0)
        return;
    // A null QRect has top 0 as well, so with a bottom dock a failed read also keeps the old
    // rectangle and sends no signal. With another position it replaces the old one.
    dockGeometry = rect;
    emit dockGeometryChangedSignal();
}

void ScreenAvaGeometryMonitor::onDockHideStateChanged(int value)
{
    // There is no check of the top edge here: whatever is read replaces the rectangle, and the
    // signal goes out even if nothing moved.
    dockGeometry = readDockRect();
    qInfo() << "onDockHideStateChanged" << value;
    emit dockGeometryChangedSignal();
}

void ScreenAvaGeometryMonitor::onDockHideModelChanged(int value)
{
    dockHideMode = value;
}

void ScreenAvaGeometryMonitor::readDaemon(bool present)
{
    // With the daemon present these are blocking reads, each held to the proxy's timeout.
    m_position = present ? dockDaemon->position() : 0;
    m_displayMode = present ? dockDaemon->displayMode() : 0;
    m_frontendWindowRect = present ? QRect(dockDaemon->frontendWindowRect()) : QRect();
}

void ScreenAvaGeometryMonitor::onDockDaemonPropertiesChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments.at(0).toString() != QLatin1String(__Dock::staticInterfaceName()))
        return;
    // The map holds the changed properties alone, so a key that is missing leaves its field as it
    // was.
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1).value<QDBusArgument>());
    if (changed.contains(QStringLiteral("Position")))
        m_position = changed.value(QStringLiteral("Position")).toInt();
    if (changed.contains(QStringLiteral("DisplayMode")))
        m_displayMode = changed.value(QStringLiteral("DisplayMode")).toInt();
    const QVariant rect = changed.value(QStringLiteral("FrontendWindowRect"));
    // A structure inside the map arrives still packed, as a QDBusArgument. A missing key gives an
    // invalid variant, which fails this test, and the old rectangle stays.
    if (rect.canConvert<QDBusArgument>())
        m_frontendWindowRect = qdbus_cast<DockRect>(rect.value<QDBusArgument>());
}

int ScreenAvaGeometryMonitor::dockPosition() const
{
    return m_position;
}

int ScreenAvaGeometryMonitor::dockMargin() const
{
    if (m_displayMode != 0)
        return 0;
    // Ten device pixels as logical ones, cut to a whole number: scale 1.25 gives 8, scale 1.5
    // gives 6 (from 6.67).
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
    const QRect dock = m_frontendWindowRect;
    const int position = m_position;
    // Along the top or bottom the width of the dock's window is the answer; along a side that
    // window is narrow, so the screen must be found instead.
    if (position != kRight && position != kLeft)
        return dock.width();
    const QList<QRect> all = screens();
    if (all.isEmpty())
        return dock.width();
    const QRect primary = all.first();
    if (all.size() <= 1 || dock.left() == primary.left())
        return primary.width();
    // A side dock is matched to its screen by height, and the first match wins. With screens
    // 1920x1080 at 0 and 2560x1440 at 1920, a left dock at 1920 with height 1440 gives 2560.
    // Without a match the dock's own width is returned.
    for (const QRect &screen : all) {
        if (screen.height() == dock.height())
            return screen.width();
    }
    return dock.width();
}
