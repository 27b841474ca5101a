// The server configuration. Its instance and the parsed zsr.cfg live for the
// process, so the run without a file (NetConfigNoFile.*) and the run with one
// (NetConfigFile.*) are CTest entries of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <json/value.h>

#include "FileUtil.h"
#include "NetConfig.h"
#include "StringUtil.h"
#include "ZsrConfig.h"
#include "scratchdir.h"

namespace {

// The six keys that the kDefaults table below also lists. The file run walks them at its end to
// see that no load has left one of them without a URL.
const char* const kUrlKeys[] = {"naxo_up_url",         "naxo_chid_url",        "naxo_opsync_url",
                                "naxo_opsync_ins_url", "naxo_sync_status_url", "naxo_sync_account_url"};

// The trailing slash is needed because callers append a bare file name such as "zsr.cfg". A failed
// scratch directory stays an empty string; adding the slash there would turn it into "/", the root
// directory.
std::string freshZsrDir()
{
    const std::string tmpl = makeScratchDir("naxo-net");
    return tmpl.empty() ? std::string() : tmpl + "/";
}

} // namespace

// Reads the built-in values, so it has to run before the test below that loads parameters: a URL
// loaded there stays in the shared instance. GoogleTest runs the tests of a suite in the order
// they are defined unless told to shuffle.
TEST(NetConfigNoFile, DefaultsAndSetters)
{
    NetConfig* net = NetConfig::getInstance();
    const std::string host = NetConfig::defaultCloudHost;
    EXPECT_TRUE(StringUtil::endsWith(host, ".invalid")) << "a development host";
    const struct {
        const char* key;
        std::string url;
    } kDefaults[] = {
        {"naxo_up_url", "ws://" + host + ":80/naxo/v2.1/upload.do"},
        {"naxo_chid_url", "https://" + host + ":443/v1.1/server/register"},
        {"naxo_opsync_url", "https://" + host + ":443/pelora/opsync"},
        {"naxo_opsync_ins_url", "https://" + host + "/pelora/instant"},
        {"naxo_sync_status_url", "http://" + host + ":80/sync/v1/upload.do"},
        {"naxo_sync_account_url", "http://" + host + ":80/sync/v1/syncthird.do"},
    };
    for (const auto& d : kDefaults) {
        EXPECT_EQ(net->getUrl(d.key), d.url) << d.key;
    }
    // An unknown key reads as an empty string, the same answer as for an empty key.
    EXPECT_EQ(net->getUrl("nosuch"), "");
    EXPECT_EQ(net->getUpAckTimeout(), 1500);
    EXPECT_EQ(net->getResultTimeout(), 5000);
    EXPECT_EQ(net->getEosResultTimeout(), 6000);
    EXPECT_EQ(net->getTtsResultTimeout(), 15000);
    EXPECT_EQ(net->getChidExpireTimeout(), 36000000);
    EXPECT_EQ(net->getUpFreeTimeout(), 30000);

    const std::string key = net->getDefaultLoginKey();
    // ASSERT, because an empty key would pass the character check below without having shown
    // anything.
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);

    // An empty URL or an empty key is refused, and the refused call leaves the stored URL as it
    // was. A new key with a text, such as "extra" below, is accepted.
    EXPECT_FALSE(net->setUrl("naxo_up_url", ""));
    EXPECT_FALSE(net->setUrl("", "ws://x/"));
    EXPECT_EQ(net->getUrl("naxo_up_url"), kDefaults[0].url);
    EXPECT_EQ(net->getUrl(""), "");
    EXPECT_TRUE(net->setUrl("extra", "http://a/"));
    EXPECT_EQ(net->getUrl("extra"), "http://a/");
}

// The steps build on each other through the shared instance, so their order matters: "replaced"
// overwrites both the id and the time of session 1, and session 2 must not disturb it.
TEST(NetConfigNoFile, ChannelIds)
{
    NetConfig* net = NetConfig::getInstance();
    const struct {
        const char* what;
        int session;
        const char* chid;
        long time;
    } kSteps[] = {
        {"never obtained", 1, "", 0},
        {"stored", 1, "c-1", 1000},
        {"replaced", 1, "c-1b", 2500},
        {"another session", 2, "c-2", 3000},
    };
    for (const auto& s : kSteps) {
        // The first row stores nothing, so it reads a session that was never set and expects an
        // empty id with time 0. Removing a session later has to bring back the same pair.
        if (s.chid[0] != '\0') {
            net->setChid(s.session, s.chid, s.time);
        }
        EXPECT_EQ(net->getChid(s.session), s.chid) << s.what;
        EXPECT_EQ(net->getChidTime(s.session), s.time) << s.what;
    }
    net->removeChid(1);
    EXPECT_EQ(net->getChid(1), "");
    EXPECT_EQ(net->getChidTime(1), 0);
    EXPECT_EQ(net->getChid(2), "c-2") << "the other session's stays";
    // Session 7 was never stored; removing it must simply do nothing.
    net->removeChid(7);
}

TEST(NetConfigNoFile, BeginParametersWithoutTheFile)
{
    ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(freshZsrDir()));
    // The fresh directory holds no zsr.cfg, so loading fails and only the parameters can override
    // the defaults.
    ASSERT_FALSE(ZsrConfig::getInstance()->loadCfg());
    NetConfig* net = NetConfig::getInstance();

    Json::Value params;
    // The end-of-speech timeout is not given but follows the result timeout by 1000: 7000 gives
    // 8000 here, and the default 5000 gives 6000 below.
    params["result_timeout"] = "7000";
    params["naxo_chid_url"] = "https://chid.invalid/r";
    params["tts_result_timeout"] = "1"; // only the file sets the others
    net->loadNetConfig(params);
    EXPECT_EQ(net->getResultTimeout(), 7000);
    EXPECT_EQ(net->getEosResultTimeout(), 8000);
    EXPECT_EQ(net->getTtsResultTimeout(), 15000);
    EXPECT_EQ(net->getUrl("naxo_chid_url"), "https://chid.invalid/r");

    Json::Value later;
    // A value set by hand does not outlive the next load either: 99 is back at 1500 afterwards,
    // although the parameters are empty.
    net->setUpAckTimeout(99);
    net->loadNetConfig(later);
    EXPECT_EQ(net->getResultTimeout(), 5000) << "set afresh at every begin";
    EXPECT_EQ(net->getEosResultTimeout(), 6000);
    EXPECT_EQ(net->getUpAckTimeout(), 1500);
    EXPECT_EQ(net->getUrl("naxo_chid_url"), "https://chid.invalid/r") << "URLs stay for later sessions";
    EXPECT_FALSE(later.isMember("naxo_up_url")) << "nothing from a file written back";
}

TEST(NetConfigFile, FileOverParametersOverPrevious)
{
    const std::string dir = freshZsrDir();
    ZsrConfig* cfg = ZsrConfig::getInstance();
    ASSERT_TRUE(cfg->setZsrDir(dir));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadCfg reads it. The opsync URL stands under another section on purpose and
    // must be ignored.
    std::ofstream(dir + "zsr.cfg") << "[naxo]\n"
                                      "naxo_up_url = ws://file.invalid:80/up\n"
                                      "result_timeout = 8000\n"
                                      "up_free_timeout = 100\n"
                                      "[other]\nnaxo_opsync_url = https://not.read/\n";
    ASSERT_TRUE(cfg->loadCfg());
    NetConfig* net = NetConfig::getInstance();
    // Taken before the load, so the check holds whatever URL the instance had by then.
    const std::string previousOpsync = net->getUrl("naxo_opsync_url");

    Json::Value params;
    params["naxo_up_url"] = "ws://params.invalid/up";
    params["naxo_sync_status_url"] = "http://params.invalid/status";
    params["result_timeout"] = "7000";
    net->loadNetConfig(params);

    EXPECT_EQ(net->getUrl("naxo_up_url"), "ws://file.invalid:80/up") << "the file wins";
    EXPECT_EQ(params["naxo_up_url"].asString(), "ws://file.invalid:80/up") << "and is written into the parameters";
    EXPECT_EQ(net->getUrl("naxo_sync_status_url"), "http://params.invalid/status") << "then the parameters";
    EXPECT_EQ(net->getUrl("naxo_opsync_url"), previousOpsync) << "else the previous URL";
    // 8000 from the file beats 7000 from the parameters, and the derived timeout follows the
    // winner: 8000 + 1000 = 9000.
    EXPECT_EQ(net->getResultTimeout(), 8000);
    EXPECT_EQ(net->getEosResultTimeout(), 9000);
    EXPECT_EQ(net->getUpFreeTimeout(), 100);
    EXPECT_EQ(net->getChidExpireTimeout(), 36000000);

    Json::Value next;
    next["naxo_up_url"] = "ws://again.invalid/up";
    // The file is not read again here; the values parsed once are applied over the new parameters.
    net->loadNetConfig(next);
    EXPECT_EQ(net->getUrl("naxo_up_url"), "ws://file.invalid:80/up") << "for every later begin too";
    for (const char* key : kUrlKeys) {
        EXPECT_FALSE(net->getUrl(key).empty()) << key;
    }
    FileUtil::removeAll(dir);
}
