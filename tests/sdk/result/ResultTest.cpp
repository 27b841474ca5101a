/*
 * Checks how results are held for a stream and when they count as complete. The entity tests work
 * on fresh objects, while the stream tests share one process-wide record keeper, so their fixture
 * empties it before each run. Streams are added first, then given sids, tags and results; clearing
 * afterwards shows which records survive. Calls that name a stream without a record must change
 * nothing.
 */
#include "DataBundleHolder.h"
#include "MixedRstEntity.h"
#include "ResultEntity.h"
#include "StreamNlpRstEntity.h"
#include "StreamStats.h"

#include <gtest/gtest.h>

#include <cstring>

#include "JsonUtil.h"

using namespace naxo;

namespace {

// The notified mark is what the result state depends on; the other arguments are fillers the tests
// do not look at.
android::sp<ResultEntity> result(const std::string& sub, bool notified = false)
{
    android::sp<ResultEntity> r = new ResultEntity(sub, "{}", "s", new DataBundleHolder(), 1);
    r->setNotified(notified);
    return r;
}

// The completeness test passes the numbering separately, so one fixed entity can serve for every
// arrival.
android::sp<MixedRstEntity> mixed()
{
    return new MixedRstEntity("sid", "s", "tag", "{}", 1, 2, 3, true, Json::Value(), new DataBundleHolder());
}

Json::Value params(const char* text)
{
    Json::Value v;
    JsonUtil::parse(text, v);
    return v;
}

TEST(ResultEntities, ResultBundleEndsEachContentWithAZeroByte)
{
    android::sp<DataBundleHolder> holder = new DataBundleHolder(std::map<std::string, std::string>{{"0", "abc"}, {"1", ""}});
    int length = 0;
    // The length counts the added zero byte: "abc" gives 4 and the empty content gives 1, not 0.
    // Comparing four bytes covers the terminator too.
    const char* bytes = holder->get()->getBinary("0", &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::memcmp(bytes, "abc\0", 4), 0);
    bytes = holder->get()->getBinary("1", &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 1);
}

// The numbers may come in any order: when 3 is marked last and arrives first, the set is complete
// once 1 and 2 have followed. A last result without a number completes the set when it is alone,
// but not when it comes second. The mark is accepted as "1", 1 or true, while an object or an
// array counts as absent. Once complete, a set stays so when more arrives.
TEST(ResultEntities, StreamingUnderstandingCompleteness)
{
    struct Case {
        const char* name;
        std::vector<const char*> results; // params of each, in arrival order
        std::vector<bool> complete;       // after each
    } cases[] = {
        {"three numbered", {R"({"rstid":1,"lrst":"0"})", R"({"rstid":2,"lrst":"0"})", R"({"rstid":3,"lrst":"1"})"},
         {false, false, true}},
        {"a last one alone", {R"({"lrst":"1"})"}, {true}},
        {"a last one second", {R"({"rstid":1})", R"({"lrst":"1"})"}, {false, false}},
        {"never last", {R"({"rstid":1})", R"({"rstid":2})", R"({"rstid":"x"})"}, {false, false, false}},
        {"more after complete", {R"({"rstid":"1","lrst":1})", R"({"rstid":2})"}, {true, true}},
        {"last before the others", {R"({"rstid":3,"lrst":true})", R"({"rstid":1})", R"({"rstid":2})"},
         {false, false, true}},
        {"object members are missing", {R"({"lrst":{"a":1}})", R"({"lrst":[1]})"}, {false, false}},
    };
    for (const Case& c : cases) {
        android::sp<StreamNlpRstEntity> entity = new StreamNlpRstEntity();
        EXPECT_FALSE(entity->isComplete());
        for (size_t i = 0; i < c.results.size(); ++i) {
            entity->add(mixed(), params(c.results[i]));
            EXPECT_EQ(entity->isComplete(), c.complete[i]) << c.name << " after " << i + 1;
        }
        // Results are kept whether or not they complete the set, including one that comes after
        // completion.
        EXPECT_EQ(entity->getResults().size(), c.results.size());
    }
}

// The record keeper is a singleton, so whatever one test leaves would be seen by the next.
class StreamStatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stats = StreamStats::getInstance();
        // The synthesis details go first, because an open synthesis protects its record from
        // clearStats. The streams are then removed by name, which does not depend on that rule.
        stats->setTtsInfo("", "", false);
        stats->setTtsStreamId("");
        for (const char* id : {"a", "b", "c", "d", "tts"}) {
            stats->removeStream(id);
        }
        stats->clearStats();
    }
    StreamStats* stats = nullptr;
};

TEST_F(StreamStatsTest, AddingAnExistingStreamReplacesOnlyItsBeginTime)
{
    stats->addStream("a", 100);
    stats->setSid("a", "sid-a");
    stats->setTag("a", "tag-a");
    stats->addResult("a", "iat", result("iat"));
    stats->addStream("b", 200);
    // Adding a again moves its begin time from 100 to 150 and keeps its sid, tag and results. It
    // does not become the current stream: that remains b, the last one newly added.
    stats->addStream("a", 150);
    EXPECT_EQ(stats->getBeginTime("a"), 150);
    EXPECT_EQ(stats->getSid("a"), "sid-a");
    EXPECT_EQ(stats->getTag("a"), "tag-a");
    EXPECT_EQ(stats->getResultState("a", "iat"), 1);
    EXPECT_EQ(stats->getCurrentStreamId(), "b");
}

TEST_F(StreamStatsTest, WithoutARecordSettersDoNothingAndGettersGiveDefaults)
{
    stats->setEos("none", 5);
    stats->setSid("none", "x");
    stats->setConfidence("none", 0.5f);
    stats->setTag("none", "x");
    stats->setClosed("none", true);
    stats->addResult("none", "iat", result("iat"));
    // Starts as true so that the false checked below must have been written by the call.
    bool exists = true;
    EXPECT_FALSE(stats->isClosed("none", exists));
    EXPECT_FALSE(exists);
    EXPECT_FALSE(stats->hasStream("none"));
    EXPECT_EQ(stats->getBeginTime("none"), 0);
    EXPECT_EQ(stats->getEosTime("none"), 0);
    EXPECT_EQ(stats->getSid("none"), "");
    EXPECT_EQ(stats->getTag("none"), "");
    EXPECT_EQ(stats->getConfidence("none"), 0.0f);
    EXPECT_EQ(stats->getResultState("none", "iat"), 0);
    StreamStats::ResultList list;
    EXPECT_FALSE(stats->getResults("none", "iat", list));
    // None of the setters created a record on the way.
    EXPECT_EQ(stats->size(), 0u);
}

// A record survives if it is not closed and either its sid is that of a synthesis still running or
// its id is the synthesis stream id. The second way holds even when the synthesis has ended. Two
// empty sids do not count as a match.
TEST_F(StreamStatsTest, ClearingKeepsOnlyTheOpenSynthesis)
{
    struct Case {
        const char* name;
        std::string sid;      // of the record "a"
        bool closed;
        std::string ttsSid;
        bool ttsEnded;
        std::string ttsStreamId;
        bool survives;
    } cases[] = {
        {"plain stream", "sid-a", false, "sid-t", false, "tts", false},
        {"synthesis sid, open", "sid-t", false, "sid-t", false, "tts", true},
        {"synthesis sid, ended", "sid-t", false, "sid-t", true, "tts", false},
        {"synthesis sid, closed", "sid-t", true, "sid-t", false, "tts", false},
        {"synthesis stream id", "", false, "sid-t", true, "a", true},
        {"synthesis stream id, closed", "sid-t", true, "sid-t", false, "a", false},
        {"no synthesis, empty sid", "", false, "", false, "", false},
    };
    for (const Case& c : cases) {
        // The cases share the singleton, so the fixture is reset by hand before each one.
        SetUp();
        stats->addStream("a", 1);
        stats->setSid("a", c.sid);
        stats->setClosed("a", c.closed);
        stats->setTtsInfo("scene", c.ttsSid, c.ttsEnded);
        stats->setTtsStreamId(c.ttsStreamId);
        stats->clearStats();
        EXPECT_EQ(stats->hasStream("a"), c.survives) << c.name;
        // Waiting ends with the clearing in every case, even where the record itself survives.
        EXPECT_FALSE(stats->isAwaitingResult()) << c.name;
    }
}

TEST_F(StreamStatsTest, ClearingBeforeAStreamKeepsThoseBegunWithOrAfterIt)
{
    stats->addStream("a", 100);
    stats->addStream("b", 200);
    stats->addStream("c", 200);
    stats->addStream("d", 300);
    // An unknown id gives no time to compare with, so nothing is removed.
    stats->clearStatsBefore("none");
    EXPECT_EQ(stats->size(), 4u);
    // c began at 200, so a (100) goes. b began at the same time and stays, since the comparison is
    // strict.
    stats->clearStatsBefore("c");
    EXPECT_FALSE(stats->hasStream("a"));
    for (const char* id : {"b", "c", "d"}) {
        EXPECT_TRUE(stats->hasStream(id)) << id;
    }
}

// The state is 0 without results of that kind, 1 when there are some but none is notified, and 2
// once one is. Waiting starts with the new stream and ends with its first result.
TEST_F(StreamStatsTest, ResultStateAndAwaitingTheFirstResult)
{
    stats->addStream("a", 1);
    EXPECT_TRUE(stats->isAwaitingResult());
    EXPECT_EQ(stats->getResultState("a", "nlp"), 0);
    stats->addResult("a", "nlp", result("nlp"));
    EXPECT_FALSE(stats->isAwaitingResult());
    EXPECT_EQ(stats->getResultState("a", "nlp"), 1);
    stats->addResult("a", "nlp", result("nlp", true));
    // A result not yet notified arrives after the notified one, to show that the newest does not
    // decide the state.
    stats->addResult("a", "nlp", result("nlp"));
    EXPECT_EQ(stats->getResultState("a", "nlp"), 2); // one notified is enough
    EXPECT_EQ(stats->getResultState("a", "iat"), 0);
    StreamStats::ResultList list;
    ASSERT_TRUE(stats->getResults("a", "nlp", list));
    EXPECT_EQ(list.size(), 3u);
    stats->removeStream("a");
    EXPECT_EQ(stats->size(), 0u);
}

} // namespace
