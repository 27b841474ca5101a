// The sync module and the event and text uploaders inside the agent, over the
// recording session: the blocks they hand the session and the command returns
// the application gets.
#include "AgentFixture.h"
#include "IdUtil.h"
#include "JsonUtil.h"
#include "NAXOScheduler.h"
#include "ParamsManager.h"
#include "StreamStats.h"
#include "SyncDataModule.h"
#include "Uploaders.h"

using naxo::Buffer;

namespace {

// A sync id carries the wall clock's second: the expected ids and the
// module's must be made in the same one.
long long fixedWall() { return 1767225600000LL; }

// Holds the wall clock still for its lifetime. The destructor puts the null clocks back even when
// a failed ASSERT leaves the test early, so later tests don't inherit the fixed time.
struct FixedWallClock {
    FixedWallClock() { IdUtil::setClocksForTest(fixedWall, nullptr); }
    ~FixedWallClock() { IdUtil::setClocksForTest(nullptr, nullptr); }
};

// The buffer has exactly the text's length and no closing zero. The tests pass it to send() and
// don't release it themselves; for empty text they pass a null pointer instead.
Buffer* bytes(const std::string& text)
{
    Buffer* b = Buffer::alloc(text.size());
    memcpy(b->data(), text.data(), text.size());
    return b;
}

Json::Value parsed(const std::string& text)
{
    Json::Value v;
    // EXPECT and not ASSERT, since gtest's fatal checks can't be used in a function that returns a
    // value. After a failure the caller goes on with whatever was parsed.
    EXPECT_TRUE(JsonUtil::parse(text, v)) << text;
    return v;
}

class ModulesTest : public AgentFixture {
protected:
    void SetUp() override
    {
        // The switch to the real modules comes before create(), and the calls and events of
        // start-up are cleared after it, so each test sees only what it caused. The appid, uid and
        // scene given here come back in the expected ids and descriptors.
        AgentFixture::SetUp();
        doubles.realModules = true;
        create(R"({"login":{"appid":"app-m","uid":"uid-m"},"global":{"scene":"main-scene"}})");
        doubles.clearCalls();
        listener.clear();
    }

    // The command returns the application got, as "cmd code info | entries".
    std::vector<std::string> cmdReturns()
    {
        // A refused upload reads "13 10132 sync data error. | sync_dtype= tag=z": command, code,
        // info, then the entries. The type has no value in this text because it is stored as an
        // int; TheCommandReturnCarriesTheTypeAsAnInt checks it.
        std::vector<std::string> out;
        for (const RecordedEvent& e : listener.events()) {
            if (e.type == naxo::EVENT_CMD_RETURN) {
                std::string line = std::to_string(e.arg1) + " " + std::to_string(e.arg2) + " " + e.info + " |";
                for (const std::string& entry : e.entries) {
                    line += " " + entry;
                }
                out.push_back(line);
            }
        }
        return out;
    }

    naxo::SessionPort* session() { return doubles.scheduler()->getSession().get(); }
};

TEST_F(ModulesTest, SyncPreparesTheUploadByType)
{
    // Has to live past the last flush, as the module makes its ids while the commands run.
    const FixedWallClock clock;
    // The id depends on appid and uid. The case whose data names the appid "own" therefore expects
    // an id made from that one, not from "app-m".
    const std::string ownerSid = IdUtil::makeSyncSid("app-m", "atn", "uid-m");
    struct Case {
        const char* what;
        int type;
        std::string params, data;
        // jsoncpp keeps object members sorted by key, so "csid" stands before "param" and "x"
        // whatever the order in which they were added. The third case shows the filling in: an
        // empty id_value with id_name "uid" becomes "uid-m", and appid and uid are added beside
        // it.
        std::string syncData; // as uploaded
        std::string tag;
    } cases[] = {
        {"other types go unchanged", 1, "", "arbitrary } text", "arbitrary } text", ""},
        {"no data", 2, R"({"tag":"t2"})", "", "", "t2"},
        {"schema: id_value from the configured uid", 3, R"({"tag":"t3"})",
         R"({"param":{"id_name":"uid","id_value":""},"x":1})",
         R"({"csid":")" + ownerSid +
             R"(","param":{"appid":"app-m","id_name":"uid","id_value":"uid-m","uid":"uid-m"},"x":1})",
         "t3"},
        {"schema: the owner's own appid stays", 3, "", R"({"param":{"appid":"own","id_name":"appid"}})",
         R"({"csid":")" + IdUtil::makeSyncSid("own", "atn", "uid-m") +
             R"(","param":{"appid":"own","id_name":"appid","id_value":"own","uid":"uid-m"}})",
         ""},
        {"schema without a param", 3, "", R"({"y":2})",
         R"({"csid":")" + ownerSid + R"(","param":{"appid":"app-m","uid":"uid-m"},"y":2})", ""},
        {"user data: the understanding part is uploaded", 5, "", R"({"nlp_user_data":{"k":1,"id_name":"uid"}})",
         R"({"appid":"app-m","csid":")" + ownerSid + R"(","id_name":"uid","k":1,"uid":"uid-m"})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doubles.clearCalls();
        send(naxo::CMD_SYNC, c.type, 0, c.params.c_str(), c.data.empty() ? nullptr : bytes(c.data));
        flush();
        const auto blocks = doubles.blocks();
        // ASSERT, because the first block is read right below.
        ASSERT_EQ(blocks.size(), 1u);
        const Json::Value& p = blocks[0]->params;
        EXPECT_EQ(blocks[0]->status, 3);
        EXPECT_EQ(blocks[0]->dataType, 0);
        // The payload travels as text in the sync_data parameter, so the block itself carries no
        // bytes.
        EXPECT_EQ(blocks[0]->data, nullptr);
        EXPECT_EQ(p["sync_dtype"], c.type);
        EXPECT_EQ(p["sync_data"].asString(), c.syncData);
        EXPECT_EQ(p["sync_params"].asString(), c.params);
        // The default "" in the next check can't tell a missing tag from an empty one, so
        // membership is checked by itself.
        EXPECT_EQ(p.isMember("tag"), !c.tag.empty());
        EXPECT_EQ(JsonUtil::getString(p, "tag", ""), c.tag);
    }
    // A successful sync is not reported. The listener isn't cleared in the loop, so this covers
    // all the cases at once.
    EXPECT_TRUE(cmdReturns().empty());
}

// Recognition data ends up as compact JSON text in the parameter store under "audioparams", in
// contrast to nlp_user_data, which is uploaded. The application hears nothing in either case.
TEST_F(ModulesTest, UserDataForRecognitionOnlyStaysLocal)
{
    send(naxo::CMD_SYNC, 5, 0, "", bytes(R"({"iat_user_data":{"words":["a","b"]}})"));
    flush();
    EXPECT_EQ(ParamsManager::getString("audioparams", "rec_user_data", ""), R"({"words":["a","b"]})");
    EXPECT_TRUE(doubles.blocks().empty());
    EXPECT_TRUE(listener.events().empty());
}

TEST_F(ModulesTest, SyncRefusalsComeBackAsCommandReturns)
{
    // Bad params give 10106 and are refused even for type 1, whose data isn't looked at. Bad data
    // gives 10107. The tag can be returned only once the params have been parsed, so it is missing
    // from the first two cases.
    struct Case {
        const char* what;
        int type;
        std::string params, data;
        // What the recording session answers to the upload: 0 accepts it, and 10132 comes back
        // unchanged as the code of the command return.
        int sessionCode;
        std::string expected;
    } cases[] = {
        {"params not JSON", 3, "tag=x", "{}", 0, "13 10106 sync data: params invalid json format. | sync_dtype="},
        {"params not an object", 1, "[1]", "x", 0, "13 10106 sync data: params invalid json format. | sync_dtype="},
        {"schema not JSON", 3, R"({"tag":"x"})", "{oops", 0,
         "13 10107 sync data error: invalid data json format. | sync_dtype= tag=x"},
        {"user data missing", 5, R"({"tag":"y"})", "", 0,
         "13 10107 sync data error: invalid data json format. | sync_dtype= tag=y"},
        {"schema an array", 3, "", "[1,2]", 0, "13 10107 sync data error: invalid data json format. | sync_dtype="},
        {"schema param a text", 3, "", R"({"param":"me"})", 0,
         "13 10107 sync data error: invalid data json format. | sync_dtype="},
        {"understanding data a number", 5, "", R"({"nlp_user_data":3})", 0,
         "13 10107 sync data error: invalid data json format. | sync_dtype="},
        {"session refuses", 2, R"({"tag":"z"})", "d", 10132, "13 10132 sync data error. | sync_dtype= tag=z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listener.clear();
        doubles.syncCode = c.sessionCode;
        // Empty data is sent as no buffer at all, which user data (type 5) refuses but the "no
        // data" case of type 2 above accepts.
        send(naxo::CMD_SYNC, c.type, 0, c.params.c_str(), c.data.empty() ? nullptr : bytes(c.data));
        flush();
        flush(); // the return is posted behind the command
        EXPECT_EQ(cmdReturns(), std::vector<std::string>{c.expected});
    }
    doubles.syncCode = 0;
}

TEST_F(ModulesTest, StatusQueries)
{
    // A schema query turns sid "abc" into "csid=abc" and adds its own type 3. Another type sends
    // the bare sync_dtype 4 and ignores the sid. A schema query without a sid ends silently, with
    // neither a block nor a return. Empty params are an error here, although CMD_SYNC accepts
    // them.
    struct Case {
        const char* what;
        int type;
        std::string params;
        std::string query; // the block's parameters, "" for none
        std::string cmdReturn;
    } cases[] = {
        {"schema query", 3, R"({"sid":"abc"})", R"({"query_str":"csid=abc","query_type":3,"sync_dtype":4})", ""},
        {"schema query without sid", 3, R"({"x":1})", "", ""},
        {"another type", 2, R"({"sid":"abc"})", R"({"sync_dtype":4})", ""},
        {"params empty", 3, "", "", "24 10106 query sync: params invalid json format. | sync_dtype="},
        {"params not JSON", 2, "sid=abc", "", "24 10106 query sync: params invalid json format. | sync_dtype="},
    };
    doubles.syncCode = 10132; // a refused query is not reported
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doubles.clearCalls();
        listener.clear();
        send(naxo::CMD_QUERY_SYNC_STATUS, c.type, 0, c.params.c_str());
        flush();
        flush();
        const auto blocks = doubles.blocks();
        ASSERT_EQ(blocks.size(), c.query.empty() ? 0u : 1u);
        if (!c.query.empty()) {
            // Comparing the whole text also catches parameters that shouldn't be there.
            EXPECT_EQ(JsonUtil::toString(blocks[0]->params), c.query);
        }
        EXPECT_EQ(cmdReturns(), c.cmdReturn.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.cmdReturn});
    }
    doubles.syncCode = 0;
}

TEST_F(ModulesTest, TheCommandReturnCarriesTheTypeAsAnInt)
{
    // A second module beside the agent's own, on the same scheduler, so its return reaches the
    // same listener.
    android::sp<naxo::SyncDataModule> module = new naxo::SyncDataModule(doubles.scheduler().get());
    int type = -1;
    std::string tag;
    listener.hook = [&](const naxo::INAXOEvent& e) {
        if (e.getEventType() == naxo::EVENT_CMD_RETURN) {
            // The default -1 differs from the 5 expected, so a missing entry or one stored as text
            // can't pass for the type.
            type = e.getData()->getInt("sync_dtype", -1);
            const char* t = e.getData()->getString("tag", nullptr);
            // "(none)" means that the hook ran and found no tag; a tag still empty at the end
            // would mean that no command return arrived.
            tag = t != nullptr ? t : "(none)";
        }
    };
    module->sendCmdReturn(naxo::CMD_SYNC, 5, 10107, "", "x");
    flush();
    EXPECT_EQ(type, 5);
    EXPECT_EQ(tag, "(none)");
    listener.hook = nullptr;
}

TEST_F(ModulesTest, AModuleWithoutSchedulerPostsNothing)
{
    android::sp<naxo::SyncDataModule> module = new naxo::SyncDataModule(nullptr);
    naxo::INAXOMessage* m = naxo::INAXOMessage::create(naxo::CMD_SYNC, 1, 0, "", nullptr);
    // With a null scheduler, sync() has to give up without posting, and the direct syncData() call
    // reports -1. The message stays the caller's to destroy.
    module->sync(static_cast<naxo::NAXOMessage*>(m));
    m->destroy();
    EXPECT_EQ(module->syncData(new DataBlock()), -1);
    // The fixture's agent is still running, so an event posted by mistake would have arrived by
    // the end of this flush.
    flush();
    EXPECT_TRUE(listener.events().empty());
}

// The command has no data of its own, so a single zero byte stands in for it, marked by dtype
// "null" and event_only "1". Status 3 on the block is repeated as the text "3" in the descriptor's
// dts.
TEST_F(ModulesTest, CleanDialogHistoryGoesOutAsAOneByteEventStream)
{
    send(naxo::CMD_CLEAN_DIALOG_HISTORY);
    flush();
    const auto blocks = doubles.blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]->dataType, 4);
    EXPECT_EQ(blocks[0]->status, 3);
    ASSERT_EQ(blocks[0]->getDataLen(), 1);
    EXPECT_EQ(blocks[0]->getData()[0], '\0');
    const Json::Value& p = blocks[0]->params;
    EXPECT_EQ(p["dtype"], "null");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the id varies.
    EXPECT_EQ(p["stmid"].asString().rfind("event-", 0), 0u) << p["stmid"];
    // The descriptor is JSON inside a text parameter and needs parsing of its own.
    const Json::Value desc = parsed(p["params"].asString());
    EXPECT_EQ(desc["event_only"], "1");
    EXPECT_EQ(desc["dts"], "3");
    EXPECT_EQ(desc["scene"], "main-scene");
    EXPECT_FALSE(desc.isMember("stream_id"));
    EXPECT_FALSE(desc.isMember("data_type"));
    EXPECT_EQ(desc["status"]["event"]["name"], "cmd");
    EXPECT_EQ(desc["status"]["event"]["operation"]["name"], "clean_history");
    EXPECT_EQ(desc["status"]["event"]["source"], "sdk");
    EXPECT_EQ(desc["status"]["state"]["name"], "ready");
    EXPECT_EQ(desc["status"]["state"]["last_state"], "ready");
}

TEST_F(ModulesTest, EventsKeepTheirSceneDataAndOperation)
{
    // Without data the length becomes 1 and the type "null", even though the call says "text";
    // with "abc" the length is 3, the type stays "text" and event_only turns to "0". An empty
    // scene falls back to the configured "main-scene".
    struct Case {
        const char* what;
        std::string scene;
        std::string operation; // name; "" is sent as "null"
        std::string data;
        std::string wantScene, wantName, wantOnly, wantType;
        int wantLen;
    } cases[] = {
        {"given scene", "car", "cancel_tts", "", "car", "cancel_tts", "1", "null", 1},
        {"global scene, empty name", "", "", "", "main-scene", "null", "1", "null", 1},
        {"with data", "", "x", "abc", "main-scene", "x", "0", "text", 3},
    };
    android::sp<naxo::EventUploader> uploader = new naxo::EventUploader(doubles.scheduler()->getSession());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doubles.clearCalls();
        uploader->uploadEvent(c.scene, "cmd", "", "", c.operation, c.data.empty() ? nullptr : c.data.data(),
                             int(c.data.size()), "text", "user");
        const auto blocks = doubles.blocks();
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0]->getDataLen(), c.wantLen);
        EXPECT_EQ(blocks[0]->params["dtype"].asString(), c.wantType);
        const Json::Value desc = parsed(blocks[0]->params["params"].asString());
        EXPECT_EQ(desc["scene"].asString(), c.wantScene);
        EXPECT_EQ(desc["event_only"].asString(), c.wantOnly);
        // Compares the whole object, so a further member beside the name would fail too.
        EXPECT_EQ(desc["status"]["event"]["operation"], parsed(R"({"name":")" + c.wantName + "\"}"));
    }
    // Without a session the event is built and nothing is written.
    doubles.clearCalls();
    android::sp<naxo::EventUploader> alone = new naxo::EventUploader(nullptr);
    alone->uploadEvent("", "cmd", "", "", std::string("x"), nullptr, 0, "", "sdk");
    EXPECT_TRUE(doubles.blocks().empty());
    EXPECT_EQ(naxo::EventUploader::stateName(3), "working");
    EXPECT_EQ(naxo::EventUploader::stateName(7), "idle");
}

TEST_F(ModulesTest, TextStreamsKeepTheirIdOrGetTheNext)
{
    send(naxo::CMD_WAKEUP, 1);
    flush();
    // Making an id uses up a number. If this one is "text-7", the part after the five characters
    // of "text-" is 7 and the module's next id must be "text-8".
    const std::string next = IdUtil::newStreamId("text");
    const int n = std::stoi(next.substr(5)) + 1;
    // The order of the cases matters: the stream with its own id comes first and must not use up a
    // number, or the second would get one higher than expected.
    struct Case {
        std::string params;
        std::string stmid;
    } cases[] = {
        {"data_type=text,stream_id=mine-1,tag=tg", "mine-1"},
        {"data_type=text", "text-" + std::to_string(n)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        doubles.clearCalls();
        send(naxo::CMD_WRITE, 0, 0, c.params.c_str(), bytes("turn it on"));
        flush();
        const auto blocks = doubles.blocks();
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0]->dataType, 0);
        EXPECT_EQ(blocks[0]->status, 3);
        // The bytes have no closing zero, so the length has to be given.
        EXPECT_EQ(std::string(blocks[0]->getData(), size_t(blocks[0]->getDataLen())), "turn it on");
        EXPECT_EQ(blocks[0]->params["stmid"].asString(), c.stmid);
        EXPECT_EQ(blocks[0]->params["dtype"].asString(), "text");
    }
    // The tag from the first write is kept under its stream id and is still there after the second
    // stream.
    EXPECT_EQ(naxo::StreamStats::getInstance()->getTag("mine-1"), "tg");
}

} // namespace
