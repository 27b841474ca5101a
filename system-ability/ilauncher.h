#pragma once

#include <QString>
#include <QObject>

#include "tesselability_global.h"

// Opens the launcher and starts applications by desktop file or MIME type.
class TESSEL_ABILITY_EXPORT ILauncher
{
public:
    virtual ~ILauncher() = default;
    virtual int showLauncher() = 0;
    virtual int launchDesktop(const QString &desktopFile) = 0;
    virtual int launchDefault(const QString &mimeType) = 0;
};
Q_DECLARE_INTERFACE(ILauncher, "ILauncher")
