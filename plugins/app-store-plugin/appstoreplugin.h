/*
 * Joins QObject, which Qt's plugin loader needs, with the DesktopActionPlugin template,
 * instantiated for the app store's intent factory.
 */
#pragma once

#include <QObject>

#include "appstoreintentfactory.h"
#include "desktopactionplugin.h"

// The service "appStore".
class AppStorePlugin : public QObject, public DesktopActionPlugin<AppStoreIntentFactory>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    explicit AppStorePlugin(QObject *parent = nullptr);
};
