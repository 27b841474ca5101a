#ifndef NAXO_SESSIONCONTEXT_H
#define NAXO_SESSIONCONTEXT_H

#include <utils/RefBase.h>

#include "LooperMessage.h"

// What a session's network workers use of their session.
class SessionContext : public virtual android::RefBase {
public:
    virtual int getSessionNo() = 0;
    // To the session thread; nothing before begin or after end.
    virtual void sendMessage(const LooperMessage& msg, bool atFront) = 0;
    virtual void sendMessageDelayed(const LooperMessage& msg, long delayMs) = 0;
    // The session counts as registered (its push channel holds a channel id).
    virtual bool isPushConnected() = 0;
    virtual bool isQuickRestart() = 0;

protected:
    ~SessionContext() override = default;
};

#endif
