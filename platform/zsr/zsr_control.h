#pragma once

// How tests steer and watch the stand-in: the folder named by the
// environment variable ZSR_CONTROL_DIR (see zsr.cpp and zsr_isr.cpp).
// Without it nothing is recorded and nothing is steered.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zsr {

constexpr int kErrInvalidSession = 10108;
constexpr int kErrInvalidParameter = 10106;

// The file's path in the control folder; empty without a folder.
std::string controlPath(const char *name);
// Whether the control folder holds the file; false without a folder.
bool controlFileExists(const char *name);
// "(null)" for a null text.
std::string text(const char *value);
// Bytes as one field of the calls file: tab, line break and backslash escaped.
std::string escaped(const char *data, size_t length);
// FNV-1a of the bytes, 8 hex digits.
std::string fnv1a(const void *data, unsigned int length);
// Appends one line to the calls file, fields separated by tabs.
void record(const std::vector<std::string> &fields);
// The integer in result.<function>, else 0.
int steeredResult(const char *function);
// callback.<function>: "CODE[ INFO]"; false without the file. hasInfo is
// false without an info or for the info "(null)".
bool steeredCallback(const char *function, int &code, std::string &info, bool &hasInfo);
// The next non-empty line of a control file after the first `reported`
// ones, when accept takes it (then counted as reported); else an empty text.
// The caller serialises the calls that share one count.
std::string takeLine(const char *file, size_t &reported,
                     const std::function<bool(const std::string &)> &accept);

// What every steered session has: its id and the thread that reports on it.
struct SessionThread
{
    std::string id;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread worker;
};

// The open session a call names, from a map of id to unique_ptr, or null with
// code set to what the call answers (no such session, or the steered result
// of result.<function>). The caller holds the map's lock.
template <typename Map>
auto steeredSession(Map &sessions, const char *function, const char *sessionID, int &code)
    -> decltype(sessions.begin()->second.get())
{
    code = steeredResult(function);
    auto it = sessionID ? sessions.find(sessionID) : sessions.end();
    if (it == sessions.end()) {
        code = kErrInvalidSession;
        return nullptr;
    }
    return code == 0 ? it->second.get() : nullptr;
}

// Asks a session's thread (a SessionThread) to end and
// waits for it. Called on that thread itself, from a callback that ends its
// own session, it lets the thread finish alone and answers false: the session
// must then outlive the call.
inline bool stopSessionThread(SessionThread &session)
{
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        session.stopping = true;
        session.wake.notify_one();
    }
    if (session.worker.get_id() == std::this_thread::get_id()) {
        session.worker.detach();
        return false;
    }
    if (session.worker.joinable())
        session.worker.join();
    return true;
}

} // namespace zsr
