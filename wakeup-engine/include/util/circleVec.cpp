/*
 * Writes the ring's two refusals, a full push and an empty pop, as ERROR lines.
 */
#include "circleVec.h"

#include "wkx_log.h"

namespace wkx_util {

void circle_log_full(unsigned long size)
{
    WKX_LOG(ERROR) << "push_back" << " | container is full, size = " << size;
}

void circle_log_empty()
{
    WKX_LOG(ERROR) << "pop_front" << " | container should not empty";
}

}  // namespace wkx_util
