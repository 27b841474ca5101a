/*
 * Reads and changes the current workspace through the window manager's session bus service. Number
 * reads share one helper that waits for the reply. A switch first fetches the bounds, with the
 * upper one read afresh from the window manager, and sends the new number only if it lies within
 * them.
 */
#include "tesselwindowsmanager.h"

#include <QDBusConnection>
#include <QDBusPendingReply>
#include <QDebug>

#include "__wm_interface.h"
#include "abilitycode.h"

namespace {
const QString kService = QStringLiteral("com.tessel.wm");
const QString kPath = QStringLiteral("/com/tessel/wm");

// One number of the window manager; out is written only when it came.
int waitForNumber(QDBusPendingReply<int> reply, const char *failure, int &out)
{
    // The call was already sent when the argument was built; this blocks until it finishes, while
    // the caller's proxy is still alive.
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << failure;
        return ERR_WM_CALL_FAILED;
    }
    out = reply.value();
    return RET_OK;
}
} // namespace

TesselWindowsManager::TesselWindowsManager(QObject *parent) : QObject(parent) {}

TesselWindowsManager::~TesselWindowsManager() = default;

int TesselWindowsManager::getCurrentWorkspace(int &workspace)
{
    __wm wm(kService, kPath, QDBusConnection::sessionBus(), this);
    return waitForNumber(wm.GetCurrentWorkspace(), "Failed to call GetCurrentWorkspace", workspace);
}

int TesselWindowsManager::setCurrentWorkspace(int workspace)
{
    int min = 0;
    int result = getMinWorkspaceIndex(min);
    if (result != RET_OK)
        return result;
    int max = 0;
    result = getMaxWorkspaceIndex(max);
    if (result != RET_OK)
        return result;
    // The upper bound first: with no workspaces every number is refused as too high or too low.
    if (workspace > max)
        return ERR_WORKSPACE_TOO_HIGH;
    // With four workspaces, 5 was refused above as too high, 0 is refused here, and 1 to 4 go on.
    if (workspace < min)
        return ERR_WORKSPACE_TOO_LOW;

    __wm wm(kService, kPath, QDBusConnection::sessionBus(), this);
    QDBusPendingReply<> reply = wm.SetCurrentWorkspace(workspace);
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "Failed to call SetCurrentWorkspace";
        return ERR_WM_CALL_FAILED;
    }
    return RET_OK;
}

int TesselWindowsManager::getMinWorkspaceIndex(int &index)
{
    // A fixed value that needs no bus call.
    index = 1;
    return RET_OK;
}

int TesselWindowsManager::getMaxWorkspaceIndex(int &index)
{
    // Numbering starts at 1, so the highest index equals the count.
    return getWorkspaceCount(index);
}

int TesselWindowsManager::getWorkspaceCount(int &count)
{
    __wm wm(kService, kPath, QDBusConnection::sessionBus(), this);
    return waitForNumber(wm.WorkspaceCount(), "Failed to call WorkspaceCount", count);
}
