#include "runningprogram.h"

#include <QDir>
#include <QFile>

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(4096);
}

// The program a process runs: the last path part of argv[0], or its comm
// for processes without a command line (kernel threads, zombies).
QByteArray programOf(const QString &processDir)
{
    QByteArray command = readSmallFile(processDir + QStringLiteral("/cmdline"));
    const int end = command.indexOf('\0');
    if (end >= 0)
        command.truncate(end);
    if (command.isEmpty())
        return readSmallFile(processDir + QStringLiteral("/comm")).trimmed();
    return command.mid(command.lastIndexOf('/') + 1);
}

} // namespace

int runningProgramCount(const QString &name, const QString &procRoot)
{
    const QByteArray wanted = name.toLocal8Bit();
    if (wanted.isEmpty())
        return 0;
    int count = 0;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        // A process that ended meanwhile reads as nothing and does not count.
        if (isPid && programOf(procRoot + QLatin1Char('/') + entry) == wanted)
            ++count;
    }
    return count;
}
