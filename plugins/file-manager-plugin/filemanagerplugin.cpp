/*
 * Names the service and reports through init whether the OS-control configuration could be loaded.
 */
#include "filemanagerplugin.h"

#include "oscontrolconfig.h"

FileManagerPlugin::FileManagerPlugin(QObject *parent)
    : QObject(parent), DesktopActionPlugin(QStringLiteral("fileManager"))
{
}

int FileManagerPlugin::init()
{
    return loadConfig(OSControlConfig::kFile) ? RET_OK : RET_CONFIG_FAILED;
}
