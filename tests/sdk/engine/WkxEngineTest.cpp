// The wake-up binding over the speech library stand-in, loaded by path.
// The library and the engine are process-wide: the load test runs first.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "WKXEngine.h"
#include "ZsrStandIn.h"
#include "base/connection/LogCapture.h"

namespace {

// Writes down each report as one line of text. Reports may come on the library's thread while the
// test reads, so the lock guards both the items and the thread id.
class Listener : public naxo::WKXListener {
public:
    void onWakeup(const std::string& info) override { add("wakeup " + info); }
    void onError(int code, const std::string& description) override
    {
        add("error " + std::to_string(code) + " " + description);
    }
    std::vector<std::string> heard()
    {
        std::lock_guard<std::mutex> hold(lock);
        return items;
    }
    bool waitFor(size_t count)
    {
        // Must not be called with the lock held: heard takes it on every poll and the mutex is not
        // recursive.
        return waitUntil([&] { return heard().size() >= count; });
    }
    std::thread::id lastThread()
    {
        std::lock_guard<std::mutex> hold(lock);
        return thread;
    }

private:
    void add(const std::string& item)
    {
        std::lock_guard<std::mutex> hold(lock);
        items.push_back(item);
        // Stored together with the item, so lastThread belongs to the latest report.
        thread = std::this_thread::get_id();
    }
    std::mutex lock;
    std::vector<std::string> items;
    std::thread::id thread;
};

// The events file only grows: the stand-in counts its lines across sessions.
void clearControls()
{
    // Dropping the calls file makes the counts in a test start at zero, and dropping the others
    // undoes any steering by an earlier test.
    for (const char* name : {"calls", "sync", "result.QWKXSessionBegin", "result.QWKXRegisterNotify",
                             "result.QWKXAudioWrite"}) {
        StandIn::drop(name);
    }
}

const char kParams[] = "wkx_res_path=,wkx_threshold=0:-20,sst=wakeup";

} // namespace

// Load failures report to the listener and leave the engine object in place;
// a later create tries again. Login and logout must be there, never called.
TEST(WkxEngine, LoadsByPathOnlyWithEveryFunction)
{
    clearControls();
    LogCapture log;
    android::sp<Listener> listener = new Listener;
    // Fails if any other test has loaded the library in this process, as it is never unloaded
    // here.
    ASSERT_FALSE(WKXEngine::isLoaded());

    EXPECT_EQ(WKXEngine::create("/nonexistent/libzsr.so", listener), nullptr);
    EXPECT_FALSE(WKXEngine::isLoaded());
    // This library opens but lacks one function, which must count as a failed load just like a
    // missing file.
    EXPECT_EQ(WKXEngine::create(ZSR_WITHOUT_LOGOUT, listener), nullptr);
    EXPECT_FALSE(WKXEngine::isLoaded());
    EXPECT_EQ(listener->heard(), (std::vector<std::string>{"error -1 wkx lib load fail.", "error -1 wkx lib load fail."}));
    int loadErrors = 0;
    for (const std::string& r : log.records) {
        // Finding the text at position 0 means that the record starts with it, and each match adds
        // one.
        loadErrors += r.rfind("WKXEngine: load wkx lib error, ", 0) == 0;
    }
    EXPECT_EQ(loadErrors, 1) << "a missing function is not logged";

    WKXEngine* engine = WKXEngine::create(ZSR_LIBRARY, listener);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(WKXEngine::isLoaded());
    EXPECT_EQ(log.count(std::string("WKXEngine: load wkx lib ") + ZSR_LIBRARY + " success."), 1);
    // Neither the bad path nor the null listener matters to the result any more: create hands back
    // the same engine without trying to load.
    EXPECT_EQ(WKXEngine::create("/nonexistent/libzsr.so", nullptr), engine) << "loaded stays loaded";
    EXPECT_EQ(engine->sessionBegin(kParams), 0);
    EXPECT_TRUE(StandIn::calls("QVPLogin").empty());
    EXPECT_TRUE(StandIn::calls("QVPLogout").empty());
    engine->destroy();
    EXPECT_TRUE(WKXEngine::isLoaded()) << "the library outlives the engine";
}

TEST(WkxEngine, OpensOneSessionAndWritesOnlyInsideIt)
{
    clearControls();
    android::sp<Listener> listener = new Listener;
    WKXEngine* engine = WKXEngine::create(ZSR_LIBRARY, listener);
    ASSERT_NE(engine, nullptr);
    const char frame[960] = {1, 2, 3};

    // No session is open yet, so the write is refused before it gets to the library.
    EXPECT_EQ(engine->write(frame, sizeof frame, 2), -1);
    EXPECT_EQ(engine->sessionBegin(kParams), 0);
    EXPECT_EQ(engine->sessionBegin(kParams), 0);
    const auto begins = StandIn::calls("QWKXSessionBegin");
    ASSERT_EQ(begins.size(), 1u) << "no second begin on an open session";
    // Entry 0 is not an argument; the arguments of the call are compared from entry 1 on, here a
    // null pointer and then the parameter text unchanged.
    EXPECT_EQ(begins[0][1], "(null)");
    EXPECT_EQ(begins[0][2], kParams);
    EXPECT_EQ(StandIn::calls("QWKXRegisterNotify").size(), 1u);

    EXPECT_EQ(engine->write(frame, sizeof frame, 2), 0);
    const auto writes = StandIn::calls("QWKXAudioWrite");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][2], "960");
    EXPECT_EQ(writes[0][3], "2");

    // A restart ends the open session and begins a new one, hence one end and two begins in total.
    EXPECT_EQ(engine->restartSession(kParams), 0);
    EXPECT_EQ(StandIn::calls("QWKXSessionEnd").size(), 1u);
    EXPECT_EQ(StandIn::calls("QWKXSessionBegin").size(), 2u);
    engine->sessionEnd();
    EXPECT_EQ(engine->write(frame, sizeof frame, 2), -1);
    EXPECT_EQ(StandIn::calls("QWKXAudioWrite").size(), 1u) << "nothing written outside a session";
    engine->destroy();
    // One end came from the restart and one from sessionEnd. Destroying an engine whose session is
    // already closed adds no third.
    EXPECT_EQ(StandIn::calls("QWKXSessionEnd").size(), 2u);
}

TEST(WkxEngine, FailedBeginsLeaveTheEngineClosed)
{
    struct Case {
        const char* file;
        const char* value;
        int expected;
    };
    // A failed begin passes the library's own code through, while a failed registration always
    // shows as -1, whatever the library returned (here 7).
    for (const Case& c : {Case{"result.QWKXSessionBegin", "10106", 10106}, Case{"result.QWKXRegisterNotify", "7", -1}}) {
        SCOPED_TRACE(c.file);
        clearControls();
        StandIn::put(c.file, c.value);
        android::sp<Listener> listener = new Listener;
        WKXEngine* engine = WKXEngine::create(ZSR_LIBRARY, listener);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->sessionBegin(kParams), c.expected);
        // In the second case the session did begin, yet the engine must still count as closed and
        // refuse the write.
        EXPECT_FALSE(engine->isActive());
        const char frame[960] = {};
        EXPECT_EQ(engine->write(frame, sizeof frame, 2), -1);
        // The engine is process-wide, so each case has to destroy its own before the next one
        // creates another with a new listener.
        engine->destroy();
    }
    clearControls();
}

// Reports from the session's thread and, when steered so, from inside the
// write itself; an error's first parameter is its code.
TEST(WkxEngine, ReportsWakeupsAndErrorsToTheListener)
{
    for (const bool synchronous : {false, true}) {
        SCOPED_TRACE(synchronous ? "inside the write" : "on the library's thread");
        clearControls();
        if (synchronous) {
            // The file's presence is the switch; its content is empty.
            StandIn::put("sync", "");
        }
        android::sp<Listener> listener = new Listener;
        WKXEngine* engine = WKXEngine::create(ZSR_LIBRARY, listener);
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->sessionBegin(kParams), 0);
        const char frame[960] = {};
        StandIn::addWakeEvent(R"(wakeup {"bos":100,"eos":900,"keyword":"x"})");
        ASSERT_EQ(engine->write(frame, sizeof frame, 2), 0);
        if (synchronous) {
            // Checked without waiting, since a wait would hide a report that came late from
            // another thread.
            ASSERT_EQ(listener->heard().size(), 1u) << "reported before the write returned";
            EXPECT_EQ(listener->lastThread(), std::this_thread::get_id());
        }
        // Waiting for the first report before adding the second event keeps the two in a fixed
        // order when they come on the library's thread.
        ASSERT_TRUE(listener->waitFor(1));
        StandIn::addWakeEvent("error 25");
        ASSERT_EQ(engine->write(frame, sizeof frame, 2), 0);
        ASSERT_TRUE(listener->waitFor(2));
        // The wake-up text arrives unchanged, but for an error only the code 25 comes from the
        // library's event and the description is the engine's own.
        EXPECT_EQ(listener->heard(), (std::vector<std::string>{R"(wakeup {"bos":100,"eos":900,"keyword":"x"})",
                                                               "error 25 WKX wakeup error."}));
        engine->destroy();
    }
    clearControls();
}

TEST(WkxEngine, CallbackWithoutEngineOrListenerReachesNobody)
{
    clearControls();
    android::sp<Listener> listener = new Listener;
    WKXEngine* engine = WKXEngine::create(ZSR_LIBRARY, listener);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(wkxMsgCallBack("s", 3, 0, 0, nullptr, nullptr), 0) << "an unknown message is taken";
    engine->destroy();
    // With the engine gone, both a wake-up (message 1) and an error (message 2) are turned down
    // with -1 and must not touch the old listener.
    EXPECT_EQ(wkxMsgCallBack("s", 1, 0, 0, R"({"bos":0,"eos":1})", nullptr), -1);
    EXPECT_EQ(wkxMsgCallBack("s", 2, 25, 0, nullptr, nullptr), -1);

    WKXEngine* deaf = WKXEngine::create(ZSR_LIBRARY, nullptr);
    ASSERT_NE(deaf, nullptr);
    // An engine without a listener refuses the wake-up in the same way as no engine at all.
    EXPECT_EQ(wkxMsgCallBack("s", 1, 0, 0, "{}", nullptr), -1);
    deaf->destroy();
    EXPECT_TRUE(listener->heard().empty());
}
