// Request parameters built from the parameter store (process-wide: a process
// of its own).
#include <gtest/gtest.h>

#include <string>

#include "HostFacts.h"
#include "IdUtil.h"
#include "JsonUtil.h"
#include "NetConfig.h"
#include "ParamsManager.h"
#include "StringUtil.h"
#include "SystemUtil.h"

namespace {

// Parses the text and lets the store complete the object in place. A text that does not parse is
// reported as a failure, but the call goes on.
Json::Value audio(const std::string& text)
{
    Json::Value params;
    EXPECT_TRUE(JsonUtil::parse(text, params)) << text;
    ParamsManager::fillAudioParams(params);
    return params;
}

// args is a JSON text inside the parameters, not an object, so its members can be read only after
// a second parse.
Json::Value argsOf(const Json::Value& params)
{
    Json::Value args;
    JsonUtil::parse(params["args"].asString(), args);
    return args;
}

} // namespace

// The rate and the encoding together choose the frame size: speex takes 1280 at 16000 and 640 at
// the other rates tried, opus 640 at 16000 and 320 at 8000. A missing rate counts as 16000, and it
// may be text or a number. A bare name or one ending in a semicolon gets a default after it, so
// "speex;" becomes "speex;10", while "speex;7" is kept. raw has no frame size.
TEST(RequestParams, AudioEncodingsAndFrames)
{
    ASSERT_TRUE(ParamsManager::parse(R"({"login": {"appid": "app-1"}})"));
    const struct {
        const char* what;
        const char* params;
        const char* encoding;
        const char* frame;
        const char* format;
    } kCases[] = {
        {"defaults at 16000", R"({"data_type": "audio", "sample_rate": "16000"})", "speex-wb;10", "1280",
         "audio/L16;rate=16000"},
        {"opus-wb at 8000", R"({"sample_rate": 8000, "data_encoding": "opus-wb"})", "opus-wb;16000", "320",
         "audio/L16;rate=8000"},
        {"opus at 16000", R"({"data_encoding": "opus"})", "opus;24000", "640", "audio/L16;rate=16000"},
        {"opus; at 16000", R"({"data_encoding": "opus;"})", "opus;24000", "640", "audio/L16;rate=16000"},
        {"speex;7 stays", R"({"data_encoding": "speex;7"})", "speex;7", "1280", "audio/L16;rate=16000"},
        {"speex; gets 10", R"({"data_encoding": "speex;"})", "speex;10", "1280", "audio/L16;rate=16000"},
        {"speex at 44100", R"({"data_encoding": "speex", "sample_rate": 44100})", "speex;10", "640",
         "audio/L16;rate=44100"},
        {"raw unchanged", R"({"data_encoding": "raw"})", "raw", "", "audio/L16;rate=16000"},
    };
    for (const auto& c : kCases) {
        const Json::Value p = audio(c.params);
        EXPECT_EQ(p["dte"].asString(), c.encoding) << c.what;
        const Json::Value args = argsOf(p);
        EXPECT_EQ(args["frame_size"].asString(), c.frame) << c.what;
        EXPECT_EQ(args["dte"].asString(), c.encoding) << c.what;
        EXPECT_EQ(args["cnt_id"].asString(), "0") << c.what;
        EXPECT_EQ(args["dtf"].asString(), c.format) << c.what;
        // The long names are accepted as input and must be gone afterwards; their values go on
        // under the short names checked around this loop.
        for (const char* longName : {"data_type", "data_format", "data_encoding", "data_source"}) {
            EXPECT_FALSE(p.isMember(longName)) << c.what << " " << longName;
        }
        EXPECT_EQ(p["dtype"].asString(), "audio") << c.what;
        EXPECT_EQ(p["dsrc"].asString(), "user") << c.what;
        EXPECT_EQ(p["appid"].asString(), "app-1") << c.what;
        EXPECT_EQ(p["ver_type"].asString(), "intelligent_hdw") << c.what;
        EXPECT_EQ(p["os_sys"].asString(), "Linux") << c.what;
    }
    // A format given by the caller stays in the outer parameters, while args still describes the
    // format worked out from the rate.
    const Json::Value own = audio(R"({"data_format": "audio/mine"})");
    EXPECT_EQ(own["dtf"].asString(), "audio/mine");
    EXPECT_EQ(argsOf(own)["dtf"].asString(), "audio/L16;rate=16000") << "args carry the computed format";
}

TEST(RequestParams, StoreSectionsOverrideAndTmpOnce)
{
    ASSERT_TRUE(ParamsManager::parse(R"({"audioparams": {"sample_rate": "8000"},
                                         "tmp_audioparams": {"data_type": "audio", "tag": "once"}})"));
    // The caller asks for 16000 but the store says 8000, and the store wins. The frame size is
    // worked out after that, so it is 640 and not 1280.
    const Json::Value first = audio(R"({"sample_rate": "16000"})");
    EXPECT_EQ(argsOf(first)["frame_size"].asString(), "640") << "audioparams before the frame size";
    EXPECT_EQ(first["tag"].asString(), "once");
    // The first call took tmp_audioparams out of the store, so its tag is not found again.
    const Json::Value second = audio("{}");
    EXPECT_FALSE(second.isMember("tag")) << "only the first stream";
    // Empties audioparams, since the stored rate of 8000 would otherwise change the frames of
    // later tests in this process.
    ASSERT_TRUE(ParamsManager::parse(R"({"audioparams": {}})"));
}

TEST(RequestParams, CloudVadAndAttached)
{
    ASSERT_TRUE(ParamsManager::parse(R"({"vad": {"cloud_vad_eos": "800"}})"));
    Json::Value attach;
    // The object starts as null: the call creates iat_params and writes cloud_vad_eos into it
    // under the name eos.
    ParamsManager::applyCloudVad(attach);
    EXPECT_EQ(attach["iat_params"].asString(), R"({"eos":"800"})");
    Json::Value given;
    // Existing text is parsed, its eos replaced and its other members kept, then written back as
    // text.
    given["iat_params"] = R"({"eos":"1","x":"y"})";
    ParamsManager::applyCloudVad(given);
    EXPECT_EQ(given["iat_params"].asString(), R"({"eos":"800","x":"y"})");
    Json::Value notText;
    // A value that is not text is left alone, not replaced.
    notText["iat_params"] = 5;
    ParamsManager::applyCloudVad(notText);
    EXPECT_EQ(notText["iat_params"].asInt(), 5);
    // The audio parameters get the same treatment. attachparams is JSON text that holds
    // iat_params, itself JSON text, so one parse here still leaves the inner object as a string.
    const Json::Value p = audio("{}");
    Json::Value attached;
    ASSERT_TRUE(JsonUtil::parse(p["attachparams"].asString(), attached));
    EXPECT_EQ(attached["iat_params"].asString(), R"({"eos":"800"})");
    ASSERT_TRUE(ParamsManager::parse(R"({"vad": {}})"));
}

TEST(RequestParams, TextSyncAndData)
{
    ASSERT_TRUE(ParamsManager::parse(R"({"global": {"scene": "main"}, "userparams": {"u": "1"},
                                         "login": {"appid": "app-2", "uid": "u-7"},
                                         "speech": {"interact_mode": "oneshot"}})"));
    const std::string user = ParamsManager::getUserParams();
    Json::Value tts;
    // With this scene the user parameters are left out. The object without a scene takes "main"
    // from the global section and carries them.
    tts["scene"] = "SARNOVA.tts";
    ParamsManager::buildTextParams(tts);
    EXPECT_FALSE(tts.isMember("userparams"));
    EXPECT_EQ(tts["dtype"].asString(), "text");
    Json::Value text;
    ParamsManager::buildTextParams(text);
    EXPECT_EQ(text["userparams"].asString(), user);
    EXPECT_EQ(text["scene"].asString(), "main");

    Json::Value sync;
    ParamsManager::buildSyncParams(sync);
    EXPECT_TRUE(StringUtil::startsWith(sync["stmid"].asString(), "sync-"));
    // The number after "sync-" depends on the ids drawn earlier in the process, so the expected
    // text is built from the stmid just received. The fixed order of members is jsoncpp's sorting
    // by name.
    EXPECT_EQ(sync["params"].asString(),
              R"({"appid":"app-2","dts":"3","dtype":"text","stmid":")" + sync["stmid"].asString() + R"("})");
    EXPECT_EQ(sync["args"].asString(), R"({"dte":"utf-8","dtf":"text"})");

    // An event block with an empty scene and an empty appid, to show that the two are treated
    // differently: the scene is copied as it is into the description, the appid inside pers_param
    // is filled from the login section.
    Json::Value wake;
    wake["dtype"] = "event";
    wake["event"] = "wakeup";
    wake["state"] = "working";
    wake["scene"] = "";
    wake["pers_param"] = R"({"appid": "", "x": "1"})";
    Json::Value out;
    ParamsManager::buildDataParams(wake, out);
    // A reference into out, so it holds only as long as params_json is not replaced.
    const Json::Value& desc = out["params_json"];
    EXPECT_EQ(desc["interact_mode"].asString(), "oneshot");
    // The plain texts of the block are wrapped: "wakeup" ends up under status, event, name, and
    // the state likewise.
    EXPECT_EQ(desc["status"]["event"]["name"].asString(), "wakeup");
    EXPECT_EQ(desc["status"]["state"]["name"].asString(), "working");
    EXPECT_EQ(desc["scene"].asString(), "") << "the block's own empty scene is copied last";
    EXPECT_EQ(out["scene"].asString(), "main");
    EXPECT_EQ(desc["pers_param"].asString(), R"({"appid":"app-2","x":"1"})");
    EXPECT_EQ(desc["context"]["sdk_support"][1].asString(), "iat");
    EXPECT_FALSE(out.isMember("userparams")) << "events carry none";
    // params is the text form of the same description, so the two must agree after all the members
    // have been set.
    EXPECT_EQ(out["params"].asString(), JsonUtil::toString(desc));

    Json::Value sleep;
    // The speech section still holds interact_mode, so its absence here comes from the event being
    // sleep and not wakeup.
    sleep["event"] = "sleep";
    Json::Value out2;
    ParamsManager::buildDataParams(sleep, out2);
    EXPECT_FALSE(out2["params_json"].isMember("interact_mode"));

    Json::Value data;
    data["dtype"] = "audio";
    // A text that cannot be parsed does not stop the build: it is written back as the text null,
    // with no appid added.
    data["pers_param"] = "not json";
    Json::Value out3;
    ParamsManager::buildDataParams(data, out3);
    EXPECT_EQ(out3["userparams"].asString(), user);
    EXPECT_EQ(out3["params_json"]["pers_param"].asString(), "null");
    EXPECT_EQ(out3["args"].asString(), R"({"cnt_id":"0","dte":"","dtf":""})");
    EXPECT_EQ(ParamsManager::makeAsrResultDesc(),
              R"({"data":[{"content":[{"cnt_id":"0","dte":"utf8","dtf":"json"}],"params":{"sub":"asr"}}]})");
    EXPECT_EQ(ParamsManager::versionTypeName(2), "desktop_pc");
    EXPECT_EQ(ParamsManager::versionTypeName(7), "unknown");
}

TEST(RequestParams, LoginCarriesTheBuiltInKey)
{
    // The key is present but empty, and that has to count as missing for the built-in one to be
    // used.
    ASSERT_TRUE(ParamsManager::parse(R"({"login": {"appid": "app-3", "key": "", "usr": "me"}})"));
    // heart_info is set so that its absence below proves it is held back; net_type is an ordinary
    // entry that has to pass through. net.mac comes out under the name mac.
    SystemUtil::setInfo("heart_info", "beat");
    SystemUtil::setInfo("net_type", "wifi");
    SystemUtil::setInfo("net.mac", "aa:bb:cc:dd:ee:ff");
    IdUtil::setUniqueId("2unique");
    Json::Value login;
    ASSERT_TRUE(JsonUtil::parse(ParamsManager::buildLoginParams(), login));
    EXPECT_EQ(login["cmd"].asInt(), 1);
    EXPECT_EQ(login["appid"].asString(), "app-3");
    const Json::Value& lgi = login["lgi_params"];
    EXPECT_EQ(lgi["key"].asString(), NetConfig::getInstance()->getDefaultLoginKey());
    EXPECT_EQ(lgi["usr"].asString(), "me");
    EXPECT_EQ(lgi["pwd"].asString(), "");
    EXPECT_EQ(lgi["mac"].asString(), "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(lgi["unique_id"].asString(), "2unique");
    EXPECT_EQ(lgi["cver"].asString(), "5.5.1059.0000");
    EXPECT_EQ(lgi["net_type"].asString(), "wifi") << "every other system-information entry";
    EXPECT_FALSE(lgi.isMember("heart_info"));
    EXPECT_FALSE(lgi.isMember("sdk_ver"));
    EXPECT_EQ(lgi["prot_type"].asString(), "pb");

    // Merges into the login section, so the key set here replaces the empty one and is sent in
    // place of the built-in key.
    ASSERT_TRUE(ParamsManager::parse(R"({"login": {"key": "0123456789abcdef0123456789abcdef"}})"));
    ASSERT_TRUE(JsonUtil::parse(ParamsManager::buildLoginParams(), login));
    // Read from login again: lgi refers into the value that the second parse has overwritten.
    EXPECT_EQ(login["lgi_params"]["key"].asString(), "0123456789abcdef0123456789abcdef");
}
