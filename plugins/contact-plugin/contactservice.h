#pragma once

#include <QString>

#include "systemservice.h"

// The service "contact", on the framework's service. Unlike it, it answers
// the cloud's own text while the dialogue goes on, keeps the intent until it
// is destroyed and lets the intent answer (and build its card) in
// getServiceReply, on the host's GUI thread; service returns -21 for any
// failing intent, whose own code travels in the reply.
class ContactService : public SystemService
{
public:
    ContactService(const QString &name, IIntentFactory *factory, int priority);
    ~ContactService() override;

    Reply &getServiceReply() override;
    int handleIntent(const CloudIntent &intent) override;

protected:
    // While the dialogue goes on nothing runs: the cloud's text is answered.
    bool runsIntents(const QString &data) override;
    // The intent's code goes into the reply; any failure answers -21.
    IRet serviceResult(IRet ret) override;

private:
    CloudIntent m_cloudIntent;
    IBusinessIntent *m_intent = nullptr;
    QString m_semanticJson; // kept only while the dialogue goes on
};
