#ifndef NAXO_AGENTFIXTURE_H
#define NAXO_AGENTFIXTURE_H

#include <errno.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "AgentDoubles.h"
#include "Handler.h"
#include "SdkTestWait.h"
#include "TimeBase.h"
#include "naxo/INAXOAgent.h"
#include "naxo/NAXODefs.h"
#include "naxo/NAXOSetting.h"

inline std::atomic<int64_t> gFakeBootMs{100000};
inline int64_t fakeBootMs()
{
    return gFakeBootMs.load();
}

// Each test program logs into a folder of its own: programs running at the
// same time must not share one ring file.
inline void useOwnLogDir()
{
    static const bool done = [] {
        const std::string dir = std::string(program_invocation_short_name) + "-log/";
        mkdir(dir.c_str(), 0755);
        return naxo::NAXOSetting::initLogger(dir.c_str());
    }();
    (void)done;
}

inline bool noSchedulerThread()
{
    return waitUntil([] { return threadNames().count("NAXOScheduler") == 0; });
}

// Runs a function on a looper's thread; run() waits until it has run.
class LooperTask : public naxo::Handler {
public:
    LooperTask(const android::sp<naxo::Looper>& looper, std::function<void()> fn)
        : Handler(looper), mFn(std::move(fn))
    {
    }
    void handleMessage(const LooperMessage&) override
    {
        if (mFn) {
            mFn();
        }
        std::lock_guard<std::mutex> lock(mLock);
        mDone = true;
        mCond.notify_all();
    }
    void post() { sendMessage(LooperMessage(1)); }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mLock);
        mCond.wait(lock, [this] { return mDone; });
    }

private:
    std::function<void()> mFn;
    std::mutex mLock;
    std::condition_variable mCond;
    bool mDone = false;
};

// Parameters every test starts from; later merges replace members.
inline const char* const kBaseParams =
    R"({"speech":{"interact_mode":"continuous","work_mode":"local","wakeup_mode":"off"},)"
    R"("interact":{"interact_timeout":10000,"result_timeout":5000},"global":{"clean_dialog_history":"auto"}})";

class AgentFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        useOwnLogDir();
        // Real lengths: no interaction timer fires unless a test asks for it.
        naxo::TimeBase::setDelayScaleForTest(1.0);
        naxo::NAXOScheduler::setBootClockForTest(&fakeBootMs);
    }

    void TearDown() override
    {
        if (agent != nullptr) {
            agent->destroy();
            agent = nullptr;
        }
        EXPECT_TRUE(noSchedulerThread());
        naxo::NAXOScheduler::setBootClockForTest(nullptr);
        naxo::TimeBase::setDelayScaleForTest(1.0);
    }

    void create(const std::string& extra = std::string())
    {
        naxo::INAXOAgent* a = naxo::INAXOAgent::createAgent(kBaseParams, &listener);
        agent = a;
        if (!extra.empty()) {
            send(naxo::CMD_SET_PARAMS, 0, 0, extra.c_str());
        }
        flush();
    }

    void send(int type, int arg1 = 0, int arg2 = 0, const char* params = "", naxo::Buffer* data = nullptr)
    {
        naxo::INAXOMessage* m = naxo::INAXOMessage::create(type, arg1, arg2, params, data);
        agent->sendMessage(*m);
        m->destroy();
    }

    // Re-arms the interaction timer at the test scale: it fires in 10 ms.
    void expireTimerSoon()
    {
        naxo::TimeBase::setDelayScaleForTest(0.001);
        send(naxo::CMD_RESULT_VALIDATION_ACK);
        flush();
        naxo::TimeBase::setDelayScaleForTest(1.0);
    }

    // Waits until everything queued on the scheduler thread before now has run.
    void flush()
    {
        android::sp<naxo::NAXOScheduler> s = doubles.scheduler();
        ASSERT_NE(s, nullptr);
        android::sp<LooperTask> task = new LooperTask(s->getLooper(), nullptr);
        task->post();
        task->wait();
    }

    AgentDoubles doubles;
    RecordingListener listener;
    naxo::INAXOAgent* agent = nullptr;
};

#endif
