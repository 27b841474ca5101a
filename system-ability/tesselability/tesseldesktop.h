#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "idesktop.h"
#include "tesselability_global.h"

// Wallpapers are named by the appearance daemon's "Id"; the window manager
// reports the current one in the same form. Only the primary monitor's
// background is switched.
class TESSEL_ABILITY_EXPORT TesselDesktop : public QObject, public IDesktop
{
    Q_OBJECT
    Q_INTERFACES(IDesktop)
public:
    enum SwitchOperation { SwitchToPrev = 0, SwitchToNext = 1, SwitchRandom = 2 };

    explicit TesselDesktop(QObject *parent = nullptr);
    ~TesselDesktop() override;

    int showDesktop() override;
    int showWallPaperSetting() override;
    int switchToNextWallPaper() override;
    int switchToPrevWallPaper() override;
    int switchRandomeWallPaper() override;
    int showScreenSaverSetting() override;
    int switchToNextScreenSaver() override;
    int switchToPrevScreenSaver() override;
    int switchRandomeScreenSaver() override;

    virtual int getCurWallPaper(QString &wallpaper);
    virtual int getAllWallPaper(QStringList &wallpapers);
    virtual int setWallPaper(const QString &wallpaper);
    virtual int setWallPaper(const QString &monitor, const QString &wallpaper);
    virtual int switchWallPaper(SwitchOperation operation);
    virtual int getMonitorNames(QStringList &names);
    virtual int getPrimaryMonitorName(QString &name);
};
