#ifndef NAXO_ENGINE_WKXENGINE_H
#define NAXO_ENGINE_WKXENGINE_H

#include <mutex>
#include <string>

#include <utils/RefBase.h>

namespace naxo {

// Who hears the wake-up session: called on the speech library's thread,
// which may be the thread inside WKXEngine::write.
class WKXListener : public virtual android::RefBase {
public:
    virtual void onWakeup(const std::string& info) = 0;
    virtual void onError(int code, const std::string& description) = 0;

protected:
    ~WKXListener() override = default;
};

} // namespace naxo

// The speech library's notification callback, as the library calls it.
int wkxMsgCallBack(const char* sessionId, int type, int param1, int param2, const void* info, void* userData);

// The speech library's wake-up functions, loaded by path at run time, around
// one wake-up session. One engine per process; the library, once loaded,
// stays loaded when the engine goes. Session state is guarded by the
// engine's lock; the listener is reached by the callback through the
// process-wide engine.
class WKXEngine {
public:
    // The process-wide engine, loading the library when needed; null (after
    // onError(-1, "wkx lib load fail.") to the listener) when it cannot be
    // loaded. An existing engine keeps its listener.
    static WKXEngine* create(const std::string& libPath, const android::sp<naxo::WKXListener>& listener);
    // Opens the library and resolves its six functions; false without one.
    static bool load(const std::string& path);
    static bool isLoaded();

    // 0 once a session is open (also when one already was), else the
    // library's code; -1 without the library or on a failed registration.
    int sessionBegin(const std::string& params);
    int registerNotify();
    int restartSession(const std::string& params);
    void sessionEnd();
    // -1 without the library or an open session, else the library's result.
    int write(const void* data, unsigned int length, int status);
    bool isActive();
    // Ends the session and deletes the process-wide engine.
    void destroy();

private:
    explicit WKXEngine(const android::sp<naxo::WKXListener>& listener);
    ~WKXEngine() = default;
    WKXEngine(const WKXEngine&) = delete;
    WKXEngine& operator=(const WKXEngine&) = delete;

    void endLocked();

    friend int wkxMsgCallBack(const char*, int, int, int, const void*, void*);

    std::mutex mLock;
    bool mActive = false;
    std::string mSessionId;
    android::sp<naxo::WKXListener> mListener; // guarded by the process-wide lock
};

#endif
