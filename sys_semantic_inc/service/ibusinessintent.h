#pragma once

#include <QString>

#include "reply.h"
#include "semantic.h"

// One intent handler. The owner deletes it through this interface.
class IBusinessIntent
{
public:
    virtual ~IBusinessIntent();
    // 0, -24 for a phrasing the intent does not support, or another negative code.
    virtual int action(const CloudIntent &intent) = 0;
    virtual int handleReply(int code, const CloudIntent &intent) = 0;
    virtual Reply &getReply() = 0;
    virtual void updateReply(const Reply &reply) = 0;
};

// Base of the plugins' intents: holds the intent's Reply.
class IReplyableIntent : public IBusinessIntent
{
public:
    int handleReply(int code, const CloudIntent &intent) override;
    Reply &getReply() override;
    void updateReply(const Reply &reply) override;

protected:
    Reply m_reply;
};

class IIntentFactory
{
public:
    virtual ~IIntentFactory();
    // A new intent for a registered name, null for any other; the caller owns it.
    virtual IBusinessIntent *createIntent(const QString &intentName) = 0;
};
