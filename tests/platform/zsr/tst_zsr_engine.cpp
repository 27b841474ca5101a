// The speech SDK stand-in's engine mode, driven the SDK's way: the library
// opened by path with lazy binding, no login, the session parameters the
// SDK sends.
#include "zsr_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

typedef int (*Notify)(const char *, int, int, int, const void *, void *);

struct Zsr {
    void *handle = nullptr;
    int (*login)(const char *, const char *, const char *) = nullptr;
    const char *(*begin)(const char *, const char *, int *) = nullptr;
    int (*end)(const char *, const char *) = nullptr;
    int (*notify)(const char *, Notify, void *) = nullptr;
    int (*write)(const char *, const void *, unsigned int, int) = nullptr;

    Zsr()
    {
        handle = dlopen(ZSR_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
        if (!handle)
            return;
        login = reinterpret_cast<decltype(login)>(dlsym(handle, "QVPLogin"));
        begin = reinterpret_cast<decltype(begin)>(dlsym(handle, "QWKXSessionBegin"));
        end = reinterpret_cast<decltype(end)>(dlsym(handle, "QWKXSessionEnd"));
        notify = reinterpret_cast<decltype(notify)>(dlsym(handle, "QWKXRegisterNotify"));
        write = reinterpret_cast<decltype(write)>(dlsym(handle, "QWKXAudioWrite"));
    }
    static Zsr &get()
    {
        static Zsr z;
        return z;
    }
    // The session's error code; a session that opened is ended again.
    int open(const std::string &params)
    {
        int code = -1;
        const char *sid = begin(nullptr, params.c_str(), &code);
        if (sid) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(end(sid, nullptr), 0);
        }
        return code;
    }
};

std::string tempDir()
{
    const char *base = std::getenv("XDG_RUNTIME_DIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zsrengine.XXXXXX";
    if (!mkdtemp(&tmpl[0]))
        std::abort();
    return tmpl;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

const std::string kRes = WKX_RES_DIR;
// The engine of this tree, for every test (the first one hides it a moment).
const bool kEngineNamed = setenv("ZSR_WKX_ENGINE", DIDE_WKX_PATH, 1) == 0;

std::string sdkParams(const std::string &bundle)
{
    return "wkx_res_path=fo|" + bundle + ",wkx_threshold=0:-20,sst=wakeup";
}

} // namespace

// Runs first: the engine library is loaded at most once per process.
TEST(ZsrEngine, AMissingEngineLibraryFailsTheSessionAndALaterOneLoads)
{
    Zsr &z = Zsr::get();
    ASSERT_TRUE(z.handle && z.login && z.begin && z.end) << dlerror();
    setenv("ZSR_WKX_ENGINE", "/nonexistent/libdide_wkx.so", 1);
    EXPECT_EQ(z.open(sdkParams(kRes + "/wakeupresource.jet")), zsr::kErrEngineLoad);
    setenv("ZSR_WKX_ENGINE", DIDE_WKX_PATH, 1);
    // Loaded now: a bundle the engine refuses answers the engine's code.
    const std::string dir = tempDir();
    writeFile(dir + "/cut.bin", readFile(kRes + "/acoustic.bin").substr(0, 1000));
    writeFile(dir + "/b.jet", kRes + "/wkx_g.cfg\nWKX_MLP 1 cut.bin\n");
    const int code = z.open(sdkParams(dir + "/b.jet"));
    EXPECT_NE(code, 0);
    EXPECT_NE(code, zsr::kErrEngineLoad);
}

TEST(ZsrEngine, NoSessionNeedsALogin)
{
    // Steered (no bundle) and engine mode (a bundle) alike: neither answers
    // "not logged in"; the SDK never logs in.
    Zsr &z = Zsr::get();
    EXPECT_EQ(z.open("wkx_threshold=0:1450,sst=wakeup,wkx_res_path =fo|/nonexistent/wakeupresource.jet"), 0);
    const std::string dir = tempDir();
    writeFile(dir + "/b.jet", "wkx_g.cfg\nWKX_FILLER one filler.bin\n");
    EXPECT_EQ(z.open(sdkParams(dir + "/b.jet")), zsr::kErrBundle);
}

TEST(ZsrEngine, BundlesThatCannotBeReadAreRefusedAndTheEngineStaysUsable)
{
    Zsr &z = Zsr::get();
    const std::string dir = tempDir();
    const struct {
        const char *text;
        int code;
    } rows[] = {
        {"", zsr::kErrBundle},                                         // nothing
        {"wkx_g.cfg\n", zsr::kErrBundle},                              // no resource
        {"wkx_g.cfg\nWKX_FILLER 1\n", zsr::kErrBundle},                // a line short
        {"wkx_g.cfg\nWKX_FILLER 1 a.bin extra\n", zsr::kErrBundle},    // a line long
        {"wkx_g.cfg\nWKX_FILLER_TOO_LONG 1 a.bin\n", zsr::kErrBundle}, // category over 15
    };
    for (const auto &row : rows) {
        writeFile(dir + "/b.jet", row.text);
        EXPECT_EQ(z.open(sdkParams(dir + "/b.jet")), row.code) << row.text;
    }
    // A missing resource file is the engine's refusal; the same resource
    // then loads from the shipped file (nothing of the failed one stays).
    writeFile(dir + "/b.jet", kRes + "/wkx_g.cfg\nWKX_FILLER 1 " + dir + "/missing.bin\n");
    const int missing = z.open(sdkParams(dir + "/b.jet"));
    EXPECT_NE(missing, 0);
    EXPECT_NE(missing, zsr::kErrBundle);
    writeFile(dir + "/b.jet", kRes + "/wkx_g.cfg\nWKX_FILLER 1 " + dir + "/missing.bin\n");
    EXPECT_EQ(z.open(sdkParams(dir + "/b.jet")), missing) << "the same answer a second time";
}

TEST(ZsrEngine, ARelativeResourcePathIsUnderTheWorkDirsZsrFolder)
{
    Zsr &z = Zsr::get();
    const std::string dir = tempDir();
    mkdir((dir + "/zsr").c_str(), 0700);
    mkdir((dir + "/zsr/res").c_str(), 0700);
    writeFile(dir + "/zsr/res/b.jet", "only a configuration\n");
    const std::string params = "wkx_threshold=0:1450,sst=wakeup, wkx_res_path = fo|res/b.jet";
    // Before a login names the work dir, the path is under ./zsr: no file
    // there, so the session is a steered one.
    EXPECT_EQ(z.open(params), 0);
    ASSERT_EQ(z.login(nullptr, nullptr, ("appid = x,work_dir = " + dir).c_str()), 0);
    EXPECT_EQ(z.open(params), zsr::kErrBundle) << "the bundle under the work dir was read";
}

TEST(ZsrEngine, TheEnginesWakeupTextBecomesMessageOnesInfo)
{
    const struct {
        const char *engine;
        const char *info;
    } rows[] = {
        {"{\"rlt\":[{\"sid\":\"s\",\"istart\":120,\"iresid\":1,\"iresIndex\":0,\"iduration\":95,\"nfillerscore\":-9,"
         "\"nkeywordscore\":-3,\"ncm\":2210,\"ncmThresh\":1450,\"keyword\":\"你好小岚\"}]}",
         "{\"score\":2210,\"bos\":1200,\"eos\":2150,\"keyword\":\"你好小岚\",\"sid\":\"wkx-1\"}"},
        // a negative confidence, and a keyword the result carries as a number text
        {"{\"rlt\":[{\"istart\":0,\"iduration\":3,\"ncm\":-40,\"keyword\":\"1566\"}]}",
         "{\"score\":-40,\"bos\":0,\"eos\":30,\"keyword\":\"1566\",\"sid\":\"wkx-1\"}"},
        // members missing or of the wrong kind: no wake-up
        {"{\"rlt\":[{\"istart\":0,\"iduration\":3,\"keyword\":\"k\"}]}", ""},
        {"{\"rlt\":[{\"istart\":0,\"iduration\":3,\"ncm\":\"7\",\"keyword\":\"k\"}]}", ""},
        {"{\"rlt\":[{\"istart\":0,\"iduration\":-,\"ncm\":7,\"keyword\":\"k\"}]}", ""},
        {"{\"rlt\":[{\"istart\":0,\"iduration\":3,\"ncm\":7,\"keyword\":\"k}]}", ""},
        {"warmup=iframestart:3,iframecur:9", ""},
        // numbers past 32 bits are no engine result
        {"{\"rlt\":[{\"istart\":1883258499525363483,\"iduration\":3,\"ncm\":7,\"keyword\":\"k\"}]}", ""},
        {"{\"rlt\":[{\"istart\":2147483648,\"iduration\":3,\"ncm\":7,\"keyword\":\"k\"}]}", ""},
        {"{\"rlt\":[{\"istart\":2147483647,\"iduration\":2147483647,\"ncm\":-2147483648,\"keyword\":\"k\"}]}",
         "{\"score\":-2147483648,\"bos\":21474836470,\"eos\":42949672940,\"keyword\":\"k\",\"sid\":\"wkx-1\"}"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(zsr::wakeupInfo(row.engine, "wkx-1"), row.info) << row.engine;
    // The session id is a JSON text whatever it holds.
    EXPECT_EQ(zsr::wakeupInfo("{\"istart\":1,\"iduration\":1,\"ncm\":1,\"keyword\":\"k\"}", "a\"b"),
              "{\"score\":1,\"bos\":10,\"eos\":20,\"keyword\":\"k\",\"sid\":\"a\\\"b\"}");
}

namespace {

struct Messages {
    std::vector<std::pair<int, std::string>> got; // (message, info)
    static int on(const char *, int msg, int, int, const void *info, void *user)
    {
        static_cast<Messages *>(user)->got.emplace_back(msg, info ? static_cast<const char *>(info) : "");
        return 0;
    }
};

// espeak-ng's text at 16 kHz, its silent ends cut, one second of silence on
// either side; the phrase's span in ms.
std::string speech(const std::string &text, const char *voice, int speed, int pitch, int *beginMs, int *endMs)
{
    const std::string dir = tempDir();
    const std::string cmd = "espeak-ng -v cmn-latn-pinyin+" + std::string(voice) + " -s " + std::to_string(speed) +
                            " -p " + std::to_string(pitch) + " -w '" + dir + "/a.wav' '" + text + "' && sox -R '" +
                            dir + "/a.wav' -r 16000 -c 1 -b 16 -t raw '" + dir +
                            "/b.raw' silence 1 0.02 1% reverse silence 1 0.02 1% reverse";
    if (std::system(cmd.c_str()) != 0)
        return std::string();
    const std::string spoken = readFile(dir + "/b.raw");
    *beginMs = 1000;
    *endMs = 1000 + (int)(spoken.size() / 32);
    return std::string(32000, '\0') + spoken + std::string(32000, '\0');
}

int number(const std::string &json, const char *key)
{
    const size_t at = json.find(std::string("\"") + key + "\":");
    return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + std::strlen(key) + 3);
}

// The SDK's session: its parameters, 960-byte blocks with status 2, the
// messages seen once the session has ended (the audio written before is
// still heard).
Messages listen(const std::string &audio)
{
    Zsr &z = Zsr::get();
    Messages m;
    int code = -1;
    const char *sid = z.begin(nullptr, sdkParams(kRes + "/wakeupresource.jet").c_str(), &code);
    EXPECT_EQ(code, 0);
    if (!sid)
        return m;
    EXPECT_EQ(z.notify(sid, &Messages::on, &m), 0);
    for (size_t at = 0; at + 960 <= audio.size(); at += 960)
        EXPECT_EQ(z.write(sid, audio.data() + at, 960, 2), 0);
    EXPECT_EQ(z.end(sid, nullptr), 0);
    return m;
}

} // namespace

TEST(ZsrEngine, ThePhraseWakesOnceAroundItsSpanAndANearMissNever)
{
    // A held-out voice, speed and pitch.
    int begin = 0, end = 0;
    const std::string phrase = speech("你好小岚", "m7", 160, 55, &begin, &end);
    ASSERT_FALSE(phrase.empty());
    const Messages woken = listen(phrase);
    ASSERT_EQ(woken.got.size(), 1u);
    EXPECT_EQ(woken.got[0].first, 1);
    const std::string &info = woken.got[0].second;
    EXPECT_NE(info.find("\"keyword\":\"你好小岚\""), std::string::npos) << info;
    const int bos = number(info, "bos"), eos = number(info, "eos");
    EXPECT_LT(bos, eos) << info;
    EXPECT_GE(bos, begin - 200) << info;
    EXPECT_LE(eos, end + 300) << info;
    EXPECT_GT(number(info, "score"), 0) << info;

    int b2 = 0, e2 = 0;
    const std::string near = speech("你好小明", "m7", 160, 55, &b2, &e2);
    ASSERT_FALSE(near.empty());
    EXPECT_TRUE(listen(near).got.empty());
}
