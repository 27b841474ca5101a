#ifndef NAXO_MESSAGEHANDLER_H
#define NAXO_MESSAGEHANDLER_H

#include "LooperMessage.h"

namespace naxo {

// The receiver of a loop's messages; naxo::Handler derives from it.
class MessageHandler : public virtual android::RefBase {
public:
    virtual void handleMessage(const LooperMessage& message) = 0;

protected:
    ~MessageHandler() override = default;
};

} // namespace naxo

#endif
