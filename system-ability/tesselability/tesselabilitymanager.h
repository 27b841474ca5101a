#pragma once

#include <QObject>

#include "tesselability_global.h"

class IDesktop;
class IFileManager;
class ILauncher;
class IShutdownRequest;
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
};
