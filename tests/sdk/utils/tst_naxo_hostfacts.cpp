// Host facts on an installed host of the test's own (interfaces, IPv6 list
// and status file), so nothing depends on this machine's interfaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <unistd.h>
#include <net/if.h>
#include <net/if_arp.h>

#include "AudioUtil.h"
#include "FileUtil.h"
#include "HostFacts.h"
#include "MacAddress.h"
#include "Md5Util.h"
#include "NetworkUtil.h"
#include "SystemUtil.h"
#include "scratchdir.h"

namespace {

// Gives the library's host queries an invented machine, so that the expected addresses are known
// in advance. TestHost answers from a list of interfaces and two file paths; the fixture installs
// it before a test and removes it afterwards. The tests fill the list or write small status and
// IPv6 files, then call the MAC, NetworkUtil and SystemUtil functions, which reach the fake
// through the installed pointer. The MAC address found is cached for the process, so the test of
// that cache depends on what ran before it. The volume, digest and information tests do not use
// the fixture.
struct Iface {
    std::string name;
    unsigned short hwType;
    unsigned char mac[6];
    short flags;
    std::string ipv4; // "" when it has none
};

// The public members are the machine's state, and a test may reassign them between calls. By
// default there are no interfaces and both paths lead nowhere, so a test that sets nothing sees a
// host without a network. Requests by interface name return 0 on success and a negative number on
// failure.
class TestHost : public HostFacts {
public:
    std::vector<Iface> ifaces;
    std::string ipv6Path = "/nonexistent/if_inet6";
    std::string status = "/nonexistent/status";
    // When not 0, every hardware address request returns this number instead of an address.
    int hwError = 0;
    int hwCalls = 0;

    bool interfaceName(int index, std::string& name) override
    {
        // Indexes start at 1, so index 1 is ifaces[0]. With two interfaces, 1 and 2 succeed while
        // 0 and 3 return false.
        if (index < 1 || index > static_cast<int>(ifaces.size())) {
            return false;
        }
        name = ifaces[index - 1].name;
        return true;
    }
    int hardwareAddress(const std::string& name, struct sockaddr& out) override
    {
        // Counted before the error checks, so failed requests are included.
        ++hwCalls;
        if (hwError != 0) {
            return hwError;
        }
        const Iface* i = find(name);
        if (i == nullptr) {
            return -19;
        }
        // The address fills just the first six bytes of sa_data; clearing the structure keeps the
        // caller's old bytes out of the rest.
        std::memset(&out, 0, sizeof out);
        // The hardware type travels in sa_family, as in the kernel's own answer to such a request.
        out.sa_family = i->hwType;
        std::memcpy(out.sa_data, i->mac, 6);
        return 0;
    }
    bool ipv4Interfaces(std::vector<std::string>& names) override
    {
        // An interface without an IPv4 address is left out, so one that has just an IPv6 address
        // can be found through the IPv6 list file alone. Names are appended and the vector is not
        // cleared.
        for (const Iface& i : ifaces) {
            if (!i.ipv4.empty()) {
                names.push_back(i.name);
            }
        }
        return true;
    }
    int interfaceFlags(const std::string& name, short& flags) override
    {
        const Iface* i = find(name);
        if (i == nullptr) {
            return -19;
        }
        flags = i->flags;
        return 0;
    }
    int ipv4Address(const std::string& name, struct in_addr& out) override
    {
        const Iface* i = find(name);
        // The condition covers both tests: an unknown name or a text that inet_pton cannot read,
        // such as "", gives -99. The null check has to come first because the second half uses i.
        return i == nullptr || inet_pton(AF_INET, i->ipv4.c_str(), &out) != 1 ? -99 : 0;
    }
    std::string ipv6ListPath() override { return ipv6Path; }
    std::string statusPath() override { return status; }

private:
    // The result points into ifaces and holds until that vector is changed. If a name occurs
    // twice, the first entry wins.
    const Iface* find(const std::string& name) const
    {
        for (const Iface& i : ifaces) {
            if (i.name == name) {
                return &i;
            }
        }
        return nullptr;
    }
};

const short kUp = IFF_UP | IFF_RUNNING;
Iface lo() { return {"lo", ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}, static_cast<short>(kUp | IFF_LOOPBACK), "127.0.0.1"}; }
// The addresses differ in their last byte alone, so the MAC text a test gets back shows which
// interface was chosen: last = 2 gives "02:ab:cd:00:00:02".
Iface eth(const char* name, unsigned char last, const char* ip = "")
{
    return {name, ARPHRD_ETHER, {0x02, 0xab, 0xcd, 0x00, 0x00, last}, kUp, ip};
}

class HostFactsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string tmpl = makeScratchDir("naxo-host");
        ASSERT_FALSE(tmpl.empty());
        mDir = std::string(tmpl) + "/";
        HostFacts::install(&mHost);
    }
    void TearDown() override
    {
        // Must happen while mHost still exists, since the installed pointer refers to it. A null
        // pointer brings back the real host.
        HostFacts::install(nullptr);
        FileUtil::removeAll(mDir);
    }
    // Returns the full path, so the result can be assigned directly to one of the host's path
    // members.
    std::string writeFixture(const std::string& name, const std::string& text)
    {
        std::ofstream(mDir + name, std::ios::binary) << text;
        return mDir + name;
    }

    TestHost mHost;
    std::string mDir;
};

// Makes a square wave of 16-bit samples, low byte first: 600 becomes 58 02 and -600 becomes a8 fd.
// With an even number of samples the mean is 0, so each sample's energy follows from the amplitude
// alone.
std::string alternating(int a, int samples)
{
    std::string pcm;
    for (int i = 0; i < samples; ++i) {
        const int v = (i % 2 == 0) ? a : -a;
        pcm.push_back(static_cast<char>(v & 0xff));
        pcm.push_back(static_cast<char>((v >> 8) & 0xff));
    }
    return pcm;
}

// The form of the kernel's IPv6 list: 32 hex digits without colons, four hex fields (index, prefix
// length, scope, flags) and the interface name.
const char kLoopbackLine[] = "00000000000000000000000000000001 01 80 10 80       lo\n";

} // namespace

TEST(AudioUtil, VolumeTable)
{
    // The level follows from the amplitude squared and shifted right by 9, looked up in the bounds
    // of the next test. 600 gives 703, above 693 and within 894, so level 4. 11991 gives 280828,
    // within the last bound 280829, so 27; 11992 gives 280875, beyond it, so 30.
    const struct {
        int amplitude;
        int level;
    } kCases[] = {{400, 0}, {600, 4}, {11991, 27}, {11992, 30}, {32767, 30}, {0, 0}};
    for (const auto& c : kCases) {
        const std::string pcm = alternating(c.amplitude, 640);
        EXPECT_EQ(AudioUtil::getVolumeLevel(pcm.data(), static_cast<int>(pcm.size())), c.level) << c.amplitude;
    }
    // ff 7f is the sample 32767 and the third byte is half a sample. A single sample equals its
    // own mean, so no energy is left.
    const std::string three("\xff\x7f\x01", 3);
    EXPECT_EQ(AudioUtil::getVolumeLevel(three.data(), 3), 0) << "one sample";
    EXPECT_EQ(AudioUtil::getVolumeLevel(nullptr, 100), 0);
    EXPECT_EQ(AudioUtil::getVolumeLevel(three.data(), 2), 0);

    // Every sample equals the mean, so even this large constant value has level 0.
    std::string constant;
    for (int i = 0; i < 640; ++i) {
        constant += std::string("\x10\x27", 2); // 10000
    }
    EXPECT_EQ(AudioUtil::getVolumeLevel(constant.data(), static_cast<int>(constant.size())), 0)
        << "the mean is removed";

    std::string odd = alternating(32767, 640) + "\x7f";
    EXPECT_EQ(AudioUtil::getVolumeLevel(odd.data(), static_cast<int>(odd.size())), 30) << "a last odd byte is ignored";
}

TEST(AudioUtil, MatchesTheWideFormulaOnExtremes)
{
    // The 64-bit form of the level's energy, term by term.
    auto reference = [](const std::string& pcm) {
        const int n = static_cast<int>(pcm.size() / 2);
        std::vector<int64_t> s(n);
        int64_t sum = 0;
        for (int i = 0; i < n; ++i) {
            // Both bytes pass through unsigned char, because a negative low byte would otherwise
            // be sign-extended over the high one. The cast to int16_t then restores the sample's
            // sign.
            s[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                                             (static_cast<unsigned char>(pcm[2 * i + 1]) << 8)));
            sum += s[i];
        }
        const int64_t mean = sum / n;
        int64_t e = 0;
        for (int64_t v : s) {
            // The shift applies to each term and not to the sum, so small differences vanish: 22
            // squared is 484 and gives 0, 23 squared is 529 and gives 1. The largest difference,
            // 65535, has a square that does not fit a signed 32-bit integer.
            e += ((v - mean) * (v - mean)) >> 9;
        }
        return e / n;
    };
    // Inclusive upper bounds, where the index is the level. Energies beyond the last bound get 30,
    // so levels 28 and 29 do not occur.
    const int64_t kBounds[] = {328,   420,   542,   693,   894,   1145,  1475,   1889,   2432,   3117,
                               4010,  5141,  6611,  8477,  10899, 13981, 17967,  23053,  29619,  38013,
                               48827, 62653, 80490, 103293, 132685, 170365, 218727, 280829};
    // A fixed seed makes every run produce the same samples, so a failing round number can be
    // reproduced. The unsigned arithmetic wraps by definition.
    uint32_t seed = 7;
    for (int round = 0; round < 200; ++round) {
        std::string pcm;
        const int n = 1 + static_cast<int>(seed % 900);
        for (int i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Mostly the extremes, so differences from the mean reach 65535.
            const int v = (seed >> 29) < 3 ? ((seed >> 28) & 1 ? 32767 : -32768)
                                           : static_cast<int>(seed >> 16) % (1 + round * 160) - round * 80;
            pcm.push_back(static_cast<char>(v & 0xff));
            pcm.push_back(static_cast<char>((v >> 8) & 0xff));
        }
        // Skips a round with a single sample; VolumeTable covers that length.
        if (pcm.size() <= 2) {
            continue;
        }
        const int64_t e = reference(pcm);
        int expected = 30;
        for (int level = 0; level < 28; ++level) {
            if (e <= kBounds[level]) {
                expected = level;
                break;
            }
        }
        EXPECT_EQ(AudioUtil::getVolumeLevel(pcm.data(), static_cast<int>(pcm.size())), expected) << round;
    }
}

TEST(Md5Util, Digests)
{
    // The digest of empty input is also the folder name that the cache tests expect for an empty
    // application id.
    EXPECT_EQ(Md5Util::md5Hex("", 0), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Util::md5Hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(HostFactsTest, MacChoiceOnRecords)
{
    // The preferred names win over list order: in the first row eth0 comes before wlan0, yet
    // wlan0's address is expected. Without a preferred name the first interface that is not
    // loopback is taken, and without one of those the text is empty.
    const struct {
        const char* what;
        std::vector<Iface> ifaces;
        const char* mac;
    } kCases[] = {
        {"wlan0 first", {lo(), eth("eth0", 1), eth("wlan0", 2), eth("eth1", 3)}, "02:ab:cd:00:00:02"},
        {"then eth0", {lo(), eth("eth1", 3), eth("eth0", 1)}, "02:ab:cd:00:00:01"},
        {"then eth1", {lo(), eth("enp3s0", 4), eth("eth1", 3)}, "02:ab:cd:00:00:03"},
        {"first non-loopback", {lo(), eth("enp3s0", 4), eth("wlp2s0", 5)}, "02:ab:cd:00:00:04"},
        {"loopback only", {lo()}, ""},
        {"none", {}, ""},
    };
    for (const auto& c : kCases) {
        mHost.ifaces = c.ifaces;
        int n = 0;
        // With no record array and room for 0, the call just counts: n receives the total, and -11
        // reports that the records did not fit. An empty list fits, so it gives 0.
        const int probe = listHardwareInterfaces(&n, nullptr);
        EXPECT_EQ(n, static_cast<int>(c.ifaces.size())) << c.what;
        EXPECT_EQ(probe, c.ifaces.empty() ? 0 : -11) << c.what;
        // One record more than needed, so the second call has to lower room to the number it
        // filled in.
        std::vector<HardwareRecord> records(c.ifaces.size() + 1);
        int room = static_cast<int>(records.size());
        EXPECT_EQ(listHardwareInterfaces(&room, records.data()), 0) << c.what;
        EXPECT_EQ(room, n) << c.what;
        EXPECT_EQ(chooseMacAddress(records.data(), room), c.mac) << c.what;
    }
}

TEST_F(HostFactsTest, EnumerationStopsAtAFailedRequest)
{
    mHost.ifaces = {lo(), eth("eth0", 1)};
    mHost.hwError = -19;
    int n = 5;
    HardwareRecord records[5];
    // The failure comes at the first request. The count passed in as 5 is set to 0, so a caller
    // does not take unfilled records for results.
    EXPECT_EQ(listHardwareInterfaces(&n, records), -19);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(sizeof(HardwareRecord), 32u);
}

TEST_F(HostFactsTest, MacLookedUpOnceAndRetriedWhileNone)
{
    // This test needs the process's MAC cache to be empty. If an earlier test found an address
    // through getMacAddress or SystemUtil::getMac, the first expectation would fail.
    mHost.ifaces = {lo()};
    EXPECT_EQ(getMacAddress(), nullptr);
    EXPECT_EQ(SystemUtil::getMac(), "");

    mHost.ifaces = {lo(), eth("eth0", 9)};
    ASSERT_NE(getMacAddress(), nullptr) << "an empty cache looks again";
    EXPECT_STREQ(getMacAddress(), "02:ab:cd:00:00:09");

    // If the cache were bypassed, wlan0's address ending in 07 would come back and the request
    // count would rise.
    const int calls = mHost.hwCalls;
    mHost.ifaces = {lo(), eth("wlan0", 7)};
    EXPECT_EQ(SystemUtil::getMac(), "02:ab:cd:00:00:09") << "cached for the process";
    EXPECT_EQ(mHost.hwCalls, calls);

    // A "net.mac" value that is set takes precedence over the cached address; setting it to ""
    // brings the cached one back.
    ASSERT_TRUE(SystemUtil::setInfo("net.mac", "aa:bb"));
    EXPECT_EQ(SystemUtil::getMac(), "aa:bb");
    ASSERT_TRUE(SystemUtil::setInfo("net.mac", ""));
    EXPECT_EQ(SystemUtil::getMac(), "02:ab:cd:00:00:09");
}

TEST_F(HostFactsTest, Ipv6ListFromFixture)
{
    mHost.ipv6Path = writeFixture("if_inet6", std::string(kLoopbackLine) +
                                                  "fe80000000000000021122fffe334455 02 40 20 80     eth0\n"
                                                  "garbage line\n"
                                                  "20010db8000000000000000000000001 03 40 00 00  dummy0\n");
    mHost.ifaces = {lo(), eth("eth0", 1, "192.168.7.2")};
    // The entry already present shows that addresses are appended to the caller's vector.
    std::vector<std::string> out{"kept"};
    NetworkUtil::getLocalAddresses(out);
    const std::vector<std::string> expected{"kept",
                                            "192.168.7.2",
                                            "127.0.0.1",
                                            "0000:0000:0000:0000:0000:0000:0000:0001",
                                            "fe80:0000:0000:0000:0211:22ff:fe33:4455",
                                            "2001:0db8:0000:0000:0000:0000:0000:0001"};
    EXPECT_EQ(out, expected) << "IPv4 last interface first, then the list in file order";

    // The parser must accept a last line without a line feed. A malformed line is dropped and does
    // not end the parse: dummy0 above is found after the garbage line.
    const auto entries = NetworkUtil::parseIpv6List("00000000000000000000000000000001 01 80 10 80 lo");
    ASSERT_EQ(entries.size(), 1u) << "no final line feed";
    EXPECT_EQ(entries[0].name, "lo");
    EXPECT_TRUE(NetworkUtil::parseIpv6List("").empty());
    EXPECT_TRUE(NetworkUtil::parseIpv6List("0000 01 80\n").empty());
    EXPECT_TRUE(NetworkUtil::parseIpv6List("0       l00000000002112(fffe334455 02 40 20 80  00000h0\n").empty())
        << "groups of fewer or other than four hex digits";
}

TEST_F(HostFactsTest, FailedFlagRequestStopsTheList)
{
    mHost.ifaces = {lo(), eth("eth0", 1, "10.0.0.2")};
    mHost.ipv6Path = writeFixture("if_inet6", kLoopbackLine);
    // eth0 disappears between the list and its flag request.
    class Vanishing : public TestHost {
    public:
        // The name list still contains eth0, and its flag request alone fails. The IPv4 walk runs
        // from the last interface to the first, so it fails before reaching lo, and the IPv6 list
        // is not added either.
        int interfaceFlags(const std::string& name, short& flags) override
        {
            return name == "eth0" ? -19 : TestHost::interfaceFlags(name, flags);
        }
    } host;
    host.ifaces = mHost.ifaces;
    host.ipv6Path = mHost.ipv6Path;
    HostFacts::install(&host);
    std::vector<std::string> out;
    NetworkUtil::getLocalAddresses(out);
    EXPECT_TRUE(out.empty()) << "the walk starts at eth0 and ends there";
    // host is a local object that is gone by the time TearDown runs, so the installed pointer must
    // leave it here.
    HostFacts::install(&mHost);
}

TEST_F(HostFactsTest, LoopbackIsNoNetwork)
{
    const std::string loop6 = writeFixture("loop6", kLoopbackLine);
    const std::string dummy6 =
        writeFixture("dummy6", std::string(kLoopbackLine) + "fd000000000000000000000000000002 04 40 00 80  dummy0\n");
    // An address counts unless it is a loopback address or 0.0.0.0. In the last row dummy0 has no
    // IPv4 address, so the IPv6 file alone has to make the answer true.
    const struct {
        const char* what;
        std::vector<Iface> ifaces;
        std::string ipv6;
        bool available;
    } kCases[] = {
        {"127.0.0.1 and ::1 only", {lo()}, loop6, false},
        {"nothing at all", {}, "/nonexistent", false},
        {"an interface on 0.0.0.0", {lo(), eth("eth0", 1, "0.0.0.0")}, loop6, false},
        {"eth0 with an address", {lo(), eth("eth0", 1, "192.168.1.5")}, loop6, true},
        {"a dummy interface with an IPv4 address", {lo(), eth("dummy0", 2, "10.9.8.7")}, loop6, true},
        {"a dummy interface with an IPv6 address", {lo(), eth("dummy0", 2)}, dummy6, true},
    };
    for (const auto& c : kCases) {
        mHost.ifaces = c.ifaces;
        mHost.ipv6Path = c.ipv6;
        EXPECT_EQ(NetworkUtil::isNetworkAvailable(), c.available) << c.what;
    }
}

TEST_F(HostFactsTest, ProcessNameFromStatusFile)
{
    // The name is the text between the tab after "Name:" and the end of that line.
    mHost.status = writeFixture("status", "Name:\tnaxo-demo\nUmask:\t0022\nState:\tR (running)\n");
    EXPECT_EQ(SystemUtil::getProcessName(), "naxo-demo");
    mHost.status = writeFixture("empty", "");
    EXPECT_EQ(SystemUtil::getProcessName(), "");
    mHost.status = mDir + "missing";
    EXPECT_EQ(SystemUtil::getProcessName(), "");

    // With the fake removed, the real status of this process is read, so the expectation depends
    // on the name of the test program.
    HostFacts::install(nullptr);
    EXPECT_EQ(SystemUtil::getProcessName(), "tst_naxo_hostfa") << "the kernel keeps 15 characters";
}

TEST(SystemUtil, Information)
{
    EXPECT_EQ(SystemUtil::getInfo("never.set"), "");
    // Guards against a lookup that inserts, as operator[] of a std::map would.
    EXPECT_EQ(SystemUtil::getAllInfo().count("never.set"), 0u) << "reading adds nothing";
    EXPECT_FALSE(SystemUtil::setInfo("", "x"));
    EXPECT_EQ(SystemUtil::getAllInfo().count(""), 0u);
    EXPECT_EQ(SystemUtil::getInfo(""), "");
    EXPECT_TRUE(SystemUtil::setInfo("os.imei", "1"));
    EXPECT_TRUE(SystemUtil::setInfo("os.imei", "2"));
    EXPECT_EQ(SystemUtil::getInfo("os.imei"), "2");
    EXPECT_EQ(SystemUtil::getAllInfo().at("os.imei"), "2");
    EXPECT_EQ(SystemUtil::getOsName(), "Linux");
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    EXPECT_EQ(SystemUtil::getCwd(), buf);
}
