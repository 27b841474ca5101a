#pragma once

#include "ibusinessintent.h"
#include "iservice.h"

enum SystemServiceRet {
    RET_OK = 0,
    RET_NO_FACTORY = -20,
    RET_UNSUPPORTED_INTENT = -21,
    RET_UNSUPPORTED_PHRASE = -24,
    RET_BAD_SEMANTIC = -100,
};

// The framework's service for intent-driven plugins: cuts the semantic array
// out of the cloud result, runs the first intent through the plugin's intent
// factory and takes over the intent's reply.
class SystemService : public IService
{
public:
    static const char *const kUnsupportedIntentText;
    static const char *const kUnsupportedPhraseText;

    SystemService(const QString &serviceName, IIntentFactory *factory, int priority);
    ~SystemService() override;

    QString serviceName() override;
    bool canHandle(const QString &serviceName) override;
    int servicePriority() override;
    IRet service(const QString &data) override;
    virtual IRet handleIntent(const CloudIntent &intent);
    Reply &getServiceReply() override;

protected:
    // service() runs: without a factory RET_NO_FACTORY, for a result the
    // parser refuses RET_BAD_SEMANTIC; then, when runsIntents(data), the
    // first intent through handleIntent (without one the unsupported-intent
    // answer), and answers serviceResult of its code; else RET_OK.
    virtual bool runsIntents(const QString &data);
    // Logs a failing code and answers it.
    virtual IRet serviceResult(IRet ret);
    // Fills the reply with the unsupported-intent or -phrase answer.
    IRet unsupportedIntent(const QString &intentName);
    void unsupportedPhrase();
    IIntentFactory *factory() const { return m_factory; }
    Reply &reply() { return m_reply; }

private:
    QString m_serviceName;
    IIntentFactory *m_factory; // not owned
    Reply m_reply;
    int m_priority;
};
