// The desktop display daemon on the private session bus: "com.tessel.daemon.Display"
// at "/com/tessel/daemon/Display" with the screen size in device pixels as the
// properties "ScreenWidth" and "ScreenHeight" (q), the primary monitor's name
// "Primary" and the monitors' object paths "Monitors", each monitor at
// "/com/tessel/daemon/Display/MonitorN" with its "Name".
// "Brightness" holds a level by monitor name, changed by SetBrightness(name, level).
// Arguments: WIDTH HEIGHT [--primary NAME] [--monitor NAME]... [--brightness NAME=LEVEL]...
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDebug>
#include <memory>
#include <vector>

#include "display.h"
#include "display_adaptor.h"
#include "monitor_adaptor.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("width"), QStringLiteral("screen width"));
    parser.addPositionalArgument(QStringLiteral("height"), QStringLiteral("screen height"));
    parser.addOption({QStringLiteral("primary"), QStringLiteral("primary monitor"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("monitor"), QStringLiteral("a monitor (repeatable)"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("brightness"), QStringLiteral("a monitor's level (repeatable)"),
                      QStringLiteral("name=level")});
    parser.process(app);
    registerBrightnessMap();
    BrightnessMap brightness;
    for (const QString &entry : parser.values(QStringLiteral("brightness")))
        brightness.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1).toDouble());
    const QStringList args = parser.positionalArguments();
    bool okWidth = false, okHeight = false;
    const uint width = args.value(0).toUInt(&okWidth);
    const uint height = args.value(1).toUInt(&okHeight);
    if (!okWidth || !okHeight || width > 0xffff || height > 0xffff) {
        qCritical() << "usage: display-peer WIDTH HEIGHT (0 to 65535) [--primary NAME] [--monitor NAME]...";
        return 2;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    std::vector<std::unique_ptr<Monitor>> monitors;
    QList<QDBusObjectPath> paths;
    for (const QString &name : parser.values(QStringLiteral("monitor"))) {
        const QString path = QStringLiteral("/com/tessel/daemon/Display/Monitor%1").arg(paths.size() + 1);
        monitors.emplace_back(new Monitor(name));
        new MonitorAdaptor(monitors.back().get());
        if (!bus.registerObject(path, monitors.back().get())) {
            qCritical() << "display-peer: cannot register" << path << ":" << bus.lastError().message();
            return 1;
        }
        paths << QDBusObjectPath(path);
    }
    Display display{ushort(width), ushort(height), parser.value(QStringLiteral("primary")), paths, brightness};
    new DisplayAdaptor(&display);
    if (!bus.registerObject(QStringLiteral("/com/tessel/daemon/Display"), &display)
        || !bus.registerService(QStringLiteral("com.tessel.daemon.Display"))) {
        qCritical() << "display-peer: cannot register:" << bus.lastError().message();
        return 1;
    }
    return app.exec();
}
