/*
 * Launches a program through a local QProcess, which may be destroyed on return because the
 * detached child outlives it.
 */
#include "detachedprogram.h"

#include <QProcess>

bool startDetachedQuietly(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    return process.startDetached();
}
