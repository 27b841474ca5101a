#include "echoplugin.h"

#include "testservice.h"

EchoPlugin::EchoPlugin() : ServicePluginBase({QStringLiteral("Echo")}) {}

int EchoPlugin::init()
{
    ++m_initCalls;
    // A failing init must not keep the host from using the plugin.
    return -3;
}

int EchoPlugin::liveServices() const
{
    return TestService::liveCount();
}

int EchoPlugin::destroyedServices() const
{
    return TestService::destroyedCount();
}

IService *EchoPlugin::newService(const QString &name)
{
    return new TestService(name);
}
