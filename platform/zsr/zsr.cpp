// Stand-in of the speech SDK's voice wake-up (local recognition is in
// zsr_isr.cpp, the control folder's helpers in zsr_control.h). Without the
// environment variable ZSR_CONTROL_DIR, a session whose "wkx_res_path" names
// a resource bundle runs the wake-up engine on it (engine mode,
// zsr_engine.h): the audio goes into an engine instance on the session's
// thread and each wake-up is reported as message 1. Other sessions are
// steered: without ZSR_CONTROL_DIR they take audio and never wake; with it,
// that folder steers and records them, whatever their bundle:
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
//   sync                when present, that line is reported instead from
//                       inside QWKXAudioWrite, on the writer's thread, before
//                       the write returns
#include "zsr.h"
#include "zsr_control.h"
#include "zsr_engine.h"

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
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using zsr::fnv1a;
using zsr::record;
using zsr::steeredResult;
using zsr::text;

using zsr::kErrInvalidParameter;

// One open wake-up session with the thread that "listens" to its audio.
struct Session : zsr::SessionThread
{
    unsigned pendingBlocks = 0;
    wkx_ntf_handler callback = nullptr;
    void *userData = nullptr;
    // Engine mode: the instance and the blocks it has not been given yet.
    std::unique_ptr<zsr::EngineSession> engine;
    std::vector<std::pair<std::string, int>> blocks;

    void run();
    void runEngine();
    static void reportWakeup(void *self, const std::string &info);
};

struct State
{
    std::mutex mutex;
    // work_dir of the last login: relative resource paths are under its zsr/.
    std::string workDir = ".";
    unsigned nextSession = 1;
    std::map<std::string, std::unique_ptr<Session>> sessions;
    // Lines of the events file already reported, across sessions.
    size_t eventsReported = 0;

    // Sessions still open when the library goes: their threads end first.
    ~State()
    {
        for (auto &entry : sessions) {
            zsr::stopSessionThread(*entry.second);
            // The engine library's own statics may be gone by now: a
            // session left open at exit is not closed through it.
            entry.second->engine.release();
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
    std::lock_guard<std::mutex> lock(state().mutex);
    return zsr::takeLine("events", state().eventsReported, [](const std::string &) { return true; });
}

// Reports the next line of the events file, if any, through the callback.
void reportEvent(wkx_ntf_handler cb, const std::string &id, void *data)
{
    const std::string event = takeEvent();
    if (event.rfind("wakeup ", 0) == 0) {
        const std::string info = event.substr(7);
        cb(id.c_str(), QVP_WKX_MSG_WAKEUP, 0, 0, info.c_str(), data);
    } else if (event.rfind("error ", 0) == 0) {
        cb(id.c_str(), QVP_WKX_MSG_ERROR, std::atoi(event.c_str() + 6), 0, nullptr, data);
    }
}

void Session::reportWakeup(void *self, const std::string &info)
{
    Session *s = static_cast<Session *>(self);
    wkx_ntf_handler cb;
    void *data;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        cb = s->callback;
        data = s->userData;
    }
    if (cb)
        cb(s->id.c_str(), QVP_WKX_MSG_WAKEUP, 0, 0, info.c_str(), data);
}

// The engine sees the audio in order, on this thread only; its wake-ups are
// reported from inside its write. Audio written before the session ends is
// still heard.
void Session::runEngine()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !blocks.empty(); });
        if (blocks.empty())
            return;
        std::vector<std::pair<std::string, int>> taken;
        taken.swap(blocks);
        lock.unlock();
        for (const auto &block : taken) {
            const int status = block.second == QVP_AUDIO_SAMPLE_LAST ? 1 : 2;
            const int rc = engine->write(block.first.data(), static_cast<unsigned int>(block.first.size()), status);
            if (rc != 0) {
                std::fprintf(stderr, "zsr: the wake-up engine refused audio: %d\n", rc);
                lock.lock();
                const wkx_ntf_handler cb = callback;
                void *data = userData;
                lock.unlock();
                if (cb)
                    cb(id.c_str(), QVP_WKX_MSG_ERROR, rc, 0, nullptr, data);
            }
        }
        lock.lock();
    }
}

void Session::run()
{
    if (engine) {
        runEngine();
        return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || pendingBlocks > 0; });
        if (stopping)
            return;
        pendingBlocks = 0;
        const wkx_ntf_handler cb = callback;
        void *data = userData;
        lock.unlock();
        if (cb)
            reportEvent(cb, id, data);
        lock.lock();
    }
}

// The value of "key=value" in a comma-separated parameter text; blanks
// around keys and values do not count.
bool param(const char *params, const char *key, std::string &value)
{
    if (!params)
        return false;
    std::istringstream in(params);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos && zsr::trim(item.substr(0, eq)) == key) {
            value = zsr::trim(item.substr(eq + 1));
            return true;
        }
    }
    return false;
}

// The bundle a session's "wkx_res_path" names ("fo|" dropped, a relative
// path under work_dir's zsr/), or an empty text when it names no file.
std::string bundlePath(const char *params, const std::string &workDir)
{
    std::string path;
    if (!param(params, "wkx_res_path", path))
        return std::string();
    if (path.rfind("fo|", 0) == 0)
        path = path.substr(3);
    if (path.empty())
        return std::string();
    if (path[0] != '/')
        path = workDir + "/zsr/" + path;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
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
    std::string workDir;
    if (code == 0 && param(params, "work_dir", workDir) && !workDir.empty()) {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().workDir = workDir;
    }
    return code;
}

int QVPLogout(void)
{
    record({"QVPLogout"});
    return 0;
}

const char *QWKXSessionBegin(const char *grammarList, const char *params, int *errorCode)
{
    record({"QWKXSessionBegin", text(grammarList), text(params)});
    int code = steeredResult("QWKXSessionBegin");
    if (code == 0 && !params)
        code = kErrInvalidParameter;
    if (code != 0) {
        if (errorCode)
            *errorCode = code;
        return nullptr;
    }
    auto session = std::make_unique<Session>();
    std::string bundle;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        session->id = "wkx-" + std::to_string(state().nextSession++);
        // A session a test steers stays steered, whatever its bundle.
        if (zsr::controlPath("events").empty())
            bundle = bundlePath(params, state().workDir);
    }
    if (!bundle.empty()) {
        std::string threshold;
        param(params, "wkx_threshold", threshold);
        session->engine = zsr::EngineSession::open(bundle, threshold, session->id, &code);
        if (!session->engine) {
            if (errorCode)
                *errorCode = code;
            return nullptr;
        }
        session->engine->setReport(&Session::reportWakeup, session.get());
    }
    if (errorCode)
        *errorCode = 0;
    std::lock_guard<std::mutex> lock(state().mutex);
    Session *raw = session.get();
    state().sessions[session->id] = std::move(session);
    raw->worker = std::thread([raw] { raw->run(); });
    return raw->id.c_str();
}

int QWKXRegisterNotify(const char *sessionID, wkx_ntf_handler msgProcCb, void *userData)
{
    record({"QWKXRegisterNotify", text(sessionID)});
    std::lock_guard<std::mutex> lock(state().mutex);
    int code = 0;
    Session *session = zsr::steeredSession(state().sessions, "QWKXRegisterNotify", sessionID, code);
    if (!session)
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
    const bool synchronous = zsr::controlFileExists("sync");
    std::string id;
    wkx_ntf_handler cb = nullptr;
    void *data = nullptr;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        int code = 0;
        Session *session = zsr::steeredSession(state().sessions, "QWKXAudioWrite", sessionID, code);
        if (!session)
            return code;
        if (!audioData && audioLen > 0)
            return kErrInvalidParameter;
        std::lock_guard<std::mutex> sessionLock(session->mutex);
        if (session->engine) {
            session->blocks.emplace_back(std::string(static_cast<const char *>(audioData), audioLen), audioStatus);
        } else if (synchronous) {
            id = session->id;
            cb = session->callback;
            data = session->userData;
        } else {
            ++session->pendingBlocks;
        }
        session->wake.notify_one();
    }
    // Reported with no lock of ours held: the callback may end the session.
    if (cb)
        reportEvent(cb, id, data);
    return 0;
}

int QWKXSessionEnd(const char *sessionID, const char *hints)
{
    record({"QWKXSessionEnd", text(sessionID), text(hints)});
    std::unique_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        auto it = sessionID ? state().sessions.find(sessionID) : state().sessions.end();
        if (it == state().sessions.end())
            return zsr::kErrInvalidSession;
        session = std::move(it->second);
        state().sessions.erase(it);
    }
    // The caller's callback may still be running; it ends before we return.
    if (!zsr::stopSessionThread(*session))
        session.release();
    return 0;
}

} // extern "C"
