#include "linuxprocess.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include "abilitycode.h"

LinuxProcess::LinuxProcess(QObject *parent) : QObject(parent) {}

LinuxProcess::~LinuxProcess() = default;

int LinuxProcess::runExecFile(const QString &program, const QStringList &arguments)
{
    const QFileInfo info(program);
    if (!info.exists()) {
        qCritical() << "Target file does not exist: " << program;
        return ERR_FILE_NOT_EXIST;
    }
    if (!info.isExecutable()) {
        qCritical() << "Target file has not execute permission: " << program;
        return ERR_NOT_EXECUTABLE;
    }
    // Each argument as it is: no shell in between.
    if (!QProcess::startDetached(program, arguments)) {
        qCritical() << "Failed to create process: " << program;
        return ERR_LAUNCH_FAILED;
    }
    return RET_OK;
}
