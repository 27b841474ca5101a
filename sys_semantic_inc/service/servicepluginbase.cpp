/*
 * Tracks the services a plugin has handed out, so that releaseService deletes each one once and
 * ignores null or unknown pointers. Creation, release and counting share one mutex, while answers
 * use the message handle instead.
 */
#include "servicepluginbase.h"

#include <QMutexLocker>

ServicePluginBase::ServicePluginBase(const QStringList &services) : m_services(services) {}

// Services still in the set are left alone: at process exit one may still be
// running on a detached dispatch thread.
ServicePluginBase::~ServicePluginBase() = default;

int ServicePluginBase::init()
{
    return 0;
}

void ServicePluginBase::uninit() {}

QStringList ServicePluginBase::getSupportService()
{
    return m_services;
}

IService *ServicePluginBase::createService(const QString &serviceName)
{
    if (!m_services.contains(serviceName))
        return nullptr;
    QMutexLocker locker(&m_mutex);
    // Runs with the non-recursive m_mutex held, so an override that calls createService,
    // releaseService or liveServiceCount would deadlock.
    IService *service = newService(serviceName);
    if (service)
        m_liveServices.insert(service);
    return service;
}

void ServicePluginBase::releaseService(IService *service)
{
    QMutexLocker locker(&m_mutex);
    if (!service || !m_liveServices.remove(service))
        return;
    delete service;
}

int ServicePluginBase::liveServiceCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_liveServices.size();
}

bool ServicePluginBase::sendMessage(const Reply &reply)
{
    // The copy keeps the callable alive if the host replaces the handle during the call.
    const MessageHandle handle = messageHandle();
    if (!handle)
        return false;
    handle(this, reply);
    return true;
}
