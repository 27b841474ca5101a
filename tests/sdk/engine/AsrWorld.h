/*
 * Sets up an agent with a listener and puts a recognition unit beside it that the tests drive
 * directly. Audio blocks and commands go from the test into the unit; results come back through
 * the scheduler to the listener, whose hook copies them into a list shared under a lock. Tests
 * create the unit themselves, build a grammar before they expect recognition, and collect results
 * only after flushing the scheduler. Teardown takes things apart in the reverse order, the unit
 * first and the agent last.
 */
#ifndef NAXO_TESTS_ASRWORLD_H
#define NAXO_TESTS_ASRWORLD_H

// The local recognition unit in front of a scheduler whose result dispatcher
// is the real one, over the speech library stand-in (platform/zsr) that the
// unit loads from the test's library path and that this world steers and
// reads through its control folder.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AgentFixture.h"
#include "AsrUnit.h"
#include "AudioBlock.h"
#include "BusinessModule.h"
#include "DataBundle.h"
#include "ParamsManager.h"
#include "ResultScheduler.h"
#include "StreamStats.h"
#include "UnitWorld.h"
#include "ZsrStandIn.h"
#include "base/connection/LogCapture.h"
#include "scratchdir.h"

// Recording modules, but the result dispatcher is the library's own.
class AsrDoubles : public AgentDoubles {
public:
    android::sp<naxo::ResultPort> makeResultDispatcher(naxo::NAXOScheduler* scheduler) override
    {
        return new naxo::ResultScheduler(scheduler);
    }
};

// One understanding result as the application receives it.
struct Delivered {
    std::string info;
    std::string sub;
    std::string stream;
    std::string content;
};

// Status 0 begins an utterance, 1 continues it, 2 ends it and 3 is a complete one in a single
// block. A length of 0 leaves the buffer null, and different fills make blocks distinguishable.
inline android::sp<DataBlock> audioBlock(int status, const std::string& stream = "asr-1", int length = 1280,
                                         char fill = 1)
{
    naxo::Buffer* buffer = nullptr;
    if (length > 0) {
        buffer = naxo::Buffer::alloc(size_t(length));
        std::memset(buffer->data(), fill, size_t(length));
    }
    Json::Value params(Json::objectValue);
    params["stream_id"] = stream;
    return new naxo::AudioBlock(buffer, params, status, 0, 0);
}

class AsrWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kControlDirSet);
        useOwnLogDir();
        naxo::TimeBase::setDelayScaleForTest(1.0);
        agent = naxo::INAXOAgent::createAgent(
            R"({"speech":{"interact_mode":"oneshot","work_mode":"local","wakeup_mode":"off"},)"
            R"("interact":{"interact_timeout":-1}})",
            &listener);
        // Lets the work queued by the agent's creation finish before the hook is installed, so the
        // tests start without its events.
        flush();
        // The hook captures this fixture, so TearDown removes it before the members it uses are
        // gone.
        listener.hook = [this](const naxo::INAXOEvent& event) {
            if (event.getEventType() != naxo::EVENT_RESULT) {
                return;
            }
            auto* bundle = static_cast<naxo::DataBundle*>(event.getData());
            // Everything is copied into strings, so a record stays valid after the event and its
            // bundle are gone. Missing parts become empty strings.
            Delivered d{event.getInfo() != nullptr ? event.getInfo() : "", "", "", ""};
            if (bundle != nullptr) {
                const char* sub = bundle->getString("sub", "");
                const char* stream = bundle->getString("stream_id", "");
                int length = 0;
                const char* bytes = bundle->getBinary("0", &length);
                d.sub = sub;
                d.stream = stream;
                // The content arrives with its closing NUL.
                d.content = bytes != nullptr && length > 0 ? std::string(bytes, size_t(length - 1)) : "";
            }
            std::lock_guard<std::mutex> hold(deliveredLock);
            delivered.push_back(d);
        };
        listener.clear();
        owner = new TestModule(doubles.scheduler().get());
        // Control files outlive a test; one left behind would make the next test's library calls
        // fail or answer differently.
        for (const char* name : {"calls", "result.QISRSessionBegin", "result.QISRAudioWrite", "result.QISRSessionEnd",
                                 "result.QISRBuildGrammar", "result.QISRUpdateLexicon", "callback.QISRBuildGrammar",
                                 "callback.QISRUpdateLexicon"}) {
            StandIn::drop(name);
        }
        // The parameters are shared by the whole process, so values set by an earlier test are put
        // back here.
        ParamsManager::parse(R"({"asr":{"res_path":"","threshold":"","asr_nomatch_error":"1"},)"
                             R"("global":{"scene":"main"}})");
    }

    void TearDown() override
    {
        if (unit != nullptr) {
            // The unit was given a bare pointer to its owner, so it is released while the owner
            // still exists.
            unit->release();
            unit.clear();
        }
        owner.clear();
        listener.hook = nullptr;
        agent->destroy();
        EXPECT_TRUE(noSchedulerThread());
    }

    // Posts an empty task to the scheduler's looper and waits for it; tasks queued earlier have
    // run by then.
    void flush()
    {
        android::sp<naxo::NAXOScheduler> s = doubles.scheduler();
        ASSERT_NE(s, nullptr);
        android::sp<LooperTask> task = new LooperTask(s->getLooper(), nullptr);
        task->post();
        task->wait();
    }

    // Not part of SetUp, so that a test can start capturing the log first and see what the unit
    // writes while loading the library.
    void makeUnit()
    {
        unit = new naxo::AsrUnit(owner.get());
    }

    // Builds a grammar named after the scene and waits for its event.
    void buildGrammar(const std::string& scene)
    {
        // The scene has to be set before the build, because the unit takes the grammar's id from
        // it and not from the name in the text.
        ParamsManager::parse(R"({"global":{"scene":")" + scene + R"("}})");
        std::string error;
        ASSERT_EQ(unit->buildGrammar("!grammar first;\n<main>: call mum | call dad;\n", error), 0) << error;
        ASSERT_TRUE(listener.waitFor(naxo::EVENT_CMD_RETURN, naxo::CMD_BUILD_GRAMMAR));
        // Removes the build's event, so a later wait cannot be satisfied by it.
        listener.clear();
    }

    std::vector<Delivered> takeDelivered()
    {
        flush();
        std::lock_guard<std::mutex> hold(deliveredLock);
        std::vector<Delivered> out;
        // Swapping empties the shared list, so the next call returns only what arrived since.
        out.swap(delivered);
        return out;
    }

    AsrDoubles doubles;
    RecordingListener listener;
    naxo::INAXOAgent* agent = nullptr;
    android::sp<TestModule> owner;
    android::sp<naxo::AsrUnit> unit;
    std::mutex deliveredLock;
    std::vector<Delivered> delivered;
};

#endif
