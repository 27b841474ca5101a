/*
 * Asks the desktop's file manager to show a folder through the freedesktop FileManager1 D-Bus
 * interface, and waits for the reply.
 */
#include "tesselfilemanager.h"

#include <QDBusConnection>
#include <QDBusPendingReply>
#include <QDebug>

#include "__filemanager1_interface.h"
#include "abilitycode.h"

TesselFileManager::TesselFileManager(QObject *parent) : QObject(parent) {}

TesselFileManager::~TesselFileManager() = default;

int TesselFileManager::showFolder(const QString &folder)
{
    __FileManager1 fileManager(QStringLiteral("org.freedesktop.FileManager1"),
                               QStringLiteral("/org/freedesktop/FileManager1"), QDBusConnection::sessionBus(), this);
    // ShowFolders takes a list, so the single folder is wrapped in one; the second argument is the
    // startup id.
    QDBusPendingReply<> reply = fileManager.ShowFolders(QStringList{folder}, QString());
    reply.waitForFinished();
    if (reply.isError()) {
        qCritical() << "File manager show folder error: " << folder << "Error message: " << reply.error().message();
        return ERR_SHOW_FOLDER_FAILED;
    }
    return RET_OK;
}
