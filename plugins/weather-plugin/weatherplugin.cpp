/*
 * Creates a WeatherService for the host and forwards the icon time-out to WeatherPluginWidget,
 * where it is static and so shared by all cards.
 */
#include "weatherplugin.h"

#include "weatherpluginwidget.h"
#include "weatherservice.h"

WeatherPlugin::WeatherPlugin(QObject *)
    : QObject(nullptr), ServicePluginBase({QStringLiteral("weather")})
{
}

int WeatherPlugin::iconTransferTimeout() const
{
    return WeatherPluginWidget::iconTransferTimeout();
}

void WeatherPlugin::setIconTransferTimeout(int ms)
{
    WeatherPluginWidget::setIconTransferTimeout(ms);
}

IService *WeatherPlugin::newService(const QString &)
{
    return new WeatherService;
}
