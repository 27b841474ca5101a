#pragma once

#include <QMutex>
#include <QStringList>
#include <QtPlugin>

#include <functional>

#include "iservice.h"
#include "reply.h"

#define IServicePlugin_iid "com.tessel.sarnova.zirarududoz.3"

class IServicePlugin;
using MessageHandle = std::function<void(IServicePlugin *, Reply)>;

// The interface every service plugin exports to the host.
class IServicePlugin
{
public:
    virtual ~IServicePlugin();

    virtual int init() = 0;
    virtual void uninit() = 0;
    virtual QStringList getSupportService() = 0;
    virtual IService *createService(const QString &serviceName) = 0;
    virtual void releaseService(IService *service) = 0;
    virtual bool needRunInDifferentThread() { return true; }
    virtual bool isAutoDetectSession() { return true; }
    virtual int getPluginProtocolVersion() { return 1; }
    // Stores a copy of the handle; an empty function clears it. The host
    // replaces it on the GUI thread while plugin threads may be answering.
    virtual void setMessageHandle(MessageHandle handle);

protected:
    // A copy of the current handle, to be called without any lock held.
    MessageHandle messageHandle() const;

private:
    mutable QMutex m_handleMutex;
    MessageHandle m_messageHandle;
};

Q_DECLARE_INTERFACE(IServicePlugin, IServicePlugin_iid)
