// Runs a part of the assistant for a short while and quits its event loop as
// the application does, so that a test can see the process end cleanly.
//   wakeupprobe monitor   the input-event monitor, recording
#include "eventmonitor.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2 || std::strcmp(argv[1], "monitor") != 0) {
        std::fprintf(stderr, "usage: wakeupprobe monitor\n");
        return 2;
    }
    EventMonitor::getInstance()->start();
    QTimer::singleShot(500, &app, &QCoreApplication::quit);
    return app.exec();
}
