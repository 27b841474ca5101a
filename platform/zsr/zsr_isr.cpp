// Stand-in of the speech SDK's local recognition. It recognises nothing: a
// session takes audio, and the folder in ZSR_CONTROL_DIR (zsr_control.h)
// steers what it reports and records every call:
//   calls                one line per call, fields separated by tabs;
//                        "(null)" for a null text; audio as its length, its
//                        status, the FNV-1a hash of its bytes and the
//                        recognition status the caller preset; grammar and
//                        lexicon contents escaped (zsr::escaped); and a line
//                        "reported ID EVENT" once a callback of an isr_events
//                        line has returned
//   result.<function>    an integer the function answers instead of 0
//                        (QISRSessionBegin's error code, QISRRegisterNotify,
//                        QISRAudioWrite, QISRSessionEnd, QISRBuildGrammar,
//                        QISRUpdateLexicon)
//   callback.<function>  "CODE[ INFO]": what the build or lexicon callback
//                        reports (default 0 with the grammar's name, or 0
//                        without an info)
//   isr_events           lines "WHEN EVENT", reported in order across
//                        sessions: WHEN is "chunk" (after a write of status 2)
//                        or "last" (after the end, status 4); EVENT is
//                        "result TEXT", "empty" (a result without text),
//                        "error CODE" or "status VALUE". After each write the
//                        session's own thread reports the next line when its
//                        WHEN fits that write; otherwise it waits.
#include "zsr.h"
#include "zsr_control.h"
#include "zsr_engine.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using zsr::record;
using zsr::steeredResult;
using zsr::text;

using zsr::kErrInvalidParameter;

// One open recognition session with the thread that reports on its audio.
struct Session : zsr::SessionThread
{
    std::deque<int> writes; // statuses of the writes not yet looked at
    isr_result_cb resultCb = nullptr;
    isr_status_cb statusCb = nullptr;
    isr_error_cb errorCb = nullptr;
    void *userData = nullptr;

    void run();
    void report(const std::string &event);
};

// Build and lexicon callbacks, run in order on the library's one thread.
class CallbackThread
{
public:
    ~CallbackThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            wake.notify_one();
        }
        if (worker.joinable())
            worker.join();
    }

    void post(std::function<void()> call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(call));
        if (!worker.joinable())
            worker = std::thread([this] { run(); });
        wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty())
                return;
            std::function<void()> call = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            call();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::thread worker;
};

struct State
{
    std::mutex mutex;
    unsigned nextSession = 1;
    std::map<std::string, std::unique_ptr<Session>> sessions;
    // Lines of isr_events already reported, across sessions.
    size_t eventsReported = 0;
    std::mutex eventsMutex;
    CallbackThread callbacks;

    // Sessions still open when the library goes: their threads end first.
    ~State()
    {
        for (auto &entry : sessions)
            zsr::stopSessionThread(*entry.second);
    }
};

State &state()
{
    static State s;
    return s;
}

void Session::report(const std::string &event)
{
    isr_result_cb result;
    isr_status_cb status;
    isr_error_cb error;
    void *data;
    {
        std::lock_guard<std::mutex> lock(mutex);
        result = resultCb;
        status = statusCb;
        error = errorCb;
        data = userData;
    }
    if (event.rfind("result ", 0) == 0) {
        const std::string found = event.substr(7);
        if (result)
            result(id.c_str(), found.c_str(), static_cast<int>(found.size()), QISR_RESULT_COMPLETE, data);
    } else if (event == "empty") {
        if (result)
            result(id.c_str(), nullptr, 0, QISR_RESULT_COMPLETE, data);
    } else if (event.rfind("error ", 0) == 0) {
        if (error)
            error(id.c_str(), std::atoi(event.c_str() + 6), "steered error", data);
    } else if (event.rfind("status ", 0) == 0) {
        if (status)
            status(id.c_str(), 0, std::atoi(event.c_str() + 7), 0, nullptr, data);
    }
    record({"reported", id, event});
}

void Session::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !writes.empty(); });
        if (stopping)
            return;
        const int audioStatus = writes.front();
        writes.pop_front();
        lock.unlock();
        const std::string when = audioStatus == QISR_AUDIO_SAMPLE_LAST ? "last " : "chunk ";
        std::string line;
        {
            std::lock_guard<std::mutex> events(state().eventsMutex);
            line = zsr::takeLine("isr_events", state().eventsReported,
                                 [&when](const std::string &l) { return l.rfind(when, 0) == 0; });
        }
        if (!line.empty())
            report(line.substr(when.size()));
        lock.lock();
    }
}

// The name of the content's "!grammar NAME;" directive, or an empty text.
std::string grammarName(const std::string &content)
{
    const size_t at = content.find("!grammar ");
    if (at == std::string::npos)
        return std::string();
    const size_t begin = at + 9;
    const size_t end = content.find(';', begin);
    return zsr::trim(content.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

// Answers a build or lexicon request through its callback, later, on the
// callback thread: callback.<function>, else 0 with the info given (none when
// empty).
void reportLater(const char *function, int (*callback)(int, const char *, void *), void *userData, std::string info)
{
    int code = 0;
    bool hasInfo = !info.empty();
    zsr::steeredCallback(function, code, info, hasInfo);
    state().callbacks.post([=] { callback(code, hasInfo ? info.c_str() : nullptr, userData); });
}

} // namespace

extern "C" {

const char *QISRSessionBegin(const char *grammarList, const char *params, int *errorCode)
{
    record({"QISRSessionBegin", text(grammarList), text(params)});
    int code = steeredResult("QISRSessionBegin");
    if (code == 0 && !params)
        code = kErrInvalidParameter;
    if (code != 0) {
        if (errorCode)
            *errorCode = code;
        return nullptr;
    }
    auto session = std::make_unique<Session>();
    std::lock_guard<std::mutex> lock(state().mutex);
    session->id = "isr-" + std::to_string(state().nextSession++);
    Session *raw = session.get();
    state().sessions[session->id] = std::move(session);
    raw->worker = std::thread([raw] { raw->run(); });
    if (errorCode)
        *errorCode = 0;
    return raw->id.c_str();
}

int QISRRegisterNotify(const char *sessionID, isr_result_cb resultCb, isr_status_cb statusCb, isr_error_cb errorCb,
                       void *userData)
{
    record({"QISRRegisterNotify", text(sessionID), resultCb ? "result" : "(null)", statusCb ? "status" : "(null)",
            errorCb ? "error" : "(null)"});
    std::lock_guard<std::mutex> lock(state().mutex);
    int code = 0;
    Session *session = zsr::steeredSession(state().sessions, "QISRRegisterNotify", sessionID, code);
    if (!session)
        return code;
    std::lock_guard<std::mutex> sessionLock(session->mutex);
    session->resultCb = resultCb;
    session->statusCb = statusCb;
    session->errorCb = errorCb;
    session->userData = userData;
    return 0;
}

int QISRAudioWrite(const char *sessionID, const void *audioData, unsigned int audioLen, int audioStatus,
                   int *epStatus, int *recogStatus)
{
    record({"QISRAudioWrite", text(sessionID), std::to_string(audioLen), std::to_string(audioStatus),
            audioData ? zsr::fnv1a(audioData, audioLen) : std::string("(null)"),
            recogStatus ? std::to_string(*recogStatus) : std::string("(null)")});
    std::lock_guard<std::mutex> lock(state().mutex);
    int code = 0;
    Session *session = zsr::steeredSession(state().sessions, "QISRAudioWrite", sessionID, code);
    if (!session)
        return code;
    if (!audioData && audioLen > 0)
        return kErrInvalidParameter;
    if (epStatus)
        *epStatus = 0;
    if (recogStatus)
        *recogStatus = 0;
    std::lock_guard<std::mutex> sessionLock(session->mutex);
    session->writes.push_back(audioStatus);
    session->wake.notify_one();
    return 0;
}

int QISRSessionEnd(const char *sessionID, const char *hints)
{
    record({"QISRSessionEnd", text(sessionID), text(hints)});
    std::unique_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        int code = 0;
        if (!zsr::steeredSession(state().sessions, "QISRSessionEnd", sessionID, code))
            return code;
        auto it = state().sessions.find(sessionID);
        session = std::move(it->second);
        state().sessions.erase(it);
    }
    // A callback still running ends before we return.
    if (!zsr::stopSessionThread(*session))
        session.release();
    return 0;
}

int QISRBuildGrammar(const char *grammarType, const char *grammarContent, unsigned int grammarLength,
                     const char *params, isr_build_cb callback, void *userData)
{
    const std::string content = grammarContent ? std::string(grammarContent, grammarLength) : std::string();
    record({"QISRBuildGrammar", text(grammarType),
            grammarContent ? zsr::escaped(content.data(), content.size()) : std::string("(null)"),
            std::to_string(grammarLength), text(params)});
    const int code = steeredResult("QISRBuildGrammar");
    if (code != 0)
        return code;
    if (!grammarType || !grammarContent || !callback)
        return kErrInvalidParameter;
    reportLater("QISRBuildGrammar", callback, userData, grammarName(content));
    return 0;
}

#ifndef ZSR_WITHOUT_UPDATE_LEXICON
int QISRUpdateLexicon(const char *lexiconName, const char *lexiconContent, unsigned int lexiconLength,
                      const char *params, isr_lexicon_cb callback, void *userData)
{
    record({"QISRUpdateLexicon", text(lexiconName),
            lexiconContent ? zsr::escaped(lexiconContent, lexiconLength) : std::string("(null)"),
            std::to_string(lexiconLength), text(params)});
    const int code = steeredResult("QISRUpdateLexicon");
    if (code != 0)
        return code;
    if (!lexiconName || !lexiconContent || !callback)
        return kErrInvalidParameter;
    reportLater("QISRUpdateLexicon", callback, userData, std::string());
    return 0;
}
#endif

} // extern "C"
