/*
 * Builds events: the short constructor delegates with an empty info text and no bundle, and the
 * destructor leaves the bundle alone.
 */
#include "NAXOEvent.h"

namespace naxo {

INAXOEvent::~INAXOEvent() = default;

NAXOEvent::NAXOEvent(int eventType, int arg1, int arg2)
    : NAXOEvent(eventType, arg1, arg2, std::string(), nullptr)
{
}

NAXOEvent::NAXOEvent(int eventType, int arg1, int arg2, const std::string& info, DataBundle* data)
    : mEventType(eventType), mArg1(arg1), mArg2(arg2), mInfo(info), mData(data)
{
}

NAXOEvent::~NAXOEvent() = default;

} // namespace naxo
