#include "tesselabilitymanager.h"

#include "tesseldesktop.h"
#include "tesselfilemanager.h"
#include "tessellauncher.h"
#include "tesselshutdownrequest.h"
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
