/*
 * Joins QObject, which Qt's plugin loader needs, with the DesktopActionPlugin template,
 * instantiated for the browser's intent factory.
 */
#pragma once

#include <QObject>

#include "browserintentfactory.h"
#include "desktopactionplugin.h"

// The service "browser".
class BrowserPlugin : public QObject, public DesktopActionPlugin<BrowserIntentFactory>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    explicit BrowserPlugin(QObject *parent = nullptr);
};
