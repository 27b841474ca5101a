/*
 * Declares the public agent, a thin front that forwards sends to an AgentImpl created on
 * construction and given up in destroy().
 */
#ifndef NAXO_NAXOAGENT_H
#define NAXO_NAXOAGENT_H

#include <string>

#include "naxo/INAXOAgent.h"

namespace naxo {

class AgentImpl;

// The only agent implementation.
class NAXOAgent : public INAXOAgent {
public:
    NAXOAgent(const std::string& params, const NAXOListener* listener);
    ~NAXOAgent() override;

    void sendMessage(const INAXOMessage& message) override;
    void destroy() override;

private:
    [[maybe_unused]] const NAXOListener* mListener;
    AgentImpl* mImpl;
};

} // namespace naxo

#endif
