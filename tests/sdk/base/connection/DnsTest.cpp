/*
 * Tests how host addresses are chosen, marked as failed and looked up, with a scripted lookup in
 * place of the system's. DNSResolver keeps its address tables in static state, so each test starts
 * by clearing them and installing the script. resolve() gives up after its time limit while the
 * lookup goes on in a thread of its own and stores its answer later. The tests steer that thread
 * through gHold and the tickets, which decide when a lookup may return and in which order.
 */
#include "DNSResolver.h"

#include "TimeBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The scripted system resolver: answers per host, held back until released.
std::mutex gLock;
// Notified whenever gHold or gTicketsOut changes, with gLock held.
std::condition_variable gCondition;
std::map<std::string, std::vector<std::string>> gAnswers;
bool gHold = false;
int gTicketsOut = -1; // -1: no tickets needed; else lookup n waits for ticket n
// Atomic because tests read it without the lock while lookup threads count it up.
std::atomic<int> gLookups{0};

bool scriptedLookup(const std::string& host, std::vector<std::string>& out)
{
    // The number is taken before the lock, so a test can see that a lookup has arrived while it is
    // still held back. The first lookup is number 1.
    const int ticket = ++gLookups;
    std::unique_lock<std::mutex> lock(gLock);
    // With gTicketsOut at 0 every lookup waits; at 1 the first passes and the second goes on
    // waiting.
    gCondition.wait(lock, [ticket] { return !gHold && (gTicketsOut < 0 || gTicketsOut >= ticket); });
    // The answer is read after the wait, so a change made while a lookup is held back is what it
    // returns.
    auto it = gAnswers.find(host);
    if (it == gAnswers.end()) {
        return false;
    }
    out = it->second;
    return true;
}

HostAddressList listOf(std::initializer_list<const char*> ips)
{
    HostAddressList list;
    for (const char* ip : ips) {
        list.add(ip, 0);
    }
    return list;
}

class DnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DNSResolver::clearAllForTest();
        DNSResolver::setLookupFunction(scriptedLookup);
        std::lock_guard<std::mutex> guard(gLock);
        gAnswers.clear();
        gHold = false;
        gTicketsOut = -1;
        gLookups = 0;
    }
    // A lookup still held back would otherwise keep its thread waiting after the test.
    void TearDown() override { release(); }
    void release()
    {
        std::lock_guard<std::mutex> guard(gLock);
        gHold = false;
        gTicketsOut = -1;
        gCondition.notify_all();
    }
    void handOutTickets(int n)
    {
        std::lock_guard<std::mutex> guard(gLock);
        gTicketsOut = n;
        gCondition.notify_all();
    }
    // The lookup thread has ended: it holds the resolver until then.
    static void waitForThreadEnd(const android::sp<DNSResolver>& resolver)
    {
        // A count of 1 is the test's own reference. There is no time limit, so the lookup must
        // have been released before this is called.
        while (resolver->getStrongCount() > 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(DnsTest, ConfiguredHostKeepsItsPickEvenWhenAllFailed)
{
    // Both sources know the host, and the configured list wins over the DNS one.
    DNSResolver::setAddresses(SOURCE_CONFIG, "cloud.test", listOf({"127.0.0.1"}));
    DNSResolver::setAddresses(SOURCE_DNS, "cloud.test", listOf({"10.0.0.9"}));
    DNSResolver::setCachedAddress("cloud.test", DNSResolver::getConfigAddresses("cloud.test").pickAddress());
    // True means that no unfailed address is left. The cached pick stays nevertheless, as the
    // configured host has nothing else to offer.
    EXPECT_TRUE(DNSResolver::markAddressFailed("cloud.test"));
    EXPECT_EQ(DNSResolver::getCachedAddress("cloud.test").ipText(), "127.0.0.1");
    EXPECT_EQ(DNSResolver::getAddresses("cloud.test").toString(), "[127.0.0.1]");
    EXPECT_EQ(DNSResolver::getAddresses("cloud.test").getSource(), SOURCE_CONFIG);
}

TEST_F(DnsTest, FailuresMoveFromAToBThenToTheDefaults)
{
    DNSResolver::setAddresses(SOURCE_DNS, "h", listOf({"10.0.0.1", "10.0.0.2"}));
    DNSResolver::setAddresses(SOURCE_DEFAULT, "h", listOf({"10.0.0.3"}));
    DNSResolver::setCachedAddress("h", DNSResolver::getDnsAddresses("h").pickAddress());
    EXPECT_EQ(DNSResolver::getCachedAddress("h").ipText(), "10.0.0.1");
    // False means another address could be tried, and the cached pick has already moved on to it:
    // .1 to .2 here, then to .3 from the defaults.
    EXPECT_FALSE(DNSResolver::markAddressFailed("h"));
    EXPECT_EQ(DNSResolver::getCachedAddress("h").ipText(), "10.0.0.2");
    EXPECT_FALSE(DNSResolver::markAddressFailed("h")); // the defaults still have an unfailed address
    EXPECT_EQ(DNSResolver::getCachedAddress("h").ipText(), "10.0.0.3");
    EXPECT_TRUE(DNSResolver::markAddressFailed("h"));
    // The failure report made an empty configured entry: it answers from now on.
    EXPECT_TRUE(DNSResolver::getAddresses("h").empty());
}

TEST_F(DnsTest, EqualCountsPickTheFirstAndIpv6OnlyCountsAsExhausted)
{
    HostAddressList list = listOf({"10.0.0.5", "10.0.0.6"});
    EXPECT_EQ(list.pickAddress().ipText(), "10.0.0.5");
    list.markFailed("10.0.0.5");
    list.markFailed("10.0.0.6");
    // Both addresses have failed once by now, so the tie goes to the first again.
    EXPECT_EQ(list.pickAddress().ipText(), "10.0.0.5");

    HostAddressList v6 = listOf({"::1"});
    // For version 4 the list counts as used up, since it has no such address to try. With -1 the
    // version doesn't matter and the unfailed ::1 counts.
    EXPECT_TRUE(v6.allFailed(4));
    EXPECT_FALSE(v6.allFailed(-1));
    EXPECT_EQ(v6.pickAddress().ipText(), "::1");
    DNSResolver::setAddresses(SOURCE_DNS, "six", v6);
    // The list was stored, but a host with only IPv6 addresses is answered as if it had none.
    EXPECT_TRUE(DNSResolver::getAddresses("six").empty());
}

TEST_F(DnsTest, LiteralAddressAnswersAtOnceAndIsNotStored)
{
    android::sp<DNSResolver> resolver = new DNSResolver();
    HostAddressList answer = resolver->resolve("10.0.0.1", 300);
    EXPECT_EQ(answer.toString(), "[10.0.0.1]");
    EXPECT_EQ(answer.getAddresses()[0].address.port(), 0);
    // A literal address needs no lookup, so the script must not have been called.
    EXPECT_EQ(gLookups.load(), 0);
    EXPECT_TRUE(DNSResolver::getDnsAddresses("10.0.0.1").empty());
    EXPECT_EQ(getIpVersion("10.0.0.1"), 4);
    EXPECT_EQ(getIpVersion("fe80::1"), 6);
    EXPECT_EQ(getIpVersion("cloud.test"), -1);
}

TEST_F(DnsTest, LateAnswerIsBoundedAndUsedNextTime)
{
    {
        std::lock_guard<std::mutex> guard(gLock);
        gAnswers["slow.test"] = {"10.1.0.1"};
        gHold = true;
    }
    android::sp<DNSResolver> resolver = new DNSResolver();
    const auto start = std::chrono::steady_clock::now();
    HostAddressList first = resolver->resolve("slow.test", 300);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(first.empty());
    // The 5 ms allow for clock rounding and the 250 ms for a busy machine; in between, the wait
    // must follow the scaled limit.
    EXPECT_GE(waited.count(), naxo::TimeBase::scaleDelayMs(300) - 5);
    EXPECT_LT(waited.count(), naxo::TimeBase::scaleDelayMs(300) + 250);
    release();
    // The first caller has long gone away empty-handed, but the thread still stores its answer
    // once released.
    while (DNSResolver::getDnsAddresses("slow.test").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    android::sp<DNSResolver> again = new DNSResolver();
    EXPECT_EQ(again->resolve("slow.test", 300).toString(), "[10.1.0.1]");
    // The second resolver is served from the stored answer, so the count stays at 1.
    EXPECT_EQ(gLookups.load(), 1);
}

TEST_F(DnsTest, IdenticalLateAnswerKeepsTheFailureCounts)
{
    {
        std::lock_guard<std::mutex> guard(gLock);
        gAnswers["h"] = {"10.2.0.1", "10.2.0.2"};
        gTicketsOut = 0; // lookups wait for their ticket
    }
    android::sp<DNSResolver> first = new DNSResolver();
    android::sp<DNSResolver> second = new DNSResolver();
    // The limit of 1 ms only has to start the thread; the lookup is held back and can't answer in
    // time.
    EXPECT_TRUE(first->resolve("h", 1).empty());
    // The first lookup takes ticket 1 before the second lookup's thread starts.
    while (gLookups.load() < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(second->resolve("h", 1).empty());
    // Lets just the first lookup finish, so its list can be stored and one address failed before
    // the second answer arrives.
    handOutTickets(1);
    waitForThreadEnd(first);
    DNSResolver::setCachedAddress("h", DNSResolver::getDnsAddresses("h").pickAddress());
    EXPECT_FALSE(DNSResolver::markAddressFailed("h"));
    {
        std::lock_guard<std::mutex> guard(gLock);
        gAnswers["h"] = {"10.2.0.2", "10.2.0.1"}; // the same set in another order
    }
    handOutTickets(2);
    waitForThreadEnd(second);
    HostAddressList stored = DNSResolver::getDnsAddresses("h");
    ASSERT_EQ(stored.size(), 2u);
    // The old order and the failure count of 1 show that the stored list was kept, not replaced by
    // an answer holding the same addresses.
    EXPECT_EQ(stored.getAddresses()[0].ipText(), "10.2.0.1");
    EXPECT_EQ(stored.getAddresses()[0].failCount, 1);
    EXPECT_EQ(DNSResolver::getCachedAddress("h").ipText(), "10.2.0.2");
}

TEST_F(DnsTest, ToStringAndParsing)
{
    EXPECT_EQ(HostAddressList().toString(), "[]");
    EXPECT_EQ(listOf({"10.0.0.1", "10.0.0.2"}).toString(), "[10.0.0.1, 10.0.0.2]");
    // Spaces around the commas are ignored, and an entry that isn't an address is left out.
    EXPECT_EQ(DNSResolver::parseAddressText("10.0.0.1 ,10.0.0.2,  name.test", 0).toString(), "[10.0.0.1, 10.0.0.2]");
    EXPECT_TRUE(ResolvedAddress().isEmpty());
    EXPECT_EQ(ResolvedAddress().getSource(), SOURCE_DEFAULT);
    // 7 is not a known source, so the list is dropped.
    DNSResolver::setAddresses(7, "h", listOf({"10.0.0.1"}));
    EXPECT_TRUE(DNSResolver::getAddresses("h").empty());
}

TEST_F(DnsTest, EmptyConfiguredEntryAnswersEmpty)
{
    DNSResolver::setAddresses(SOURCE_CONFIG, "h", HostAddressList());
    DNSResolver::setAddresses(SOURCE_DNS, "h", listOf({"10.0.0.1"}));
    // A configured entry takes precedence by existing, even when it is empty; the DNS address
    // isn't used as a substitute.
    EXPECT_TRUE(DNSResolver::getAddresses("h").empty());
    EXPECT_EQ(DNSResolver::getAddresses("h").getSource(), SOURCE_CONFIG);
}

} // namespace
