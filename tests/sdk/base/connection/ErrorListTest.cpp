/*
 * Exercises the shared error list through its singleton: errors are added, read back by type mask
 * and removed by key, and the results are checked for order, count and time. Since the list
 * outlives a single test, the fixture empties it first, so each case counts from zero. The last
 * case checks the JSON form of one error and the text of a key, without using the list.
 */
#include "ErrorList.h"

#include <gtest/gtest.h>

namespace {

android::sp<NAXOError> makeError(const std::string& key, int type, int code, const std::string& des,
                                 const std::string& extra = std::string())
{
    return new NAXOError(key, type, code, des, extra);
}

class ErrorListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mask ~0 has all bits set. Entries are removed while the loop walks the result, so
        // getByType must return a collection of its own.
        for (const auto& e : ErrorList::instance().getByType(~0)) {
            ErrorList::instance().removeByKey(e->getKey());
        }
    }
    ErrorList& list = ErrorList::instance();
};

TEST_F(ErrorListTest, SameFailureKeepsOneEntryWithTheLaterTimeInPlace)
{
    list.add(makeError("a", 4, 10200, "x"));
    list.add(makeError("b", 4, 10200, "y"));
    auto again = makeError("a", 2, 10200, "x", "UpSendError"); // type and extra do not count
    // The shift keeps the two times apart even if both objects are made within the same clock
    // tick.
    again->setTime(again->getTime() + 5000);
    list.add(again);
    // Mask 6 is 4 | 2, so a repeat wrongly stored under type 2 would show up as a third entry.
    auto all = list.getByType(6);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->getKey(), "a");
    EXPECT_EQ(all[0]->getTime(), again->getTime());
    EXPECT_EQ(all[0]->getType(), 4);
    EXPECT_EQ(all[1]->getKey(), "b");
}

TEST_F(ErrorListTest, DifferentCodeOrTextIsAnotherError)
{
    list.add(makeError("a", 4, 10200, "x"));
    list.add(makeError("a", 4, 10114, "x"));
    list.add(makeError("a", 4, 10200, "z"));
    list.add(nullptr);
    EXPECT_EQ(list.getByType(4).size(), 3u);
}

TEST_F(ErrorListTest, HoldsAtMostHundredDroppingTheOldest)
{
    // One more than fits: k0 to k100 are added, k0 drops out and k1 leads.
    for (int i = 0; i < 101; ++i) {
        list.add(makeError("k" + std::to_string(i), 4, 10200, "x"));
    }
    auto all = list.getByType(4);
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all.front()->getKey(), "k1");
    EXPECT_EQ(all.back()->getKey(), "k100");
}

TEST_F(ErrorListTest, RemoveByKeyTakesEveryEntryOfTheKeyAndNothingElse)
{
    list.add(makeError("a", 4, 1, "x"));
    list.add(makeError("b", 4, 1, "x"));
    list.add(makeError("a", 4, 2, "x"));
    list.removeByKey("missing");
    EXPECT_EQ(list.getByType(4).size(), 3u);
    list.removeByKey("a");
    auto rest = list.getByType(4);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]->getKey(), "b");
}

TEST_F(ErrorListTest, GetByTypeSelectsByMask)
{
    list.add(makeError("cloud", 2, 1, "x"));
    list.add(makeError("net", 4, 1, "x"));
    EXPECT_EQ(list.getByType(6).size(), 2u);
    EXPECT_EQ(list.getByType(2).size(), 1u);
    // Mask 1 shares no bit with types 2 and 4.
    EXPECT_TRUE(list.getByType(1).empty());
}

TEST_F(ErrorListTest, ToJsonWritesExactlyErrorDesAndTime)
{
    auto e = makeError("k", 4, 10204, "up send error, x", "UpSendError");
    Json::Value out(Json::objectValue);
    e->toJson(out);
    EXPECT_EQ(out.getMemberNames(), (std::vector<std::string>{"des", "error", "time"}));
    EXPECT_EQ(out["error"].asInt(), 10204);
    EXPECT_EQ(out["des"].asString(), "up send error, x");
    EXPECT_EQ(out["time"].asInt64(), e->getTime());
    EXPECT_EQ(ErrorList::makeKey("base/connection/WSConnection", 177, "send"),
              "base/connection/WSConnection, line:177, func:send");
}

} // namespace
