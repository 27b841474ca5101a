/*
 * Abstract access to the workspaces: values come back through int references, while the return
 * value carries the status.
 */
#pragma once


#include <QObject>

#include "tesselability_global.h"

// Workspaces, numbered from 1 to the window manager's count.
class TESSEL_ABILITY_EXPORT IWindowsManager
{
public:
    virtual ~IWindowsManager() = default;
    virtual int getCurrentWorkspace(int &workspace) = 0;
    // abilitycode.h tells a number too high, -10401, from one too low, -10402.
    virtual int setCurrentWorkspace(int workspace) = 0;
    virtual int getMinWorkspaceIndex(int &index) = 0;
    virtual int getMaxWorkspaceIndex(int &index) = 0;
    virtual int getWorkspaceCount(int &count) = 0;
};
Q_DECLARE_INTERFACE(IWindowsManager, "IWindowsManager")
