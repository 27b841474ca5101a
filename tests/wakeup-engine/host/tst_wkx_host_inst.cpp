// The wake-up instance as a host drives it: parameters, callbacks, results,
// start and stop, and the audio path, through the exported entry points with
// the real modules.
#include "wkx_host.h"
#include "wkx_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using host::Instance;
using host::Manager;

namespace {

// The network every start uses: 792 inputs (the default features), 8 outputs.
const std::string& network()
{
    // The bytes are built on the first call and shared by every later one. The fixture's 11 times
    // 72 gives the 792 inputs and its last layer gives the 8 outputs, so unit ids in the resources
    // below may run from 0 to 7.
    static const std::string bytes = host::sparse_model(SparseNetFixture(11, 72, {32, 8}, 0.3, 5));
    return bytes;
}

// Filler units 0 to 3 and keyword units 4 to 6 all stay below the network's 8 outputs. An id of 8
// or more here would make each start that uses these lists fail.
const char* const kFiller = "0 1,-200,sil\n2 3,-100,a\n";
const char* const kKeyword = "4 5 6,\"CM\":400,\"Keyword\":hi,\"ID\":3\n";

// One engine with one instance; resources by memory.
struct Rig {
    std::string dir;
    Manager* m = nullptr;
    Instance* inst = nullptr;

    // wkx: the switches turned on.
    explicit Rig(const std::string& wkx = "")
    {
        dir = host::temp_dir();
        // The process-wide blocks outlive an engine: every switch a test
        // turns is named each time. The decoder keeps the filler sequence,
        // whose state text arrives at every end of the stream.
        std::string engine;
        // A switch counts as on when its name occurs anywhere in wkx, so several names can be
        // given in one string. Rig("wwkx_param_bVadOn") writes that switch as 1 and the other
        // three as 0.
        for (const char* k : {"wwkx_param_bVadOn", "wwkx_param_bMd5On", "wwkx_param_bDumpMlpOut", "wwkx_param_bUseAgc"})
            engine += std::string(k) + " = " + (wkx.find(k) == std::string::npos ? "0" : "1") + "\n";
        host::write_file(dir + "/wkx_g.cfg", "[wkx]\n" + engine + "[dec]\nwdec_param_bFillerDec = 1\n" +
                                                 host::log_section(dir + "/wkx.log"));
        // Fatal assertions cannot be used in a constructor, so a failed initialize is only
        // recorded here and the next line runs regardless.
        EXPECT_EQ(host::Engine::get().initialize(&m, (dir + "/wkx_g.cfg").c_str()), 0);
        EXPECT_EQ(m->create(&inst), 0);
    }
    ~Rig()
    {
        // The instance goes before the engine that made it. A test that destroys the instance
        // itself must set inst to null, or it would be destroyed a second time here.
        if (inst) {
            EXPECT_EQ(m->destroy(inst), 0);
        }
        EXPECT_EQ(host::Engine::get().uninitialize(m), 0);
    }
    int add(int id, const char* type, const std::string& bytes)
    {
        // The code is returned rather than checked, so that a test can also expect a refusal. The
        // last two arguments, null and 0, mean that no further keys are passed with the resource.
        const host::ResKey k = host::key(id, type);
        return m->resourceAdd(&k, bytes.data(), 1, (uint32_t)bytes.size(), nullptr, 0);
    }
    // Filler 1, keyword 2, network 3.
    std::vector<host::ResKey> standard()
    {
        EXPECT_EQ(add(1, "WKX_FILLER", host::make_res("filler", kFiller)), 0);
        EXPECT_EQ(add(2, "WKX_KEYWORD", host::make_res("keyword", kKeyword)), 0);
        EXPECT_EQ(add(3, "WKX_MLP", network()), 0);
        // The order matters to callers: one test replaces entry 0 to swap the filler and entry 1
        // to swap the keyword.
        return {host::key(1, "WKX_FILLER"), host::key(2, "WKX_KEYWORD"), host::key(3, "WKX_MLP")};
    }
    int start(const std::vector<host::ResKey>& sets) { return inst->start(sets.data(), (int)sets.size()); }
    std::string log() const { return host::read_file(dir + "/wkx.log"); }
    std::string get(const char* name, int len = 2048)
    {
        // The buffer has at least one byte, so its pointer is usable even when len is 0, while the
        // call below still gets the len asked for. A failure comes back as text such as "ret
        // 10009", which lets one comparison cover both values and codes.
        std::vector<char> buf((size_t)(len > 0 ? len : 1), '\0');
        const int ret = inst->getParameter(name, buf.data(), len);
        return ret == 0 ? std::string(buf.data()) : "ret " + std::to_string(ret);
    }
};

// Audio: silent frames, then frames of a loud tone, 160 samples a frame.
std::vector<int16_t> audio(int quietFrames, int loudFrames, int tailQuiet = 0)
{
    std::vector<int16_t> s;
    for (int f = 0; f < quietFrames + loudFrames + tailQuiet; ++f)
        for (int i = 0; i < 160; ++i) {
            const bool loud = f >= quietFrames && f < quietFrames + loudFrames;
            // Time is counted from the first sample of the whole signal, so the tone runs on
            // without a jump between frames: frame 1, sample 0 is 160 / 16000 = 0.01 s.
            const double t = (f * 160 + i) / 16000.0;
            // The quiet part is not zero but a small fixed pattern between -4 and 4, starting -4,
            // 4, 3 in every frame. It is the same on each run, so results can be compared between
            // runs.
            s.push_back(loud ? (int16_t)(8000 * std::sin(2 * M_PI * 440 * t)) : (int16_t)((i * 7919) % 9 - 4));
        }
    return s;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping occurrences are counted as
    // well.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct Calls {
    std::vector<std::string> texts;
    static int record(void* user, const char* text)
    {
        // The user pointer given at registration leads back to the object. The text is copied into
        // a string, so it can be read after the callback has returned.
        static_cast<Calls*>(user)->texts.push_back(text);
        return 0;
    }
};

} // namespace

TEST(WkxInstParameters, RoutesChecksAndCodesAsTheHostSeesThem)
{
    Rig r;
    // The Rig's constructor has already created an instance, so the line with the VAD's starting
    // values is in the log by now. The end gap of 30 in it is what the later sets change.
    EXPECT_NE(r.log().find("] wWkxVadInitialize | param: wvad_param_normal_none:0,wvad_param_sampleRate:16000,"
                           "wvad_param_nEnergyThreshold:10,wvad_param_nEndGap:30,wvad_param_isDebugOn:0,"
                           "wvad_param_isLogVadFileOut:0,wvad_param_isLogVadFileIn:0,wvad_param_normal_count:0,\n"),
              std::string::npos);
    const std::string longSid(2000, 's');
    EXPECT_EQ(r.inst->setParameter("wwkx_param_sid", longSid.c_str()), 0);
    // The read buffer of 2048 would hold all 2000 characters, so the cut to 1023 must come from
    // the set and not from the get.
    EXPECT_EQ(r.get("wwkx_param_sid"), std::string(1023, 's'));
    EXPECT_EQ(r.inst->setParameter("wwkx_param_sid", "abcde"), 0);
    // Five characters need a sixth byte for the terminator. A short buffer is refused rather than
    // filled with a cut text.
    EXPECT_EQ(r.get("wwkx_param_sid", 5), "ret 10009");
    EXPECT_EQ(r.get("wwkx_param_sid", 6), "abcde");
    // Module codes are passed on: the VAD's and, now, the decoder's.
    EXPECT_EQ(r.inst->setParameter("wvad_param_nEndGap", "40"), 40007);
    // A number the VAD does not accept and a text that is no number share one code.
    EXPECT_EQ(r.inst->setParameter("wvad_param_nEndGap", "twenty"), 40007);
    EXPECT_EQ(r.inst->setParameter("wvad_param_nEndGap", "25"), 0);
    EXPECT_EQ(r.get("wvad_param_nEndGap"), "25");
    EXPECT_EQ(r.inst->setParameter("wdec_param_nCmThreshold", "abc"), 30003);
    EXPECT_EQ(r.inst->setParameter("wdec_param_nCmThreshold", "300"), 0);
    EXPECT_EQ(r.get("wdec_param_nCmThreshold"), "300");
    // The decoder answers a zero length with a code of its own, where the engine's parameters give
    // 10009.
    EXPECT_EQ(r.get("wdec_param_nCmThreshold", 0), "ret 30005");
    EXPECT_EQ(r.inst->setParameter("wfea_param_feaType", "x"), 20003);
    struct Row {
        const char* name;
        const char* value;
        int code;
    };
    // Every row but the last is a refusal. The last one succeeds and leaves mlpDim at 16, which
    // the get below and the check after the stop both build on. The null name is replaced in the
    // message because streaming a null character pointer is undefined.
    for (const Row& row : {Row{"wres_param_is_calc_md5", "1", 10006}, Row{"wwkx_param_version", "1", 10006},
                           Row{"wwkx_param_normal_none", "1", 10006}, Row{"wvad_param_normal_count", "1", 10006},
                           Row{"nothing", "1", 10006}, Row{nullptr, "1", 10008}, Row{"wwkx_param_mode", nullptr, 10008},
                           Row{"wwkx_param_bVadOn", "yes", 10006}, Row{"wwkx_param_mlpDim", "16", 0}})
        EXPECT_EQ(r.inst->setParameter(row.name, row.value), row.code) << (row.name ? row.name : "null");
    EXPECT_EQ(r.get("wwkx_param_mlpDim"), "16");
    EXPECT_EQ(r.get("wwkx_param_version"), "1566");
    EXPECT_EQ(r.get("wwkx_param_version", 4), "ret 10009");
    EXPECT_EQ(r.get("wres_param_is_calc_md5"), "ret 10006");
    // With room in the buffer this name gives 10006, with length 0 it gives 10009: the length is
    // judged before the name is refused. A null name comes before both, as the call with all
    // arguments empty shows.
    EXPECT_EQ(r.get("wres_param_is_calc_md5", 0), "ret 10009");
    EXPECT_EQ(r.get("nothing"), "ret 10006");
    EXPECT_EQ(r.inst->getParameter(nullptr, nullptr, 0), 10006);
    EXPECT_EQ(r.inst->getParameter("wwkx_param_mode", nullptr, 8), 10007);

    // Started: every set is refused, gets still answer.
    ASSERT_EQ(r.start(r.standard()), 0);
    EXPECT_EQ(r.inst->setParameter("wwkx_param_mode", "0"), 10003);
    EXPECT_EQ(r.inst->setParameter("wvad_param_nEndGap", "20"), 10003);
    // The refused set left no trace: the value is still the 25 from before the start, not 20.
    EXPECT_EQ(r.get("wvad_param_nEndGap"), "25");
    EXPECT_EQ(r.inst->stop(), 0);
    // The stop brings the process-wide values back.
    EXPECT_EQ(r.get("wwkx_param_mlpDim"), "1004");
}

TEST(WkxInstCallbacks, RegistryResultsOnceAndCallsFromInside)
{
    Rig r;
    // Registering a name that is already taken succeeds, and a single unregister is enough
    // afterwards. Unknown names give 10006, a null name or a null function 10008.
    EXPECT_EQ(r.inst->registerCallBacks("func_wake_up", Calls::record, nullptr), 0);
    EXPECT_EQ(r.inst->registerCallBacks("func_wake_up", Calls::record, nullptr), 0);
    EXPECT_EQ(r.inst->unRegisterCallBacks("func_wake_up"), 0);
    EXPECT_EQ(r.inst->registerCallBacks("func_nothing", Calls::record, nullptr), 10006);
    EXPECT_EQ(r.inst->registerCallBacks(nullptr, Calls::record, nullptr), 10008);
    EXPECT_EQ(r.inst->registerCallBacks("func_dec_state", nullptr, nullptr), 10008);
    EXPECT_EQ(r.inst->unRegisterCallBacks("func_nothing"), 10006);
    EXPECT_EQ(r.inst->unRegisterCallBacks(nullptr), 10008);

    // The decoder state arrives at every end of the stream: the second
    // registration is the one called, and none after unregistering.
    Calls first, second;
    ASSERT_EQ(r.inst->registerCallBacks("func_dec_state", Calls::record, &first), 0);
    ASSERT_EQ(r.inst->registerCallBacks("func_dec_state", Calls::record, &second), 0);
    const auto sets = r.standard();
    ASSERT_EQ(r.start(sets), 0);
    const std::vector<int16_t> a = audio(10, 40, 10);
    // Sizes are in bytes: 60 frames of 160 samples are 9600 samples or 19200 bytes. Status 0 does
    // not end the stream, so the end, and with it the callback, comes from the stop below.
    EXPECT_EQ(r.inst->write(a.data(), (int)(a.size() * 2), 0), 0);
    EXPECT_EQ(r.inst->stop(), 0);
    EXPECT_TRUE(first.texts.empty());
    ASSERT_EQ(second.texts.size(), 1u);
    const std::string state = second.texts[0];
    // The size checks that follow need a text: an empty one would turn the first getResult into a
    // call with length 0, which is refused for another reason.
    ASSERT_FALSE(state.empty());

    // A result is handed out once, and only into a buffer that holds it.
    std::vector<char> buf(state.size() + 8, 'x');
    // The start value of -1 makes it visible that even the refused call writes 0 to the count.
    int n = -1;
    // One byte is missing for the terminator. The refusal does not use the result up, so the next
    // call with one byte more still gets it, and n then counts the text without its terminator.
    EXPECT_EQ(r.inst->getResult("rlt_dec_state", buf.data(), (int)state.size(), &n), 10009);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r.inst->getResult("rlt_dec_state", buf.data(), (int)state.size() + 1, &n), 0);
    EXPECT_EQ(std::string(buf.data()), state);
    EXPECT_EQ(n, (int)state.size());
    // Asking again is no error: the call returns 0 with an empty text and a count of 0, so a host
    // must look at the count to know whether there was a result.
    EXPECT_EQ(r.inst->getResult("rlt_dec_state", buf.data(), (int)buf.size(), &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(r.inst->getResult("rlt_nothing", buf.data(), 8, &n), 10006);
    EXPECT_EQ(r.inst->getResult("rlt_wake_up", nullptr, 8, &n), 10008);
    EXPECT_EQ(r.inst->getResult("rlt_wake_up", buf.data(), 0, &n), 10007);

    ASSERT_EQ(r.inst->unRegisterCallBacks("func_dec_state"), 0);
    // The second run ends its stream without a registered callback, and the count of texts stays
    // at the one from the first run.
    ASSERT_EQ(r.start(sets), 0);
    EXPECT_EQ(r.inst->stop(), 0);
    EXPECT_EQ(second.texts.size(), 1u);
}

namespace {

// What a callback may do with its own instance.
struct Inside {
    Manager* m = nullptr;
    Instance* inst = nullptr;
    std::string result, param;
    // The codes start at -1, which differs from every code expected later, so a call that was not
    // made cannot pass for an answer.
    int start = -1, stop = -1, write = -1, destroy = -1, calls = 0;
    static int run(void* user, const char*)
    {
        Inside* s = static_cast<Inside*>(user);
        ++s->calls;
        char buf[1024];
        int n = 0;
        // The result can be fetched while the callback is still running, so the engine must have
        // stored it before calling out.
        if (s->inst->getResult("rlt_dec_state", buf, sizeof buf, &n) == 0)
            s->result = buf;
        if (s->inst->getParameter("wwkx_param_mode", buf, sizeof buf) == 0)
            s->param = buf;
        // The calls below get valid arguments, a loaded key and 320 bytes out of a 1024-byte
        // buffer, so that a refusal can only be due to the callback being under way.
        const host::ResKey k = host::key(1, "WKX_FILLER");
        s->start = s->inst->start(&k, 1);
        s->stop = s->inst->stop();
        s->write = s->inst->write(buf, 320, 0);
        // If this succeeded, the instance would be gone while its own stop is still on the stack.
        s->destroy = s->m->destroy(s->inst);
        return 0;
    }
};

} // namespace

TEST(WkxInstCallbacks, InsideItsOwnCallbackTheInstanceAnswersButDoesNotChange)
{
    Rig r;
    Inside in;
    in.m = r.m;
    in.inst = r.inst;
    ASSERT_EQ(r.inst->registerCallBacks("func_dec_state", Inside::run, &in), 0);
    ASSERT_EQ(r.start(r.standard()), 0);
    const std::vector<int16_t> a = audio(10, 40, 10);
    ASSERT_EQ(r.inst->write(a.data(), (int)(a.size() * 2), 0), 0);
    // The refused stop from inside the callback does not disturb the outer one, which completes
    // with 0.
    EXPECT_EQ(r.inst->stop(), 0);
    ASSERT_EQ(in.calls, 1);
    EXPECT_FALSE(in.result.empty());
    EXPECT_EQ(in.param, "0");
    EXPECT_EQ(in.start, 10003);
    EXPECT_EQ(in.stop, 10003);
    EXPECT_EQ(in.write, 10003);
    EXPECT_EQ(in.destroy, 10003);
    // The instance is intact and idle.
    EXPECT_EQ(r.inst->stop(), 10004);
}

TEST(WkxInstStart, SetListsAndTheirCuts)
{
    Rig r;
    std::vector<host::ResKey> sets = r.standard();
    // Sets 19 and 20 name nothing loaded: only the first 18 take part.
    while (sets.size() < 18)
        sets.push_back(host::key(3, "WKX_MLP"));
    // The list now has 20 entries: the three standard keys, the network's key repeated up to the
    // 18th place, and two unknown keys. The start succeeds, so repeated keys are accepted and the
    // last two are not looked up.
    sets.push_back(host::key(77, "WKX_FILLER"));
    sets.push_back(host::key(78, "WKX_FILLER"));
    EXPECT_EQ(r.start(sets), 0);
    EXPECT_EQ(r.inst->stop(), 0);
    // Index 17 is the last entry that counts. With unknown key 77 moved there, the lookup fails
    // and so does the start.
    sets[17] = sets[18];
    EXPECT_EQ(r.start(sets), 10005) << "the 18th set takes part";
    EXPECT_EQ(r.inst->stop(), 10004) << "a failed start leaves the instance idle";

    // 16 keywords, a filler and a network: 15 keyword entries and no room
    // for the filler, so the decoder refuses the list.
    std::vector<host::ResKey> many;
    // The same keyword text is loaded under 16 ids, 10 to 25, since the limit counts resources and
    // not different keywords.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(r.add(10 + i, "WKX_KEYWORD", host::make_res("keyword", kKeyword)), 0);
        many.push_back(host::key(10 + i, "WKX_KEYWORD"));
    }
    many.push_back(host::key(1, "WKX_FILLER"));
    many.push_back(host::key(3, "WKX_MLP"));
    EXPECT_EQ(r.start(many), 30004);
    const std::string log = r.log();
    // The two messages follow from each other: of 16 keywords 15 are taken, which leaves 15 - 15 =
    // 0 places for the one filler. The spelling must match the logged text exactly.
    EXPECT_NE(log.find(" | KeyWordResNum=16 ,which should be less equl 15"), std::string::npos);
    EXPECT_NE(log.find(" | nFillerNum=1 ,which should be less equl 0"), std::string::npos);
    // Everything was given back: the keywords can be deleted.
    const host::ResKey k10 = host::key(10, "WKX_KEYWORD");
    // The delete is the probe for a leaked link: it succeeds only if the failed start let go of
    // the keyword.
    EXPECT_EQ(r.m->resourceDelete(&k10), 0);

    EXPECT_EQ(r.inst->start(nullptr, 1), 10008);
    EXPECT_EQ(r.inst->start(sets.data(), 0), 10008);
    EXPECT_EQ(r.inst->stop(), 10004);
    EXPECT_EQ(r.inst->write("ab", 2, 0), 10004);
}

TEST(WkxInstStart, UnitsBeyondTheNetworkAreRefusedBeforeAnythingStarts)
{
    // The VAD is on so that the last start can show whether a refused start left it running.
    Rig r("wwkx_param_bVadOn");
    std::vector<host::ResKey> sets = r.standard();
    struct Case {
        const char* type;
        const char* kind;
        const char* lines;
    };
    // The network has 8 outputs: id 8 is one too many; nine units as well.
    const Case cases[] = {{"WKX_FILLER", "filler", "0 8,-200,sil\n"},
                          {"WKX_FILLER", "filler", "0,1,a\n0,1,b\n0,1,c\n0,1,d\n0,1,e\n0,1,f\n0,1,g\n0,1,h\n0,1,i\n"},
                          {"WKX_KEYWORD", "keyword", "1 8,\"CM\":400,\"Keyword\":hi,\"ID\":3\n"}};
    int id = 40;
    for (const Case& c : cases) {
        // Adding succeeds although the units do not fit, as the network is not named here. The
        // mismatch comes out when both are listed in one start.
        ASSERT_EQ(r.add(id, c.type, host::make_res(c.kind, c.lines)), 0) << c.lines;
        std::vector<host::ResKey> bad = sets;
        // Only one entry of the copy is replaced, at the place standard() gives its type, so the
        // refusal must come from that resource.
        bad[std::strcmp(c.type, "WKX_FILLER") == 0 ? 0 : 1] = host::key(id, c.type);
        EXPECT_EQ(r.start(bad), 10006) << c.lines;
        const host::ResKey k = host::key(id, c.type);
        EXPECT_EQ(r.m->resourceDelete(&k), 0) << "the links were given back";
        ++id;
    }
    // Nothing was left started: the VAD starts again.
    EXPECT_EQ(r.start(sets), 0);
    EXPECT_EQ(r.inst->stop(), 0);
}

TEST(WkxInstStart, InstanceSwitchesLastUntilTheStop)
{
    Rig r;
    const auto sets = r.standard();
    EXPECT_EQ(r.inst->setParameter("wwkx_param_bVadOn", "1"), 0);
    ASSERT_EQ(r.start(sets), 0);
    EXPECT_EQ(r.get("wwkx_param_bVadOn"), "1");
    EXPECT_EQ(r.inst->stop(), 0);
    // The switch was set on the instance, so the stop drops it and the 0 from the Rig's
    // configuration shows again. A host has to set it anew before each start that needs it.
    EXPECT_EQ(r.get("wwkx_param_bVadOn"), "0");
    // Destroying a started instance stops it: its links are given back.
    ASSERT_EQ(r.start(sets), 0);
    EXPECT_EQ(r.m->destroy(r.inst), 0);
    // The destructor would otherwise destroy the instance again.
    r.inst = nullptr;
    const host::ResKey k = host::key(2, "WKX_KEYWORD");
    EXPECT_EQ(r.m->resourceDelete(&k), 0);
}

namespace {

// Runs the body in a fresh working directory.
template <class F>
void in_dir(const std::string& dir, F f)
{
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // A fatal assertion inside f only leaves f itself, so the old directory is restored even then.
    // The working directory belongs to the whole process, and later tests would otherwise run in
    // the wrong place.
    f();
    ASSERT_EQ(chdir(old), 0);
}

} // namespace

TEST(WkxInstStop, DumpFilesHoldOneLineOfTheNetworksOutputsPerFrame)
{
    Rig r("wwkx_param_bDumpMlpOut");
    const auto sets = r.standard();
    const std::vector<int16_t> a = audio(20, 60, 20);
    const std::string work = host::temp_dir();
    in_dir(work, [&] {
        // The id shapes the file name: "/tmp/rec/a.wav" gives a_mlp.txt without the folder, and
        // "abc" gives only _mlp.txt. It is set before each start because a started instance
        // refuses it.
        for (const char* sid : {"/tmp/rec/a.wav", "abc"}) {
            ASSERT_EQ(r.inst->setParameter("wwkx_param_sid", sid), 0);
            ASSERT_EQ(r.start(sets), 0);
            ASSERT_EQ(r.inst->write(a.data(), (int)(a.size() * 2), 1), 0);
            ASSERT_EQ(r.inst->stop(), 0);
        }
    });
    const std::vector<std::string> a1 = host::lines(host::read_file(work + "/a_mlp.txt"));
    const std::vector<std::string> a2 = host::lines(host::read_file(work + "/_mlp.txt"));
    // 100 frames of 160 samples hold 98 frames of 400: 98 score rows, each
    // the network's 8 outputs, though mlpDim asks for 1004.
    ASSERT_EQ(a1.size(), 98u);
    // Equal files for equal audio show that the first run leaves nothing behind that changes the
    // scores of the second.
    EXPECT_EQ(a1, a2);
    for (const std::string& l : a1) {
        // Each value is followed by a blank, the last one too, so the 8 blanks count the 8
        // outputs.
        EXPECT_EQ(count(l, " "), 8u) << l;
        EXPECT_EQ(l.back(), ' ');
    }
}

TEST(WkxInstStop, TheDigestLineIsTheMd5OfEveryByteWritten)
{
    Rig r("wwkx_param_bMd5On");
    ASSERT_EQ(r.start(r.standard()), 0);
    const std::vector<int16_t> a = audio(5, 20, 5);
    std::string bytes(reinterpret_cast<const char*>(a.data()), a.size() * 2);
    bytes += "xyz"; // an odd tail is digested as written
    ASSERT_EQ(r.inst->write(bytes.data(), 1000, 0), 0);
    // The negative length must add nothing to the digest. The 9603 bytes are covered by the first
    // 1000 and the 8603 of the next call.
    ASSERT_EQ(r.inst->write(bytes.data() + 1000, -5, 0), 0);
    ASSERT_EQ(r.inst->write(bytes.data() + 1000, (int)bytes.size() - 1000, 2), 0);
    ASSERT_EQ(r.inst->stop(), 0);
    const std::string file = host::temp_dir() + "/audio.raw";
    host::write_file(file, bytes);
    FILE* p = popen(("md5sum '" + file + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    // Only the 32 hex digits at the start of the output are read. The 33rd byte stays 0 and ends
    // the text.
    char sum[33] = {0};
    ASSERT_EQ(fread(sum, 1, 32, p), 32u);
    pclose(p);
    EXPECT_NE(r.log().find("] " + std::string(sum) + "\n"), std::string::npos) << sum;
}

TEST(WkxInstAudio, ChunksCountsAndTheEndOfTheStream)
{
    Rig r;
    Calls state;
    ASSERT_EQ(r.inst->registerCallBacks("func_dec_state", Calls::record, &state), 0);
    ASSERT_EQ(r.start(r.standard()), 0);
    const std::vector<int16_t> a = audio(0, 10);
    const std::string before = r.log();
    ASSERT_EQ(r.inst->write(a.data(), 1000, 0), 0);
    // Cutting the log at its earlier length leaves just the lines of this one write.
    const std::string wrote = r.log().substr(before.size());
    const std::vector<int16_t> more = audio(10, 40, 10);
    ASSERT_EQ(r.inst->write(more.data(), (int)(more.size() * 2), 0), 0);
    // The 1000 bytes are passed on in pieces of 320: three full ones make 960, and the remaining
    // 40 follow as the fourth.
    EXPECT_EQ(count(wrote, " | wFeaAudioWrite bytes = "), 4u);
    const size_t b1 = wrote.find(" | wFeaAudioWrite bytes = 320\n");
    const size_t b4 = wrote.find(" | wFeaAudioWrite bytes = 40\n");
    EXPECT_NE(b1, std::string::npos);
    EXPECT_EQ(count(wrote, " | wFeaAudioWrite bytes = 320\n"), 3u);
    EXPECT_TRUE(b4 != std::string::npos && b4 > b1);
    // A negative count writes nothing; 0 bytes with the end status runs only
    // the end of the stream; status 2 is ordinary audio.
    const size_t mark = r.log().size();
    EXPECT_EQ(r.inst->write(a.data(), -40, 0), 0);
    EXPECT_EQ(r.inst->write(a.data(), 0, 1), 0);
    EXPECT_EQ(count(r.log().substr(mark), " | wFeaAudioWrite bytes = "), 0u);
    EXPECT_EQ(state.texts.size(), 1u);
    // Audio is still taken after the end of the stream. Status 2 does not end it again, so the
    // second text comes only with the stop.
    EXPECT_EQ(r.inst->write(more.data(), (int)(more.size() * 2), 2), 0);
    EXPECT_EQ(state.texts.size(), 1u);
    EXPECT_EQ(r.inst->write(nullptr, 640, 0), 10008);
    EXPECT_EQ(r.inst->stop(), 0);
    EXPECT_EQ(state.texts.size(), 2u);
}

TEST(WkxInstAudio, TheGainSwitchOnlyDigestsTheBytes)
{
    Rig r("wwkx_param_bUseAgc");
    ASSERT_EQ(r.start(r.standard()), 0);
    const std::vector<int16_t> a = audio(10, 40, 10);
    const size_t mark = r.log().size();
    ASSERT_EQ(r.inst->write(a.data(), (int)(a.size() * 2), 1), 0);
    const std::string wrote = r.log().substr(mark);
    // With the switch on, no audio reaches the feature module, although the whole signal was
    // written.
    EXPECT_EQ(count(wrote, " | wFeaAudioWrite bytes = "), 0u);
    EXPECT_EQ(count(wrote, "wWkxFeaFlush | enter."), 1u) << "the end of the stream still runs";
    EXPECT_EQ(r.inst->stop(), 0);
}

TEST(WkxInstAudio, ASpeechBeginReachesTheHostWithItsFrame)
{
    Rig r("wwkx_param_bVadOn");
    Calls begins;
    ASSERT_EQ(r.inst->registerCallBacks("func_vad_begin", Calls::record, &begins), 0);
    ASSERT_EQ(r.start(r.standard()), 0);
    // Frames 27 on are loud: the sixth active frame of ten is frame 32, and
    // the segment begins 15 frames before it.
    const std::vector<int16_t> a = audio(27, 60, 40);
    // Pieces of 77 samples do not line up with the 160-sample frames, so the reported frame must
    // not depend on how the host cuts its audio. The last piece is the 69 samples left of 20320.
    for (size_t at = 0; at < a.size(); at += 77) {
        const size_t n = std::min<size_t>(77, a.size() - at);
        ASSERT_EQ(r.inst->write(a.data() + at, (int)(n * 2), 0), 0);
    }
    EXPECT_EQ(r.inst->stop(), 0);
    ASSERT_EQ(begins.texts.size(), 1u);
    // The number is 32 - 15 = 17. The text is compared whole, because hosts receive exactly this
    // form.
    EXPECT_EQ(begins.texts[0], "{\"rlt\":[\"ibegin\":17]}");
}

TEST(WkxInstCreate, AFailedConstructionStepIsReportedAndNothingHandedOut)
{
    Rig r;
    for (const char* step : {"inst_aes=70006", "inst_vad=40009", "inst_fea=20005", "inst_vpr=90006", "inst_dec=30005"}) {
        // The variable names a construction step and the code it shall fail with. It is set after
        // the Rig exists, so the Rig's own instance is not affected.
        ASSERT_EQ(setenv("WKX_TEST_FAIL_INIT", step, 1), 0);
        // The pointer starts as some non-null address that is not dereferenced, so that the null
        // check below proves the failing call cleared it.
        Instance* inst = reinterpret_cast<Instance*>(&r);
        EXPECT_EQ(r.m->create(&inst), std::atoi(std::strchr(step, '=') + 1)) << step;
        EXPECT_EQ(inst, nullptr) << step;
    }
    unsetenv("WKX_TEST_FAIL_INIT");
    // The steps before a failing one were undone (the leak check at exit
    // sees them), and creation works again.
    Instance* inst = nullptr;
    // The Rig's instance is still alive, so this also shows two instances side by side in one
    // manager.
    ASSERT_EQ(r.m->create(&inst), 0);
    EXPECT_EQ(r.m->destroy(inst), 0);
}
