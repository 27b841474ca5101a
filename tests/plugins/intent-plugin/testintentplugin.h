#pragma once

#include <QObject>

#include "dynamicregisterintentfactory.h"
#include "servicepluginbase.h"

// Built twice, as alpha-intent-plugin and beta-intent-plugin, from the same
// sources: the same class and accessor names in two modules loaded into one
// process, each with its own configuration file. Its service is the plugin's
// name ("Alpha" or "Beta") run by SystemService.
class TestIntentFactory : public DynamicRegisterIntentFactory
{
    Q_OBJECT
public:
    explicit TestIntentFactory(QObject *parent = nullptr);
    static TestIntentFactory *instance();
};

class TestIntentPlugin : public QObject, public ServicePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    TestIntentPlugin();
    int init() override;

protected:
    IService *newService(const QString &name) override;
};
