/*
 * Holds the one process-wide mutex; finished() and joined() merely take and release it, which is
 * enough to order them.
 */
#include "threadhandoff.h"

std::mutex &ThreadHandOff::lock()
{
    static std::mutex handOff;
    return handOff;
}

void ThreadHandOff::finished()
{
    std::lock_guard<std::mutex> done(lock());
}

void ThreadHandOff::joined()
{
    std::lock_guard<std::mutex> done(lock());
}
