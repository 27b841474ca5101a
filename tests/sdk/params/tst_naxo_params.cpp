// The parameter store. It lives for the process: the run before any parse
// (ParamsFresh.*) is a CTest entry of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FileUtil.h"
#include "IdUtil.h"
#include "LocalCache.h"
#include "ParamsManager.h"
#include "StringUtil.h"
#include "SystemUtil.h"
#include "ZsrConfig.h"
#include "scratchdir.h"

TEST(ParamsFresh, NothingParsedYet)
{
    // Until a parse has succeeded a merge is refused, with an empty object as well as with
    // members, and readings fall back to the caller's default.
    EXPECT_FALSE(ParamsManager::mergeSection("audioparams", Json::Value(Json::objectValue)));
    Json::Value values;
    values["a"] = "1";
    EXPECT_FALSE(ParamsManager::mergeSection("audioparams", values));
    EXPECT_TRUE(ParamsManager::getSection("audioparams").isNull()) << "creates nothing";
    EXPECT_EQ(ParamsManager::getString("audioparams", "a", "def"), "def");
    EXPECT_EQ(ParamsManager::getSectionText("audioparams"), "null");
    EXPECT_EQ(ParamsManager::getUserParams(), "");

    // Two parses that fail come first, to be told apart from the {} that succeeds: after it the
    // same merge that was refused above is accepted.
    EXPECT_FALSE(ParamsManager::parse(""));
    EXPECT_FALSE(ParamsManager::parse("{\"vad\": "));
    EXPECT_TRUE(ParamsManager::parse("{}"));
    EXPECT_TRUE(ParamsManager::mergeSection("audioparams", values)) << "a parse, even of {}, fills the store";
    EXPECT_EQ(ParamsManager::getString("audioparams", "a", "def"), "1");
}

namespace {

// One row of the table: an optional parse, then one reading compared as text. Because the rows
// share a store, a row depends on those before it; moving or removing one can change what later
// rows find.
struct Step {
    const char* what;
    // A row with null here reads what the earlier rows left, so several readings can follow one
    // parse.
    const char* parse;   // null: no parse in this step
    bool parsed;         // what the parse returns
    // The reading is made even when the parse fails, which is how the table shows that a rejected
    // text left the store as it was.
    const char* section; // then one reading
    const char* key;
    // Picks the getter. A value other than "s" or "i" is treated as "b" by the loop below.
    const char* type;    // "s" text, "i" int, "b" bool
    // Written as text for the three getters: "<def>" stands for the caller's default, "1" and "0"
    // for true and false.
    const char* expected;
};

// Applied in order to one store.
const Step kSteps[] = {
    {"first text", R"({"speech": {"interact_mode": "oneshot"}})", true, "speech", "interact_mode", "s", "oneshot"},
    {"one merge level keeps both keys", R"({"speech": {"wakeup_mode": "wkx"}})", true, "speech", "interact_mode", "s",
     "oneshot"},
    {"and adds the new", nullptr, true, "speech", "wakeup_mode", "s", "wkx"},
    {"an object member is replaced whole", R"({"vad": {"x": {"a": "1"}}})", true, "vad", "x", "s", "<def>"},
    {"  (the object's members)", R"({"vad": {"x": {"b": "2"}}})", true, "vad", "x", "s", "<def>"},
    {"userparams first", R"({"userparams": {"a": "1"}})", true, "userparams", "a", "s", "1"},
    {"userparams replaced", R"({"userparams": {"b": "2"}})", true, "userparams", "a", "s", "<def>"},
    {"  with only b", nullptr, true, "userparams", "b", "s", "2"},
    {"vad set", R"({"vad": {"vad_eos": "800", "vad_enable": "0"}})", true, "vad", "vad_eos", "s", "800"},
    {"{} empties vad", R"({"vad": {}})", true, "vad", "vad_eos", "s", "<def>"},
    {"  every vad getter", nullptr, true, "vad", "vad_enable", "b", "<def>"},
    {"null empties a section", R"({"speech": null})", true, "speech", "wakeup_mode", "s", "<def>"},
    {"empty text is no default", R"({"speech": {"data_source": ""}})", true, "speech", "data_source", "s", ""},
    {"null member is the default", R"({"speech": {"data_source": null}})", true, "speech", "data_source", "s",
     "<def>"},
    {"bool of 1", R"({"log": {"a": "1", "b": "0", "c": "", "d": false, "e": 0, "f": true, "g": "no"}})", true, "log",
     "a", "b", "1"},
    {"bool of 0", nullptr, true, "log", "b", "b", "0"},
    {"bool of empty", nullptr, true, "log", "c", "b", "0"},
    {"bool of JSON false is true", nullptr, true, "log", "d", "b", "1"},
    {"bool of the number 0", nullptr, true, "log", "e", "b", "0"},
    {"bool of JSON true", nullptr, true, "log", "f", "b", "1"},
    {"bool of other text", nullptr, true, "log", "g", "b", "1"},
    {"int of abc is 0", R"({"interact": {"interact_timeout": "abc", "n": 15000, "m": "-3x", "t": true}})", true,
     "interact", "interact_timeout", "i", "0"},
    {"int of a number", nullptr, true, "interact", "n", "i", "15000"},
    {"int of a text's start", nullptr, true, "interact", "m", "i", "-3"},
    {"int of true", nullptr, true, "interact", "t", "i", "0"},
    {"int of an absent key", nullptr, true, "interact", "absent", "i", "<def>"},
    {"a number read as text", nullptr, true, "interact", "n", "s", "15000"},
    {"an array member as text", R"({"asr": {"list": ["a"], "obj": {"k": "v"}}})", true, "asr", "list", "s", "<def>"},
    {"an array member as int", nullptr, true, "asr", "list", "i", "<def>"},
    {"an object member as bool", nullptr, true, "asr", "obj", "b", "<def>"},
    {"a text that is no object", R"(["vad"])", false, "asr", "list", "s", "<def>"},
    {"a section that is no object", R"({"asr": {"x": "1"}, "wkx": "text"})", false, "asr", "x", "s", "<def>"},
    {"  changes nothing", R"({"wkx": 5})", false, "wkx", "res_path", "s", "<def>"},
    {"an empty-array section", R"({"wkx": []})", true, "wkx", "res_path", "s", "<def>"},
    {"malformed JSON changes nothing", R"({"interact": {"n": "1"})", false, "interact", "n", "i", "15000"},
};

} // namespace

// Parsing merges one level deep. A second speech object adds its members to the first, but vad's
// member x, {"a": "1"}, is replaced whole by {"b": "2"}. userparams is replaced as a section, and
// {}, [] or null empties a section. A text with one bad section is refused as a whole: in {"asr":
// {"x": "1"}, "wkx": "text"} the sound asr part is not stored either.
TEST(Params, StepsOnOneStore)
{
    for (const Step& s : kSteps) {
        if (s.parse != nullptr) {
            // A failed expectation does not stop the loop, so the remaining rows still run and the
            // message names the row.
            EXPECT_EQ(ParamsManager::parse(s.parse), s.parsed) << s.what;
        }
        const std::string type = s.type;
        std::string got;
        if (type == "s") {
            got = ParamsManager::getString(s.section, s.key, "<def>");
        } else if (type == "i") {
            // -777 serves as a marker that no row stores. "abc" and true read as 0, a real answer,
            // while an absent key or an array gives the marker back and becomes "<def>".
            const int v = ParamsManager::getInt(s.section, s.key, -777);
            got = v == -777 ? "<def>" : std::to_string(v);
        } else {
            // Read with both defaults: an answer that follows them is the default.
            const bool withTrue = ParamsManager::getBool(s.section, s.key, true);
            const bool withFalse = ParamsManager::getBool(s.section, s.key, false);
            // If the two answers differ, the getter returned what it was handed. For obj, an
            // object, it gives true and then false, hence "<def>"; for "0" both are false, hence
            // "0"; for JSON false both are true, hence "1".
            got = withTrue != withFalse ? "<def>" : (withTrue ? "1" : "0");
        }
        EXPECT_EQ(got, s.expected) << s.what;
    }
}

TEST(Params, SectionsTakenMergedAndWritten)
{
    ASSERT_TRUE(ParamsManager::parse(R"({"tmp_audioparams": {"data_type": "audio"}, "audioparams": {"a": "1"}})"));
    // Taking returns the section and removes it in one call, so its contents can be used by one
    // caller.
    const Json::Value taken = ParamsManager::takeSection("tmp_audioparams");
    EXPECT_EQ(taken["data_type"].asString(), "audio");
    EXPECT_TRUE(ParamsManager::takeSection("tmp_audioparams").isNull()) << "the second take finds nothing";
    EXPECT_TRUE(ParamsManager::getSection("tmp_audioparams").isNull());

    Json::Value more;
    more["rec_user_data"] = "r";
    EXPECT_TRUE(ParamsManager::mergeSection("audioparams", more));
    // The merge kept a and added the new member. An exact comparison is possible because jsoncpp
    // keeps object members sorted by name and the text has no spaces; a further member left in
    // audioparams by another test would break it.
    EXPECT_EQ(ParamsManager::getSectionText("audioparams"), R"({"a":"1","rec_user_data":"r"})");
    // A value that is not an object is refused even though the section exists. The difference from
    // the refusal before the first parse is that here the store is filled.
    EXPECT_FALSE(ParamsManager::mergeSection("audioparams", Json::Value("no object")));
    EXPECT_TRUE(ParamsManager::mergeSection("new_section", more)) << "creates the section";
    EXPECT_EQ(ParamsManager::getString("new_section", "rec_user_data", ""), "r");

    Json::Value copy = ParamsManager::getSection("audioparams");
    copy["a"] = "changed";
    EXPECT_EQ(ParamsManager::getString("audioparams", "a", ""), "1") << "readers get copies";

    // The first call creates the section and the second overwrites the member.
    ParamsManager::setString("fresh", "k", "v");
    ParamsManager::setString("fresh", "k", "w");
    EXPECT_EQ(ParamsManager::getString("fresh", "k", ""), "w");
    // jsoncpp does not let an array take named members, so this checks that a section emptied with
    // [] can still be written to by name.
    ASSERT_TRUE(ParamsManager::parse(R"({"fresh": []})"));
    ParamsManager::setString("fresh", "k", "x");
    EXPECT_EQ(ParamsManager::getString("fresh", "k", ""), "x") << "an emptied section takes members again";
    EXPECT_EQ(ParamsManager::getSectionText("absent"), "null");
}

TEST(Params, DerivedAnswers)
{
    ASSERT_TRUE(ParamsManager::parse(
        R"({"login": {"appid": "app-7", "encrypt_key": "ek"}, "userparams": {"name": "x"}})"));
    EXPECT_EQ(ParamsManager::getAppId(), "app-7");
    EXPECT_EQ(ParamsManager::getEncryptKey(), "ek");
    // The stored object was parsed from a text with a space after the colon. The encoded form is
    // made from the compact text, so the space is gone before Base64 is applied.
    const std::string compact = R"({"name":"x"})";
    EXPECT_EQ(ParamsManager::getUserParams(), StringUtil::base64Encode(compact.data(), compact.size()));
}

TEST(Params, UidFallbackOrder)
{
    const std::string tmpl = makeScratchDir("naxo-params");
    ASSERT_FALSE(tmpl.empty());
    // The directory is handed over with its closing slash, and it is set before the cache gets its
    // app id and first value.
    const std::string zsr = std::string(tmpl) + "/";
    ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(zsr));
    LocalCache::setAppId("uid-app");

    // Sets the login uid to empty because the store may hold one from an earlier test. An empty
    // uid counts as none, so the search goes on to the system information, then to the cache, and
    // ends with an empty text.
    ASSERT_TRUE(ParamsManager::parse(R"({"login": {"uid": ""}})"));
    EXPECT_EQ(ParamsManager::getUid(), "") << "all empty";
    // The sources are filled from the weakest to the strongest, so each new answer shows that the
    // later source wins over those already set.
    LocalCache::set("uid", "from-cache");
    EXPECT_EQ(ParamsManager::getUid(), "from-cache");
    ASSERT_TRUE(SystemUtil::setInfo("uid", "from-info"));
    EXPECT_EQ(ParamsManager::getUid(), "from-info") << "before the cache";
    // With the cache gone the answer stays: the cache is not consulted.
    FileUtil::removeAll(LocalCache::getDataDir());
    EXPECT_EQ(ParamsManager::getUid(), "from-info");
    ASSERT_TRUE(ParamsManager::parse(R"({"login": {"uid": "from-login"}})"));
    EXPECT_EQ(ParamsManager::getUid(), "from-login");
    // The system information lives as long as the process, so the uid is emptied here to keep it
    // from later tests.
    ASSERT_TRUE(SystemUtil::setInfo("uid", ""));
    FileUtil::removeAll(zsr);
}

TEST(Params, ReadersWhileAnotherMerges)
{
    // Both members must exist before the readers start: a missing vad_bos would give -1 and count
    // as bad.
    ASSERT_TRUE(ParamsManager::parse(R"({"vad": {"vad_eos": "1000", "vad_bos": "5000"}})"));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // The lambdas hold references to stop and bad on this stack frame, so the threads have to
        // be joined before the test returns.
        readers.emplace_back([&]() {
            while (!stop.load()) {
                const std::string eos = ParamsManager::getString("vad", "vad_eos", "none");
                const int bos = ParamsManager::getInt("vad", "vad_bos", -1);
                // The writer sets vad_bos to 5000 and upwards, so a smaller number, or the default
                // -1, means a reader saw the section without its member. The two calls are
                // separate and may see different parses, so the values are not compared with each
                // other.
                if (eos.empty() || bos < 5000) {
                    ++bad;
                }
                // The text is thrown away; the call is here to walk the whole section while the
                // writer changes it.
                ParamsManager::getSectionText("vad");
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        const std::string text = R"({"vad": {"vad_eos": ")" + std::to_string(800 + i) + R"(", "vad_bos": ")" +
                                 std::to_string(5000 + i) + R"("}, "speech": {"n": ")" + std::to_string(i) + R"("}})";
        ASSERT_TRUE(ParamsManager::parse(text));
        Json::Value extra;
        // The remainder gives k0 to k6, so the first seven rounds add members and later rounds
        // overwrite them, which keeps the section small.
        extra["k" + std::to_string(i % 7)] = "v";
        ParamsManager::mergeSection("audioparams", extra);
    }
    stop.store(true);
    for (std::thread& r : readers) {
        r.join();
    }
    EXPECT_EQ(bad.load(), 0);
    // The last round has i = 299, and 800 + 299 is 1099.
    EXPECT_EQ(ParamsManager::getString("vad", "vad_eos", ""), "1099");
}

// The library's threads are never joined: one may still read the store, the
// ids and the host facts while the program ends (a CTest entry of its own,
// whose process ends right after).
TEST(ParamsAtExit, ReadersStillRunningWhenTheProgramEnds)
{
    ASSERT_TRUE(ParamsManager::parse(R"({"audioparams": {"aue": "speex-wb"}})"));
    SystemUtil::setInfo("uid", "u1");
    // Every reader is under way before the end: a thread still starting
    // when the process ends is the sanitizer's own leak, not the store's.
    static std::atomic<int> reading{0};
    for (int t = 0; t < 4; ++t) {
        // The lambda captures nothing and uses the static counter, since a detached thread may
        // still run after this function has returned and its locals are gone.
        std::thread([] {
            bool counted = false;
            for (;;) {
                // A wrong reading ends the process with abort, because the test may already be
                // over and an expectation would have no test to fail.
                if (ParamsManager::getString("audioparams", "aue", "").empty() ||
                    IdUtil::newStreamId("audio").empty() || SystemUtil::getInfo("uid") != "u1") {
                    std::abort();
                }
                // A thread counts itself once, after a full pass over the three sources, so the
                // wait below ends when each of the four has read them at least once.
                if (!counted) {
                    counted = true;
                    ++reading;
                }
            }
        }).detach();
    }
    while (reading.load() < 4) {
        std::this_thread::yield();
    }
}
