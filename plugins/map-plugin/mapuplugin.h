/*
 * Joins QObject, which Qt's plugin metadata needs, with the DesktopActionPlugin template
 * instantiated for the map intent factory.
 */
#pragma once

#include <QObject>

#include "desktopactionplugin.h"
#include "mapuintentfactory.h"

// The service "mapU".
class MapUPlugin : public QObject, public DesktopActionPlugin<MapUIntentFactory>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    explicit MapUPlugin(QObject *parent = nullptr);
};
