#pragma once

#include "ibusinessintent.h"
#include "iservice.h"

class SemanticParser;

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
    // The first two steps of service(): RET_NO_FACTORY without a factory,
    // RET_BAD_SEMANTIC for a result the parser refuses, else RET_OK with the
    // result in parser.
    IRet parseSemantic(const QString &data, SemanticParser &parser);
    // Runs the parsed result's first intent through handleIntent; without
    // one the reply is the unsupported-intent answer.
    IRet runFirstIntent(SemanticParser &parser);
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
