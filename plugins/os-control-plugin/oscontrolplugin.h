#pragma once

#include <QObject>

#include "servicepluginbase.h"

class widgetGenerater;

// The service "OSControl": opening applications (with the selection card),
// the shutdown and lock screens, the launcher and the desktop, workspaces,
// wallpaper and screensaver, and mapped folders. Its services run on the
// host's worker threads; the card is built on the GUI thread, where the
// plugin and its generator live, and answers later through the host's handle.
class OSControlPlugin : public QObject, public ServicePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    explicit OSControlPlugin(QObject *parent = nullptr);

    // 0, or -3 when the configuration file cannot be read; requests are
    // served either way.
    int init() override;

public slots:
    void onWidgetReplyMsg(Reply reply);

protected:
    IService *newService(const QString &serviceName) override;

private:
    widgetGenerater *m_generater; // lives until process exit
};
