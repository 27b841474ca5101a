// Runs a part of the assistant for a short while and quits its event loop as
// the application does, so that a test can see the process end cleanly.
//   wakeupprobe monitor   the input-event monitor, recording
//   wakeupprobe wkx       the voice wake-up, on (exit code 3 when it fails)
#include "eventmonitor.h"
#include "wkxwrapper.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "monitor") == 0) {
        EventMonitor::getInstance()->start();
    } else if (argc == 2 && std::strcmp(argv[1], "wkx") == 0) {
        if (!WkxWrapper::getInstance()->EnableWKX())
            return 3;
    } else {
        std::fprintf(stderr, "usage: wakeupprobe monitor|wkx\n");
        return 2;
    }
    QTimer::singleShot(500, &app, &QCoreApplication::quit);
    return app.exec();
}
