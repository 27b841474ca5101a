#pragma once

#include <QObject>

#include "desktopactionplugin.h"
#include "manualintentfactory.h"

// The service "helpDoc", with its topics mapped to manual categories.
class ManualPlugin : public QObject, public DesktopActionPlugin<ManualIntentFactory>
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    explicit ManualPlugin(QObject *parent = nullptr);
    // Always 0: without the mapping every topic is searched.
    int init() override;
};
