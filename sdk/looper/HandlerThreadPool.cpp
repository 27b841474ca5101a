/*
 * Keeps the named threads of each session in one map under one lock. obtain starts a thread on
 * first use and hands out the same one afterwards, get only looks, and quitSession empties the
 * session's map and asks its threads to exit.
 */
#include "HandlerThreadPool.h"

#include <map>
#include <mutex>

namespace {

using SessionThreads = std::map<std::string, android::sp<naxo::HandlerThread>>;

std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<int, SessionThreads>& registry()
{
    // Lives for the whole process, so that threads ending late still find it.
    static auto* sessions = new std::map<int, SessionThreads>();
    return *sessions;
}

} // namespace

android::sp<naxo::HandlerThread> HandlerThreadPool::get(int sessionNo, const std::string& name)
{
    std::lock_guard<std::mutex> lock(registryLock());
    auto session = registry().find(sessionNo);
    if (session == registry().end()) {
        return nullptr;
    }
    auto thread = session->second.find(name);
    return thread == session->second.end() ? nullptr : thread->second;
}

android::sp<naxo::HandlerThread> HandlerThreadPool::obtain(int sessionNo, const std::string& name,
                                                          int priority)
{
    std::lock_guard<std::mutex> lock(registryLock());
    SessionThreads& threads = registry()[sessionNo];
    auto found = threads.find(name);
    if (found != threads.end()) {
        return found->second;
    }
    android::sp<naxo::HandlerThread> thread = new naxo::HandlerThread(name.c_str());
    thread->start(priority);
    // Registered whatever start returned; a thread that could not be started answers getLooper
    // with null.
    threads[name] = thread;
    return thread;
}

void HandlerThreadPool::quitSession(int sessionNo)
{
    SessionThreads threads;
    {
        std::lock_guard<std::mutex> lock(registryLock());
        auto session = registry().find(sessionNo);
        if (session == registry().end()) {
            return;
        }
        // The swap leaves an empty map under the number, so a later obtain makes new threads. The
        // local map outlives the lock, so the registry's references are released after unlocking.
        threads.swap(session->second);
        for (auto& entry : threads) {
            entry.second->requestExit();
        }
    }
}
