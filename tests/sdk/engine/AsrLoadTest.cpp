// The local recognition unit when the speech library cannot be used: run once
// with a library that lacks one function and once with none on the path.
#include <cstdlib>

#include "AsrWorld.h"

namespace {

class AsrLoadTest : public AsrWorld {};

// Both failures leave the unit unloaded; only the missing file is logged.
TEST_F(AsrLoadTest, EveryOperationFailsWithTheLoadTexts)
{
    const char* expected = std::getenv("ASR_LOAD_CASE");
    ASSERT_NE(expected, nullptr);
    const bool absent = std::string(expected) == "absent";
    LogCapture log;
    makeUnit();
    EXPECT_EQ(log.count("IsrSession: load zsr lib error, libzsr.so: cannot open shared object file: No such file or "
                        "directory."),
              absent ? 1 : 0);
    EXPECT_EQ(log.count("IsrSession: load libzsr success."), 0);

    std::string error;
    EXPECT_EQ(unit->buildGrammar("!grammar x;\n<main>: a;", error), -1);
    EXPECT_EQ(error, "libzsr.so load fail.");
    // The scene became the grammar id all the same.
    error.clear();
    EXPECT_EQ(unit->updateLexicon(R"({"name":"contact","content":"mum"})", error), -1);
    EXPECT_EQ(error, "load libzsr.so fail.");

    ASSERT_EQ(unit->start(), 0);
    unit->writeAudio(audioBlock(0, "asr-load"));
    unit->writeAudio(audioBlock(2, "asr-load"));
    ASSERT_TRUE(waitUntil([&] { return log.count("AsrUnit: startRecognizing error,errorCode=-1") == 1; }));
    EXPECT_EQ(log.count("AsrUnit: sessionBegin error, errorCode :-1"), 1);
    flush();
    EXPECT_TRUE(listener.events().empty());
    EXPECT_TRUE(StandIn::calls("QISRSessionBegin").empty());
}

} // namespace
