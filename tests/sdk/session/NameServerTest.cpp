/*
 * Checks how the name server resolves, refreshes and picks host addresses, using a scripted lookup
 * in place of the system resolver. The fixture resets the resolver's shared state before each test
 * and builds a server on a fresh session number with its own timer thread. Tests then call the
 * server directly and read the outcome from the resolver's cache, the lookup count and the
 * captured log. Lookups may run on other threads, so the scripted answers and the hold flag are
 * touched under one lock, and teardown lifts the hold before it stops the server.
 */
#include "DNSResolver.h"
#include "FileUtil.h"
#include "HandlerThreadPool.h"
#include "Logger.h"
#include "NAXODirectory.h"
#include "NameServer.h"
#include "SdkTestWait.h"
#include "TimeBase.h"
#include "ZsrConfig.h"
#include "base/connection/LogCapture.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>

namespace {

// The system resolver, scripted: answers per host, held back while hold.
// Never destroyed: a late lookup thread may still read it at exit.
struct Script {
    // Guards both the answers and the hold flag; the condition is signalled once the flag has been
    // cleared.
    std::mutex lock;
    std::condition_variable condition;
    std::map<std::string, std::vector<std::string>> answers;
    bool hold = false;
};
Script& gScript = *new Script();
std::mutex& gLock = gScript.lock;
std::condition_variable& gCondition = gScript.condition;
std::map<std::string, std::vector<std::string>>& gAnswers = gScript.answers;
bool& gHold = gScript.hold;
std::atomic<int> gLookups{0};

bool scriptedLookup(const std::string& host, std::vector<std::string>& out)
{
    // Counted before the wait, so a lookup that is being held back already shows in the total. The
    // table is read only after the hold ends, and an unknown host fails without touching the
    // output list.
    ++gLookups;
    std::unique_lock<std::mutex> lock(gLock);
    gCondition.wait(lock, [] { return !gHold; });
    auto it = gAnswers.find(host);
    if (it == gAnswers.end()) {
        return false;
    }
    out = it->second;
    return true;
}

// The smallest owner a name server can work with: it supplies a session number and drops whatever
// is posted to it.
class NumberedSession : public SessionContext {
public:
    explicit NumberedSession(int no) : no(no) {}
    int getSessionNo() override { return no; }
    void sendMessage(const LooperMessage&, bool) override {}
    void sendMessageDelayed(const LooperMessage&, long) override {}
    bool isPushConnected() override { return false; }
    bool isQuickRestart() override { return false; }
    int no;
};

class NameServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scale is global, and the refresh test leaves it at 0.0001, so each test starts by
        // putting it back to real time.
        naxo::TimeBase::setDelayScaleForTest(1.0);
        DNSResolver::clearAllForTest();
        DNSResolver::setLookupFunction(scriptedLookup);
        {
            std::lock_guard<std::mutex> guard(gLock);
            gAnswers = {{"ns.test", {"10.2.0.1", "10.2.0.2"}}, {"conf.test", {"10.3.0.1"}}};
            gHold = false;
        }
        gLookups = 0;
        // Numbers count up from 701, so no two tests share a timer thread. The thread is obtained
        // under the number before the server that belongs to it is made.
        sessionNo = ++gSessionNo;
        HandlerThreadPool::obtain(sessionNo, "NAXOTimer", 0);
        server = new NameServer(new NumberedSession(sessionNo));
    }
    void TearDown() override
    {
        {
            // The scripted lookup waits without a time limit, so a held lookup thread would stay
            // blocked for good if the flag were not cleared and the waiters woken here.
            std::lock_guard<std::mutex> guard(gLock);
            gHold = false;
        }
        gCondition.notify_all();
        server->stop();
        HandlerThreadPool::quitSession(sessionNo);
    }

    static int gSessionNo;
    int sessionNo = 0;
    android::sp<NameServer> server;
    LogCapture capture;
};
int NameServerTest::gSessionNo = 700;

TEST_F(NameServerTest, RefreshDelayFollowsTheTtl)
{
    // A ttl of zero or less falls back to 6000 s, which is 6000000 ms, while 30 s gives 30000 ms.
    struct Case {
        int ttl;
        long delay;
        const char* line;
    } cases[] = {
        {0, 6000000, "NameServer: startTask, ttl=6000."},
        {-3, 6000000, "NameServer: startTask, ttl=6000."},
        {30, 30000, "NameServer: startTask, ttl=30."},
    };
    server->start();
    for (const Case& c : cases) {
        // The first two rows expect the same log line, so the capture is emptied for each row to
        // count just its own.
        capture.clear();
        EXPECT_EQ(NameServer::refreshDelayMs(c.ttl), c.delay) << c.ttl;
        server->startTask(c.ttl);
        EXPECT_EQ(capture.count(c.line), 1) << c.ttl;
    }
}

TEST_F(NameServerTest, ScheduledRefreshResolvesTheHostAgain)
{
    server->start();
    server->resolveHost("ns.test", 300, false, false);
    // Taken after the direct resolution, so a higher count later can only come from a further
    // lookup.
    const int lookups = gLookups;
    EXPECT_EQ(server->getHost(), "ns.test");
    server->start(); // a second start keeps the timer and the task
    EXPECT_EQ(capture.count("NameServer: nameserver already started."), 1);
    naxo::TimeBase::setDelayScaleForTest(0.0001); // 30 s become 3 ms
    // With the stored result erased, only the refresh can bring the addresses back. The count
    // rises before the answer is stored, which is why the two waits below are separate.
    DNSResolver::eraseDnsResult("ns.test");
    server->startTask(30);
    ASSERT_TRUE(waitUntil([&] { return gLookups > lookups; }));
    ASSERT_TRUE(waitUntil([] { return !DNSResolver::getDnsAddresses("ns.test").empty(); }));
}

TEST_F(NameServerTest, InvalidArgumentsChangeNothing)
{
    server->start();
    server->resolveHost("ns.test", 300, false, false);
    const ResolvedAddress before = DNSResolver::getCachedAddress("ns.test");
    // An empty host and a negative time bound must be turned away before any lookup. The unknown
    // host would fail anyway, but its attempt would still show in this count.
    const int lookups = gLookups;
    server->resolveHost("", 300, false, false);
    server->resolveHost("other.test", -1, false, false);
    EXPECT_EQ(gLookups.load(), lookups);
    EXPECT_EQ(server->getHost(), "ns.test");
    EXPECT_TRUE(DNSResolver::getCachedAddress("ns.test").sameEndpoint(before));
    EXPECT_TRUE(DNSResolver::getCachedAddress("other.test").isEmpty());
}

TEST_F(NameServerTest, AConfiguredHostAlwaysGetsItsConfiguredPick)
{
    HostAddressList configured;
    configured.setSource(SOURCE_CONFIG);
    configured.add("10.9.9.9", 0);
    DNSResolver::setAddresses(SOURCE_CONFIG, "conf.test", configured);
    // The planted pick equals the scripted answer for this host and differs from the configured
    // address. The server must replace it whether both flags are false or true, so it is planted
    // again before the second call.
    DNSResolver::setCachedAddress("conf.test", ResolvedAddress("10.3.0.1", 0, SOURCE_DNS));
    server->start();
    server->resolveHost("conf.test", 300, false, false);
    EXPECT_EQ(DNSResolver::getCachedAddress("conf.test").ipText(), "10.9.9.9");
    DNSResolver::setCachedAddress("conf.test", ResolvedAddress("10.3.0.1", 0, SOURCE_DNS));
    server->resolveHost("conf.test", 300, true, true);
    EXPECT_EQ(DNSResolver::getCachedAddress("conf.test").ipText(), "10.9.9.9");
}

TEST_F(NameServerTest, WithoutATimerThreadResolutionStillWorks)
{
    // No timer thread was obtained for this number, unlike the one the fixture uses.
    android::sp<NameServer> bare = new NameServer(new NumberedSession(999999));
    bare->start();
    bare->startTask(30); // no timer: nothing scheduled
    bare->resolveHost("ns.test", 300, false, false);
    EXPECT_EQ(DNSResolver::getCachedAddress("ns.test").getSource(), SOURCE_DNS);
    EXPECT_FALSE(DNSResolver::getCachedAddress("ns.test").isEmpty());
    bare->stop();
    EXPECT_FALSE(bare->isStarted());
}

TEST_F(NameServerTest, EveryResolutionEndsWithinItsBound)
{
    {
        std::lock_guard<std::mutex> guard(gLock);
        gHold = true; // the system resolver never answers in time
    }
    // A host of its own: an earlier test's refresh thread may still resolve
    // ns.test late on a loaded machine, and would fail here too.
    const std::string host = "slow.test";
    server->start();
    // The hold makes both rounds run into the 300 ms bound, with the two flags off and then on.
    // The lower limit allows 5 ms of clock rounding, and the upper one a second of delay on a busy
    // machine.
    for (bool reset : {false, true}) {
        const auto start = std::chrono::steady_clock::now();
        server->resolveHost(host, 300, reset, reset);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GE(waited.count(), 295);
        EXPECT_LT(waited.count(), 300 + 1000);
    }
    int defaults = 0;
    {
        // The records are read directly to match on the start of the line, since the text after
        // the colon is left open. Other threads may still be logging, hence the lock. Each round
        // adds one, giving 2.
        std::lock_guard<std::mutex> hold(capture.lock);
        for (const auto& r : capture.records) {
            defaults += r.rfind("NameServer: dns resolve " + host + " failed, use default:", 0) == 0;
        }
    }
    EXPECT_EQ(defaults, 2);
    // This line does not name the host, so a late resolution from an earlier test may add to it;
    // the check is therefore a minimum.
    EXPECT_GE(capture.count("NameServer: error=10214, dns resolve host failed."), 2);
    EXPECT_TRUE(DNSResolver::getCachedAddress(host).isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const std::string tmpl = makeScratchDir("naxo-ns");
    if (tmpl.empty()) {
        return 1;
    }
    NAXODirectory::set(std::string(tmpl) + "/NAXO/");
    ZsrConfig::getInstance()->setZsrDir(std::string(tmpl) + "/zsr/");
    naxo::Logger::setNetLevel(naxo::LOG_INFO);
    const int rc = RUN_ALL_TESTS();
    // The logger is shut down before the directories it was given are deleted.
    naxo::Logger::destroy();
    FileUtil::removeAll(tmpl);
    return rc;
}
