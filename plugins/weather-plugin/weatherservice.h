#pragma once

#include "iservice.h"

class WeatherPluginWidget;

// One weather request: the card built from the cloud's result and the reply
// that carries it, or the spoken answer alone.
class WeatherService : public IService
{
    Q_OBJECT
public:
    WeatherService() = default;
    ~WeatherService() override;

    QString serviceName() override { return QStringLiteral("weather"); }
    int servicePriority() override { return SERVICE_PRIORITY_LOW; }
    bool canHandle(const QString &) override { return true; }
    IRet service(const QString &data) override;
    Reply &getServiceReply() override;

private:
    WeatherPluginWidget *m_widget = nullptr;
    Reply m_reply;
    bool m_parsed = false;
    QString m_spoken;
};
