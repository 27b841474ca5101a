#ifndef NAXO_ENGINE_VADUNIT_H
#define NAXO_ENGINE_VADUNIT_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "AudioBlockQueue.h"
#include "AudioFlowUnit.h"
#include "DataBlock.h"
#include "FileHelper.h"
#include "FrameCutter.h"
#include "Handler.h"

namespace naxo {

class AsrUnit;
class AudioDetector;
class DataLogger;
class IatUnit;
struct VadResult;

// The first unit of the audio chain: cuts the microphone's audio into 40 ms
// frames, runs a detector over them on "NAXOVAD", reports begin, volume and
// end of speech to the scheduler and forwards each utterance as one stream
// (begin, continue, end) to the cloud and local units.
class VadUnit : public AudioFlowUnit {
public:
    explicit VadUnit(BusinessModule* owner);

    int start() override;
    void stop() override;
    using AudioFlowUnit::reset;
    void release() override;
    void init() override;
    int updateParams() override;

    // Stops and restarts around the current stream, keeping the logs open;
    // reWakeup marks the end block that closes the stream.
    void reset(bool reWakeup);
    void setIatUnit(const android::sp<IatUnit>& unit);
    void setAsrUnit(const android::sp<AsrUnit>& unit);
    // The audio input, on the writer's thread.
    void writeAudio(const android::sp<DataBlock>& block);
    // The unit thread's loop: what is posted there runs in order.
    android::sp<Looper> getLooper() const { return mThread != nullptr ? mThread->getLooper() : nullptr; }

    class VadHandler : public Handler {
    public:
        VadHandler(const android::sp<Looper>& looper, VadUnit* unit);
        void handleMessage(const LooperMessage& message) override;
        void setVadEnabled(bool on) { mVadEnabled = on; }

    private:
        android::sp<VadUnit> mUnit;
        std::atomic<bool> mVadEnabled{true};
    };

protected:
    ~VadUnit() override;

private:
    enum { MSG_FRAME = 1, MSG_END_STREAM = 2, QUEUE_BLOCKS = 15 };

    int startUnit(bool openLogs);
    void stopUnit(bool closeLogs, bool reWakeup);
    int createDetector();
    void configureDetector();
    void post(const LooperMessage& message);

    // On the "NAXOVAD" thread.
    void onFrame(const android::sp<DataBlock>& block);
    void onEndOfStream(int reWakeup);
    void processFrame(const android::sp<DataBlock>& block);
    void passThrough(const android::sp<DataBlock>& block);
    void beginFound(const android::sp<DataBlock>& block);
    void endFound(const android::sp<DataBlock>& block, const VadResult& result, bool forced);
    void beginTimeout(const android::sp<DataBlock>& block, const VadResult& result);
    void theEnd(const android::sp<DataBlock>& block, const VadResult& result, bool forced);
    void tail(const android::sp<DataBlock>& block);
    void deliver(const android::sp<DataBlock>& block);
    void sendVad(int kind, int value);
    void setStreamId(const android::sp<DataBlock>& block);
    // Bytes per 10 ms; frames queued before the first start count at 16000 Hz.
    int per10ms() const { return mBytesPer10ms > 0 ? mBytesPer10ms.load() : 320; }

    void openLogs();
    void closeLogs();
    void logAudio(const char* bytes, int length);
    void logPosition(int64_t position, const char* label, const std::string& streamId);

    int mSampleRate = 16000;
    bool mVadEnabled = true;
    std::string mEngineType;
    std::string mResType;
    std::string mResPath;
    std::string mThreshold = "0.6";
    std::string mVadBos = "5000";
    std::string mVadEos = "1000";
    std::string mSpeechTimeout = "60000";
    std::string mWorkMode = "intent";
    std::string mInteractMode;
    std::mutex mLock;
    std::mutex mParamLock;
    bool mInSpeech = false;
    std::string mStreamId;
    std::atomic<int64_t> mFrameCount{0};
    std::atomic<int> mBytesPer10ms{0};
    FrameCutter mCutter{1280};
    AudioBlockQueue mPreSpeech{QUEUE_BLOCKS};
    AudioBlockQueue mPreStart{QUEUE_BLOCKS};
    AudioDetector* mDetector = nullptr;
    android::sp<HandlerThread> mThread;
    std::mutex mHandlerLock;
    android::sp<VadHandler> mHandler;
    android::sp<IatUnit> mIatUnit;
    android::sp<AsrUnit> mAsrUnit;
    std::mutex mLogLock;
    android::sp<DataLogger> mAllLog;
    android::sp<DataLogger> mPosLog;
    FileHelper mAllCopy;
};

} // namespace naxo

#endif
