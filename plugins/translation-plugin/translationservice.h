#pragma once

#include "iservice.h"

class TranslationWidget;

// One translation request: the floating widget it makes, handed to the host
// in the reply.
class TranslationService : public IService
{
    Q_OBJECT
public:
    TranslationService() = default;
    ~TranslationService() override;

    QString serviceName() override { return QStringLiteral("translation-local"); }
    int servicePriority() override { return SERVICE_PRIORITY_LOW; }
    bool canHandle(const QString &) override { return true; }
    IRet service(const QString &data) override;
    Reply &getServiceReply() override;

private:
    TranslationWidget *m_widget = nullptr;
    bool m_handedOut = false;
    Reply m_reply;
};
