#pragma once

#include <QObject>

#include "servicepluginbase.h"

// Serves "Echo" on a dispatch worker thread. The test can switch session
// auto-detection off through the property "autoDetect".
class EchoPlugin : public QObject, public ServicePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
    Q_PROPERTY(int liveServices READ liveServices)
    Q_PROPERTY(int destroyedServices READ destroyedServices)
    Q_PROPERTY(int initCalls READ initCalls)
    Q_PROPERTY(int servicesAskedBeforeInit READ servicesAskedBeforeInit)
    Q_PROPERTY(bool autoDetect READ isAutoDetectSession WRITE setAutoDetect)
public:
    EchoPlugin();

    int init() override;
    QStringList getSupportService() override;
    bool isAutoDetectSession() override { return m_autoDetect; }
    void setAutoDetect(bool on) { m_autoDetect = on; }
    int liveServices() const;
    int destroyedServices() const;
    int initCalls() const { return m_initCalls; }
    // getSupportService calls before the first init (-1 until init).
    int servicesAskedBeforeInit() const { return m_servicesAskedBeforeInit; }

protected:
    IService *newService(const QString &name) override;

private:
    bool m_autoDetect = true;
    int m_initCalls = 0;
    int m_serviceQueries = 0;
    int m_servicesAskedBeforeInit = -1;
};
