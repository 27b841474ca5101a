#ifndef NAXO_INAXOAGENT_H
#define NAXO_INAXOAGENT_H

#include "INAXOMessage.h"
#include "NAXOExport.h"
#include "NAXOListener.h"

namespace naxo {

// The one agent of a process. The slot order is part of the interface.
class NAXO_EXPORT INAXOAgent {
public:
    virtual ~INAXOAgent() {}

    // Queues a copy of the command; the data buffer's reference passes to the SDK.
    virtual void sendMessage(const INAXOMessage& message) = 0;
    // Tears the agent down; the pointer is invalid afterwards.
    virtual void destroy() = 0;

    // Returns the existing agent, or makes one with these parameters (JSON).
    static INAXOAgent* createAgent(const char* params, const NAXOListener* listener);
};

} // namespace naxo

#endif
