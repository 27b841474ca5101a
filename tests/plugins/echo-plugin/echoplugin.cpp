/*
 * Records the host's init and service-list calls so that a test can check their order through the
 * plugin's properties.
 */
#include "echoplugin.h"

#include "testservice.h"

EchoPlugin::EchoPlugin() : ServicePluginBase({ QStringLiteral("Echo") }) { }

int EchoPlugin::init()
{
    // Only the first init takes the snapshot: after two earlier queries it stays 2, whatever
    // follows.
    if (m_initCalls++ == 0)
        m_servicesAskedBeforeInit = m_serviceQueries;
    // A failing init must not keep the host from using the plugin.
    return -3;
}

QStringList EchoPlugin::getSupportService()
{
    ++m_serviceQueries;
    return ServicePluginBase::getSupportService();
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
