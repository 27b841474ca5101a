/*
 * Hands the service name "appStore" to the DesktopActionPlugin base.
 */
#include "appstoreplugin.h"

AppStorePlugin::AppStorePlugin(QObject *parent)
    : QObject(parent), DesktopActionPlugin(QStringLiteral("appStore"))
{
}
