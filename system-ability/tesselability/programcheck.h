#pragma once

#include <QFileInfo>
#include <QString>

#include "abilitycode.h"

// Whether a program can be started: missing or without the execute bit for
// this user gives the caller's own code, else RET_OK.
inline int checkProgram(const QString &path, int missing, int notExecutable)
{
    const QFileInfo info(path);
    if (!info.exists())
        return missing;
    if (!info.isExecutable())
        return notExecutable;
    return RET_OK;
}
