// The energy VAD through its module functions: what each read hands out and
// reports for streams built frame by frame, and the parameter calls.
#include "wkx_vad_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string temp_dir()
{
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/wkxvad.XXXXXX";
    if (!mkdtemp(&t[0]))
        std::abort();
    return t;
}

// The module stays initialised for the whole run, with the defaults.
struct Module : ::testing::Environment {
    void SetUp() override { ASSERT_EQ(wWkxVadInitialize("/nonexistent/wkx_g.cfg"), 0); }
    void TearDown() override { wWkxVadUninitialize(); }
};
const auto* const kModule = ::testing::AddGlobalTestEnvironment(new Module);

// A stream described frame by frame: 'L' loud (RMS far above e^10), '.'
// quiet noise, '0' digital silence.
std::vector<int16_t> audio(const std::string& frames)
{
    std::vector<int16_t> s;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-20, 20);
    for (size_t f = 0; f < frames.size(); ++f)
        for (int i = 0; i < 160; ++i) {
            const double t = (double)(f * 160 + i) / 16000.0;
            int16_t v = 0;
            if (frames[f] == 'L')
                v = (int16_t)(6000 * std::sin(2 * M_PI * 300 * t)) ;
            else if (frames[f] == '.')
                v = (int16_t)noise(rng);
            s.push_back(v);
        }
    return s;
}

std::string frames(int n, char c) { return std::string((size_t)n, c); }

struct Event {
    int state;
    int frame;
    bool operator==(const Event& o) const { return state == o.state && frame == o.frame; }
};
std::ostream& operator<<(std::ostream& os, const Event& e) { return os << "{" << e.state << "," << e.frame << "}"; }

// Drives an instance as the wake-up instance does: a write of at most 160
// samples, then reads with a 1024-byte buffer until the state is 0 or 4.
struct Stream {
    void* h = nullptr;
    std::vector<int16_t> out;   // every sample handed out
    std::vector<Event> events;  // every read's state other than 0 and 2
    std::vector<int> firstOut;  // the stream frame of the first sample of each read
    Stream()
    {
        EXPECT_EQ(wWkxVadCreateInst(&h), 0);
        EXPECT_EQ(wWkxVadStart(h), 0);
    }
    ~Stream()
    {
        wWkxVadStop(h);
        EXPECT_EQ(wWkxVadDestroyInst(h), 0);
    }
    void drain(int bufBytes = 1024)
    {
        for (;;) {
            char buf[2048];
            int n = -1;
            WkxVadStatus st{99, 99};
            ASSERT_EQ(wWkxVadRead(h, buf, bufBytes, &n, &st), 0);
            ASSERT_EQ(n % 320, 0);
            const int16_t* p = reinterpret_cast<const int16_t*>(buf);
            out.insert(out.end(), p, p + n / 2);
            if (st.nStatus != 0 && st.nStatus != 2)
                events.push_back({st.nStatus, st.nBeginFrame});
            if (st.nStatus == 0 || st.nStatus == 4)
                return;
        }
    }
    // Writes the stream in pieces of the given sample counts (cycled).
    void feed(const std::vector<int16_t>& s, const std::vector<int>& pieces = {160})
    {
        size_t at = 0;
        for (size_t k = 0; at < s.size(); ++k) {
            const size_t n = std::min<size_t>((size_t)pieces[k % pieces.size()], s.size() - at);
            ASSERT_EQ(wWkxVadWrite(h, s.data() + at, (int)(n * 2)), 0);
            at += n;
            drain();
        }
    }
    void end()
    {
        ASSERT_EQ(wWkxVadFlush(h), 0);
        drain();
    }
};

std::vector<int16_t> span(const std::vector<int16_t>& s, int fromFrame, int toFrame)
{
    return std::vector<int16_t>(s.begin() + fromFrame * 160, s.begin() + (toFrame + 1) * 160);
}

} // namespace

TEST(WkxVadSegments, TheLeadInStartsFifteenFramesBeforeTheRecognition)
{
    struct Case {
        std::string frames;
        int begin, firstFrame, lastFrame; // the state-1 frame and what is handed out
    };
    // Recognised at 40 (frames 35..40 loud): begin 25, frames 26 on.
    // Recognised at 8 (frames 3..8): begin 0, frames 1 on.
    for (const Case& c : {Case{frames(35, '.') + frames(30, 'L') + frames(35, '.'), 25, 26, 94},
                          Case{frames(3, '.') + frames(30, 'L') + frames(35, '.'), 0, 1, 62}}) {
        Stream r;
        const auto s = audio(c.frames);
        r.feed(s);
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(r.events[0], (Event{1, c.begin}));
        // The segment ends at the 30th quiet frame in a row.
        ASSERT_EQ(r.events.size(), 2u);
        EXPECT_EQ(r.events[1], (Event{3, c.lastFrame}));
        EXPECT_EQ(r.out, span(s, c.firstFrame, c.lastFrame));
    }
}

TEST(WkxVadSegments, AnEndComesAtTheGapAndNoSooner)
{
    // Loud 1..6: recognised at 6, the quiet run 7..36 ends it at 36.
    Stream r;
    const auto s = audio("." + frames(6, 'L') + frames(40, '.'));
    r.feed(s);
    EXPECT_EQ(r.events, (std::vector<Event>{{1, 0}, {3, 36}}));
    EXPECT_EQ(r.out, span(s, 1, 36));
    // A short loud burst inside the gap keeps the segment open.
    Stream k;
    const auto t = audio(frames(10, 'L') + frames(29, '.') + "L" + frames(40, '.'));
    k.feed(t);
    EXPECT_EQ(k.events, (std::vector<Event>{{1, 0}, {3, 39 + 30}}));
}

TEST(WkxVadSegments, FlushClosesAnOpenSegmentOnceThenReportsTheEnd)
{
    const auto s = audio(frames(5, '.') + frames(40, 'L'));
    {
        // The last frame is judged after the flush: state 3 with that frame.
        Stream r;
        r.feed(std::vector<int16_t>(s.begin(), s.end() - 160));
        ASSERT_EQ(wWkxVadWrite(r.h, s.data() + s.size() - 160, 320), 0);
        r.end();
        r.drain();
        EXPECT_EQ(r.events, (std::vector<Event>{{1, 0}, {3, 44}, {4, -1}, {4, -1}}));
        EXPECT_EQ(r.out, span(s, 1, 44));
    }
    {
        // Every frame judged before the flush: state 3 with frame -1, no bytes.
        Stream r;
        r.feed(s);
        const size_t had = r.out.size();
        r.end();
        EXPECT_EQ(r.out.size(), had);
        r.drain();
        EXPECT_EQ(r.events, (std::vector<Event>{{1, 0}, {3, -1}, {4, -1}, {4, -1}}));
    }
    {
        // No speech: only state 4 once flushed; half a frame is never judged.
        Stream r;
        r.feed(audio(frames(50, '.')));
        ASSERT_EQ(wWkxVadWrite(r.h, s.data(), 100), 0);
        r.end();
        EXPECT_EQ(r.events, (std::vector<Event>{{4, -1}}));
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(WkxVadSegments, BufferRoomDecidesWhatOneReadTakes)
{
    Stream r;
    const auto s = audio(frames(10, 'L'));
    ASSERT_EQ(wWkxVadWrite(r.h, s.data(), (int)(s.size() * 2)), 0);
    char buf[1024];
    int n = -1;
    WkxVadStatus st{};
    for (int room : {0, 1, 320}) {
        ASSERT_EQ(wWkxVadRead(r.h, buf, room, &n, &st), 0);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(st.nStatus, 0) << room;
    }
    // Nothing was judged: the first roomy read sees speech at frame 6.
    ASSERT_EQ(wWkxVadRead(r.h, buf, 1024, &n, &st), 0);
    EXPECT_EQ(n, 960);
    EXPECT_EQ(st.nStatus, 1);
    EXPECT_EQ(st.nBeginFrame, 0);
    ASSERT_EQ(wWkxVadRead(r.h, buf, 641, &n, &st), 0);
    EXPECT_EQ(n, 640);
    ASSERT_EQ(wWkxVadRead(r.h, buf, 640, &n, &st), 0);
    EXPECT_EQ(n, 320);
    EXPECT_EQ(st.nStatus, 2);
}

TEST(WkxVadSegments, DigitalSilenceIsNeverActive)
{
    const std::string dir = temp_dir();
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    {
        Stream r;
        ASSERT_EQ(wWkxVadStop(r.h), 0);
        ASSERT_EQ(wWkxVadSetParameter(r.h, "wvad_param_isDebugOn", "1"), 0);
        ASSERT_EQ(wWkxVadSetParameter(r.h, "wvad_param_nEnergyThreshold", "-1000"), 0);
        ASSERT_EQ(wWkxVadSetParameter(r.h, "wvad_param_sid", "/x/take.wav"), 0);
        ASSERT_EQ(wWkxVadStart(r.h), 0);
        r.feed(audio(frames(20, '0')));
        r.end();
        EXPECT_EQ(r.events, (std::vector<Event>{{4, -1}}));
        EXPECT_TRUE(r.out.empty());
    }
    std::ifstream f(dir + "/vad_debug.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    std::string energies;
    for (int i = 0; i < 20; ++i)
        energies += "-inf ";
    EXPECT_EQ(ss.str(), "/x/take.wav|vad:|energy:" + energies + "\n");
    ASSERT_EQ(chdir(old), 0);
}

TEST(WkxVadSegments, AnySplitOfTheStreamGivesTheSameSpeech)
{
    const auto s = audio(frames(12, '.') + frames(25, 'L') + frames(8, '.') + frames(20, 'L') + frames(50, '.') +
                          frames(30, 'L') + frames(5, '.'));
    Stream whole;
    whole.feed(s);
    whole.end();
    ASSERT_GE(whole.events.size(), 3u);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> piece(1, 160);
    for (int trial = 0; trial < 10; ++trial) {
        std::vector<int> pieces;
        for (int i = 0; i < 50; ++i)
            pieces.push_back(piece(rng));
        Stream r;
        r.feed(s, pieces);
        r.end();
        EXPECT_EQ(r.events, whole.events) << trial;
        EXPECT_EQ(r.out, whole.out) << trial;
    }
}

TEST(WkxVadParameters, NamesValuesAndBuffers)
{
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(wWkxVadCreateInst(&a), 0);
    ASSERT_EQ(wWkxVadCreateInst(&b), 0);
    char buf[2048];
    auto get = [&](void* h, const char* name, int len = 64) {
        const int ret = wWkxVadGetParameter(h, name, buf, len);
        return ret == 0 ? std::string(buf) : "ret " + std::to_string(ret);
    };
    const std::string sid(2000, 'q');
    EXPECT_EQ(wWkxVadSetParameter(a, "wvad_param_sid", sid.c_str()), 0);
    EXPECT_EQ(get(a, "wvad_param_sid", 1024), std::string(1023, 'q'));
    EXPECT_EQ(get(a, "wvad_param_sid", 1023), "ret 40010");
    EXPECT_EQ(get(b, "wvad_param_sid", 1), "");
    EXPECT_EQ(get(a, "wvad_param_sampleRate", 3), "ret 40006");
    EXPECT_EQ(get(a, "wvad_param_sampleRate", 6), "16000");
    EXPECT_EQ(get(a, "wvad_param_isDebugOn"), "0");
    EXPECT_EQ(get(a, "wvad_param_special_none", 0), "ret 40010");
    EXPECT_EQ(get(a, "wvad_param_special_none"), "ret 40006");
    EXPECT_EQ(get(a, "wvad_param_normal_none"), "ret 40006");
    struct Row {
        const char* name;
        const char* value;
        int code;
    };
    for (const Row& row : {Row{"wvad_param_normal_none", "1", 40006}, Row{"wvad_param_normal_count", "1", 40006},
                           Row{"wvad_param_special_none", "1", 40006}, Row{"wvad_param_nothing", "1", 40006},
                           Row{nullptr, "1", 40007}, Row{"wvad_param_nEndGap", nullptr, 40007},
                           // Values that do not convert, and gaps the rings cannot hold.
                           Row{"wvad_param_nEndGap", "0", 40007}, Row{"wvad_param_nEndGap", "40", 40007},
                           Row{"wvad_param_nEndGap", "3x", 40007}, Row{"wvad_param_isDebugOn", "yes", 40007},
                           Row{"wvad_param_nEnergyThreshold", "", 40007}, Row{"wvad_param_isDebugOn", "TRUE", 0},
                           Row{"wvad_param_nEndGap", "39", 0}, Row{"wvad_param_nEndGap", "1", 0}})
        EXPECT_EQ(wWkxVadSetParameter(a, row.name, row.value), row.code) << (row.name ? row.name : "null");
    EXPECT_EQ(get(a, "wvad_param_isDebugOn"), "1");
    EXPECT_EQ(wWkxVadSetParameter(nullptr, "wvad_param_nEndGap", "3"), 40009);
    EXPECT_EQ(wWkxVadGetParameter(nullptr, "wvad_param_nEndGap", buf, 8), 40009);
    EXPECT_EQ(wWkxVadGetParameter(a, "wvad_param_nEndGap", nullptr, 8), 40007);

    // One instance's gap: the other and new ones keep 30; its stop undoes it.
    EXPECT_EQ(wWkxVadSetParameter(a, "wvad_param_nEndGap", "25"), 0);
    EXPECT_EQ(get(a, "wvad_param_nEndGap"), "25");
    EXPECT_EQ(get(b, "wvad_param_nEndGap"), "30");
    EXPECT_EQ(wWkxVadStop(a), 40005);
    EXPECT_EQ(wWkxVadStart(a), 0);
    EXPECT_EQ(wWkxVadStart(a), 40004);
    EXPECT_EQ(wWkxVadStop(a), 0);
    EXPECT_EQ(get(a, "wvad_param_nEndGap"), "30");
    EXPECT_EQ(get(a, "wvad_param_sid", 1024), std::string(1023, 'q')) << "the sid stays";
    EXPECT_EQ(wWkxVadDestroyInst(a), 0);
    EXPECT_EQ(wWkxVadDestroyInst(b), 0);
}

TEST(WkxVadModule, HandlesStateAndTheFileBlock)
{
    char buf[64];
    int n = 0;
    WkxVadStatus st{};
    EXPECT_EQ(wWkxVadCreateInst(nullptr), 40009);
    EXPECT_EQ(wWkxVadDestroyInst(nullptr), 40008);
    EXPECT_EQ(wWkxVadStart(nullptr), 40008);
    EXPECT_EQ(wWkxVadStop(nullptr), 40008);
    EXPECT_EQ(wWkxVadFlush(nullptr), 40008);
    EXPECT_EQ(wWkxVadWrite(nullptr, reinterpret_cast<const short*>(buf), 2), 40008);
    EXPECT_EQ(wWkxVadRead(nullptr, buf, 64, &n, &st), 40008);
    EXPECT_EQ(wWkxVadInitialize(nullptr), 40002);
    void* h = nullptr;
    ASSERT_EQ(wWkxVadCreateInst(&h), 0);
    EXPECT_EQ(wWkxVadRead(h, nullptr, 64, &n, &st), 40006);

    // Not initialised: write and read refuse, a null sample buffer first.
    ASSERT_EQ(wWkxVadUninitialize(), 0);
    EXPECT_EQ(wWkxVadWrite(h, nullptr, 2), 40006);
    EXPECT_EQ(wWkxVadWrite(h, reinterpret_cast<const short*>(buf), 2), 40003);
    EXPECT_EQ(wWkxVadRead(h, nullptr, 64, &n, &st), 40003);

    // A gap in the file outside 1..39 keeps 30; the other values are taken.
    const std::string cfg = temp_dir() + "/wkx_g.cfg";
    std::ofstream(cfg) << "[vad]\nwvad_param_nEndGap = 50\nwvad_param_nEnergyThreshold = 12\n";
    ASSERT_EQ(wWkxVadInitialize(cfg.c_str()), 0);
    void* g = nullptr;
    ASSERT_EQ(wWkxVadCreateInst(&g), 0);
    EXPECT_EQ(wWkxVadGetParameter(g, "wvad_param_nEndGap", buf, 64), 0);
    EXPECT_STREQ(buf, "30");
    EXPECT_EQ(wWkxVadGetParameter(g, "wvad_param_nEnergyThreshold", buf, 64), 0);
    EXPECT_STREQ(buf, "12");
    EXPECT_EQ(wWkxVadDestroyInst(g), 0);
    ASSERT_EQ(wWkxVadUninitialize(), 0);
    std::ofstream(cfg) << "[vad]\nwvad_param_nEnergyThreshold = 10\n";
    ASSERT_EQ(wWkxVadInitialize(cfg.c_str()), 0);
    EXPECT_EQ(wWkxVadDestroyInst(h), 0);
}
