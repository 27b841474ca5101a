#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "iprocess.h"
#include "tesselability_global.h"

// No create operation: constructed directly.
class TESSEL_ABILITY_EXPORT LinuxProcess : public QObject, public IProcess
{
    Q_OBJECT
    Q_INTERFACES(IProcess)
public:
    explicit LinuxProcess(QObject *parent = nullptr);
    ~LinuxProcess() override;

    int runExecFile(const QString &program, const QStringList &arguments) override;
};
