/*
 * Declares a read-only event: a type, two arguments, a text and an optional bundle, all fixed at
 * construction.
 */
#ifndef NAXO_NAXOEVENT_H
#define NAXO_NAXOEVENT_H

#include <string>

#include "DataBundle.h"
#include "naxo/INAXOEvent.h"

namespace naxo {

// The SDK's event; its bundle belongs to the holder that carries it.
class NAXOEvent : public INAXOEvent {
public:
    NAXOEvent(int eventType, int arg1, int arg2);
    NAXOEvent(int eventType, int arg1, int arg2, const std::string& info, DataBundle* data);
    ~NAXOEvent() override;

    int getEventType() const override { return mEventType; }
    int getArg1() const override { return mArg1; }
    int getArg2() const override { return mArg2; }
    // Points into mInfo and is valid only while the event lives.
    const char* getInfo() const override { return mInfo.c_str(); }
    IDataBundle* getData() const override { return mData; }

private:
    int mEventType;
    int mArg1;
    int mArg2;
    std::string mInfo;
    // Not owned and possibly null; the event's destructor does not touch it.
    DataBundle* mData;
};

} // namespace naxo

#endif
