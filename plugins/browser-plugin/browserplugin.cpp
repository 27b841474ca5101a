/*
 * Hands the service name "browser" to the DesktopActionPlugin base.
 */
#include "browserplugin.h"

BrowserPlugin::BrowserPlugin(QObject *parent) : QObject(parent), DesktopActionPlugin(QStringLiteral("browser")) {}
