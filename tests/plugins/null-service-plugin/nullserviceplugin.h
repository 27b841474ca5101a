/*
 * Provides a plugin that announces one service name, yet returns a null pointer whenever it is
 * asked to create the service.
 */
#pragma once

#include <QObject>

#include "servicepluginbase.h"

// Lists "NullService" but never creates it.
class NullServicePlugin : public QObject, public ServicePluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IServicePlugin_iid)
    Q_INTERFACES(IServicePlugin)
public:
    NullServicePlugin() : ServicePluginBase({QStringLiteral("NullService")}) {}

protected:
    IService *newService(const QString &) override { return nullptr; }
};
