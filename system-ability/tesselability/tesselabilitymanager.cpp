#include "tesselabilitymanager.h"

#include "linuxbrowser.h"
#include "linuxmap.h"
#include "tesselappstore.h"
#include "tesselcalendar.h"
#include "tesselcapture.h"
#include "tesselcontrolcenter.h"
#include "tesseldesktop.h"
#include "tesselfilemanager.h"
#include "tessellauncher.h"
#include "tesselmail.h"
#include "tesselmanual.h"
#include "tesselshutdownrequest.h"
#include "tesselvoicenote.h"
#include "tesselwindowsmanager.h"

TesselAbilityManager::TesselAbilityManager(QObject *parent) : QObject(parent) {}

TesselAbilityManager *TesselAbilityManager::instance()
{
    static TesselAbilityManager manager;
    return &manager;
}

ILauncher *TesselAbilityManager::createLauncher()
{
    return new TesselLauncher();
}

IShutdownRequest *TesselAbilityManager::createShutdownRequest()
{
    return new TesselShutdownRequest();
}

IDesktop *TesselAbilityManager::createDesktop()
{
    return new TesselDesktop();
}

IFileManager *TesselAbilityManager::createFileManager()
{
    return new TesselFileManager();
}

IWindowsManager *TesselAbilityManager::createWindowsManager()
{
    return new TesselWindowsManager();
}

IAppStore *TesselAbilityManager::createAppStore()
{
    return new TesselAppStore();
}

IBrowser *TesselAbilityManager::createBrowser()
{
    return new LinuxBrowser();
}

ICapture *TesselAbilityManager::createCapture()
{
    return new TesselCapture();
}

IManual *TesselAbilityManager::createManual()
{
    return new TesselManual();
}

IMail *TesselAbilityManager::creatMail()
{
    return new TesselMail();
}

IMap *TesselAbilityManager::createMap()
{
    return new LinuxMap();
}

ISchedule *TesselAbilityManager::createCalendar()
{
    return new TesselCalendar();
}

ISystemSetting *TesselAbilityManager::createControlCenter()
{
    return new TesselControlCenter();
}

IVoiceMemo *TesselAbilityManager::createVoiceNote()
{
    return new TesselVoiceNote();
}
