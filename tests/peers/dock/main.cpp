// The desktop's dock on the session bus. Its front end, "com.tessel.ovd.Dock"
// at "/com/tessel/ovd/Dock": the property geometry ("(iiii)") and the signal
// geometryChanged. Its daemon, "com.tessel.ovd.daemon.Dock" at
// "/com/tessel/ovd/daemon/Dock": Position, DisplayMode, HideMode, HideState
// and FrontendWindowRect ("(iiii)"), with HideStateChanged and HideModeChanged.
// A test sets each value through "local.dock.Control" at "/control" on the
// daemon's name: SetGeometry(iiii) emits geometryChanged, SetHideState(i) and
// SetHideMode(i) their signals, the others nothing of their own; every change
// also emits PropertiesChanged. With --no-frontend only the daemon runs.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QRect>
#include <QVariantMap>
#include <cstdio>

// Travels as one D-Bus struct of four 32-bit integers, "(iiii)", the same signature Qt itself
// gives the QRect used for the front end's geometry.
struct Rect
{
    qint32 x = 0, y = 0, width = 0, height = 0;
};
Q_DECLARE_METATYPE(Rect)

QDBusArgument &operator<<(QDBusArgument &argument, const Rect &r)
{
    // The structure markers make the four numbers one struct argument; without them they would go
    // out as four separate integers. The field order must match the reading operator below.
    argument.beginStructure();
    argument << r.x << r.y << r.width << r.height;
    argument.endStructure();
    return argument;
}

// Nothing here reads a Rect from a message, but qDBusRegisterMetaType needs both operators to
// compile.
const QDBusArgument &operator>>(const QDBusArgument &argument, Rect &r)
{
    argument.beginStructure();
    argument >> r.x >> r.y >> r.width >> r.height;
    argument.endStructure();
    return argument;
}

namespace {
// QtDBus does not send PropertiesChanged by itself when a property's value changes, so it is built
// by hand. Path and interface are parameters because the change is made through "/control" while
// the property belongs to another object.
void propertiesChanged(const QString &path, const QString &interface, const QString &name, const QVariant &value)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The signature must be "sa{sv}as": SetPosition(1) sends the daemon's interface, {"Position":
    // 1} and an empty list. The list names properties announced without a value, and here the
    // value is always in the map.
    signal << interface << QVariantMap{{name, value}} << QStringList();
    QDBusConnection::sessionBus().send(signal);
}
} // namespace

class Frontend : public QObject
{
    Q_OBJECT
public:
    QRect geometry;
signals:
    void changed();
};

class FrontendAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.ovd.Dock")
    Q_PROPERTY(QRect geometry READ geometry)
public:
    // The parent passed to the base class both deletes the adaptor and exposes it: registering the
    // frontend object exports the adaptors found on it.
    explicit FrontendAdaptor(Frontend *frontend) : QDBusAbstractAdaptor(frontend), m_frontend(frontend) {}
    QRect geometry() const { return m_frontend->geometry; }
signals:
    // Emitted by ControlAdaptor; QtDBus relays an adaptor's signals to the bus from the path its
    // parent is registered at.
    void geometryChanged(QRect rect);

private:
    Frontend *m_frontend;
};

class Daemon : public QObject
{
    Q_OBJECT
public:
    int position = 2;
    int displayMode = 0;
    int hideMode = 0;
    int hideState = 0;
    Rect frontendWindowRect;
};

class DaemonAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.ovd.daemon.Dock")
    Q_PROPERTY(int Position READ position)
    Q_PROPERTY(int DisplayMode READ displayMode)
    Q_PROPERTY(int HideMode READ hideMode)
    Q_PROPERTY(int HideState READ hideState)
    Q_PROPERTY(Rect FrontendWindowRect READ frontendWindowRect)
public:
    explicit DaemonAdaptor(Daemon *daemon) : QDBusAbstractAdaptor(daemon), m_daemon(daemon) {}
    int position() const { return m_daemon->position; }
    int displayMode() const { return m_daemon->displayMode; }
    int hideMode() const { return m_daemon->hideMode; }
    int hideState() const { return m_daemon->hideState; }
    Rect frontendWindowRect() const { return m_daemon->frontendWindowRect; }
signals:
    void HideStateChanged(int value);
    void HideModeChanged(int value);

private:
    Daemon *m_daemon;
};

class ControlAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.dock.Control")
public:
    // The pointers are borrowed and must outlive this adaptor. Only frontendAdaptor may be null,
    // which is the case with --no-frontend; the others are used unchecked.
    ControlAdaptor(QObject *control, Frontend *frontend, FrontendAdaptor *frontendAdaptor, Daemon *daemon,
                   DaemonAdaptor *daemonAdaptor)
        : QDBusAbstractAdaptor(control), m_frontend(frontend), m_frontendAdaptor(frontendAdaptor), m_daemon(daemon),
          m_daemonAdaptor(daemonAdaptor)
    {
    }

public slots:
    void SetGeometry(int x, int y, int width, int height)
    {
        // The value is stored before any signal goes out, so a client that reads the property in
        // response gets the new rectangle.
        m_frontend->geometry = QRect(x, y, width, height);
        propertiesChanged(QStringLiteral("/com/tessel/ovd/Dock"), QStringLiteral("com.tessel.ovd.Dock"),
                          QStringLiteral("geometry"), m_frontend->geometry);
        // Without a front end there is no adaptor to emit from, but the geometry is still stored.
        if (m_frontendAdaptor)
            emit m_frontendAdaptor->geometryChanged(m_frontend->geometry);
    }
    void SetPosition(int value) { setDaemon(QStringLiteral("Position"), m_daemon->position, value); }
    void SetDisplayMode(int value) { setDaemon(QStringLiteral("DisplayMode"), m_daemon->displayMode, value); }
    void SetHideMode(int value)
    {
        // PropertiesChanged leaves first, then the dock's own signal. Both are sent even when the
        // value is the one already set.
        setDaemon(QStringLiteral("HideMode"), m_daemon->hideMode, value);
        emit m_daemonAdaptor->HideModeChanged(value);
    }
    void SetHideState(int value)
    {
        setDaemon(QStringLiteral("HideState"), m_daemon->hideState, value);
        emit m_daemonAdaptor->HideStateChanged(value);
    }
    void SetFrontendWindowRect(int x, int y, int width, int height)
    {
        m_daemon->frontendWindowRect = Rect{x, y, width, height};
        // Rect is a custom type, so it needs fromValue to become a QVariant; the plain integers in
        // setDaemon convert implicitly.
        propertiesChanged(QStringLiteral("/com/tessel/ovd/daemon/Dock"), QStringLiteral("com.tessel.ovd.daemon.Dock"),
                          QStringLiteral("FrontendWindowRect"), QVariant::fromValue(m_daemon->frontendWindowRect));
    }

private:
    // The field comes by reference, so one helper serves the integer properties: SetHideMode(1)
    // passes m_daemon->hideMode, which becomes 1 before the signal is sent. The name must match
    // the Q_PROPERTY spelling, since clients look the value up by it.
    void setDaemon(const QString &name, int &field, int value)
    {
        field = value;
        propertiesChanged(QStringLiteral("/com/tessel/ovd/daemon/Dock"), QStringLiteral("com.tessel.ovd.daemon.Dock"),
                          name, value);
    }

    Frontend *m_frontend;
    FrontendAdaptor *m_frontendAdaptor;
    Daemon *m_daemon;
    DaemonAdaptor *m_daemonAdaptor;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must run before a Rect is first sent, whether through a read of FrontendWindowRect or a
    // PropertiesChanged signal; QtDBus cannot marshal an unregistered type.
    qDBusRegisterMetaType<Rect>();
    const bool withFrontend = !app.arguments().contains(QStringLiteral("--no-frontend"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Created even with --no-frontend, because SetGeometry writes to it either way.
    Frontend frontend;
    FrontendAdaptor *frontendAdaptor = nullptr;
    if (withFrontend) {
        // Made before the name is claimed, so a client that sees the front end's name already
        // finds its interface.
        frontendAdaptor = new FrontendAdaptor(&frontend);
        if (!bus.registerObject(QStringLiteral("/com/tessel/ovd/Dock"), &frontend)
            || !bus.registerService(QStringLiteral("com.tessel.ovd.Dock"))) {
            std::fprintf(stderr, "dock peer: %s\n", qPrintable(bus.lastError().message()));
            return 1;
        }
    }
    Daemon daemon;
    auto *daemonAdaptor = new DaemonAdaptor(&daemon);
    // Declared after frontend and daemon, so it is destroyed before them, along with the
    // ControlAdaptor it owns and the pointers that adaptor holds.
    QObject control;
    new ControlAdaptor(&control, &frontend, frontendAdaptor, &daemon, daemonAdaptor);
    // The daemon's name last: once a test sees it, everything is in place.
    if (!bus.registerObject(QStringLiteral("/com/tessel/ovd/daemon/Dock"), &daemon)
        || !bus.registerObject(QStringLiteral("/control"), &control)
        || !bus.registerService(QStringLiteral("com.tessel.ovd.daemon.Dock"))) {
        std::fprintf(stderr, "dock peer: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "main.moc"
