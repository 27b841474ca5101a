// A helper process for the host tests.
//   host-probe command SERVICE DATA  prints the local command table's answer
//                                    ({"answered", "text", "ttsText"}) as JSON
//   host-probe exit                  dispatches to the slow "Echo" plugin and
//                                    leaves main while the plugin still works
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdio>
#include <thread>
#include <unistd.h>

#include "plugindispatcher.h"
#include "qacmdprocessor.h"

namespace {

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// Built before main, so destroyed after the dispatcher: the plugin call ends
// while the process is already tearing its statics down. It waits for the
// worker thread to end; one that does not end fails the process.
struct SlowTeardown
{
    int threadsBeforeDispatch = -1;
    ~SlowTeardown()
    {
        if (threadsBeforeDispatch < 0)
            return;
        QElapsedTimer timer;
        timer.start();
        while (threadCount() > threadsBeforeDispatch) {
            if (timer.elapsed() > 10000) {
                std::fputs("the plugin's worker thread did not end\n", stderr);
                std::fflush(stderr);
                _exit(3);
            }
            QThread::msleep(10);
        }
    }
} g_slowTeardown;

int printCommandAnswer(const QString &service, const QString &data)
{
    QACmdProcessor processor;
    const bool answered = processor.processCommand(service, data);
    const Reply reply = processor.getReply();
    const QJsonObject out { { "answered", answered },
                            { "text", reply.text.toString() },
                            { "ttsText", reply.ttsText.toString() } };
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

int exitWhileWorking()
{
    PluginDispatcher *dispatcher = PluginDispatcher::getInstance();
    dispatcher->loadPlugins();
    // ThreadSanitizer's runtime starts a thread of its own at the first
    // thread creation: make that happen before counting.
    std::thread([] {}).join();
    g_slowTeardown.threadsBeforeDispatch = threadCount();
    dispatcher->dispatchNlpResult(
        QStringLiteral(R"({"intent":{"service":"Echo","semantic":[{"intent":"SAY"}]},"echo":{"delayMs":200}})"));
    std::fputs("dispatched", stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("command"))
        return printCommandAnswer(args.at(2), args.at(3));
    if (args.size() == 2 && args.at(1) == QLatin1String("exit"))
        return exitWhileWorking();
    std::fputs("usage: host-probe command SERVICE DATA | host-probe exit\n", stderr);
    return 2;
}
