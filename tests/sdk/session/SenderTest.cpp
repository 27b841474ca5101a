// The data sender against the loopback cloud peer: queues, acknowledgement,
// results, time-outs and reconnection.
#include "SenderWorld.h"

#include "CloudCodec.h"
#include "IdUtil.h"
#include "JsonUtil.h"
#include "LocalCache.h"
#include "ParamsManager.h"
#include "SystemUtil.h"
#include "ZsrConfig.h"
#include "base/connection/LogCapture.h"

#include <random>

using android::sp;

namespace {

// The parse result is ignored. Text that yields no JSON object ends up as an empty object in
// blockOf, so a slip in the literal drops the parameters without an error here.
Json::Value params(const std::string& text)
{
    Json::Value v;
    JsonUtil::parse(text, v);
    return v;
}

// An upload event without a frame_id counts as 0, which shows up in the comparisons because the
// expected ids start at 1.
std::vector<int> frameIds(const QList<QJsonObject>& uploads)
{
    std::vector<int> ids;
    for (const QJsonObject& e : uploads) {
        ids.push_back(e.value("frame_id").toInt());
    }
    return ids;
}

class SenderTest : public ::testing::Test {
protected:
    // NetConfig is a singleton, so its values outlast a test, and the last test lowers the result
    // time-out to 300. Setting all three here gives each test the same start whatever ran before
    // it.
    void SetUp() override
    {
        NetConfig* net = NetConfig::getInstance();
        net->setUpAckTimeout(1500);
        net->setResultTimeout(5000);
        net->setTtsResultTimeout(15000);
    }
};

// Acknowledgements as they come in on the up channel, one after another.
void feedAck(const sp<DataSender>& sender, const std::string& streamId, int frameId, int code, int streamNo)
{
    CloudCodec::FrameOptions options;
    options.streamNo = streamNo;
    const std::string frame = CloudCodec::encodeFrame(CloudCodec::ackMessage(streamId, frameId, code, "x"), options);
    // Goes straight into the sender without passing the peer, so an acknowledgement can be fed
    // even while push is off and nothing has been uploaded.
    sender->onUpData(frame.data(), int(frame.size()));
}

// Status 0 opens a stream, 1 continues it and 2 ends it, so one begin, three continuations and an
// end make frames 1 to 5. The sender returns 1 for an accepted block and 0 for a refused one.
TEST_F(SenderTest, FrameIdsInOrderWithMetaOnBeginAndResend)
{
    SenderWorld w({"--ack", "auto"});
    ASSERT_EQ(w.sender->send(blockOf("text-1", 0, 0, "b", params(R"({"scene":"main"})")), 0), 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(w.sender->send(blockOf("text-1", 1), 0), 1);
    }
    ASSERT_EQ(w.sender->send(blockOf("text-1", 2), 0), 1);
    ASSERT_TRUE(w.waitUploads("text-1", 5));
    const QList<QJsonObject> up = w.uploads("text-1");
    EXPECT_EQ(frameIds(up), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(up[0].value("meta").toBool());
    EXPECT_FALSE(up[0].value("sid").toString().isEmpty());
    for (int i = 1; i < 5; ++i) {
        EXPECT_FALSE(up[i].value("meta").toBool()) << i;
    }
    // Acknowledged: nothing is resent.
    ASSERT_TRUE(w.peer->waitForCount("acked", 5));
    EXPECT_TRUE(waitUntil([&] { return w.sender->getLastAckError() == 0; }));
    const sp<DataStream> stream = w.sender->getStreams()->getStream("text-1");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getScene(), "main");
    // Packets are looked up by frame id, so 3 is the second continuation. The stream still has to
    // hold it after it was sent and acknowledged.
    EXPECT_TRUE(stream->getSendPacket(3)->isSent());
    EXPECT_GT(stream->getSentBytes(), 0);
    EXPECT_TRUE(waitUntil([&] { return stream->getSendPacket(5)->getResult() != nullptr; }));
    EXPECT_EQ(w.sender->send(blockOf("text-1", 1), 0), 0) << "a block after the end is refused";
    EXPECT_EQ(w.sender->send(blockOf("unknown", 1), 0), 0) << "a continuation of no stream is refused";
}

TEST_F(SenderTest, MetaAfterALostConnection)
{
    SenderWorld w({"--ack", "auto"});
    ASSERT_EQ(w.sender->send(blockOf("audio-1", 0, 1), 0), 1);
    ASSERT_TRUE(w.waitUploads("audio-1", 1));
    const sp<DataStream> stream = w.sender->getStreams()->getStream("audio-1");
    // Packet 1 must be settled before the connection is cut. If it were still waiting it could be
    // sent again, and the uploads would no longer be exactly 1, 2, 3.
    ASSERT_TRUE(waitUntil([&] { return stream->getSendPacket(1)->getResult() != nullptr; }));
    ASSERT_TRUE(w.command("reset"));
    ASSERT_TRUE(w.session->waitCount(MSG_UP_STATUS, -1, 1));
    // The peer cuts the connection first and the sender notices later. A block queued in between
    // could still be sent to the old connection, so the test waits until the sender itself sees
    // the loss.
    ASSERT_TRUE(waitUntil([&] { return w.sender->getConnection()->getStatus() != Connection::STATUS_CONNECTED; }));
    ASSERT_EQ(w.sender->send(blockOf("audio-1", 1, 1), 0), 1);
    ASSERT_EQ(w.sender->send(blockOf("audio-1", 2, 1), 0), 1);
    ASSERT_TRUE(w.waitUploads("audio-1", 3));
    const QList<QJsonObject> up = w.uploads("audio-1");
    EXPECT_EQ(frameIds(up), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(up[1].value("meta").toBool()) << "the continuation on a new connection carries the meta data";
    EXPECT_TRUE(up[2].value("meta").toBool());
    // The peer gives each upload the number of the connection it came in on; different numbers
    // show that the second block really used a new one.
    EXPECT_NE(up[0].value("conn").toInt(), up[1].value("conn").toInt());
}

TEST_F(SenderTest, AtFrontGoesAheadOfTheSendQueueBehindTheResendQueue)
{
    SenderWorld w({"--ack", "none"});
    ASSERT_EQ(w.sender->send(blockOf("first", 3), 0), 1);
    ASSERT_TRUE(w.waitUploads("first", 1));
    // Push has to go off before the acknowledgement time-out of 1500 passes, otherwise the resend
    // could leave before the other blocks are queued.
    w.session->push = false;
    // The unacknowledged packet waits in the resend queue while nothing may be sent.
    ASSERT_TRUE(waitUntil([&] { return w.sender->queuedPackets() == 1; }));
    ASSERT_EQ(w.sender->send(blockOf("a", 0), 0), 1);
    ASSERT_EQ(w.sender->send(blockOf("a", 1), 0), 1);
    // The send queue holds a:1, a:2 and becomes b:1, a:1, a:2. The resend queue with first:1 goes
    // before all of these, so together with the first upload the peer sees five packets.
    ASSERT_EQ(w.sender->send(blockOf("b", 3), DataSender::SEND_AT_FRONT), 1);
    w.session->push = true;
    w.sender->triggerSend();
    ASSERT_TRUE(w.peer->waitForCount("packet", 5));
    std::vector<std::string> order;
    for (const QJsonObject& e : w.peer->events("packet")) {
        order.push_back(e.value("stmid").toString().toStdString() + ":" + std::to_string(e.value("frame_id").toInt()));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first:1", "first:1", "b:1", "a:1", "a:2"}));
    EXPECT_TRUE(w.uploads("first")[1].value("meta").toBool()) << "a resend carries the meta data";
}

TEST_F(SenderTest, UnregisteredSendingAsksForAResetAtMostEveryTwoSeconds)
{
    SenderWorld w({});
    w.session->push = false;
    ASSERT_EQ(w.sender->send(blockOf("t", 0), 0), 1);
    const int64_t t0 = naxo::TimeBase::bootMs();
    // Triggers every few milliseconds for two and a half windows.
    while (naxo::TimeBase::bootMs() - t0 < scaled(2000) * 5 / 2) {
        w.sender->triggerSend();
        // The condition is never met, so this wait is just a pause between two triggers.
        waitUntil([] { return false; }, std::chrono::milliseconds(5));
    }
    const std::vector<Posted> resets = w.session->all(MSG_RESET_CONNECTION);
    // At a time scale of 1 the loop lasts 5000 ms, which gives requests at about 0, just past 2000
    // and just past 4000, thus three. On a slow machine the last one can fall outside the loop,
    // hence at least two.
    ASSERT_GE(resets.size(), 2u);
    EXPECT_LE(resets.size(), 3u);
    for (size_t i = 1; i < resets.size(); ++i) {
        EXPECT_GT(resets[i].at - resets[i - 1].at, scaled(2000));
    }
    EXPECT_TRUE(w.peer->events("request").isEmpty()) << "no connect while unregistered";
    // The block must stay queued while unregistered, neither sent nor dropped.
    EXPECT_EQ(w.sender->queuedPackets(), 1u);
}

// The up channel is lost right after its first connect; the request to
// connect again comes inside the window, from the send loop or from the
// automatic reconnect after a transport error. It must wait for the window's
// end, then happen by itself, and the queued block must still arrive.
TEST_F(SenderTest, ConnectRequestsInsideTheWindowWaitForItsEndAndAreNotLost)
{
    struct Case {
        const char* name;
        const char* loss;  // peer command that ends the first connection
        int lostStatus;    // the up channel's status it leads to
        bool sendLoop;     // the send loop asks (else the reconnect timer)
    };
    const Case cases[] = {
        {"send loop after a disconnect", "shutdown", Connection::STATUS_DISCONNECTED, true},
        {"auto reconnect after a transport error", "reset", Connection::STATUS_TRANS_ERROR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture has to stand before the world sends anything, because the log line of the
        // first connect is one of the two counted at the end.
        LogCapture log;
        SenderWorld w({"--ack", "auto"});
        // Boot times of the moves to STATUS_CONNECTING in order of arrival, one for each connect
        // attempt. The second entry is therefore the deferred connect.
        auto connects = [&] {
            std::vector<int64_t> at;
            for (const Posted& p : w.session->all(MSG_UP_STATUS)) {
                if (p.arg2 == Connection::STATUS_CONNECTING) {
                    at.push_back(p.at);
                }
            }
            return at;
        };
        // The window opens no earlier than this, with the first connect.
        const int64_t t0 = naxo::TimeBase::bootMs();
        ASSERT_EQ(w.sender->send(blockOf("w", 0), 0), 1);
        ASSERT_TRUE(w.waitUploads("w", 1));
        ASSERT_TRUE(w.command(c.loss));
        // The sender must know of the loss before the next step, as it has no reason to connect
        // while it believes the channel is up. The status is in arg2, which waitCount does not
        // compare, hence the loop over all messages.
        ASSERT_TRUE(waitUntil([&] {
            for (const Posted& p : w.session->all(MSG_UP_STATUS)) {
                if (p.arg2 == c.lostStatus) {
                    return true;
                }
            }
            return false;
        }));
        if (c.sendLoop) {
            // A block and a burst of triggers, all refused inside the window;
            // nothing triggers the loop afterwards.
            ASSERT_EQ(w.sender->send(blockOf("w", 1), 0), 1);
            for (int i = 0; i < 20; ++i) {
                w.sender->triggerSend();
            }
        }
        ASSERT_TRUE(waitUntil([&] { return connects().size() >= 2; })) << "the deferred request was lost";
        EXPECT_GE(connects()[1], t0 + scaled(2000)) << "connected again inside the window";
        // In this case no further block was queued before the second connect, so a new block
        // cannot have been what asked for it.
        if (!c.sendLoop) {
            ASSERT_EQ(w.sender->send(blockOf("w", 1), 0), 1);
        }
        ASSERT_TRUE(w.waitUploads("w", 2));
        EXPECT_EQ(w.uploads("w")[1].value("conn").toInt(), 2);
        EXPECT_EQ(w.peer->events("request").size(), 2);
        // Exactly two connects are allowed, counted at the peer and again in the session's
        // messages. A third would mean that a trigger refused inside the window was kept as a
        // request of its own.
        EXPECT_EQ(connects().size(), 2u);
        if (c.sendLoop) {
            // The first connect logs the line once and the deferred one once more; the 20 triggers
            // inside the window must add nothing.
            EXPECT_EQ(log.count("DataSender: up is non-connected, try to connect right now."), 2)
                << "one request per window from the send loop";
        }
    }
}

TEST_F(SenderTest, AckErrorBlocksUntilCleared)
{
    SenderWorld w({"--ack", "auto"});
    ASSERT_EQ(w.sender->send(blockOf("s", 0), 0), 1);
    ASSERT_TRUE(w.waitUploads("s", 1));
    // Tells the peer to refuse an acknowledgement with 10407. The command returns after the peer
    // has reported it done, so the code is in place before the next block is sent.
    ASSERT_TRUE(w.command("ackcodes 10407"));
    ASSERT_EQ(w.sender->send(blockOf("s", 1), 0), 1);
    ASSERT_TRUE(w.session->waitCount(MSG_UP_ERROR, 10407, 1));
    const Posted error = w.session->all(MSG_UP_ERROR).back();
    EXPECT_EQ(error.json["stmid"].asString(), "s");
    EXPECT_EQ(error.json["des"].asString(), "ack refused 10407");
    EXPECT_EQ(w.sender->getLastAckError(), 10407);

    // Read before the send, so that the run waited for is a later one. Without that wait the block
    // could count as queued merely because the loop had not run yet.
    const int runs = w.sender->getSendLoopRuns();
    ASSERT_EQ(w.sender->send(blockOf("s", 2), 0), 1);
    ASSERT_TRUE(waitUntil([&] { return w.sender->getSendLoopRuns() > runs; }));
    EXPECT_EQ(w.sender->queuedPackets(), 1u) << "blocked while the error stands";
    ASSERT_TRUE(w.waitUploads("s", 2));

    // The clearance lifts the block, and the trigger makes the loop look at its queue again.
    w.sender->clearAckError();
    w.sender->triggerSend();
    ASSERT_TRUE(w.waitUploads("s", 3));
    const sp<DataStream> stream = w.sender->getStreams()->getStream("s");
    // The stream keeps its code after the sender's own error has been cleared and a later packet
    // has gone through.
    EXPECT_EQ(stream->getErrorCode("none"), 10407);
    EXPECT_EQ(stream->getCloudErrors(), std::vector<int>{10407});
}

TEST_F(SenderTest, AckErrorsShiftAndRepeated11800IsNoNewError)
{
    // The last and previous codes expected after each step. A first error on a clean sender fills
    // both. From (10407, 10407) a 10200 gives (10200, 10407), then 10300 gives (10300, 10200): the
    // last code moves to previous. A clearance zeroes just the last one, so from (0, 10146) a
    // 10147 moves that zero and gives (10147, 0). An 11800 changes nothing while previous is
    // already 11800.
    struct Step {
        int code;      // -1: the session clears the error
        int last;
        int previous;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"success clears both", {{10407, 10407, 10407}, {0, 0, 0}}},
        {"a second error shifts", {{10407, 10407, 10407}, {10200, 10200, 10407}, {10300, 10300, 10200}}},
        {"11800 twice after a clearance stays clear", {{11800, 11800, 11800}, {-1, 0, 11800}, {11800, 0, 11800}}},
        {"after 11800 another code shifts", {{11800, 11800, 11800}, {10407, 10407, 11800}, {10200, 10200, 10407}}},
        {"11800 again while the previous is 11800", {{11800, 11800, 11800}, {10407, 10407, 11800}, {11800, 10407, 11800}}},
        {"10146 and 10147 block too", {{10146, 10146, 10146}, {-1, 0, 10146}, {10147, 10147, 0}}},
    };
    SenderWorld w({});
    w.session->push = false; // only the acknowledgements fed here
    ASSERT_EQ(w.sender->send(blockOf("acks", 0), 0), 1);
    const sp<DataStream> stream = w.sender->getStreams()->getStream("acks");
    int before = 0;
    for (const Case& c : cases) {
        // An acknowledgement with code 0 sets both values to 0, so each case starts clean although
        // all of them share one sender and one stream.
        feedAck(w.sender, "acks", 1, 0, stream->getStreamNo());
        ASSERT_TRUE(waitUntil([&] { return w.sender->getLastAckError() == 0 && w.sender->getPreviousAckError() == 0; }));
        for (const Step& s : c.steps) {
            if (s.code == -1) {
                w.sender->clearAckError();
            } else {
                // A refused acknowledgement posts a message even when it is a repeated 11800 that
                // changes neither value, so one more than the count before is what to wait for.
                before = w.session->count(MSG_UP_ERROR);
                feedAck(w.sender, "acks", 1, s.code, stream->getStreamNo());
                if (s.code != 0) {
                    // Both values are read right after this wait, so the sender has to set them
                    // before it posts the message.
                    ASSERT_TRUE(w.session->waitCount(MSG_UP_ERROR, -1, before + 1)) << c.name;
                } else {
                    ASSERT_TRUE(waitUntil([&] { return w.sender->getLastAckError() == 0; })) << c.name;
                }
            }
            EXPECT_EQ(w.sender->getLastAckError(), s.last) << c.name << " code " << s.code;
            EXPECT_EQ(w.sender->getPreviousAckError(), s.previous) << c.name << " code " << s.code;
        }
    }
    // The stream lists 10146 among the codes the cloud sent, while getErrorCode does not return
    // it. The two records must stay separate.
    const std::vector<int> cloud = stream->getCloudErrors();
    EXPECT_NE(std::find(cloud.begin(), cloud.end(), 10146), cloud.end());
    EXPECT_NE(stream->getErrorCode("none"), 10146) << "10146 and 10147 are not the stream's error";
    EXPECT_NE(stream->getErrorCode("none"), 10147);
}

TEST_F(SenderTest, UnacknowledgedPacketIsSentTwiceThenReportedOnce)
{
    SenderWorld w({"--ack", "none"});
    ASSERT_EQ(w.sender->send(blockOf("sync", 3, 0, "s", params(R"({"vcmsg_type":4})")), 0), 1);
    ASSERT_EQ(w.sender->send(blockOf("lost", 0), 0), 1);
    ASSERT_EQ(w.sender->send(blockOf("lost", 2), 0), 1);
    // Acknowledged before its time-out could be stored with it: not resent.
    ASSERT_EQ(w.sender->send(blockOf("early", 3), 0), 1);
    feedAck(w.sender, "early", 1, 0, w.sender->getStreams()->getStream("early")->getStreamNo());
    ASSERT_TRUE(w.session->waitCount(MSG_UP_ERROR, 10204, 1));
    // Both packets of the stream are given up; the session hears of it once.
    ASSERT_TRUE(w.waitUploads("lost", 4));
    const Posted lost = w.session->all(MSG_UP_ERROR).back();
    EXPECT_EQ(lost.json["stmid"].asString(), "lost");
    EXPECT_FALSE(lost.json["des"].asString().empty());
    // Both packets go out once and are resent once, and the resends keep their order: 1, 2 and
    // then 1, 2 again.
    EXPECT_EQ(frameIds(w.uploads("lost")), (std::vector<int>{1, 2, 1, 2}));
    const sp<DataStream> stream = w.sender->getStreams()->getStream("lost");
    ASSERT_TRUE(waitUntil([&] { return stream->getSendPacket(2)->getResendCount() == 1; }));
    // The second ack time-out of the last packet has passed once the queue
    // is empty and a further full time-out brings nothing.
    const int64_t resentAt = naxo::TimeBase::bootMs();
    // At a time scale of 1 this waits 3000 ms, twice the acknowledgement time-out from SetUp, so
    // that a third sending or a second report would have had time to appear.
    ASSERT_TRUE(waitUntil([&] { return naxo::TimeBase::bootMs() - resentAt > 2 * scaled(1500); }));
    EXPECT_EQ(w.uploads("lost").size(), 4);
    EXPECT_EQ(w.session->count(MSG_UP_ERROR, 10204), 1);
    EXPECT_EQ(w.uploads("sync").size(), 1) << "a sync request has no acknowledgement time-out";
    EXPECT_EQ(w.uploads("early").size(), 1);
}

TEST_F(SenderTest, ExpiredBlocksAreDroppedAndTheirStreamMarked)
{
    SenderWorld w({});
    w.session->push = false;
    // The time limit counts from startTime, which is set by hand. The second block of the stream
    // gets no limit here, yet it must not be uploaded either, because the drop applies to the
    // whole stream.
    sp<DataBlock> begin = blockOf("old", 0, 1);
    begin->startTime = naxo::TimeBase::bootMs();
    begin->timeout = 1;
    ASSERT_EQ(w.sender->send(begin, 0), 1);
    ASSERT_EQ(w.sender->send(blockOf("old", 1, 1), 0), 1);
    ASSERT_TRUE(waitUntil([&] { return begin->isTimeout(naxo::TimeBase::bootMs()); }));
    ASSERT_EQ(w.sender->send(blockOf("new", 3), 0), 1);
    const sp<DataStream> old = w.sender->getStreams()->getStream("old");
    // Push is still off here, so the expired block has to be dropped while nothing may be sent,
    // not just when its turn to be uploaded comes.
    ASSERT_TRUE(waitUntil([&] { return old->isDropped(); }));
    // The stream has a sid even though none of its packets reached the peer.
    EXPECT_FALSE(old->getSid().empty());
    w.session->push = true;
    w.sender->triggerSend();
    ASSERT_TRUE(w.waitUploads("new", 1));
    ASSERT_TRUE(waitUntil([&] { return w.sender->queuedPackets() == 0; }));
    EXPECT_TRUE(w.uploads("old").isEmpty());
}

TEST_F(SenderTest, ADroppedPacketDoesNotStopThePacketsBehindIt)
{
    SenderWorld w({});
    // Connected first, so that the one trigger below finds the channel up.
    ASSERT_EQ(w.sender->send(blockOf("warm", 3), 0), 1);
    ASSERT_TRUE(w.waitUploads("warm", 1));
    w.session->push = false;
    sp<DataBlock> expiring = blockOf("late", 0);
    expiring->startTime = naxo::TimeBase::bootMs();
    // Long enough for the block to be accepted first, so that it expires while it waits in the
    // queue and not before it gets there.
    expiring->timeout = scaled(300);
    ASSERT_EQ(w.sender->send(expiring, 0), 1);
    ASSERT_EQ(w.sender->send(blockOf("next", 3), 0), 1);
    ASSERT_TRUE(waitUntil([&] { return expiring->isTimeout(naxo::TimeBase::bootMs()); }));
    w.session->push = true;
    // This one trigger has to serve both packets: the loop drops the expired one and must go on to
    // the next. The test triggers no second time, so a loop that stopped at the drop would leave
    // the other block queued.
    w.sender->triggerSend();
    ASSERT_TRUE(w.waitUploads("next", 1));
    EXPECT_TRUE(w.uploads("late").isEmpty());
}

// The packed size of a packet as the sender will pack it.
size_t packedSize(const sp<DataStream>& stream, const std::string& data, int frameId, const std::string& chid)
{
    // Status 1 and data type 1 match the blocks the test sends, and the setters below supply what
    // the sender fills in itself. A field left out here would make the computed size differ from
    // the sent one.
    sp<DataBlock> block = blockOf(stream->getStreamId(), 1, 1, data);
    sp<SendPacket> p = new SendPacket(block);
    p->setStreamNo(stream->getStreamNo());
    p->setFrameId(frameId);
    p->setAppId(ParamsManager::getAppId());
    p->setUid(SystemUtil::getInfo("uid"));
    p->setSid(stream->getSid());
    p->setChid(chid);
    p->setFlags(DataPacket::FLAG_STREAM);
    com::sarnova::naxo::api::protocol::NAXOPBTPMSG msg;
    EXPECT_TRUE(p->pack(&msg, true));
    return msg.ByteSizeLong();
}

// Data of the given length and a channel id with which the packet packs to exactly target bytes.
bool fitTo(const sp<DataStream>& stream, int frameId, size_t target, const std::string& noise, std::string& data,
           std::string& chid)
{
    // The packed size can jump by more than one when the data grows by a byte, so a target may be
    // out of reach for one channel id. A longer id shifts the sizes and gives another try; after
    // 39 characters the search gives up.
    for (int c = 0; c < 40; ++c) {
        chid.assign(size_t(c), 'c');
        // Assumes that everything besides the data takes less than 2000 bytes and that the size
        // does not shrink as the data grows. For a target of 512000 the lengths 510000 to 512000
        // are searched. The target must be at least 2000, as the subtraction is unsigned.
        size_t lo = target - 2000, hi = target;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (packedSize(stream, noise.substr(0, mid), frameId, chid) < target) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        // The search ends at the smallest length that reaches the target, which may also overshoot
        // it, so the exact size is checked once more.
        if (packedSize(stream, noise.substr(0, lo), frameId, chid) == target) {
            data = noise.substr(0, lo);
            return true;
        }
    }
    return false;
}

TEST_F(SenderTest, AFrameOfExactly512000BytesIsSentOneMoreIsReported)
{
    SenderWorld w({});
    // The stream number and the sid are part of the packed size, so the stream must exist before
    // any size can be computed.
    ASSERT_EQ(w.sender->send(blockOf("big", 0, 1), 0), 1);
    ASSERT_TRUE(w.waitUploads("big", 1));
    const sp<DataStream> stream = w.sender->getStreams()->getStream("big");
    // The fixed seed gives the same noise in each run.
    std::mt19937 gen(7);
    std::string noise(512000, '\0');
    for (char& ch : noise) {
        ch = char(gen());
    }
    std::string fits, fitsChid, over, overChid;
    // The ids are those the blocks will get later: the begin block was 1, so the fitting block is
    // 2 and the oversized one 3.
    ASSERT_TRUE(fitTo(stream, 2, 512000, noise, fits, fitsChid));
    ASSERT_TRUE(fitTo(stream, 3, 512001, noise, over, overChid));

    // A continuation on a live connection otherwise goes out without the meta data, and its size
    // would not be the computed one.
    stream->setWithMeta(true);
    stream->setChid(fitsChid);
    ASSERT_EQ(w.sender->send(blockOf("big", 1, 1, fits), 0), 1);
    ASSERT_TRUE(w.waitUploads("big", 2));
    EXPECT_EQ(w.uploads("big")[1].value("size").toInt(), 512000);
    // The channel id belongs to the stream, not to one block, so the fitting packet must have left
    // the queue before the id is changed for the next.
    ASSERT_TRUE(waitUntil([&] { return w.sender->queuedPackets() == 0; }));

    stream->setChid(overChid);
    ASSERT_EQ(w.sender->send(blockOf("big", 1, 1, over), 0), 1);
    ASSERT_TRUE(w.session->waitCount(MSG_UP_ERROR, 10204, 1));
    EXPECT_EQ(w.session->all(MSG_UP_ERROR).back().json["stmid"].asString(), "big");
    // The dropped frame has used up id 3, so this end block goes out as 4.
    ASSERT_EQ(w.sender->send(blockOf("big", 2, 1), 0), 1);
    // A late acknowledgement on a busy machine may have the big frame sent twice,
    // so the uploads are found by frame id, not by their place.
    const auto sentFrame = [&](int frameId) {
        for (const auto& upload : w.uploads("big")) {
            if (upload.value("frame_id").toInt() == frameId) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(w.peer->waitFor([&](const QList<QJsonObject>&) { return sentFrame(4); }, 30000))
        << "the next packet goes on after the dropped one";
    EXPECT_FALSE(sentFrame(3)) << "the frame over the limit is never sent";
}

TEST_F(SenderTest, RewakeupLabelsTheStream10142WithoutAResultWait)
{
    SenderWorld w({});
    ASSERT_EQ(w.sender->send(blockOf("wake", 0, 1, "d", params(R"({"rewakeup":1})")), 0), 1);
    const sp<DataStream> stream = w.sender->getStreams()->getStream("wake");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getErrorCode("none"), 0) << "the begin block only clears older statistics";
    ASSERT_EQ(w.sender->send(blockOf("wake", 2, 1, "d", params(R"({"rewakeup":1})")), 0), 1);
    // The label and the timer state are read as soon as the call returns, so the sender must set
    // them within it. A timer id of -1 means that no result is waited for, while the ordinary
    // single-block stream below gets a timer.
    EXPECT_EQ(stream->getErrorCode("none"), 10142);
    EXPECT_EQ(stream->getResultTimerId(), -1);
    ASSERT_EQ(w.sender->send(blockOf("plain", 3, 1), 0), 1);
    EXPECT_NE(w.sender->getStreams()->getStream("plain")->getResultTimerId(), -1);
}

TEST_F(SenderTest, StopKeepsTwentyStreamsResetCancelsTheWaits)
{
    NetConfig::getInstance()->setResultTimeout(300);
    SenderWorld w({});
    // Push stays off for the whole test, so the result time-out below has to run even for a packet
    // that is still queued.
    w.session->push = false;
    ASSERT_EQ(w.sender->send(blockOf("forgotten", 3, 0), 0), 1);
    w.sender->reset();
    EXPECT_EQ(w.sender->queuedPackets(), 0u);
    // Sent after the reset with the same time-out, this stream serves as the clock: by the time it
    // is reported, the forgotten one would have been reported too if its wait still ran.
    ASSERT_EQ(w.sender->send(blockOf("waited", 3, 0), 0), 1);
    ASSERT_TRUE(w.session->waitCount(MSG_STREAM_ERROR, 10120, 1));
    EXPECT_EQ(w.session->all(MSG_STREAM_ERROR)[0].json["stmid"].asString(), "waited");

    // More streams than are kept, so the stop has to cut the list back to 20 as well as empty the
    // queue.
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(w.sender->send(blockOf("s" + std::to_string(i), 3, 4), 0), 1);
    }
    w.sender->stop();
    EXPECT_EQ(w.sender->queuedPackets(), 0u);
    EXPECT_EQ(w.sender->getStreams()->size(), 20);
    EXPECT_EQ(w.sender->send(blockOf("after", 3), 0), 0) << "refused once stopped";
    w.sender->start();
    // The one message counted is the earlier report for "waited".
    EXPECT_EQ(w.session->count(MSG_STREAM_ERROR), 1) << "the forgotten stream never timed out";
}

} // namespace

NAXO_CLOUD_TEST_MAIN()
