#pragma once

#include <QObject>
#include <QString>

#include "ibusinessintent.h"
#include "iservice.h"
#include "semantic.h"

// The service "contact". Unlike the framework's service it answers the
// cloud's own text while the dialogue goes on, keeps the intent until it is
// destroyed and lets the intent answer (and build its card) in
// getServiceReply, on the host's GUI thread; service returns -21 for any
// failing intent, whose own code travels in the reply.
class ContactService : public IService
{
public:
    ContactService(const QString &name, IIntentFactory *factory, int priority);
    ~ContactService() override;

    QString serviceName() override;
    int servicePriority() override;
    bool canHandle(const QString &name) override;
    IRet service(const QString &data) override;
    Reply &getServiceReply() override;
    virtual int handleIntent(const CloudIntent &intent);

private:
    QString m_name;
    IIntentFactory *m_factory; // not owned
    Reply m_reply;
    int m_priority;
    CloudIntent m_cloudIntent;
    IBusinessIntent *m_intent = nullptr;
    QString m_semanticJson; // kept only while the dialogue goes on
};
