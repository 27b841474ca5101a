/*
 * Hands every caller the same clock mutex, constructed on first use.
 */
#include "wkx_mutex.h"

namespace WKX {

Mutex& clockMutex()
{
    static Mutex m;
    return m;
}

} // namespace WKX
