/*
 * Passes events straight on to the application's listener on the calling thread, minus three error
 * codes; a null listener swallows everything.
 */
#include "InnerListener.h"

#include "naxo/NAXODefs.h"

namespace naxo {

void InnerListener::onEvent(const INAXOEvent& event) const
{
    if (mListener == nullptr) {
        return;
    }
    if (event.getEventType() == EVENT_ERROR) {
        const int code = event.getArg1();
        if (code == 10141 || code == 10142 || code == 90003) {
            return;
        }
    }
    mListener->onEvent(event);
}

} // namespace naxo
