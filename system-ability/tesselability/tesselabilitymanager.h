#pragma once

#include <QObject>

#include "tesselability_global.h"

class IAppStore;
class IBrowser;
class ICapture;
class IDesktop;
class IFileManager;
class ILauncher;
class IMail;
class IManual;
class IMap;
class ISchedule;
class IShutdownRequest;
class ISystemSetting;
class IVoiceMemo;
class IWindowsManager;

// The one factory of ability objects. Each create operation returns a new
// object with no parent; the caller deletes it through the interface.
class TESSEL_ABILITY_EXPORT TesselAbilityManager : public QObject
{
    Q_OBJECT
public:
    explicit TesselAbilityManager(QObject *parent = nullptr);

    static TesselAbilityManager *instance();

    ILauncher *createLauncher();
    IShutdownRequest *createShutdownRequest();
    IDesktop *createDesktop();
    IFileManager *createFileManager();
    IWindowsManager *createWindowsManager();
    IAppStore *createAppStore();
    IBrowser *createBrowser();
    ICapture *createCapture();
    IManual *createManual();
    IMail *creatMail();
    IMap *createMap();
    ISchedule *createCalendar();
    ISystemSetting *createControlCenter();
    IVoiceMemo *createVoiceNote();
};
