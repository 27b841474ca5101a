#pragma once

#include <QString>
#include <QStringList>
#include <QObject>

#include "tesselability_global.h"

// Starts an executable file, detached, with its arguments.
class TESSEL_ABILITY_EXPORT IProcess
{
public:
    virtual ~IProcess() = default;
    virtual int runExecFile(const QString &program, const QStringList &arguments) = 0;
};
Q_DECLARE_INTERFACE(IProcess, "IProcess")
