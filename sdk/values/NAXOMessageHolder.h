#ifndef NAXO_NAXOMESSAGEHOLDER_H
#define NAXO_NAXOMESSAGEHOLDER_H

#include <utils/RefBase.h>

#include "NAXOMessage.h"

namespace naxo {

// Carries a command through the queues; the last reference releases the
// message's buffer and deletes the message.
class NAXOMessageHolder : public android::RefBase {
public:
    explicit NAXOMessageHolder(NAXOMessage* message) : mMessage(message) {}
    NAXOMessage* getMessage() const { return mMessage; }

protected:
    ~NAXOMessageHolder() override;

private:
    NAXOMessage* mMessage;
};

} // namespace naxo

#endif
