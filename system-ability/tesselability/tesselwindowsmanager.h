#pragma once

#include <QObject>

#include "iwindowsmanager.h"
#include "tesselability_global.h"

// Workspace numbers are the window manager's own, from 1 to its count.
class TESSEL_ABILITY_EXPORT TesselWindowsManager : public QObject, public IWindowsManager
{
    Q_OBJECT
    Q_INTERFACES(IWindowsManager)
public:
    explicit TesselWindowsManager(QObject *parent = nullptr);
    ~TesselWindowsManager() override;

    int getCurrentWorkspace(int &workspace) override;
    // Refuses a number outside 1 to the count before any switching call.
    int setCurrentWorkspace(int workspace) override;
    int getMinWorkspaceIndex(int &index) override;
    int getMaxWorkspaceIndex(int &index) override;
    int getWorkspaceCount(int &count) override;
};
