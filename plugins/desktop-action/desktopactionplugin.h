#pragma once

#include "configmanager.h"
#include "servicepluginbase.h"
#include "systemservice.h"
#include "tzpaths.h"

// The body every desktop-action plugin shares: its one service, a
// SystemService per request on the plugin's own factory singleton, and the
// loading of its configuration file (under the root prefix) into the
// plugin's own ConfigManager. Each plugin derives its Qt plugin class from
// this, so the class, its metadata and its factory stay the plugin's.
template<class Factory>
class DesktopActionPlugin : public ServicePluginBase
{
public:
    explicit DesktopActionPlugin(const QString &service) : ServicePluginBase({service}) {}

protected:
    IService *newService(const QString &serviceName) override
    {
        return new SystemService(serviceName, Factory::instance(), SERVICE_PRIORITY_SYSTEM);
    }

    static bool loadConfig(const char *file)
    {
        return ConfigManager::instance()->init(TzPaths::systemPath(QLatin1String(file)));
    }
};

constexpr int RET_CONFIG_FAILED = -3;
