/*
 * Feeds streams of length-prefixed frames to frameSplitterFeed in pieces and checks which frames
 * reach the callback. Each stream is cut at two places, in all combinations, and must give the
 * same frames as when fed whole. The last bytes stay in the splitter, so the expected lists end
 * before the stream does.
 */
#include "FrameSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Splitter {
    unsigned char pending[64];
    FrameSplitter s;
    std::vector<std::string> frames;
    Splitter(int prefix, int keepMax) : s{pending, sizeof pending, 0, prefix, keepMax} {}
    int feed(const std::string& data)
    {
        return frameSplitterFeed(s, reinterpret_cast<const unsigned char*>(data.data()), int(data.size()),
                                 [this](const unsigned char* f, int len) {
                                     frames.emplace_back(reinterpret_cast<const char*>(f), len);
                                     return 0;
                                 });
    }
};

// Short frames: a kept tail (at most keepMax bytes) can hold whole frames and
// the start of the next; they come out in order once more data arrives.
TEST(FrameSplitter, TailsHoldingWholeFramesAnySplit)
{
    struct Case {
        int prefix;
        int keepMax;
        std::string stream;
        std::vector<std::string> frames; // all but what the final tail keeps
    };
    // In the first case the last six bytes, "\x03fgh" and "\x01i", equal keepMax and stay back
    // although both frames are whole; in the second it is the five bytes of "efg" with its prefix.
    // The explicit length 15 is needed because a prefix byte of zero would end the literal early.
    const Case cases[] = {
        {1, 6, std::string("\x01" "a" "\x01" "b" "\x02" "cd" "\x01" "e" "\x03" "fgh" "\x01" "i", 15),
         {"a", "b", "cd", "e"}},
        {2, 5, std::string("\x00\x01" "a" "\x00\x02" "bc" "\x00\x01" "d" "\x00\x03" "efg", 15), {"a", "bc", "d"}},
    };
    for (const Case& c : cases) {
        // Cuts run from 0 to 15 with cut2 not before cut1, 136 pairs per case, so empty pieces are
        // fed too.
        for (size_t cut1 = 0; cut1 <= c.stream.size(); ++cut1) {
            for (size_t cut2 = cut1; cut2 <= c.stream.size(); ++cut2) {
                Splitter sp(c.prefix, c.keepMax);
                ASSERT_EQ(sp.feed(c.stream.substr(0, cut1)), 0);
                ASSERT_EQ(sp.feed(c.stream.substr(cut1, cut2 - cut1)), 0);
                ASSERT_EQ(sp.feed(c.stream.substr(cut2)), 0);
                EXPECT_EQ(sp.frames, c.frames) << "prefix " << c.prefix << " cuts " << cut1 << "," << cut2;
                Splitter once(c.prefix, c.keepMax);
                once.feed(c.stream);
                EXPECT_EQ(once.frames, c.frames);
            }
        }
    }
}

} // namespace
