#ifndef NAXO_AGENTDOUBLES_H
#define NAXO_AGENTDOUBLES_H

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "DataBlock.h"
#include "NAXOScheduler.h"
#include "SchedulerModules.h"
#include "naxo/INAXOEvent.h"
#include "naxo/NAXOListener.h"

// A session port that takes every block and keeps nothing (benchmarks).
class NullSession : public naxo::SessionPort {
public:
    bool isBegan() override { return true; }
    int begin(const Json::Value&) override { return 0; }
    int end() override { return 0; }
    bool isWritingData() override { return false; }
    void clearSessionData() override {}
    int writeData(const android::sp<DataBlock>&) override { return 0; }
    int syncData(const android::sp<DataBlock>&) override { return 0; }
};

// Recording modules for the scheduler: each call becomes one line of the
// shared call log; the knobs set what the modules answer.
class AgentDoubles : public naxo::ModuleFactory {
public:
    AgentDoubles();
    ~AgentDoubles() override;

    android::sp<naxo::SessionPort> makeSession(naxo::NAXOScheduler* scheduler) override;
    android::sp<naxo::ResultPort> makeResultDispatcher(naxo::NAXOScheduler* scheduler) override;
    android::sp<naxo::SpeechPort> makeSpeechModule(naxo::NAXOScheduler* scheduler) override;
    android::sp<naxo::SyncPort> makeSyncModule(naxo::NAXOScheduler* scheduler) override;
    android::sp<naxo::EventUploadPort> makeEventUploader(const android::sp<naxo::SessionPort>& session) override;
    android::sp<naxo::TextUploadPort> makeTextUploader(const android::sp<naxo::SessionPort>& session) override;
    void startStatsLogger() override { record("stats.start"); }
    void stopStatsLogger() override { record("stats.stop"); }
    bool isAwaitingResult() override { return awaitingResult.load(); }
    bool getTtsInfo(std::string& scene, std::string& sid) override;

    void record(const std::string& line);
    std::vector<std::string> calls();
    void clearCalls();
    // Lines of the call log that start with prefix.
    std::vector<std::string> callsWith(const std::string& prefix);

    // The scheduler the modules were last made for (null once it is gone).
    android::sp<naxo::NAXOScheduler> scheduler();
    // Waits until that scheduler has run everything queued before now.
    void drain();

    // Every block written or synchronised through the session, in order.
    void keepBlock(const android::sp<DataBlock>& block);
    std::vector<android::sp<DataBlock>> blocks();

    std::atomic<int> beginCode{0};
    std::atomic<int> syncCode{0};
    // The real sync module and uploaders over the recording session.
    std::atomic<bool> realModules{false};
    std::atomic<int> endCode{0};
    std::atomic<int> speechStartCode{0};
    std::atomic<bool> writingData{false};
    std::atomic<bool> awaitingResult{false};
    std::atomic<bool> ttsOpen{false};
    std::atomic<bool> began{false};
    // Bytes of the last writeAudio block (all zero check for end blocks).
    std::atomic<bool> lastBlockAllZero{false};

private:
    std::mutex mLock;
    std::vector<std::string> mCalls;
    std::vector<android::sp<DataBlock>> mBlocks;
    android::wp<naxo::NAXOScheduler> mScheduler;
};

// A listener that only reads what the application may read of each event.
class TouchingListener : public naxo::NAXOListener {
public:
    void onEvent(const naxo::INAXOEvent& event) const override;
};

struct RecordedEvent {
    int type;
    int arg1;
    int arg2;
    std::string info;
    // Every bundle entry as "key=value" (text and int entries).
    std::vector<std::string> entries;
};

// The application's listener: keeps every event; may run a hook per event.
class RecordingListener : public naxo::NAXOListener {
public:
    void onEvent(const naxo::INAXOEvent& event) const override;

    std::vector<RecordedEvent> events() const;
    // "type:arg1" of every event, in order.
    std::vector<std::string> brief() const;
    void clear();
    bool waitFor(int type, int arg1) const;
    size_t count() const;

    std::function<void(const naxo::INAXOEvent&)> hook;

private:
    mutable std::mutex mLock;
    mutable std::vector<RecordedEvent> mEvents;
};

#endif
