#ifndef NAXO_ENGINE_WKXUNIT_H
#define NAXO_ENGINE_WKXUNIT_H

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "AudioFlowUnit.h"
#include "DataBlock.h"
#include "FrameCutter.h"
#include "Handler.h"
#include "WKXEngine.h"

namespace naxo {

class VadUnit;

// Where the wake-up unit leaves the text of each wake-up: its owner, the
// speech module, when that owner implements it.
class WakeupInfoStore {
public:
    virtual void setWakeupInfo(const std::string& info) = 0;

protected:
    virtual ~WakeupInfoStore() = default;
};

// One cached written block and where it starts in the written stream.
struct WkxCacheEntry {
    int64_t position = 0;
    android::sp<DataBlock> block;
};

// The wake-up unit: feeds every written block, in 960-byte frames, to the
// speech library's wake-up session on "NAXOWKX", keeps about five seconds of
// the written audio and, after a wake-up, hands the audio after the wake
// phrase and every later block to the VAD unit.
class WkxUnit : public AudioFlowUnit, public WKXListener {
public:
    explicit WkxUnit(BusinessModule* owner);

    // 2 without the library, the library's code when no session opens.
    int start() override;
    void stop() override;
    void reset() override;
    void release() override;
    void init() override;
    // 1 when the resource path changed (the caller restarts the unit).
    int updateParams() override;
    void onWakeup(const std::string& info) override;
    void onError(int code, const std::string& description) override;

    void resetWakeup();
    void setVadUnit(const android::sp<VadUnit>& unit);
    void setPassAudio(bool on);
    // On the writer's thread.
    void writeAudio(const android::sp<DataBlock>& block);

    // "bos" and "eos" (ms) of a wake-up result; false, logged, without them.
    static bool parseWakeupRange(const std::string& info, int& bos, int& eos);
    // The engine's parameter text.
    std::string sessionParams() const;

    // The unit thread's loop (null before the first start); what is posted
    // there runs after the unit's queued work.
    android::sp<Looper> getLooper();
    uint16_t getCacheLimit();
    // Start positions of the cached blocks, oldest first.
    std::deque<int64_t> cachedPositions();

    class AudioHandler : public Handler {
    public:
        AudioHandler(const android::sp<Looper>& looper, const android::sp<WkxUnit>& unit);
        void handleMessage(const LooperMessage& message) override;
        // Drops the unit once no message is being handled; later posts only
        // clear the queue.
        void stop();
        void post(const LooperMessage& message);

    private:
        std::mutex mHandleLock;
        std::mutex mPostLock;
        android::sp<WkxUnit> mUnit;
        bool mStopped = false;
    };

protected:
    ~WkxUnit() override;

private:
    enum { MSG_AUDIO = 1, MSG_FIND = 2, MSG_WAKEUP_NOTIFY = 3 };

    int createEngine();
    int startSession();
    void stopUnit();
    std::string readResPath() const;
    void cacheAudio(const android::sp<DataBlock>& block);
    void feedEngine(const android::sp<DataBlock>& block);
    void flushCachedAudio();
    void handOn(const android::sp<DataBlock>& block);
    // On "NAXOWKX".
    void engineWrite(const android::sp<DataBlock>& frame);
    void wakeup(const std::string& info);
    void findWakeupAudio(const std::string& info);
    android::sp<AudioHandler> handler();

    std::mutex mLock;
    WKXEngine* mEngine = nullptr;
    android::sp<HandlerThread> mThread;
    std::mutex mHandlerRefLock;
    android::sp<AudioHandler> mHandler;
    std::mutex mVadLock;
    android::sp<VadUnit> mVadUnit;
    std::mutex mCacheLock; // the cache as a whole
    std::string mResPath;
    std::string mThreshold = "0:-20";
    std::string mSst = "wakeup";
    std::string mLibPath = "libzsr.so";
    bool mPassAudio = false;
    bool mWoken = false;
    uint16_t mCacheLimit = 0;
    int64_t mLastPosition = 0;
    std::deque<WkxCacheEntry> mCache;
    FrameCutter mCutter{960};
};

} // namespace naxo

#endif
