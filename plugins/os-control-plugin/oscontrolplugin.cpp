/*
 * Connects the OS-control service to its host. init() loads the configuration that the open
 * intents query, newService() wraps the shared factory in a service, and card replies travel from
 * the generator through onWidgetReplyMsg() to sendMessage().
 */
#include "oscontrolplugin.h"

#include "configmanager.h"
#include "messagedispatcher.h"
#include "oscontrolconfig.h"
#include "oscontrolintentfactory.h"
#include "systemservice.h"
#include "tzpaths.h"

namespace {
constexpr int RET_CONFIG_FAILED = -3;
} // namespace

// A widget takes only another widget as parent, so the generator cannot be parented to this plain
// QObject.
OSControlPlugin::OSControlPlugin(QObject *parent)
    : QObject(parent), ServicePluginBase({QStringLiteral("OSControl")}), m_generater(new widgetGenerater(nullptr))
{
    connect(m_generater, &widgetGenerater::updateWidgetMsgReply, this, &OSControlPlugin::onWidgetReplyMsg);
}

int OSControlPlugin::init()
{
    const QString path = TzPaths::systemPath(QLatin1String(OSControlConfig::kFile));
    return ConfigManager::instance()->init(path) ? RET_OK : RET_CONFIG_FAILED;
}

IService *OSControlPlugin::newService(const QString &serviceName)
{
    return new SystemService(serviceName, OSControlIntentFactory::instance(), SERVICE_PRIORITY_SYSTEM);
}

void OSControlPlugin::onWidgetReplyMsg(Reply reply)
{
    sendMessage(reply); // dropped while the host has no handle set
}
