// Identifiers. The stream counters and the unique id live for the process:
// IdFresh.* is a CTest entry of its own.
#include <gtest/gtest.h>

#include <string>

#include "HostFacts.h"
#include "IdUtil.h"
#include "NetConfig.h"
#include "ParamsManager.h"

namespace {

// 1e7b170b seconds after the sids' epoch (2010-09-30 16:00:00 UTC).
long long fixedWall()
{
    // The 999 ms put the clock just short of the next second: a sid must cut the fraction off and
    // show 1e7b170b, where rounding would give 1e7b170c.
    return 1285862400000LL + 0x1e7b170bLL * 1000 + 999;
}
long long fixedBoot()
{
    return 500000;
}

// A host without interfaces: no MAC address.
class NoInterfaces : public HostFacts {
public:
    bool interfaceName(int, std::string&) override { return false; }
    int hardwareAddress(const std::string&, struct sockaddr&) override { return -19; }
    bool ipv4Interfaces(std::vector<std::string>&) override { return false; }
    int interfaceFlags(const std::string&, short&) override { return -19; }
    int ipv4Address(const std::string&, struct in_addr&) override { return -19; }
    std::string ipv6ListPath() override { return "/nonexistent"; }
    std::string statusPath() override { return "/nonexistent"; }
};

} // namespace

TEST(IdFresh, StreamCountersAndUniqueId)
{
    EXPECT_EQ(IdUtil::newStreamId("audio"), "audio-1");
    EXPECT_EQ(IdUtil::newStreamId("audio"), "audio-2");
    EXPECT_EQ(IdUtil::newStreamId("text"), "text-1") << "a counter per type";
    std::string last;
    // Two audio ids are already taken, so the loop starts at 3 and ends with the 65536th. The
    // number wraps at 16 bits: 65536 becomes 0, and the next id is 1 again. The text id drawn in
    // between does not count here.
    for (int i = 3; i <= 65536; ++i) {
        last = IdUtil::newStreamId("audio");
    }
    EXPECT_EQ(last, "audio-0") << "the 65536th id";
    EXPECT_EQ(IdUtil::newStreamId("audio"), "audio-1");

    NoInterfaces host;
    HostFacts::install(&host);
    IdUtil::setClocksForTest(fixedWall, fixedBoot);
    EXPECT_EQ(IdUtil::getUniqueId(), "") << "no MAC";
    // Read from the left: scs, eight zeros for the empty app id, @aa, four zeros for the empty
    // unique id, the seconds 1e7b170b, then 01 for audio and 000c for stream 12.
    EXPECT_EQ(IdUtil::makeSid("", "scs", "audio-12"), "scs00000000@aa00001e7b170b01000c");
    IdUtil::setUniqueId("2abcdefghijk1234zz");
    // The four characters after @aa are characters 12 to 15 of the unique id, counted from 0, so
    // 1234 is used and the trailing zz is not. A given app id goes in as it is, without padding to
    // eight.
    EXPECT_EQ(IdUtil::makeSid("app", "scs", "audio-12"), "scsapp@aa12341e7b170b01000c");
    HostFacts::install(nullptr);
    IdUtil::setClocksForTest(nullptr, nullptr);
}

TEST(IdUtil, EdgeCases)
{
    IdUtil::setClocksForTest(fixedWall, fixedBoot);
    const struct {
        const char* what;
        std::string got;
        const char* expected;
    } kCases[] = {
        {"audio-12", IdUtil::streamSuffix("audio-12"), "01000c"},
        {"text-70000 keeps its digits", IdUtil::streamSuffix("text-70000"), "0411170"},
        {"no dash", IdUtil::streamSuffix("event"), "050000"},
        {"unknown type", IdUtil::streamSuffix("file-3"), "0003"},
        {"all codes", IdUtil::dataTypeCode("image") + IdUtil::dataTypeCode("video") + IdUtil::dataTypeCode("sync"),
         "020306"},
        {"three empty sync arguments", IdUtil::makeSyncSid("", "", "").substr(0, 18), "sub00000000@aa0000"},
        {"  then T8", IdUtil::makeSyncSid("", "", "").substr(18, 8), "1e7b170b"},
        {"  and 00", IdUtil::makeSyncSid("", "", "").substr(30), "00"},
        {"user d4002634856: G[2..5]", IdUtil::makeSyncSid("app", "atn", "d4002634856").substr(0, 13), "atnapp@aa935c"},
        {"  and G[6..7]", IdUtil::makeSyncSid("app", "atn", "d4002634856").substr(25), "68"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
    EXPECT_EQ(IdUtil::makeSyncSid("", "", "").size(), 32u);
    EXPECT_EQ(IdUtil::makeSyncSid("a", "b", "u1"), IdUtil::makeSyncSid("a", "b", "u1")) << "same second, same R4";

    // Both sids share the same clock and the same empty unique id, so they differ in the suffix
    // alone: 01000c has six characters, 0003 has four because an unknown type adds no code.
    IdUtil::setUniqueId("");
    const std::string known = IdUtil::makeSid("", "scs", "audio-12");
    const std::string unknown = IdUtil::makeSid("", "scs", "file-3");
    EXPECT_EQ(unknown.size() + 2, known.size());

    const std::string wake = IdUtil::newWakeId(1700000000123LL);
    EXPECT_EQ(wake.size(), 13u + 24u);
    EXPECT_EQ(wake.substr(0, 13), "1700000000123");
    EXPECT_EQ(IdUtil::getWakeId(), wake);
    IdUtil::clearWakeId();
    EXPECT_EQ(IdUtil::getWakeId(), "");
    IdUtil::setClocksForTest(nullptr, nullptr);
}

TEST(IdUtil, SidsOnAChannel)
{
    IdUtil::setClocksForTest(fixedWall, fixedBoot);
    NetConfig* net = NetConfig::getInstance();
    std::string chid = "stale";
    EXPECT_EQ(IdUtil::getSid("", 3, chid), "invalid-sid");
    EXPECT_EQ(chid, "") << "filled all the same";

    // The channel id has 18 leading characters, then a time in hex, then a tail that the sid
    // drops. The sid adds the age of the entry on the boot clock: 1e7b1700 plus 90 s (5a) is
    // 1e7b175a. The wall clock would have given 1e7b170b, so the two sources cannot be confused.
    net->setChid(3, "abcdefghijklmnopqr1e7b1700tail", fixedBoot() - 90000);
    EXPECT_EQ(IdUtil::getSid("audio-12", 3, chid), "abcdefghijklmnopqr1e7b175a01000c") << "stored 90 s ago";
    EXPECT_EQ(chid, "abcdefghijklmnopqr1e7b1700tail");
    EXPECT_EQ(IdUtil::getSid("", 3, chid), "invalid-sid");
    EXPECT_EQ(chid, "abcdefghijklmnopqr1e7b1700tail");

    net->removeChid(3);
    ASSERT_TRUE(ParamsManager::parse(R"({"login": {"appid": "app9"}})"));
    IdUtil::setUniqueId("2abcdefghijk5678");
    EXPECT_EQ(IdUtil::getSid("text-1", 3, chid), "scsapp9@aa56781e7b170b040001") << "no channel: the local sid";
    IdUtil::setClocksForTest(nullptr, nullptr);
}
