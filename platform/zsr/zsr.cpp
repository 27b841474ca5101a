// Stand-in of the speech SDK's voice wake-up. Without the environment
// variable ZSR_CONTROL_DIR it logs in, opens sessions, takes audio and never
// wakes. With it, that folder steers and records it:
//   calls               one line per call, fields separated by tabs, "(null)"
//                       for a null text; an audio block is recorded as its
//                       length, its status and the FNV-1a hash of its bytes
//   result.<function>   an integer the function answers instead of 0
//                       (QVPLogin, QWKXSessionBegin's error code,
//                       QWKXRegisterNotify, QWKXAudioWrite)
//   events              lines "wakeup <info text>" or "error <code>"; after
//                       each audio block the session's own thread reports the
//                       next line not yet reported through the callback, as
//                       the SDK reports what it found in the audio
#include "zsr.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kErrNotLoggedIn = 10111;
constexpr int kErrInvalidSession = 10108;
constexpr int kErrInvalidParameter = 10106;

std::string controlPath(const char *name)
{
    const char *dir = std::getenv("ZSR_CONTROL_DIR");
    if (!dir || !*dir)
        return std::string();
    return std::string(dir) + "/" + name;
}

std::mutex &recordMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string text(const char *value)
{
    return value ? std::string(value) : std::string("(null)");
}

void record(const std::vector<std::string> &fields)
{
    const std::string path = controlPath("calls");
    if (path.empty())
        return;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "\t" : "") + fields[i];
    std::lock_guard<std::mutex> lock(recordMutex());
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

int steeredResult(const char *function)
{
    const std::string path = controlPath((std::string("result.") + function).c_str());
    if (path.empty())
        return 0;
    std::ifstream in(path);
    int code = 0;
    if (in >> code)
        return code;
    return 0;
}

std::string fnv1a(const void *data, unsigned int length)
{
    uint32_t hash = 2166136261u;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (unsigned int i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    char out[9];
    std::snprintf(out, sizeof out, "%08x", hash);
    return out;
}

// One open wake-up session with the thread that "listens" to its audio.
struct Session
{
    std::string id;
    std::mutex mutex;
    std::condition_variable wake;
    unsigned pendingBlocks = 0;
    bool stopping = false;
    wkx_ntf_handler callback = nullptr;
    void *userData = nullptr;
    std::thread worker;

    void run();
};

struct State
{
    std::mutex mutex;
    bool loggedIn = false;
    unsigned nextSession = 1;
    std::map<std::string, std::unique_ptr<Session>> sessions;
    // Lines of the events file already reported, across sessions.
    size_t eventsReported = 0;

    // Sessions still open when the library goes: their threads end first.
    ~State()
    {
        for (auto &entry : sessions) {
            {
                std::lock_guard<std::mutex> lock(entry.second->mutex);
                entry.second->stopping = true;
                entry.second->wake.notify_one();
            }
            if (entry.second->worker.joinable())
                entry.second->worker.join();
        }
    }
};

State &state()
{
    static State s;
    return s;
}

// The next line of the events file not yet reported, or an empty text.
std::string takeEvent()
{
    const std::string path = controlPath("events");
    if (path.empty())
        return std::string();
    std::ifstream in(path);
    std::string line;
    size_t index = 0;
    std::lock_guard<std::mutex> lock(state().mutex);
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (index++ == state().eventsReported) {
            ++state().eventsReported;
            return line;
        }
    }
    return std::string();
}

void Session::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || pendingBlocks > 0; });
        if (stopping)
            return;
        pendingBlocks = 0;
        const wkx_ntf_handler cb = callback;
        void *data = userData;
        lock.unlock();
        const std::string event = cb ? takeEvent() : std::string();
        if (event.rfind("wakeup ", 0) == 0) {
            const std::string info = event.substr(7);
            cb(id.c_str(), QVP_WKX_MSG_WAKEUP, 0, 0, info.c_str(), data);
        } else if (event.rfind("error ", 0) == 0) {
            cb(id.c_str(), QVP_WKX_MSG_ERROR, std::atoi(event.c_str() + 6), 0, nullptr, data);
        }
        lock.lock();
    }
}

Session *findSession(const char *sessionID)
{
    if (!sessionID)
        return nullptr;
    auto it = state().sessions.find(sessionID);
    return it == state().sessions.end() ? nullptr : it->second.get();
}

} // namespace

extern "C" {

const char *QVPGetVersion(const char *name, int *errorCode)
{
    record({"QVPGetVersion", text(name)});
    if (errorCode)
        *errorCode = 0;
    return "1.0.0";
}

int QVPLogin(const char *user, const char *password, const char *params)
{
    record({"QVPLogin", text(user), text(password), text(params)});
    const int code = steeredResult("QVPLogin");
    std::lock_guard<std::mutex> lock(state().mutex);
    if (code == 0)
        state().loggedIn = true;
    return code;
}

int QVPLogout(void)
{
    record({"QVPLogout"});
    std::lock_guard<std::mutex> lock(state().mutex);
    state().loggedIn = false;
    return 0;
}

const char *QWKXSessionBegin(const char *grammarList, const char *params, int *errorCode)
{
    record({"QWKXSessionBegin", text(grammarList), text(params)});
    int code = steeredResult("QWKXSessionBegin");
    std::lock_guard<std::mutex> lock(state().mutex);
    if (code == 0 && !state().loggedIn)
        code = kErrNotLoggedIn;
    if (code == 0 && !params)
        code = kErrInvalidParameter;
    if (errorCode)
        *errorCode = code;
    if (code != 0)
        return nullptr;
    auto session = std::make_unique<Session>();
    session->id = "wkx-" + std::to_string(state().nextSession++);
    Session *raw = session.get();
    state().sessions[session->id] = std::move(session);
    raw->worker = std::thread([raw] { raw->run(); });
    return raw->id.c_str();
}

int QWKXRegisterNotify(const char *sessionID, wkx_ntf_handler msgProcCb, void *userData)
{
    record({"QWKXRegisterNotify", text(sessionID)});
    const int code = steeredResult("QWKXRegisterNotify");
    std::lock_guard<std::mutex> lock(state().mutex);
    Session *session = findSession(sessionID);
    if (!session)
        return kErrInvalidSession;
    if (code != 0)
        return code;
    std::lock_guard<std::mutex> sessionLock(session->mutex);
    session->callback = msgProcCb;
    session->userData = userData;
    return 0;
}

int QWKXAudioWrite(const char *sessionID, const void *audioData, unsigned int audioLen, int audioStatus)
{
    record({"QWKXAudioWrite", text(sessionID), std::to_string(audioLen), std::to_string(audioStatus),
            audioData ? fnv1a(audioData, audioLen) : std::string("(null)")});
    const int code = steeredResult("QWKXAudioWrite");
    std::lock_guard<std::mutex> lock(state().mutex);
    Session *session = findSession(sessionID);
    if (!session)
        return kErrInvalidSession;
    if (code != 0)
        return code;
    if (!audioData && audioLen > 0)
        return kErrInvalidParameter;
    std::lock_guard<std::mutex> sessionLock(session->mutex);
    ++session->pendingBlocks;
    session->wake.notify_one();
    return 0;
}

int QWKXSessionEnd(const char *sessionID, const char *hints)
{
    record({"QWKXSessionEnd", text(sessionID), text(hints)});
    std::unique_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!findSession(sessionID))
            return kErrInvalidSession;
        auto it = state().sessions.find(sessionID);
        session = std::move(it->second);
        state().sessions.erase(it);
    }
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        session->stopping = true;
        session->wake.notify_one();
    }
    // The caller's callback may still be running; it ends before we return.
    if (session->worker.joinable())
        session->worker.join();
    return 0;
}

} // extern "C"
