/*
 * Hands the service name to the DesktopActionPlugin base at construction.
 */
#include "mapuplugin.h"

MapUPlugin::MapUPlugin(QObject *parent) : QObject(parent), DesktopActionPlugin(QStringLiteral("mapU")) {}
