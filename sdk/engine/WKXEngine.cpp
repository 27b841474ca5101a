/*
 * Loads a wake-up library at run time and runs one session of it at a time: create resolves the
 * functions, sessionBegin opens a session and registers wkxMsgCallBack, write feeds it audio, and
 * the callback passes results to the listener. One engine serves the process until destroy. mLock
 * guards the session and stays held during the session's library calls; gLock may be taken inside
 * mLock, but not the reverse.
 */
#include "WKXEngine.h"

#include <dlfcn.h>

#include "Logger.h"
#include "naxo/NAXODefs.h"

namespace {

using naxo::LOG_DEBUG;
using naxo::LOG_ERROR;

const char* const kTag = "WKXEngine";

constexpr int kMsgWakeup = 1;
constexpr int kMsgError = 2;

// dlsym checks no signature, so these types must match the library's functions exactly.
typedef int (*LoginFn)(const char*, const char*, const char*);
typedef int (*LogoutFn)();
typedef int (*NotifyFn)(const char*, int, int, int, const void*, void*);
typedef const char* (*SessionBeginFn)(const char*, const char*, int*);
typedef int (*SessionEndFn)(const char*, const char*);
typedef int (*AudioWriteFn)(const char*, const void*, unsigned int, int);
typedef int (*RegisterNotifyFn)(const char*, NotifyFn, void*);

// Process-wide: the engine, and the library's functions, which outlive it.
// gLock guards all of them and the engine's listener; it is never held while
// the library is called.
std::mutex gLock;
WKXEngine* gEngine = nullptr;
bool gLoaded = false;
LoginFn gLogin = nullptr;
LogoutFn gLogout = nullptr;
SessionBeginFn gSessionBegin = nullptr;
SessionEndFn gSessionEnd = nullptr;
AudioWriteFn gAudioWrite = nullptr;
RegisterNotifyFn gRegisterNotify = nullptr;

template <typename Fn>
Fn resolve(void* library, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(library, name));
}

bool loaded()
{
    std::lock_guard<std::mutex> hold(gLock);
    return gLoaded;
}

} // namespace

WKXEngine::WKXEngine(const android::sp<naxo::WKXListener>& listener) : mListener(listener) {}

// A second call returns the existing engine with its first listener and ignores the one given. If
// loading fails, the engine object stays in gEngine and the next call tries to load again.
WKXEngine* WKXEngine::create(const std::string& libPath, const android::sp<naxo::WKXListener>& listener)
{
    WKXEngine* engine;
    {
        std::lock_guard<std::mutex> hold(gLock);
        if (gEngine == nullptr) {
            gEngine = new WKXEngine(listener);
        }
        engine = gEngine;
        if (gLoaded) {
            return engine;
        }
    }
    // gLock is released by now because load takes it itself.
    if (load(libPath)) {
        return engine;
    }
    if (listener != nullptr) {
        listener->onError(-1, "wkx lib load fail.");
    }
    return nullptr;
}

bool WKXEngine::load(const std::string& path)
{
    void* library = dlopen(path.c_str(), RTLD_LAZY);
    if (library == nullptr) {
        // dlerror clears its message when read, so it is called once.
        const char* error = dlerror();
        printLog(0, LOG_ERROR, kTag, __LINE__, "load wkx lib error, %s.", error != nullptr ? error : "");
        std::lock_guard<std::mutex> hold(gLock);
        gLoaded = false;
        return false;
    }
    // The library is never unloaded: its functions stay valid for good.
    std::lock_guard<std::mutex> hold(gLock);
    gLogin = resolve<LoginFn>(library, "QVPLogin");
    gLogout = resolve<LogoutFn>(library, "QVPLogout");
    gSessionBegin = resolve<SessionBeginFn>(library, "QWKXSessionBegin");
    gSessionEnd = resolve<SessionEndFn>(library, "QWKXSessionEnd");
    gAudioWrite = resolve<AudioWriteFn>(library, "QWKXAudioWrite");
    gRegisterNotify = resolve<RegisterNotifyFn>(library, "QWKXRegisterNotify");
    // One unresolved function counts as a failed load, so code behind the loaded() check needn't
    // test the pointers.
    gLoaded = gLogin != nullptr && gLogout != nullptr && gSessionBegin != nullptr && gSessionEnd != nullptr &&
              gAudioWrite != nullptr && gRegisterNotify != nullptr;
    if (gLoaded) {
        printLog(0, LOG_DEBUG, kTag, __LINE__, "load wkx lib %s success.", path.c_str());
    }
    return gLoaded;
}

bool WKXEngine::isLoaded()
{
    return loaded();
}

// Returns 0 without looking at params when a session is already active; restartSession is the way
// to apply new ones.
int WKXEngine::sessionBegin(const std::string& params)
{
    if (!loaded()) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(mLock);
    if (mActive) {
        return 0;
    }
    int code = -1;
    const char* id = gSessionBegin(nullptr, params.c_str(), &code);
    mSessionId = id != nullptr ? id : "";
    if (mSessionId.empty() || code != 0) {
        return code;
    }
    if (registerNotify() != 0) {
        return -1;
    }
    // Set last, so write refuses audio until the callback is registered.
    mActive = true;
    return 0;
}

int WKXEngine::registerNotify()
{
    // No user data is passed: the callback finds the engine through gEngine.
    const int code = gRegisterNotify(mSessionId.c_str(), wkxMsgCallBack, nullptr);
    if (code != 0) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "QWKXRegisterNotify error, errorCode=%d.", code);
    }
    return code;
}

int WKXEngine::restartSession(const std::string& params)
{
    {
        std::lock_guard<std::mutex> hold(mLock);
        if (mActive) {
            endLocked();
        }
    }
    // sessionBegin locks mLock itself, so the scope above has to end first.
    return sessionBegin(params);
}

void WKXEngine::sessionEnd()
{
    std::lock_guard<std::mutex> hold(mLock);
    endLocked();
}

// The caller holds mLock. The session id is kept; destroy clears it.
void WKXEngine::endLocked()
{
    if (loaded()) {
        gSessionEnd(mSessionId.c_str(), nullptr);
    }
    mActive = false;
}

// Returns -1 without a loaded library or an active session, otherwise the library's own code. If
// the library calls back from inside gAudioWrite, mLock is still held, so the callback must get by
// with gLock.
int WKXEngine::write(const void* data, unsigned int length, int status)
{
    if (!loaded()) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(mLock);
    if (!mActive) {
        return -1;
    }
    const int ret = gAudioWrite(mSessionId.c_str(), data, length, status);
    if (ret != 0) {
        bool listened;
        {
            std::lock_guard<std::mutex> held(gLock);
            listened = mListener != nullptr;
        }
        if (listened) {
            printLog(0, LOG_ERROR, kTag, __LINE__, "WKX engine write audio error, ret=%d.", ret);
        }
    }
    return ret;
}

bool WKXEngine::isActive()
{
    std::lock_guard<std::mutex> hold(mLock);
    return mActive;
}

void WKXEngine::destroy()
{
    {
        std::lock_guard<std::mutex> hold(mLock);
        if (mActive) {
            endLocked();
        }
        mSessionId.clear();
    }
    android::sp<naxo::WKXListener> listener;
    {
        // Clearing gEngine under gLock makes later callbacks return -1 instead of reaching the
        // deleted object, and lets the next create build a new engine.
        std::lock_guard<std::mutex> hold(gLock);
        listener = mListener;
        mListener.clear();
        if (gEngine == this) {
            gEngine = nullptr;
        }
    }
    delete this;
    // The last reference may be the unit's own: it goes outside every lock.
    listener.clear();
}

// Returns -1 when no engine or listener is left, and 0 otherwise, even for an unknown type.
int wkxMsgCallBack(const char*, int type, int param1, int, const void* info, void*)
{
    printLog(0, LOG_DEBUG, kTag, __LINE__, "wkxMsgCallBack called.");
    android::sp<naxo::WKXListener> listener;
    {
        std::lock_guard<std::mutex> hold(gLock);
        if (gEngine == nullptr) {
            return -1;
        }
        // The reference taken under gLock keeps the listener alive if destroy runs meanwhile. The
        // listener is called after the lock is released, so it can call isLoaded, which takes
        // gLock.
        listener = gEngine->mListener;
    }
    if (listener == nullptr) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "listener is null.");
        return -1;
    }
    if (type == kMsgWakeup) {
        const char* text = static_cast<const char*>(info);
        printLog(0, LOG_DEBUG, kTag, __LINE__, "wakeup result is %s.", text != nullptr ? text : "");
        listener->onWakeup(text != nullptr ? text : "");
    } else if (type == kMsgError) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "wakeup error.");
        listener->onError(param1, "WKX wakeup error.");
    } else {
        printLog(0, LOG_ERROR, kTag, __LINE__, "unknown message.");
    }
    return 0;
}
