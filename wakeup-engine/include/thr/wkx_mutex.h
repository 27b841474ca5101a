// Locks of the engine: a plain and a recursive mutex with scoped guards.
#pragma once

#include <mutex>

namespace WKX {

using Mutex = std::mutex;
using RecursiveMutex = std::recursive_mutex;
template <class M>
using ScopedLock = std::lock_guard<M>;

// The process-wide clock mutex under which trace scopes read the time.
Mutex& clockMutex();

} // namespace WKX
