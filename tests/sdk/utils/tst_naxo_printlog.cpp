// printLog's front: threshold before formatting, the cut, and no records
// without a logger. The thresholds are process-wide: a process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Logger.h"

namespace {

struct Record {
    int target;
    char letter;
    std::string tag;
    std::string text;
};

// Keeps what reaches the writer, leaving out the two unnamed numbers. The text is copied into a
// string, so a record stays valid after write returns.
class CapturingWriter : public naxo::LogWriter {
public:
    void write(int target, int, char letter, const std::string& tag, int, const char* text) override
    {
        records.push_back({target, letter, tag, text});
    }
    std::vector<Record> records;
};

// Counts how often it is formatted: a record below the threshold must not be.
struct Counted {
    int* count;
};
// The argument is passed by value, so the count goes through a pointer to reach the caller's
// variable.
const char* formatted(Counted c)
{
    ++*c.count;
    return "x";
}

} // namespace

TEST(NaxoPrintLog, ThresholdsCutAndNoLogger)
{
    int formats = 0;
    // C++ evaluates arguments before the call, so the count rises even though no writer is set. A
    // threshold can spare the formatting, not the cost of computing an argument.
    naxo::printLog(0, naxo::LOG_ERROR, "T", __LINE__, "%s", formatted({&formats}));
    EXPECT_EQ(formats, 1) << "arguments are evaluated by the caller";

    CapturingWriter writer;
    naxo::printLog(0, naxo::LOG_ERROR, "T", __LINE__, "dropped: no logger yet");
    naxo::Logger::setWriter(&writer);
    // The record logged before the writer was set is lost, not held back and delivered later.
    EXPECT_TRUE(writer.records.empty());

    // Ring threshold 0, file threshold 4.
    naxo::printLog(0, naxo::LOG_INFO, std::string("Ring"), __LINE__, "n=%d", 5);
    naxo::printLog(1, naxo::LOG_ERROR, "File", __LINE__, "off by default");
    // 0x100 & 0xff is 0, so this goes to the ring under the ring's threshold, and the writer is
    // given target 0.
    naxo::printLog(0x100, naxo::LOG_WARN, "Ring", __LINE__, "only the low byte of the target counts");
    naxo::printLog(0, 5, "Ring", __LINE__, "level 5 has no letter");
    naxo::printLog(0, -1, "Ring", __LINE__, "below the threshold");
    // ASSERT, since the lines below index into the vector.
    ASSERT_EQ(writer.records.size(), 2u);
    EXPECT_EQ(writer.records[0].letter, 'I');
    EXPECT_EQ(writer.records[0].tag, "Ring");
    EXPECT_EQ(writer.records[0].text, "n=5");
    EXPECT_EQ(writer.records[1].letter, 'W');
    EXPECT_EQ(writer.records[1].target, 0);

    // The two setters act on different targets: this one opens the file target from debug upwards,
    // the next one silences the ring. Info ranks below debug in this scale, which is why the info
    // record is dropped.
    naxo::Logger::setNetLevel(naxo::LOG_DEBUG);
    naxo::Logger::setLevel(naxo::LOG_NONE);
    writer.records.clear();
    naxo::printLog(1, naxo::LOG_INFO, "File", __LINE__, "below debug");
    naxo::printLog(1, naxo::LOG_DEBUG, "File", __LINE__, "kept");
    naxo::printLog(0, naxo::LOG_ERROR, "Ring", __LINE__, "ring off");
    ASSERT_EQ(writer.records.size(), 1u);
    EXPECT_EQ(writer.records[0].letter, 'D');
    EXPECT_EQ(writer.records[0].target, 1);

    // At most 20478 characters are kept.
    naxo::Logger::setLevel(naxo::LOG_INFO);
    writer.records.clear();
    const std::string longText(30000, 'y');
    // One text over the limit and one exactly at it: 30000 characters are cut to the first 20478,
    // while 20478 come through whole.
    naxo::printLog(0, naxo::LOG_INFO, "Ring", __LINE__, "%s", longText.c_str());
    naxo::printLog(0, naxo::LOG_INFO, "Ring", __LINE__, "%s", longText.substr(0, 20478).c_str());
    ASSERT_EQ(writer.records.size(), 2u);
    EXPECT_EQ(writer.records[0].text, longText.substr(0, 20478));
    EXPECT_EQ(writer.records[1].text.size(), 20478u);

    // The logger was given the address of a local object, so it must be detached before the test
    // returns.
    naxo::Logger::setWriter(nullptr);
    writer.records.clear();
    naxo::printLog(0, naxo::LOG_ERROR, "Ring", __LINE__, "dropped again");
    EXPECT_TRUE(writer.records.empty());
}
