#include "translationservice.h"

#include "translationwidget.h"

#include <QDebug>

// A widget handed out with the reply belongs to the host; one that never was
// is still ours.
TranslationService::~TranslationService()
{
    if (!m_handedOut)
        delete m_widget;
}

IRet TranslationService::service(const QString &data)
{
    if (!m_handedOut)
        delete m_widget;
    m_handedOut = false;
    m_widget = new TranslationWidget(nullptr);
    m_widget->insertData(data);
    return 0;
}

Reply &TranslationService::getServiceReply()
{
    m_reply.type = REPLY_TRANS_WIDGET;
    m_reply.widget = m_widget;
    m_reply.code = (m_widget && m_widget->GeTTransRequestResult()) ? 0 : -1;
    m_handedOut = m_widget != nullptr;
    qInfo() << "[time measurement] trans window init finished";
    return m_reply;
}
