#ifndef NAXO_NAXOLISTENER_H
#define NAXO_NAXOLISTENER_H

#include "INAXOEvent.h"
#include "NAXOExport.h"

namespace naxo {

// Implemented by the application; called on the scheduler thread. The event
// is valid only during the call. The slot order is part of the interface.
class NAXO_EXPORT NAXOListener {
public:
    virtual ~NAXOListener() {}

    virtual void onEvent(const INAXOEvent& event) const = 0;
};

} // namespace naxo

#endif
