#include "iserviceplugin.h"

IServicePlugin::~IServicePlugin() = default;

void IServicePlugin::setMessageHandle(MessageHandle handle)
{
    MessageHandle previous;
    {
        QMutexLocker locker(&m_handleMutex);
        previous.swap(m_messageHandle);
        m_messageHandle = std::move(handle);
    }
    // The old handle's captures are destroyed outside the lock.
}

MessageHandle IServicePlugin::messageHandle() const
{
    QMutexLocker locker(&m_handleMutex);
    return m_messageHandle;
}
