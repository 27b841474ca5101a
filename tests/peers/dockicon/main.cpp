// The assistant's dock-icon service for the settings module's tests: owns
// "com.sarnova.zirarududoz.dock" with "/com/sarnova/zirarududoz/dockIconControl"
// (get, set, dockHideChange). --hidden starts with the icon hidden;
// "/control" (local.dockicon.Control): SetHidden(b) changes it as the dock
// would, Calls() lists "member arg" lines.
#include "dockicon.h"
#include "dockicon_adaptor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DockIcon icon(app.arguments().contains(QStringLiteral("--hidden")));
    new DockIconAdaptor(&icon);
    DockIconControl control(&icon);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/com/sarnova/zirarududoz/dockIconControl"), &icon)
        || !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.sarnova.zirarududoz.dock"))) {
        std::fprintf(stderr, "dockicon-peer: cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}
