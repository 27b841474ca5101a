#pragma once

#include <QObject>
#include <QString>

#include "ifilemanager.h"
#include "tesselability_global.h"

class TESSEL_ABILITY_EXPORT TesselFileManager : public QObject, public IFileManager
{
    Q_OBJECT
    Q_INTERFACES(IFileManager)
public:
    explicit TesselFileManager(QObject *parent = nullptr);
    ~TesselFileManager() override;

    // The folder goes to the file manager unchanged: a URI or a path it accepts.
    int showFolder(const QString &folder) override;
};
