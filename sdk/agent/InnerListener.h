#ifndef NAXO_INNERLISTENER_H
#define NAXO_INNERLISTENER_H

#include <utils/RefBase.h>

#include "naxo/NAXOListener.h"

namespace naxo {

// Stands between the scheduler and the application's listener; drops the
// error codes the application is not meant to see.
class InnerListener : public NAXOListener, public android::RefBase {
public:
    explicit InnerListener(const NAXOListener* listener) : mListener(listener) {}

    void onEvent(const INAXOEvent& event) const override;

private:
    const NAXOListener* mListener;
};

} // namespace naxo

#endif
