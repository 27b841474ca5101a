#ifndef NAXO_INAXOMESSAGE_H
#define NAXO_INAXOMESSAGE_H

#include "Buffer.h"
#include "NAXOExport.h"

namespace naxo {

// A command from the application. The slot order is part of the interface.
class NAXO_EXPORT INAXOMessage {
public:
    virtual ~INAXOMessage();

    virtual int getMsgType() const = 0;
    virtual int getArg1() const = 0;
    virtual int getArg2() const = 0;
    virtual const char* getParams() const = 0;
    virtual Buffer* getData() const = 0;
    // Releases the data buffer (flags 0) and forgets it.
    virtual void releaseData() = 0;
    virtual void destroy() = 0;

    // Copies params (null counts as empty); data is referenced without a
    // reference of its own.
    static INAXOMessage* create(int msgType, int arg1, int arg2, const char* params, Buffer* data);
};

} // namespace naxo

#endif
