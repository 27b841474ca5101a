/*
 * Writes Qt's log messages as timestamped lines to stderr, to a log file or to both. Registering
 * an appender switches on its target and makes sure the one message handler is installed. From
 * then on the handler does the writing, with s_mutex guarding the targets against other threads
 * and against registration.
 */
#include "vlogmanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cstdio>

namespace {

QMutex s_mutex; // messages come from any thread
bool s_console = false;
QFile *s_file = nullptr; // lives until process exit, like the handler
QtMessageHandler s_previous = nullptr;

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "Debug";
    case QtInfoMsg: return "Info";
    case QtWarningMsg: return "Warning";
    case QtCriticalMsg: return "Critical";
    case QtFatalMsg: return "Fatal";
    }
    return "Debug";
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Built before the lock is taken, to keep the locked part short. The single arg() call fills
    // all places in one pass, so a "%1" inside the message stays as it is.
    const QByteArray line = QStringLiteral("%1 [%2] %3\n")
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                     QLatin1String(levelName(type)), message)
                                .toLocal8Bit();
    {
        QMutexLocker lock(&s_mutex);
        if (s_console) {
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
            std::fflush(stderr);
        }
        if (s_file) {
            s_file->write(line);
            // Flushed line by line so that the last messages before an abort reach the file.
            s_file->flush();
        }
    }
    // Only fatal messages go on to the earlier handler, after the lock is released; passing on the
    // others too could print them twice.
    if (type == QtFatalMsg && s_previous)
        s_previous(type, context, message);
}

void installOnce()
{
    // Both callers hold s_mutex, which protects this flag. Installing twice would store handler
    // itself in s_previous, and a fatal message would then call it without end.
    static bool installed = false;
    if (!installed) {
        installed = true;
        s_previous = qInstallMessageHandler(handler);
    }
}

} // namespace

void VLogManager::registerConsoleAppender()
{
    QMutexLocker lock(&s_mutex);
    s_console = true;
    installOnce();
}

QString VLogManager::logFilePath()
{
    // Contains the application name, so that has to be set before the file is registered; a later
    // change does not move an open log.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
           + QCoreApplication::applicationName() + QStringLiteral(".log");
}

void VLogManager::registerFileAppender()
{
    const QString path = logFilePath();
    // QFile does not create missing folders, so opening would fail without this on a first run.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QMutexLocker lock(&s_mutex);
    // A repeated call keeps the file that is already open.
    if (s_file)
        return;
    auto *file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        delete file;
        return; // the console still logs
    }
    s_file = file;
    installOnce();
}
