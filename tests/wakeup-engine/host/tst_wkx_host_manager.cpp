// The engine's exports, its manager's slots, start-up and tear-down with their
// rollback, and the process-wide parameters, all as a host sees them.
#include "wkx_dumps.h"
#include "wkx_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using host::Engine;
using host::Manager;

namespace {

std::string get(Manager* m, const char* name)
{
    // The buffer holds 63 characters and a terminator, which is enough for the short values read
    // here. A failure turns into text such as "ret 10006", so tests compare values and codes
    // alike.
    char buf[64] = {0};
    const int ret = m->getParam(name, buf, sizeof buf);
    return ret == 0 ? std::string(buf) : "ret " + std::to_string(ret);
}

// Brings the engine up with a configuration text and returns its manager.
Manager* up(const std::string& cfgText, std::string* cfgPath = nullptr)
{
    const std::string dir = host::temp_dir();
    const std::string path = dir + "/wkx_g.cfg";
    host::write_file(path, cfgText);
    if (cfgPath)
        *cfgPath = path;
    Manager* m = nullptr;
    // Fatal assertions need a function returning void, so a failure is only recorded and null may
    // be returned. Callers that cannot go on without a manager check it themselves.
    EXPECT_EQ(Engine::get().initialize(&m, path.c_str()), 0);
    return m;
}

void down(Manager* m) { EXPECT_EQ(Engine::get().uninitialize(m), 0); }

} // namespace

// Runs first: the process-wide block is still at its defaults.
TEST(WkxManager, SuccessLogsTheEngineBlockAndTheDecoderBlockByteForByte)
{
    const std::string dir = host::temp_dir();
    Manager* m = up("[wkx]\n" + host::log_section(dir + "/wkx.log"));
    ASSERT_NE(m, nullptr);
    // The engine is taken down before the log is read, so that the file is complete.
    down(m);
    const std::string log = host::read_file(dir + "/wkx.log");
    // The whole parameter block is compared, so a test that ran earlier and changed one
    // process-wide value would break it. The engine's line has a blank after "param:", the
    // decoder's has none.
    EXPECT_NE(log.find("] wWkxInitialize | Success, param: " + kDefaultDump + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] wWkxDecInitialize | Success, param:" + kDecDump + "\n"), std::string::npos);
    EXPECT_NE(log.find("] wWkxInitialize | sglog_open succeed!\n"), std::string::npos);
}

TEST(WkxManager, ExportsOnlyItsTwoEntryPoints)
{
    // nm lists the dynamic symbols that the library itself defines, so a helper that becomes
    // visible by accident shows up as an extra name.
    const std::string cmd = std::string("nm -D --defined-only '") + DIDE_WKX_PATH + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        // The name is the last field of the line. Without any blank, rfind gives npos, and adding
        // 1 wraps to 0, which keeps the whole line.
        names.push_back(s.substr(s.rfind(' ') + 1));
    }
    ASSERT_EQ(pclose(p), 0);
    // nm sorts by name unless told otherwise, which fixes the order of the two entries.
    EXPECT_EQ(names, (std::vector<std::string>{"wWkxInitialize", "wWkxUninitialize"}));
}

TEST(WkxManager, EverySlotIsReachedByItsPosition)
{
    Manager* m = up("[wkx]\n");
    ASSERT_NE(m, nullptr);
    const host::ResKey filler = host::key(1, "WKX_FILLER");
    const host::ResKey keyword = host::key(2, "WKX_KEYWORD");
    const host::ResKey content = host::key(3, "WKX_CONTENT");
    const std::string fillerNet = host::make_res("filler", "0 1,-200,sil\n");
    const std::string keywordNet = host::make_res("keyword", "1 2,\"CM\":400,\"Keyword\":hi,\"ID\":3\n");
    char buf[256];
    // The start value of 99 shows that the failing save below sets the count to 0.
    uint32_t written = 99;

    // Each type takes the object as its first argument, since the slots are called as plain
    // functions and not through the class. Hosts find a method by its index, so inserting or
    // moving one would break them even if every name stayed the same.
    typedef int (*Create)(void*, void**);
    typedef int (*Destroy)(void*, void*);
    typedef int (*SetParam)(void*, const char*, const char*);
    typedef int (*GetParam)(void*, const char*, char*, uint32_t);
    typedef int (*Add)(void*, const host::ResKey*, const void*, int32_t, uint32_t, const host::ResKey*, uint32_t);
    typedef int (*Update)(void*, const host::ResKey*, const void*, uint32_t, const host::ResKey*, uint32_t);
    typedef int (*Save)(void*, const host::ResKey*, void*, uint32_t, uint32_t*);
    typedef int (*Delete)(void*, const host::ResKey*);
    typedef int (*ResSet)(void*, const host::ResKey*, const char*, const char*);
    typedef int (*ResGet)(void*, const host::ResKey*, const char*, char*, uint32_t);

    void* inst = nullptr;
    EXPECT_EQ(host::slot<Create>(m, 0)(m, nullptr), 10008);
    EXPECT_EQ(host::slot<Create>(m, 0)(m, &inst), 0);
    EXPECT_NE(inst, nullptr);
    EXPECT_EQ(host::slot<Destroy>(m, 1)(m, nullptr), 10008);
    EXPECT_EQ(host::slot<Destroy>(m, 1)(m, inst), 0);
    EXPECT_EQ(host::slot<SetParam>(m, 2)(m, "wwkx_param_version", "2000"), 10006);
    EXPECT_EQ(host::slot<GetParam>(m, 3)(m, "wwkx_param_version", buf, 16), 0);
    EXPECT_STREQ(buf, "1566");
    // The 2 in the fourth place is refused, while the same call with 1 succeeds further down. The
    // save after it confirms that the refused call loaded nothing.
    EXPECT_EQ(host::slot<Add>(m, 4)(m, &keyword, keywordNet.data(), 2, keywordNet.size(), nullptr, 0), 10006);
    EXPECT_EQ(host::slot<Save>(m, 6)(m, &keyword, buf, sizeof buf, &written), 60002) << "nothing was added";
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(host::slot<Add>(m, 4)(m, &keyword, keywordNet.data(), 1, keywordNet.size(), nullptr, 0), 0);
    EXPECT_EQ(host::slot<Add>(m, 4)(m, &filler, fillerNet.data(), 1, fillerNet.size(), nullptr, 0), 0);
    EXPECT_EQ(host::slot<Update>(m, 5)(m, &filler, "abc", 3, nullptr, 0), 10014);
    // The filler alone gives 10014, but with length 0 it gives 10006, so the length is judged
    // before the type of resource.
    EXPECT_EQ(host::slot<Update>(m, 5)(m, &filler, "abc", 0, nullptr, 0), 10006);
    EXPECT_EQ(host::slot<Update>(m, 5)(m, &content, "xyz", 3, nullptr, 0), 60002) << "passed on, not loaded";
    EXPECT_EQ(host::slot<Save>(m, 6)(m, &keyword, buf, 0, &written), 10006);
    EXPECT_EQ(host::slot<Save>(m, 6)(m, &keyword, buf, sizeof buf, &written), 0);
    EXPECT_GT(written, 0u);
    EXPECT_EQ(host::slot<ResSet>(m, 8)(m, &keyword, "p", nullptr), 10007);
    // The keyword was added with a CM of 400. The get below reads 500, so the set changed the
    // loaded resource in place.
    EXPECT_EQ(host::slot<ResSet>(m, 8)(m, &keyword, "wres_keyword_ncm", "0:500"), 0);
    EXPECT_EQ(host::slot<ResGet>(m, 9)(m, &keyword, nullptr, buf, sizeof buf), 10006);
    EXPECT_EQ(host::slot<ResGet>(m, 9)(m, &keyword, "wres_keyword_ncm", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "hi, id : 3, nCm: 500\n");
    EXPECT_EQ(host::slot<Delete>(m, 7)(m, &keyword), 0);
    // The second delete finds nothing, as 60002 says. The filler is still loaded at this point,
    // and the tear-down succeeds all the same.
    EXPECT_EQ(host::slot<Delete>(m, 7)(m, &keyword), 60002);
    down(m);
}

TEST(WkxManager, InitialisedTwiceHandsOutOneManagerUntilTheLastUninitialise)
{
    Manager* a = up("[wkx]\n");
    Manager* b = nullptr;
    // While the engine is up, no configuration path is needed: null is accepted and the manager
    // that already exists comes back.
    ASSERT_EQ(Engine::get().initialize(&b, nullptr), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Engine::get().uninitialize(a), 0);
    EXPECT_EQ(get(a, "wwkx_param_version"), "1566") << "still up after the first";
    EXPECT_EQ(Engine::get().uninitialize(a), 0);
    // Two starts allow two ends. The third is refused, with the code that a null manager also
    // gives.
    EXPECT_EQ(Engine::get().uninitialize(a), 10008);
    EXPECT_EQ(Engine::get().uninitialize(nullptr), 10008);
    EXPECT_EQ(Engine::get().initialize(nullptr, nullptr), 10008);
}

struct RollbackCase {
    const char* hook;
    int code;
    // The failing module's own clean-up comes first in each list, followed by those of the modules
    // started before it.
    std::vector<std::string> undone; // in the order they must run
};

class WkxRollback : public ::testing::TestWithParam<RollbackCase> {};

TEST_P(WkxRollback, AFailingModuleUndoesTheEarlierStepsInReverse)
{
    const RollbackCase& c = GetParam();
    const std::string dir = host::temp_dir();
    const std::string cfg = "[wkx]\n" + host::log_section(dir + "/wkx.log");
    host::write_file(dir + "/wkx_g.cfg", cfg);
    setenv("WKX_TEST_FAIL_INIT", c.hook, 1);
    // The pointer starts as a non-null value that is not used, so the check below shows that the
    // failed start cleared it.
    Manager* m = reinterpret_cast<Manager*>(0x1);
    EXPECT_EQ(Engine::get().initialize(&m, (dir + "/wkx_g.cfg").c_str()), c.code);
    // The hook must be gone before the second start, which would otherwise fail in the same way.
    unsetenv("WKX_TEST_FAIL_INIT");
    EXPECT_EQ(m, nullptr);
    // The engine starts cleanly afterwards; its tear-down closes the log.
    ASSERT_EQ(Engine::get().initialize(&m, (dir + "/wkx_g.cfg").c_str()), 0);
    down(m);

    const std::string log = host::read_file(dir + "/wkx.log");
    const size_t failed = log.find(" ERROR: ret = ");
    // The second start logs this line, so it marks the end of the first one's rollback. The text
    // between the two marks leaves out the regular tear-down, which logs the same names.
    const size_t restarted = log.find("sglog_inst has been created!!");
    ASSERT_NE(failed, std::string::npos);
    ASSERT_NE(restarted, std::string::npos);
    const std::string rollback = log.substr(failed, restarted - failed);
    size_t at = 0;
    for (const std::string& step : c.undone) {
        // The search goes on from the step found last, so a step that ran too early is reported as
        // missing.
        const size_t next = rollback.find("] " + step + " | enter.", at);
        ASSERT_NE(next, std::string::npos) << step << " missing or out of order in\n" << rollback;
        at = next;
    }
    // The reverse check: modules after the failing one were not started, so their clean-up must
    // not appear. A module added to the engine belongs in this list and in the cases below.
    for (const char* other : {"wWkxDecUninitialize", "wWkxVprUninitialize", "wWkxVadUninitialize",
                              "destroyResMgr", "wWkxFeaUninitialize"}) {
        bool expected = false;
        for (const std::string& s : c.undone)
            expected = expected || s == other;
        if (!expected) {
            EXPECT_EQ(rollback.find(std::string("] ") + other + " | enter."), std::string::npos) << other;
        }
    }
}

// The rows spell out the start order: features, resources, VAD, vpr, decoder. Each row puts one
// more clean-up in front of the previous row's. A hook with "=" names the code to fail with, and
// those without one fail with 10008.
INSTANTIATE_TEST_SUITE_P(
    Modules, WkxRollback,
    ::testing::Values(RollbackCase{"fea=20002", 20002, {"wWkxFeaUninitialize"}},
                      RollbackCase{"res", 10008, {"destroyResMgr", "wWkxFeaUninitialize"}},
                      RollbackCase{"vad", 10008, {"wWkxVadUninitialize", "destroyResMgr", "wWkxFeaUninitialize"}},
                      RollbackCase{"vpr=90004", 90004,
                                   {"wWkxVprUninitialize", "wWkxVadUninitialize", "destroyResMgr",
                                    "wWkxFeaUninitialize"}},
                      RollbackCase{"dec", 10008,
                                   {"wWkxDecUninitialize", "wWkxVprUninitialize", "wWkxVadUninitialize",
                                    "destroyResMgr", "wWkxFeaUninitialize"}}));

TEST(WkxManager, ARefusedResourceManagerEndStopsTheTearDownWithTheLogStillUp)
{
    const std::string dir = host::temp_dir();
    Manager* m = up("[wkx]\n" + host::log_section(dir + "/wkx.log"));
    setenv("WKX_TEST_FAIL_INIT", "res_unload", 1);
    // The code of the failing step reaches the host, but the manager is given up anyway, so the
    // call cannot be repeated with the same pointer.
    EXPECT_EQ(Engine::get().uninitialize(m), 60010);
    unsetenv("WKX_TEST_FAIL_INIT");
    EXPECT_EQ(Engine::get().uninitialize(m), 10008) << "the manager is gone";
    // Everything starts again, and the logging set up before still writes.
    m = up("[wkx]\n");
    down(m);
    const std::string log = host::read_file(dir + "/wkx.log");
    size_t at = 0;
    // The order differs from the rollback's: here the features end before the resource manager,
    // there after it. The error line comes next, and the last entry stems from the new start.
    for (const char* step : {"wWkxDecUninitialize", "wWkxVprUninitialize", "wWkxVadUninitialize",
                             "wWkxFeaUninitialize", "destroyResMgr", "| destroyResMgr_ ret = 60010 ERROR: ret = 60010",
                             "sglog_inst has been created!!"}) {
        const size_t next = log.find(step, at);
        ASSERT_NE(next, std::string::npos) << step;
        at = next;
    }
}

TEST(WkxManager, AMissingConfigurationKeepsTheDefaultsAndOpensNoLog)
{
    const std::string dir = host::temp_dir();
    Manager* m = nullptr;
    // The folder does not exist either, so the check at the end can tell whether the engine
    // created it.
    const std::string missing = dir + "/none/wkx_g.cfg";
    // A missing file is not a failure: the start returns 0 and the values read below are the
    // defaults.
    ASSERT_EQ(Engine::get().initialize(&m, missing.c_str()), 0);
    EXPECT_EQ(get(m, "wwkx_param_sampleRate"), "16000");
    EXPECT_EQ(get(m, "wwkx_param_mode"), "0");
    EXPECT_EQ(m->setParam(nullptr, "1"), 10006); // an ERROR line, were there a log
    down(m);
    EXPECT_FALSE(host::exists(dir + "/none"));
}

TEST(WkxManager, ParametersAreRoutedCheckedAndRefused)
{
    Manager* m = up("[wkx]\n");
    EXPECT_EQ(m->setParam("wwkx_param_version", "2000"), 10006);
    EXPECT_EQ(get(m, "wwkx_param_version"), "1566");
    EXPECT_EQ(m->setParam("wfea_param_normal_none", "1"), 10006);
    EXPECT_EQ(get(m, "wfea_param_normal_none"), "ret 10006");
    EXPECT_EQ(m->setParam("wwkx_param_normal_none", "1"), 10006);
    EXPECT_EQ(m->setParam("wvad_param_nEndGap", "5"), 10006) << "outside the two blocks";
    EXPECT_EQ(m->setParam("wwkx_param_sid", "5"), 10006);
    EXPECT_EQ(m->setParam("nothing", "5"), 10006);
    EXPECT_EQ(m->setParam(nullptr, "5"), 10006);
    // On the manager a null value gives 10007 and a null name 10006, whereas an instance answers
    // both with 10008.
    EXPECT_EQ(m->setParam("wwkx_param_mode", nullptr), 10007);
    EXPECT_EQ(m->getParam("wwkx_param_mode", nullptr, 4), 10007);

    // Bools: exactly the words; the engine block reads back 0/1, the module's true/false.
    EXPECT_EQ(m->setParam("wwkx_param_bVadOn", "TRUE"), 0);
    EXPECT_EQ(get(m, "wwkx_param_bVadOn"), "1");
    EXPECT_EQ(m->setParam("wwkx_param_bVadOn", "yes"), 10006);
    // The refused word leaves the switch as it was, so the 1 from the set before is still read.
    EXPECT_EQ(get(m, "wwkx_param_bVadOn"), "1");
    EXPECT_EQ(m->setParam("wwkx_param_bVadOn", "-0"), 0);
    EXPECT_EQ(get(m, "wwkx_param_bVadOn"), "0");
    EXPECT_EQ(get(m, "wfea_param_isFtrJump"), "true");
    EXPECT_EQ(m->setParam("wfea_param_FtrJumpCnt", "3"), 0);
    EXPECT_EQ(get(m, "wfea_param_FtrJumpCnt"), "3");
    EXPECT_EQ(m->setParam("wfea_param_FtrJumpCnt", "x"), 20007);
    // The value lives on after the tear-down, so the 3 must not be left for later tests.
    EXPECT_EQ(m->setParam("wfea_param_FtrJumpCnt", "2"), 0);
    // The number is one more than the largest 32-bit signed integer, 2147483647, and is refused
    // rather than wrapped.
    EXPECT_EQ(m->setParam("wwkx_param_mlpDim", "2147483648"), 10006);

    // A buffer one byte short is refused and left as it was.
    char buf[8];
    // The pattern shows whether a refused get touches the buffer. "16000" needs 6 bytes, so length
    // 5 must leave all eight as they are and length 6 must succeed.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(m->getParam("wwkx_param_sampleRate", buf, 5), 10006);
    EXPECT_EQ(std::string(buf, sizeof buf), "xxxxxxxx");
    EXPECT_EQ(m->getParam("wfea_param_feaType", buf, 1), 20008); // the feature module refuses a short buffer as any get
    EXPECT_EQ(std::string(buf, sizeof buf), "xxxxxxxx");
    EXPECT_EQ(m->getParam("wwkx_param_sampleRate", buf, 6), 0);
    EXPECT_STREQ(buf, "16000");
    down(m);
}

struct FileCase {
    // This becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::string text;
    const char* param;
    const char* value;
    const char* reported; // a key reported on standard output, or null
};

class WkxConfigFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(WkxConfigFile, TheSectionIsReadAsWritten)
{
    const FileCase& c = GetParam();
    ::testing::internal::CaptureStdout();
    // The configuration is read inside this call, so standard output is captured around it alone.
    Manager* m = up(c.text);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(get(m, c.param), c.value);
    if (c.reported) {
        EXPECT_NE(out.find(std::string("init | para not suitable for normal operation, param = ") + c.reported + "\n"),
                  std::string::npos)
            << out;
    }
    // The block outlives the tear-down: put back what the case changed.
    EXPECT_EQ(m->setParam("wwkx_param_mlpDim", "1004"), 0);
    EXPECT_EQ(m->setParam("wwkx_param_mode", "0"), 0);
    down(m);
}

// A key in capitals is applied and still reported. Matching quotes are removed, but a lone opening
// quote stays in the value, which then is no number and gives 0, as "12abc" does. "[ wkx ]" with
// blanks does not name the section, so the default of 1004 remains, while "[WKX]" does. An empty
// value changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, WkxConfigFile,
    ::testing::Values(
        FileCase{"Capitalised", "[wkx]\nWWKX_PARAM_MODE = 2\n", "wwkx_param_mode", "2", "WWKX_PARAM_MODE"},
        FileCase{"DoubleQuotes", "[wkx]\nwwkx_param_mlpDim = \"3\"\n", "wwkx_param_mlpDim", "3", nullptr},
        FileCase{"SingleQuotes", "[wkx]\nwwkx_param_mlpDim='3'\n", "wwkx_param_mlpDim", "3", nullptr},
        FileCase{"OpeningQuoteOnly", "[wkx]\nwwkx_param_mlpDim = \"3\n", "wwkx_param_mlpDim", "0", nullptr},
        FileCase{"BlanksInBrackets", "[ wkx ]\nwwkx_param_mlpDim = 7\n", "wwkx_param_mlpDim", "1004", nullptr},
        FileCase{"SectionCase", "[WKX]\nwwkx_param_mlpDim = 8\n", "wwkx_param_mlpDim", "8", nullptr},
        FileCase{"Crlf", "[wkx]\r\n\twwkx_param_mlpDim = 5 \r\n[log]\r\n", "wwkx_param_mlpDim", "5", nullptr},
        FileCase{"CommentsAndOtherSections",
                 "wwkx_param_mlpDim = 1\n[dec]\nwwkx_param_mlpDim = 2\n[wkx]\n# wwkx_param_mlpDim = 3\n"
                 ";wwkx_param_mlpDim = 4\nwwkx_param_mlpDim = 6\nnot_a_param = 1\n",
                 "wwkx_param_mlpDim", "6", "not_a_param"},
        FileCase{"EmptyValueKeeps", "[wkx]\nwwkx_param_mlpDim =\n", "wwkx_param_mlpDim", "1004", nullptr},
        FileCase{"NotANumber", "[wkx]\nwwkx_param_mlpDim = 12abc\n", "wwkx_param_mlpDim", "0", nullptr},
        FileCase{"BoolWordsOnly", "[wkx]\nwwkx_param_bUseAgc = yes\n", "wwkx_param_bUseAgc", "0", nullptr}),
    [](const ::testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

TEST(WkxManager, TheFeatureBlockIsReadThroughTheFeatureModule)
{
    Manager* m = up("[wkx]\n");
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // Length 4 would hold the word but not its terminator. It is refused with the feature module's
    // own code, not the engine's 10006, and the buffer stays untouched.
    EXPECT_EQ(m->getParam("wfea_param_isNoCMN", buf, 4), 20008) << "\"true\" needs 5 bytes";
    EXPECT_EQ(std::string(buf, sizeof buf), "xxxxxxxx");
    EXPECT_EQ(m->getParam("wfea_param_isNoCMN", buf, 5), 0);
    EXPECT_STREQ(buf, "true");
    // A name starting with wmlp_ is answered through the same manager call as the wfea_ ones.
    EXPECT_EQ(get(m, "wmlp_param_nframe_stride"), "2");
    down(m);
}
