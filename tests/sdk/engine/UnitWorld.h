#ifndef NAXO_TESTS_UNITWORLD_H
#define NAXO_TESTS_UNITWORLD_H

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "AgentDoubles.h"
#include "LoopBarrier.h"
#include "AudioBlock.h"
#include "BusinessModule.h"
#include "Handler.h"
#include "HandlerThread.h"
#include "InnerListener.h"
#include "NAXOScheduler.h"
#include "SdkTestWait.h"

// The units' owner: a module of a real scheduler whose other modules record
// (the session keeps every block written into it).
class TestModule : public naxo::BusinessModule {
public:
    explicit TestModule(naxo::NAXOScheduler* scheduler) : BusinessModule(scheduler) {}
    void reloadParams() override {}
};

// A scheduler on a thread of its own with a recording listener; Doubles makes
// its modules.
template <class Doubles>
struct SchedulerWorld {
    Doubles doubles;
    RecordingListener listener;
    android::sp<naxo::InnerListener> inner = new naxo::InnerListener(&listener);
    android::sp<naxo::HandlerThread> thread = new naxo::HandlerThread("TestScheduler");
    android::sp<naxo::NAXOScheduler> scheduler;
    android::sp<TestModule> module;

    void makeScheduler()
    {
        thread->start(0);
        scheduler = new naxo::NAXOScheduler(thread->getLooper(), "{}", inner);
        module = new TestModule(scheduler.get());
    }
    ~SchedulerWorld() { thread->requestExit(); }
    // Everything the scheduler was sent so far has reached the listener.
    void drain() { Barrier::pass(thread->getLooper()); }

    // "arg1:arg2" of every VAD event, in order.
    std::vector<std::string> vadEvents(bool withVolume = false)
    {
        std::vector<std::string> out;
        for (const RecordedEvent& e : listener.events()) {
            if (e.type == 6 && (withVolume || e.arg1 != 1)) {
                out.push_back(std::to_string(e.arg1) + ":" + std::to_string(e.arg2));
            }
        }
        return out;
    }
};

struct UnitWorld : SchedulerWorld<AgentDoubles> {
    UnitWorld() { makeScheduler(); }
};

// Released units' threads have ended (they may still run a last block).
inline bool unitThreadsGone()
{
    return waitUntil([] {
        const std::multiset<std::string> names = threadNames();
        return names.count("NAXOVAD") == 0 && names.count("NAXOIAT") == 0;
    });
}

inline android::sp<DataBlock> audioBlock(const std::string& bytes, int status, const Json::Value& params)
{
    naxo::Buffer* buffer = nullptr;
    if (!bytes.empty()) {
        buffer = naxo::Buffer::alloc(bytes.size());
        std::memcpy(buffer->data(), bytes.data(), bytes.size());
    }
    return new naxo::AudioBlock(buffer, params, status, 0, 0);
}

inline std::string bytesOf(const DataBlock& block)
{
    return block.getData() == nullptr ? std::string() : std::string(block.getData(), size_t(block.getDataLen()));
}

#endif
