#ifndef NAXO_INAXOEVENT_H
#define NAXO_INAXOEVENT_H

#include "IDataBundle.h"
#include "NAXOExport.h"

namespace naxo {

// A notification to the application, valid during the listener call. The
// slot order is part of the interface.
class NAXO_EXPORT INAXOEvent {
public:
    virtual ~INAXOEvent();

    virtual int getEventType() const = 0;
    virtual int getArg1() const = 0;
    virtual int getArg2() const = 0;
    virtual const char* getInfo() const = 0;
    virtual IDataBundle* getData() const = 0;
};

} // namespace naxo

#endif
