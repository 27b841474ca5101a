#pragma once

#include <QObject>

#include "servicepluginbase.h"

// A valid plugin, but its file ends in ".SO": the host must not load it.
class UpperSuffixPlugin : public QObject, public ServicePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    UpperSuffixPlugin();

protected:
    IService *newService(const QString &name) override;
};
