#pragma once


#include <QObject>

#include "tesselability_global.h"

// Shows the desktop and its choosers; switches the wallpaper. The screensaver
// switches have no effect.
class TESSEL_ABILITY_EXPORT IDesktop
{
public:
    virtual ~IDesktop() = default;
    virtual int showDesktop() = 0;
    virtual int showWallPaperSetting() = 0;
    virtual int switchToNextWallPaper() = 0;
    virtual int switchToPrevWallPaper() = 0;
    virtual int switchRandomeWallPaper() = 0;
    virtual int showScreenSaverSetting() = 0;
    virtual int switchToNextScreenSaver() = 0;
    virtual int switchToPrevScreenSaver() = 0;
    virtual int switchRandomeScreenSaver() = 0;
};
Q_DECLARE_INTERFACE(IDesktop, "IDesktop")
