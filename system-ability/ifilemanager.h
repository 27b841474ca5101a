#pragma once

#include <QString>
#include <QObject>

#include "tesselability_global.h"

// Asks the file manager to show a folder.
class TESSEL_ABILITY_EXPORT IFileManager
{
public:
    virtual ~IFileManager() = default;
    virtual int showFolder(const QString &folder) = 0;
};
Q_DECLARE_INTERFACE(IFileManager, "IFileManager")
