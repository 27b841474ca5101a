// The desktop display daemon on the private session bus: "com.tessel.daemon.Display"
// at "/com/tessel/daemon/Display" with the screen size in device pixels as the
// properties "ScreenWidth" and "ScreenHeight" (q). Arguments: WIDTH HEIGHT.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDebug>
#include <QObject>

class Display : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.daemon.Display")
    Q_PROPERTY(ushort ScreenWidth READ screenWidth)
    Q_PROPERTY(ushort ScreenHeight READ screenHeight)
public:
    Display(ushort width, ushort height) : m_width(width), m_height(height) {}
    ushort screenWidth() const { return m_width; }
    ushort screenHeight() const { return m_height; }

private:
    ushort m_width;
    ushort m_height;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool okWidth = false, okHeight = false;
    const uint width = args.value(1).toUInt(&okWidth);
    const uint height = args.value(2).toUInt(&okHeight);
    if (!okWidth || !okHeight || width > 0xffff || height > 0xffff) {
        qCritical() << "usage: display-peer WIDTH HEIGHT (0 to 65535)";
        return 2;
    }
    Display display{ushort(width), ushort(height)};
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/com/tessel/daemon/Display"), &display,
                            QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("com.tessel.daemon.Display"))) {
        qCritical() << "display-peer: cannot register:" << bus.lastError().message();
        return 1;
    }
    return app.exec();
}

#include "main.moc"
