// The statistics records of streams the real sender finished against the
// loopback cloud peer.
#include "SenderWorld.h"

#include "JsonUtil.h"
#include "ParamsManager.h"
#include "SessInfoLogger.h"
#include "SessLogUpload.h"
#include "SystemUtil.h"
#include "ZsrConfig.h"

#include <QTemporaryDir>

using android::sp;

namespace {

// The log service's side of the manager: the records as they are handed
// over for upload, each accepted.
class RecordingUpload : public SessLogUpload {
public:
    // Hands out a reference to a function-local static, so the fixture can assign the pointer
    // through it. The upload factory is a plain function without state of its own, so this static
    // is how make() finds the current test's object.
    static RecordingUpload*& current()
    {
        static RecordingUpload* upload = nullptr;
        return upload;
    }
    // Wraps the fixture's existing object, so however often the factory is called, the records
    // collect in one place.
    static android::sp<SessLogUpload> make() { return current(); }

    void setListener(const android::sp<SessLogResultListener>& l) override
    {
        std::lock_guard<std::mutex> guard(lock);
        listener = l;
    }
    // Files a record under its stream's id, or under "heartbeat". A heartbeat's body is the record
    // itself, while a stream's record is a JSON string inside "log_data" and has to be parsed
    // first.
    void sendLog(const android::sp<SessLog>& log, int32_t, int32_t key) override
    {
        Json::Value record;
        std::string id = "heartbeat";
        if (log->logType == SessLog::TYPE_HEART) {
            record = log->body;
        } else {
            JsonUtil::parse(log->body["log_data"].asString(), record);
            // The flat event record has "tran" and its "stmid" at the top level; the other
            // streams' records keep "stmid" inside "sess_info".
            id = record.isMember("tran") ? record["stmid"].asString() : record["sess_info"]["stmid"].asString();
        }
        std::lock_guard<std::mutex> guard(lock);
        records[id].push_back(record);
        // The answer repeats the key it was called with, and heartbeats get none. It is posted
        // with the lock held, so postResult must not call back into this object on the same
        // thread: std::mutex is not recursive.
        if (listener != nullptr && log->logType != SessLog::TYPE_HEART) {
            listener->postResult(0, key, R"({"log_result":0,"log_sid":")" + record["sid"].asString() + "\"}");
        }
    }
    // Gives a copy of the first record filed under the id and leaves it in place, so a test may
    // wait for the same id again. On a time-out the result is false and out becomes a null value.
    bool wait(const std::string& id, Json::Value& out)
    {
        const bool ok = waitUntil([&] {
            std::lock_guard<std::mutex> guard(lock);
            return records.count(id) != 0;
        });
        std::lock_guard<std::mutex> guard(lock);
        out = records[id].empty() ? Json::Value() : records[id][0];
        return ok;
    }
    // Looks for the key before indexing, because operator[] would insert an empty entry that
    // wait() then takes for an arrived record.
    size_t count(const std::string& id)
    {
        std::lock_guard<std::mutex> guard(lock);
        return records.count(id) != 0 ? records[id].size() : 0;
    }

    // Guards both listener and records, which the logger's calls and the test's checks share.
    std::mutex lock;
    android::sp<SessLogResultListener> listener;
    std::map<std::string, std::vector<Json::Value>> records;
};

class SessInfoRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A cache folder of the test's own: records an earlier run left
        // behind would otherwise reach this one's upload.
        ASSERT_TRUE(top.isValid());
        ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(top.path().toStdString() + "/zsr/"));
        NetConfig* net = NetConfig::getInstance();
        net->setUpAckTimeout(1500);
        net->setResultTimeout(5000);
        // The object and the factory have to be in place before start(), so that no record can go
        // to another uploader.
        RecordingUpload::current() = sink.get();
        setSessLogUploadFactory(&RecordingUpload::make);
        SessInfoLogger::getInstance()->start();
    }
    // Stops the logger while sink is still alive: current() is a raw pointer, and the fixture's
    // members are destroyed only after this.
    void TearDown() override
    {
        SessInfoLogger::getInstance()->stop();
        setSessLogUploadFactory(nullptr);
    }

    QTemporaryDir top;
    android::sp<RecordingUpload> sink = new RecordingUpload();
};

// Builds the peer's command as blank-separated fields with a fixed 0 before the two JSON texts.
// Stream "t-1", frame 1, status 3 and two empty objects give "result t-1 1 3 0 {} {}".
std::string resultLine(const std::string& streamId, int frame, int status, const std::string& args,
                       const std::string& data)
{
    return "result " + streamId + " " + std::to_string(frame) + " " + std::to_string(status) + " 0 " + args + " " +
           data;
}

// An audio block of the writer: its detect time and uncompressed length.
sp<DataBlock> audio(const std::string& id, int status, int64_t detectTime, const std::string& extra = "{}")
{
    // The extra keys go in first, so the two set below win over the same names in extra. The
    // declared length of 640 is ten times the 64 bytes really carried; the vad_eos cases count
    // with the declared one.
    Json::Value p = jsonOf(extra);
    p["block_detect_time"] = std::to_string(detectTime);
    p["uncompress_block_len"] = 640;
    return blockOf(id, status, 1, std::string(64, 'a'), p);
}

} // namespace

TEST_F(SessInfoRecordTest, TextStreamWithDictationAndUnderstanding)
{
    SenderWorld w({});
    // Status 3 makes this one block the whole stream. "params" is JSON held in a string, hence the
    // second level of escaping.
    ASSERT_EQ(w.sender->send(blockOf("t-1", 3, 0, "hello", jsonOf(R"({"params":"{\"scene\":\"main\"}"})")), 0), 1);
    // The results name frame 1 of this stream, so they are commanded only once its upload has
    // reached the peer.
    ASSERT_TRUE(w.waitUploads("t-1", 1));
    ASSERT_TRUE(w.command(resultLine("t-1", 1, 3, R"({"sub":"iat","rstid":"1","lrst":"1","cmd":"iat-nlp","wpgs":"apd"})",
                                     R"({"text":{"ws":[{"cw":[{"w":"hi"}]}]}})")));
    ASSERT_TRUE(w.command(resultLine("t-1", 1, 3, R"({"sub":"nlp","rstid":"1","lrst":"1"})",
                                     R"({"intent":{"rc":0,"service":"light"}})")));
    Json::Value r;
    ASSERT_TRUE(sink->wait("t-1", r));
    const Json::Value up = r["up_info"], sess = r["sess_info"];
    EXPECT_EQ(r["log_ver"].asString(), "3.0");
    // No error on the way: one null each, not an empty list.
    EXPECT_EQ(JsonUtil::toString(up["net_errors"]), "[null]");
    EXPECT_EQ(JsonUtil::toString(up["cloud_errors"]), "[null]");
    // Text goes out unencoded, so both lengths are the 5 bytes of "hello", sent in a single piece.
    EXPECT_EQ(up["u_datal"], up["n_datal"]);
    EXPECT_EQ(up["n_datal"].asInt(), 5);
    EXPECT_EQ(up["n_dls"].size(), 1u);
    EXPECT_EQ(up["dtype"].asString(), "text");
    EXPECT_FALSE(up.isMember("vad_eos"));
    EXPECT_FALSE(up.isMember("out_vad_eos"));
    EXPECT_EQ(up["u_lvdt"].asInt64(), -1);
    // u_ldt is an offset from u_fdt rather than a time of its own, so the sum gives the end of the
    // stream.
    EXPECT_EQ(up["p_eos"].asInt64(), up["u_fdt"].asInt64() + up["u_ldt"].asInt64());
    EXPECT_EQ(sess["scene"].asString(), "main");
    EXPECT_EQ(sess["interact_mode"].asString(), "continuous");
    EXPECT_EQ(sess["wpgs"].asString(), "apd");
    EXPECT_EQ(sess["cmd"].asString(), "iat-nlp");
    EXPECT_EQ(sess["stmid"].asString(), "t-1");
    EXPECT_EQ(sess["mic_type"].asInt(), -1);
    ASSERT_EQ(r["iat"].size(), 1u);
    EXPECT_EQ(r["iat"][0]["isEmpty"].asInt(), 1);
    EXPECT_EQ(r["iat"][0]["lrst"].asInt(), 1);
    EXPECT_TRUE(r["iat"][0].isMember("bos_iat"));
    ASSERT_EQ(r["nlp"].size(), 1u);
    EXPECT_FALSE(r["nlp"][0].isMember("isEmpty"));
    EXPECT_FALSE(r.isMember("tts"));
}

TEST_F(SessInfoRecordTest, AudioStreamsLastValidDataTime)
{
    // vad_eos 0: the block before the last one; a non-zero "out_vad_eos" on
    // the end block: -1; vad_eos 40 ms (1280 bytes, two blocks of 640): the
    // block before those two.
    struct Case {
        const char* id;
        const char* begin;
        const char* end;
        int64_t lvdt;
    };
    // With detect times 100, 200, 300 and 400, a vad_eos of 0 steps back from 400 to 300. For 40
    // ms, 1280 bytes cover the blocks at 400 and 300, which leaves 200.
    const Case cases[] = {
        {"a-0", R"({"vad_eos":"0"})", "{}", 300},
        {"a-out", R"({"vad_eos":"0"})", R"({"out_vad_eos":1})", -1},
        {"a-40", R"({"vad_eos":"40"})", "{}", 200},
    };
    SenderWorld w({"--results", "auto"});
    // The three streams are sent before any record is looked at. The checks below fetch records by
    // id, so the order in which the streams finish does not matter.
    for (const Case& c : cases) {
        ASSERT_EQ(w.sender->send(audio(c.id, 0, 100, c.begin), 0), 1);
        ASSERT_EQ(w.sender->send(audio(c.id, 1, 200), 0), 1);
        ASSERT_EQ(w.sender->send(audio(c.id, 1, 300), 0), 1);
        ASSERT_EQ(w.sender->send(audio(c.id, 2, 400, c.end), 0), 1);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Json::Value r;
        ASSERT_TRUE(sink->wait(c.id, r));
        const Json::Value up = r["up_info"];
        EXPECT_EQ(up["u_lvdt"].asInt64(), c.lvdt);
        EXPECT_EQ(up["dtype"].asString(), "audio");
        EXPECT_EQ(up["n_dls"].size(), 4u);
        EXPECT_EQ(up["u_datal"], up["n_datal"]);
        EXPECT_TRUE(up.isMember("vad_eos"));
        // No dictation result: "wpgs" is "-1"; the first result's "cmd" is kept.
        EXPECT_EQ(r["sess_info"]["wpgs"].asString(), "-1");
        EXPECT_EQ(r["sess_info"]["cmd"].asString(), "nlp");
    }
    Json::Value out;
    ASSERT_TRUE(sink->wait("a-out", out));
    EXPECT_EQ(out["up_info"]["out_vad_eos"].asInt(), 1);
}

TEST_F(SessInfoRecordTest, EventStreamGivesTheFlatEventRecord)
{
    SenderWorld w({"--results", "auto"});
    const Json::Value p = jsonOf(R"({"params_json":{"event_only":"1","status":{"vol":3}}})");
    // The third argument tells the kinds of stream apart: 0 for the text test, 1 for audio and 4
    // here, which leads to the flat record.
    ASSERT_EQ(w.sender->send(blockOf("ev-1", 3, 4, "event", p), 0), 1);
    Json::Value r;
    ASSERT_TRUE(sink->wait("ev-1", r));
    EXPECT_EQ(r["tran"].asString(), "event");
    EXPECT_EQ(r["log_ver"].asString(), "3.0");
    EXPECT_EQ(r["stmid"].asString(), "ev-1");
    // "event_only" and "status" move from "params_json" to the top level, and "status" stays an
    // object.
    EXPECT_EQ(r["event_only"].asString(), "1");
    EXPECT_EQ(JsonUtil::toString(r["status"]), R"({"vol":3})");
    EXPECT_EQ(JsonUtil::toString(r["net_errors"]), "[null]");
    EXPECT_FALSE(r.isMember("up_info"));
    // No server sid: one made here.
    EXPECT_EQ(r["sid"].asString().rfind("scs", 0), 0u) << r["sid"].asString();
}

TEST_F(SessInfoRecordTest, HeartbeatOnlyWhenTheDeviceInfoParsesAndNothingWhileStopped)
{
    // The refused heartbeat comes first, so the count of 1 further down also shows that it was not
    // kept and sent later.
    SessInfoLogger* logger = SessInfoLogger::getInstance();
    SystemUtil::setInfo("heart_info", "not json");
    EXPECT_FALSE(logger->queueHeartbeat());
    SystemUtil::setInfo("heart_info", R"({"dev":"box"})");
    EXPECT_TRUE(logger->queueHeartbeat());
    Json::Value beat;
    ASSERT_TRUE(sink->wait("heartbeat", beat));
    EXPECT_EQ(JsonUtil::toString(beat), R"({"dev":"box"})");
    EXPECT_EQ(sink->count("heartbeat"), 1u);

    logger->stop();
    // The same stream is offered while stopped and again after the restart. One record at the end
    // means the refused calls left nothing queued.
    sp<DataStream> stream = new DataStream("stopped");
    EXPECT_FALSE(logger->logStream(stream));
    EXPECT_FALSE(logger->logEventStream(stream));
    logger->start();
    EXPECT_TRUE(logger->logStream(stream));
    Json::Value r;
    ASSERT_TRUE(sink->wait("stopped", r));
    EXPECT_EQ(sink->count("stopped"), 1u);
}

NAXO_CLOUD_TEST_MAIN()
