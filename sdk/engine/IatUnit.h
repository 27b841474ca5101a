#ifndef NAXO_ENGINE_IATUNIT_H
#define NAXO_ENGINE_IATUNIT_H

#include <cstdint>
#include <mutex>
#include <string>

#include "AudioFlowUnit.h"
#include "DataBlock.h"
#include "Handler.h"

class AudioCodec;

namespace naxo {

class DataLogger;
class SessionPort;

// Sends the speech streams the VAD unit detected to the cloud: completes
// each block's request parameters, encodes it as its stream asks and writes
// it into the interaction's session, all on its own "NAXOIAT" thread.
class IatUnit : public AudioFlowUnit {
public:
    explicit IatUnit(BusinessModule* owner);

    int start() override;
    void stop() override;
    void release() override;
    void init() override;

    // Posts the block to the unit's thread; lockAndLog is the VAD unit's call.
    // The block becomes the unit's: its parameters and buffer are rewritten.
    void writeAudio(const android::sp<DataBlock>& block, bool lockAndLog);
    // The unit thread's loop: what is posted there runs in order.
    android::sp<Looper> getLooper() const { return mThread != nullptr ? mThread->getLooper() : nullptr; }

    // Test seam: the boot clock of the re-wakeup windows and block times.
    static void setBootClockForTest(int64_t (*clock)());

    class IatHandler : public Handler {
    public:
        IatHandler(const android::sp<Looper>& looper, IatUnit* unit);
        void handleMessage(const LooperMessage& message) override;

    private:
        android::sp<IatUnit> mUnit;
    };

protected:
    ~IatUnit() override;

private:
    enum { ENCODE_BUFFER_BYTES = 10240, BLOCK_TIMEOUT_MS = 5000 };

    void onBlock(const android::sp<DataBlock>& block);
    void beginStream(const android::sp<DataBlock>& block, const std::string& streamId, int64_t now);
    void encode(const android::sp<DataBlock>& block);
    void closeDataLog();

    int64_t mLastRewakeupTime = 0;
    int64_t mLastEndTime = 0;
    std::mutex mLock;
    std::string mIntentEngineType;
    std::string mStreamId;
    android::sp<SessionPort> mSession;
    android::sp<HandlerThread> mThread;
    android::sp<IatHandler> mHandler;
    // The data log: renewed by start on the caller's thread, written on the
    // unit's.
    std::mutex mLogLock;
    android::sp<DataLogger> mDataLog;
    android::sp<AudioCodec> mCodec;
    char mEncodeBuffer[ENCODE_BUFFER_BYTES];
    std::string mEncoding;
    int mCodecParam = 0;
    bool mInStream = false;
};

} // namespace naxo

#endif
