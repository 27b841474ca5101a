// The keyword-line decoder driven through the decoder module as the wake-up
// instance drives it, with score scripts.
#include "KeyWordLinesDecoder.h"
#include "keyword_driver.h"

#include <gtest/gtest.h>

using namespace dectest;

TEST(KeywordLines, Scratch)
{
    Driver d;
    auto net = keyword_net({keyword_arc(state_run(3, 26))}, {"hello"});
    ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    d.play(100, 40, -500, {{3, 26, 900, 20, 60}});
    d.flush();
    for (const Result& r : d.results)
        printf("%d %d %s\n", r.frame, r.type, r.text.c_str());
    d.m.inst->wDecStop();
}
