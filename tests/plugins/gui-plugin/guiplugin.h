#pragma once

#include <QObject>

#include "servicepluginbase.h"

// Serves "GuiWidget" on the GUI thread and answers with a card widget.
class GuiPlugin : public QObject, public ServicePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    GuiPlugin();
    bool needRunInDifferentThread() override { return false; }

protected:
    IService *newService(const QString &name) override;
};
