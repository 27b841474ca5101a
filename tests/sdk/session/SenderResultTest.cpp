// The data sender's results, result time-outs and reconnection against the
// loopback cloud peer.
#include "SenderWorld.h"

#include "JsonUtil.h"
#include "base/connection/LogCapture.h"

using android::sp;

namespace {

Json::Value params(const std::string& text)
{
    Json::Value v;
    JsonUtil::parse(text, v);
    return v;
}

// Only the statistics sink; it records what reaches it.
class RecordingSink : public SessionWorkerFactory, public SessionStatsSink {
public:
    // No maker hands out a worker; the tests reach their sender through SenderWorld and use this
    // class for what the sender reports.
    android::sp<SenderPort> makeSender(const android::sp<SessionContext>&) override { return nullptr; }
    android::sp<ReceiverPort> makeReceiver(const android::sp<SessionContext>&) override { return nullptr; }
    android::sp<SyncherPort> makeSyncher(const android::sp<SessionContext>&) override { return nullptr; }
    android::sp<NameServerPort> makeNameServer(const android::sp<SessionContext>&) override { return nullptr; }
    SessionStatsSink* statsSink() override { return this; }

    void logHeartbeat() override {}
    void setPushConnectStartTime(int64_t) override {}
    void setPushConnectedTime(int64_t) override {}
    void setUpConnectStartTime(int64_t ms) override { upStart = ms; }
    void setUpConnectedTime(int64_t ms) override { upConnected = ms; }
    // The prefix keeps the two kinds of record apart in one list: a text stream "r-1" becomes
    // "stream:r-1", an event stream "ev-1" becomes "event:ev-1".
    bool logStream(const android::sp<DataStream>& s) override { return add("stream:" + s->getStreamId()); }
    bool logEventStream(const android::sp<DataStream>& s) override { return add("event:" + s->getStreamId()); }
    bool isResultFromUp() override { return fromUp; }
    void setResultFromUp(bool v) override { fromUp = v; }

    bool add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock);
        logged.push_back(entry);
        return true;
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return logged;
    }

    // Atomic, as the sender's threads may write these while the test reads them.
    std::atomic<int64_t> upStart{0}, upConnected{0};
    std::atomic<bool> fromUp{false};
    std::mutex lock;
    std::vector<std::string> logged;
};

class SenderResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // NetConfig is one object for the whole process, so a time-out lowered by one test would
        // carry over to the next. Setting all three here gives each test the same start; a test
        // that needs shorter waits sets them before it builds its world.
        NetConfig* net = NetConfig::getInstance();
        net->setUpAckTimeout(1500);
        net->setResultTimeout(5000);
        net->setTtsResultTimeout(15000);
    }
    // The registered sink is a local of the test body and is gone by now, so the pointer to it
    // must not stay registered.
    void TearDown() override { SessionWorkerFactory::set(nullptr); }
};

// Builds a command for the peer, its fields separated by spaces: ("e", 1, 3, 0, args, "fine")
// gives "result e 1 3 0 <args> fine". The arguments are therefore written as JSON without spaces,
// and empty data leaves no trailing space.
std::string resultLine(const std::string& streamId, int frame, int status, int code, const std::string& args,
                       const std::string& data = "")
{
    return "result " + streamId + " " + std::to_string(frame) + " " + std::to_string(status) + " " +
           std::to_string(code) + " " + args + (data.empty() ? "" : " " + data);
}

TEST_F(SenderResultTest, ResultReachesTheSessionWithItsSceneAndTheStreamIsLogged)
{
    // Declared before the world, so it is destroyed after the sender that reports to it.
    RecordingSink sink;
    SessionWorkerFactory::set(&sink);
    SenderWorld w({"--results", "auto"});
    // Status 3 marks a block that is a whole stream by itself. The third argument is the data
    // type, 0 for text here and 4 for the event stream below.
    ASSERT_EQ(w.sender->send(blockOf("r-1", 3, 0, "hello", params(R"({"scene":"main"})")), 0), 1);
    ASSERT_EQ(w.sender->send(blockOf("ev-1", 3, 4, "event"), 0), 1);
    ASSERT_TRUE(w.session->waitCount(MSG_RECV_RESULT, -1, 2));
    const Posted first = w.session->all(MSG_RECV_RESULT)[0];
    EXPECT_EQ(first.str, "main");
    ASSERT_NE(first.result, nullptr);
    EXPECT_EQ(first.result->packet->getStreamId(), "r-1");
    EXPECT_EQ(first.result->data, R"({"result":"r-1"})");
    EXPECT_TRUE(sink.fromUp.load());
    // All results in: the record is written at once; the event stream's on its final timer.
    EXPECT_TRUE(waitUntil([&] {
        const auto logged = sink.all();
        return std::count(logged.begin(), logged.end(), "stream:r-1") == 1 &&
               std::count(logged.begin(), logged.end(), "event:ev-1") == 1;
    }));
    EXPECT_GT(sink.upStart.load(), 0);
    // Equal values are allowed, since a loopback connection can be up within the same millisecond.
    EXPECT_GE(sink.upConnected.load(), sink.upStart.load());
    const sp<DataStream> stream = w.sender->getStreams()->getStream("r-1");
    EXPECT_TRUE(stream->isSessLogSent());
    EXPECT_TRUE(stream->isResultComplete());
    EXPECT_EQ(stream->getResultTimerId() != -1, true);
    EXPECT_EQ(w.sender->getResultTimeoutCount(), 0);
}

TEST_F(SenderResultTest, ErrorResultsAreReportedAndRecordedNotDelivered)
{
    SenderWorld w({});
    ASSERT_EQ(w.sender->send(blockOf("e", 3), 0), 1);
    ASSERT_TRUE(w.waitUploads("e", 1));
    ASSERT_TRUE(w.command(resultLine("e", 1, 3, 10407, R"({"sub":"nlp","cmd":"nlp-tpp"})")));
    ASSERT_TRUE(w.command(resultLine("e", 1, 3, 10146, R"({"sub":"nlp"})")));
    // Sent after the two errors, so once this result is delivered the errors have been handled as
    // well and can be counted without a further wait.
    ASSERT_TRUE(w.command(resultLine("e", 1, 3, 0, R"({"sub":"tpp","lrst":"1"})", "fine")));
    ASSERT_TRUE(w.session->waitCount(MSG_RECV_RESULT, -1, 1));
    ASSERT_EQ(w.session->count(MSG_UP_ERROR, 10407), 1);
    ASSERT_EQ(w.session->count(MSG_UP_ERROR, 10146), 1);
    const Posted error = w.session->all(MSG_UP_ERROR)[0];
    EXPECT_EQ(error.json["stmid"].asString(), "e");
    // The sid differs in each run, so only the start of the text is compared; rfind with position
    // 0 tests for a prefix.
    EXPECT_EQ(error.json["des"].asString().rfind("sub=nlp, sid=", 0), 0u) << error.json["des"].asString();
    EXPECT_EQ(w.session->count(MSG_RECV_RESULT), 1);
    EXPECT_EQ(w.session->all(MSG_RECV_RESULT)[0].result->data, "fine");
    const sp<DataStream> stream = w.sender->getStreams()->getStream("e");
    // The stream keeps the first error as its own code, while getCloudErrors lists both in order
    // of arrival.
    EXPECT_EQ(stream->getErrorCode("none"), 10407);
    EXPECT_EQ(stream->getCloudErrors(), (std::vector<int>{10407, 10146}));
    // "nlp" came with two results but is listed once.
    EXPECT_EQ(stream->getSubs(), (std::vector<std::string>{"nlp", "tpp"}));
}

TEST_F(SenderResultTest, SynthesisFramesAreDeliveredInOrderAndWatched)
{
    // Shortened before the world is built, so that the stalled second synthesis is given up soon.
    NetConfig::getInstance()->setTtsResultTimeout(1500);
    SenderWorld w({});
    ASSERT_EQ(w.sender->send(blockOf("tts", 3, 0, "say", params(R"({"scene":"main"})")), 0), 1);
    ASSERT_TRUE(w.waitUploads("tts", 1));
    const std::string one = R"({"sub":"tts","rstid":"1"})", two = R"({"sub":"tts","rstid":"2"})";
    // Frame 2 arrives ahead of frame 1 and has to be held back: nothing may be delivered until
    // "a1" is in, then "a1" and "a2" follow in order.
    ASSERT_TRUE(w.command(resultLine("tts", 2, 1, 0, one, "a2")));
    ASSERT_TRUE(w.command(resultLine("tts", 1, 0, 0, one, "a1")));
    // Status 2 closes the first synthesis, so its wait ends here.
    ASSERT_TRUE(w.command(resultLine("tts", 3, 2, 0, one, "a3")));
    ASSERT_TRUE(w.session->waitCount(MSG_RECV_RESULT, -1, 3));
    // The second synthesis stops after its frames 2 and 1.
    ASSERT_TRUE(w.command(resultLine("tts", 2, 1, 0, two, "b2")));
    ASSERT_TRUE(w.command(resultLine("tts", 1, 0, 0, two, "b1")));
    ASSERT_TRUE(w.session->waitCount(MSG_RECV_RESULT, -1, 5));
    std::vector<std::string> delivered;
    for (const Posted& p : w.session->all(MSG_RECV_RESULT)) {
        delivered.push_back(p.result->data);
        EXPECT_EQ(p.str, "main");
    }
    // Each rstid is ordered by its own frame numbers: "b1" starts again at frame 1 although "a3"
    // came before it.
    EXPECT_EQ(delivered, (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2"}));
    ASSERT_TRUE(w.session->waitCount(MSG_STREAM_ERROR, 10120, 1));
    const Posted stopped = w.session->all(MSG_STREAM_ERROR)[0];
    EXPECT_EQ(stopped.json["stmid"].asString(), "tts");
    EXPECT_EQ(stopped.json["des"].asString().back(), '.');
    // The wait restarted with the last delivered frame.
    EXPECT_GE(stopped.at - w.session->all(MSG_RECV_RESULT).back().at, scaled(1500) - 20);
    const sp<DataStream> stream = w.sender->getStreams()->getStream("tts");
    // The failure stays with the synthesis that stalled; the finished one in the same stream keeps
    // code 0.
    EXPECT_EQ(stream->getRecvStreamLocked("tts", "2")->getErrorCode(), 10120);
    EXPECT_EQ(stream->getRecvStreamLocked("tts", "1")->getErrorCode(), 0);
    EXPECT_EQ(w.session->count(MSG_STREAM_ERROR), 1);
}

TEST_F(SenderResultTest, ResultTimeoutIsIgnoredWhenALaterStreamAnsweredFirst)
{
    // Long enough for b to be uploaded and answered before the wait of a runs out.
    NetConfig::getInstance()->setResultTimeout(1500);
    SenderWorld w({});
    ASSERT_EQ(w.sender->send(blockOf("a", 3, 0, "1", params(R"({"scene":"main"})")), 0), 1);
    ASSERT_EQ(w.sender->send(blockOf("b", 3, 0, "2", params(R"({"scene":"main"})")), 0), 1);
    ASSERT_TRUE(w.waitUploads("b", 1));
    // Only b is answered. This result for a later stream is what makes the time-out of a an
    // ignored one.
    ASSERT_TRUE(w.command(resultLine("b", 1, 3, 0, R"({"sub":"nlp"})", "answer")));
    ASSERT_TRUE(w.session->waitCount(MSG_STREAM_ERROR, 10120, 1));
    const Posted timeout = w.session->all(MSG_STREAM_ERROR)[0];
    EXPECT_EQ(timeout.json["stmid"].asString(), "a");
    EXPECT_EQ(timeout.json["ignored"].asInt(), 1);
    EXPECT_FALSE(timeout.json["sid"].asString().empty());
    // The sid is made anew in each run, so the expected text is built from the one the event
    // carries.
    EXPECT_EQ(timeout.json["des"].asString(), "result timeout, scene=main&sid=" + timeout.json["sid"].asString());
    EXPECT_EQ(w.sender->getStreams()->getStream("b")->getErrorCode("none"), 0);
    EXPECT_EQ(w.sender->getStreams()->getStream("a")->getErrorCode("none"), 10120);
    EXPECT_EQ(w.sender->getResultTimeoutCount(), 0) << "an ignored time-out is not counted";
}

TEST_F(SenderResultTest, ResultTimeoutGivesUpLaterStreamsOfItsTypeAndTheQueues)
{
    NetConfig::getInstance()->setResultTimeout(600);
    SenderWorld w({});
    // With push off nothing is uploaded, so the blocks are still queued when the wait of a runs
    // out.
    w.session->push = false;
    // Only a is complete. Streams b and c have begun but not ended, so b can show what a time-out
    // does to a later stream of the same type and c what it does to one of another type.
    ASSERT_EQ(w.sender->send(blockOf("a", 3, 0), 0), 1);
    ASSERT_EQ(w.sender->send(blockOf("b", 0, 0), 0), 1);
    ASSERT_EQ(w.sender->send(blockOf("b", 1, 0), 0), 1);
    ASSERT_EQ(w.sender->send(blockOf("c", 0, 1), 0), 1);
    ASSERT_TRUE(w.session->waitCount(MSG_STREAM_ERROR, 10120, 1));
    EXPECT_EQ(w.session->all(MSG_STREAM_ERROR)[0].json["ignored"].asInt(), 0);
    const sp<DataStream> b = w.sender->getStreams()->getStream("b");
    const sp<DataStream> c = w.sender->getStreams()->getStream("c");
    // A stream given up because of another one gets 10141, not the 10120 of the stream that timed
    // out.
    EXPECT_EQ(b->getErrorCode("none"), 10141);
    EXPECT_TRUE(b->isCleared());
    EXPECT_EQ(c->getErrorCode("none"), 0) << "another data type is left alone";
    EXPECT_FALSE(c->isCleared());
    // The queues are emptied as a whole: the packet of c goes too, although c itself stays open
    // and takes the block sent below.
    EXPECT_EQ(w.sender->queuedPackets(), 0u);
    EXPECT_EQ(w.sender->send(blockOf("b", 2, 0), 0), 0) << "a labelled stream takes no more blocks";
    EXPECT_EQ(w.sender->send(blockOf("c", 2, 1), 0), 1);
    EXPECT_TRUE(waitUntil([&] { return w.sender->getResultTimeoutCount() == 1; }));
}

TEST_F(SenderResultTest, ThirdResultTimeoutInARowDisconnectsTheUpChannel)
{
    NetConfig::getInstance()->setResultTimeout(500);
    SenderWorld w({});
    for (int i = 1; i <= 3; ++i) {
        const std::string id = "q" + std::to_string(i);
        ASSERT_EQ(w.sender->send(blockOf(id, 3), 0), 1);
        // The upload is awaited first, so the time-out that follows comes from a missing result
        // and not from a missing connection.
        ASSERT_TRUE(w.waitUploads(id, 1));
        ASSERT_TRUE(w.session->waitCount(MSG_STREAM_ERROR, 10120, i));
        // The time-out is counted just after its event is posted.
        const int expected = i < 3 ? i : -1;
        EXPECT_TRUE(waitUntil([&] { return w.sender->getResultTimeoutCount() == expected; }))
            << "count " << w.sender->getResultTimeoutCount() << ", expected " << expected;
    }
    EXPECT_EQ(w.sender->getConnection()->getStatus(), Connection::STATUS_DISCONNECTED);
    // The next stream reconnects (its wait long enough for that); its time-out
    // is not counted until a result arrives.
    NetConfig::getInstance()->setResultTimeout(3000);
    ASSERT_EQ(w.sender->send(blockOf("q4", 3), 0), 1);
    ASSERT_TRUE(w.waitUploads("q4", 1));
    ASSERT_TRUE(w.session->waitCount(MSG_STREAM_ERROR, 10120, 4));
    // Still -1 after a fourth time-out, so a stream that merely reconnects does not start a new
    // count.
    EXPECT_EQ(w.sender->getResultTimeoutCount(), -1);
    ASSERT_EQ(w.sender->send(blockOf("q5", 3), 0), 1);
    ASSERT_TRUE(w.waitUploads("q5", 1));
    // Any count is resumed only by a result; this one takes it from -1 to 0.
    ASSERT_TRUE(w.command(resultLine("q5", 1, 3, 0, R"({"sub":"nlp"})")));
    ASSERT_TRUE(waitUntil([&] { return w.sender->getResultTimeoutCount() == 0; }));
}

TEST_F(SenderResultTest, SyncStreamsGetASyncResultOrTimeOutWith10114)
{
    SenderWorld w({"--results", "auto"});
    // The sync_dtype of 2 comes back as arg1 of the sync result, and the tag is returned in its
    // JSON, for the answered stream and the lost one alike.
    const Json::Value sync = params(R"({"vcmsg_type":4,"sync_dtype":2,"tag":"tg"})");
    ASSERT_EQ(w.sender->send(blockOf("sync-ok", 3, 0, "{}", sync), 0), 1);
    ASSERT_TRUE(w.session->waitCount(MSG_SYNC_RESULT, -1, 1));
    const Posted answered = w.session->all(MSG_SYNC_RESULT)[0];
    EXPECT_EQ(answered.arg1, 2);
    EXPECT_EQ(answered.arg2, 0);
    EXPECT_EQ(answered.json["tag"].asString(), "tg");
    EXPECT_EQ(answered.json["result"].asString(), answered.str);
    EXPECT_TRUE(answered.json.isMember("time_spent"));
    // The stream leaves the table once it is answered; polled, because that may happen after the
    // event has been posted.
    EXPECT_TRUE(waitUntil([&] { return w.sender->getStreams()->getStream("sync-ok") == nullptr; }));

    w.session->push = false; // never sent: the sync wait runs out
    ASSERT_EQ(w.sender->send(blockOf("sync-lost", 3, 0, "{}", sync), 0), 1);
    ASSERT_TRUE(w.session->waitCount(MSG_SYNC_RESULT, -1, 2));
    // Index 1, as the answered stream's event is still in the list.
    const Posted lost = w.session->all(MSG_SYNC_RESULT)[1];
    EXPECT_EQ(lost.arg1, 2);
    EXPECT_EQ(lost.arg2, 10114);
    EXPECT_EQ(lost.json["tag"].asString(), "tg");
    EXPECT_FALSE(lost.json["sid"].asString().empty());
    // A lost sync has no answer to pass on, so its string is a small JSON object with nothing but
    // the sid.
    EXPECT_EQ(lost.str, "{\"sid\":\"" + lost.json["sid"].asString() + "\"}");
    // Checked without a wait, unlike the answered stream above: on a time-out the stream must be
    // out of the table before the event is posted.
    EXPECT_EQ(w.sender->getStreams()->getStream("sync-lost"), nullptr);
    EXPECT_EQ(w.session->count(MSG_STREAM_ERROR), 0) << "no 10120 for a sync stream";
}

TEST_F(SenderResultTest, ConnectFailuresReconnectAfterTwoFourEightThenAskForAReset)
{
    // Started before the world, so that it also captures what the sender logs from the beginning.
    LogCapture log;
    // The peer refuses each websocket upgrade with 403, so no attempt can succeed and the retries
    // run their full course.
    SenderWorld w({"--upgrade", "403"});
    ASSERT_EQ(w.sender->send(blockOf("x", 0), 0), 1);
    // The end of the automatic retries is visible only in the log, as no event has been posted by
    // then.
    ASSERT_TRUE(waitUntil([&] { return log.count("DataSender: reconnect count reaches 3, won't auto reconnect.") == 1; }));
    ASSERT_TRUE(w.peer->waitForCount("request", 4));
    QList<QJsonObject> requests = w.peer->events("request");
    // The first attempt and three retries.
    ASSERT_EQ(requests.size(), 4);
    const long delays[] = {2000, 4000, 8000};
    for (int i = 1; i < 4; ++i) {
        // Only the lower bound is checked, so a slow machine cannot fail the test. Unscaled, the
        // gaps must be at least 1980, 3980 and 7980.
        EXPECT_GE(requests[i].value("t").toDouble() - requests[i - 1].value("t").toDouble(), scaled(delays[i - 1]) - 20)
            << i;
    }
    EXPECT_EQ(w.session->count(MSG_RESET_CONNECTION), 0);
    // The send loop's own request is the fifth failure in a row.
    w.sender->triggerSend();
    ASSERT_TRUE(w.session->waitCount(MSG_RESET_CONNECTION, -1, 1));
    ASSERT_TRUE(w.peer->waitForCount("request", 5));
    // The fifth attempt must not set off another round of retries, so the number stays exact.
    EXPECT_EQ(w.peer->events("request").size(), 5);
}

TEST_F(SenderResultTest, GarbageIsReportedAndTheChannelReconnectsAfterASecond)
{
    SenderWorld w({});
    ASSERT_EQ(w.sender->send(blockOf("g", 0), 0), 1);
    ASSERT_TRUE(w.waitUploads("g", 1));
    ASSERT_TRUE(w.command("garbage 40"));
    // The time the peer finished writing the garbage. It is the peer's own clock, like the "t" of
    // its requests, so the two can be subtracted.
    const double sentAt = w.peer->events("done").back().value("t").toDouble();
    ASSERT_TRUE(w.session->waitCount(MSG_UP_ERROR, 10301, 1));
    // Unreadable bytes belong to no stream, so the error carries an empty stream id.
    EXPECT_EQ(w.session->all(MSG_UP_ERROR)[0].json["stmid"].asString(), "");
    ASSERT_TRUE(w.peer->waitForCount("request", 2));
    // Entry 0 is the first connection's request and entry 1 the reconnection's.
    EXPECT_GE(w.peer->events("request")[1].value("t").toDouble() - sentAt, scaled(1000) - 20);
    ASSERT_EQ(w.sender->send(blockOf("g", 2), 0), 1);
    ASSERT_TRUE(w.waitUploads("g", 2));
    // Stream g carries on over the new connection: its closing block arrives as the second upload,
    // on connection 2.
    EXPECT_EQ(w.uploads("g")[1].value("conn").toInt(), 2);
}

} // namespace

NAXO_CLOUD_TEST_MAIN()
