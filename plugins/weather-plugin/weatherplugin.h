#pragma once

#include <QObject>

#include "servicepluginbase.h"

// Serves "weather" on the host's GUI thread: the cloud's weather result
// becomes a forecast card, or the spoken answer alone when no card can be
// built.
class WeatherPlugin : public QObject, public ServicePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
    // How long one icon download may take, in ms (a seam for the tests).
    Q_PROPERTY(int iconTransferTimeout READ iconTransferTimeout WRITE setIconTransferTimeout)
public:
    explicit WeatherPlugin(QObject *parent = nullptr);

    bool needRunInDifferentThread() override { return false; }

    int iconTransferTimeout() const;
    void setIconTransferTimeout(int ms);

protected:
    IService *newService(const QString &name) override;
};
