#include "contactplugin.h"

#include "conferencecardinterface.h"
#include "configmanager.h"
#include "contactintentfactory.h"
#include "contactreplywidget.h"
#include "contactservice.h"
#include "contactutils.h"
#include "tzpaths.h"

namespace {
const char *const kConfigFile = "/etc/xdg/tessel-zirarududoz-plugins/contact-plugin.json";
const int RET_CONFIG_FAILED = -3;
} // namespace

ContactPlugin::ContactPlugin(QObject *parent) : QObject(parent), ServicePluginBase({QStringLiteral("contact")})
{
    // The bridge lives on this thread, the GUI thread, where the cards are built.
    ConferenceCardInterface::instance();
    // No parent; goes with the plugin, so a plugin made anew does not build every card twice.
    m_replyWidget = new ContactReplyWidget;
    connect(m_replyWidget, &ContactReplyWidget::signaleSendShowMessage, this, &ContactPlugin::slotMessageHandle);
}

ContactPlugin::~ContactPlugin()
{
    delete m_replyWidget;
}

int ContactPlugin::init()
{
    return ConfigManager::instance()->init(TzPaths::systemPath(QLatin1String(kConfigFile))) ? 0 : RET_CONFIG_FAILED;
}

void ContactPlugin::slotMessageHandle(Reply reply)
{
    sendMessage(reply); // dropped when the host has no handle set
}

IService *ContactPlugin::newService(const QString &name)
{
    return new ContactService(name, ContactIntentFactory::instance(), SERVICE_PRIORITY_SYSTEM);
}

QDateTime ContactPlugin::clock() const
{
    return ContactUtils::now();
}

void ContactPlugin::setClock(const QDateTime &now)
{
    if (now.isValid())
        ContactUtils::setClock([now] { return now; });
    else
        ContactUtils::setClock({});
}

QObject *ContactPlugin::cardBridge() const
{
    return ConferenceCardInterface::instance();
}
