#pragma once

#include <QMutex>
#include <QSet>
#include <QStringList>

#include "iserviceplugin.h"

// Common body of a service plugin: the live-service set under the plugin's
// mutex, and answering later through the message handle.
class ServicePluginBase : public IServicePlugin
{
public:
    explicit ServicePluginBase(const QStringList &services);
    ~ServicePluginBase() override;

    int init() override;
    void uninit() override;
    QStringList getSupportService() override;
    IService *createService(const QString &serviceName) override;
    void releaseService(IService *service) override;

    int liveServiceCount() const;

protected:
    // Makes the service for a name that getSupportService lists.
    virtual IService *newService(const QString &serviceName) = 0;

    // Delivers a later answer through the current handle. False (and the
    // answer dropped) when the host has cleared the handle.
    bool sendMessage(const Reply &reply);

private:
    const QStringList m_services;
    mutable QMutex m_mutex;
    QSet<IService *> m_liveServices;
};
