#include "weatherservice.h"

#include "weatherpluginwidget.h"

// A card handed out with the reply belongs to the host; one that was never
// handed out is still ours.
WeatherService::~WeatherService()
{
    if (!m_parsed)
        delete m_widget;
}

IRet WeatherService::service(const QString &data)
{
    if (!m_parsed)
        delete m_widget;
    m_widget = new WeatherPluginWidget(nullptr);
    m_widget->init();
    m_parsed = m_widget->processData(data);
    m_spoken = m_widget->ttsText();
    return 0;
}

Reply &WeatherService::getServiceReply()
{
    const QString spoken = m_spoken;
    if (m_parsed) {
        m_reply.type = REPLY_WEATHER;
        m_reply.widget = m_widget;
        m_reply.ttsText = spoken;
    } else {
        m_reply.type = REPLY_TEXT;
        m_reply.text = spoken;
        m_reply.ttsText = spoken;
        delete m_widget;
        m_widget = nullptr;
        m_reply.widget = nullptr;
    }
    m_reply.code = 0;
    return m_reply;
}
