// Streams, the stream table and the assembly of received results.
#include "CloudCodec.h"
#include "DataBlock.h"
#include "DataStream.h"
#include "JsonUtil.h"
#include "StreamManager.h"

#include <gtest/gtest.h>

#include <thread>

using android::sp;

namespace {

// Checks DataStream, StreamManager and RecvStream without a network: hand-built packets feed the
// sending side, and results encoded by CloudCodec and parsed back by RecvPacket feed the receiving
// side. A packet's status steers both: 0 begins a stream or an answer, 1 continues it, 2 ends it,
// and 3 is a whole one in a single packet. Parsed results go into a stream first and their cmd is
// handed over afterwards, except in the two-thread test, which files packets directly. Stream
// numbers come from a counter shared by all streams, so the test that checks them sets it first.
sp<SendPacket> packetOf(const std::string& streamId, int status, int dataType = 1, const std::string& extra = "{}")
{
    Json::Value params;
    JsonUtil::parse(extra, params);
    // Set after the parse, so the id passed in wins over an stmid in the extra text.
    params["stmid"] = streamId;
    sp<DataBlock> block = new DataBlock(naxo::Buffer::alloc(4), params, status, 0, 0);
    block->dataType = dataType;
    return new SendPacket(block);
}

// A result as it arrives: encoded by the cloud's codec, parsed by the library.
sp<RecvPacket> resultOf(const std::string& args, int frameId, int status, const std::string& data = "{}",
                        std::string* text = nullptr)
{
    CloudCodec::ResultSpec answer;
    // Fixed id: the streams that take these results are made as s-1 too.
    answer.streamId = "s-1";
    answer.frameId = frameId;
    answer.status = status;
    answer.data = data;
    answer.argsJson = args;
    CloudCodec::FrameOptions options;
    const std::string frame = CloudCodec::encodeFrame(CloudCodec::resultMessage(answer), options);
    std::string resultData;
    // The payload comes back through resultData, apart from the packet, so whoever files the
    // packet has to pass on both.
    sp<RecvPacket> packet = RecvPacket::fromPBTPData(frame.data(), int(frame.size()), resultData);
    EXPECT_NE(packet, nullptr);
    if (text != nullptr) {
        *text = resultData;
    }
    return packet;
}

// Offers the cmd of each packet to the stream after filing it. The first cmd that names a
// sub-service fixes the list, so later packets of a test can leave it out.
void file(const sp<DataStream>& stream, const std::string& args, int frameId, int status,
          const std::string& data = "{}")
{
    std::string text;
    sp<RecvPacket> p = resultOf(args, frameId, status, data, &text);
    stream->addRecvPacket(p, text);
    stream->setSubs(p->getArg("cmd"));
}

// Two recognition results of the same shape; one carries a word, the other an empty one, and the
// iat cases of the completeness table turn on that difference.
const char* const kWords = R"({"text":{"ws":[{"cw":[{"w":"hello"}]}]}})";
const char* const kNoWords = R"({"text":{"ws":[{"cw":[{"w":""}]}]}})";

TEST(DataStream, NumbersAdvanceByTwoAndFrameIdsCountFromOne)
{
    DataStream::setNextStreamNoForTest(1);
    // Declarators are initialised from left to right, so a, b and c draw 1, 3 and 5 in that order.
    sp<DataStream> a = new DataStream("a"), b = new DataStream("b"), c = new DataStream("c");
    EXPECT_EQ(a->getStreamNo(), 1);
    EXPECT_EQ(b->getStreamNo(), 3);
    EXPECT_EQ(c->getStreamNo(), 5);

    sp<SendPacket> begin = packetOf("a", 0, 1, R"({"tag":"t-1","scene":"main","vcmsg_type":0})");
    sp<SendPacket> foreign = packetOf("b", 1);
    sp<SendPacket> middle = packetOf("a", 1);
    sp<SendPacket> end = packetOf("a", 2);
    sp<SendPacket> late = packetOf("a", 1);
    EXPECT_TRUE(a->addSendPacket(begin));
    // Both refusals fall between accepted packets, so a frame id spent on either would push middle
    // past 2.
    EXPECT_FALSE(a->addSendPacket(foreign));
    EXPECT_FALSE(a->addSendPacket(nullptr));
    EXPECT_TRUE(a->addSendPacket(middle));
    EXPECT_TRUE(a->addSendPacket(end));
    // The packet with status 2 has closed the stream; anything after it is refused and keeps frame
    // id 0.
    EXPECT_FALSE(a->addSendPacket(late));
    EXPECT_EQ(begin->getFrameId(), 1);
    EXPECT_EQ(middle->getFrameId(), 2) << "a refused packet takes no frame id";
    EXPECT_EQ(end->getFrameId(), 3);
    EXPECT_EQ(late->getFrameId(), 0);
    EXPECT_EQ(foreign->getFrameId(), 0);
    EXPECT_TRUE(a->isEnded());
    EXPECT_EQ(a->getSendPacketCount(), 3);
    // Three accepted packets of 4 bytes each; the refused ones add nothing.
    EXPECT_EQ(a->getDataLength(), 12);
    EXPECT_EQ(a->getTag(), "t-1");
    EXPECT_EQ(a->getDataType(), 1);
    EXPECT_EQ(a->getVcmsgType(), 0);
    EXPECT_EQ(a->getParams()["scene"].asString(), "main");
    // The lookup goes by frame id, which counts from 1, and not by position.
    EXPECT_EQ(a->getSendPacket(2), middle);
    EXPECT_EQ(a->getSendPacket(9), nullptr);
    EXPECT_EQ(a->getAckTimerId(9), -1);
}

TEST(DataStream, OnceBlockBeginsAndEndsTheStream)
{
    sp<DataStream> s = new DataStream("once");
    // Before the first packet the values differ from 0, because 0 is a vcmsg_type that a packet
    // can really carry.
    EXPECT_EQ(s->getLastSendTime(), -1);
    EXPECT_EQ(s->getVcmsgType(), INT_MIN);
    // Status 3 plays both parts: the stream takes its type and vcmsg_type from this packet and is
    // ended by it, so the next packet is refused.
    ASSERT_TRUE(s->addSendPacket(packetOf("once", 3, 0, R"({"vcmsg_type":4})")));
    EXPECT_TRUE(s->isEnded());
    EXPECT_GT(s->getFirstDataTime(), 0);
    // Begin and end are the same packet, so the duration is close to zero; the upper bound only
    // leaves room for a slow machine.
    EXPECT_GE(s->getDataDuration(), 0);
    EXPECT_LT(s->getDataDuration(), 1000);
    EXPECT_EQ(s->getVcmsgType(), 4);
    EXPECT_EQ(s->getDataType(), 0);
    EXPECT_EQ(s->getTag(), "");
    EXPECT_FALSE(s->addSendPacket(packetOf("once", 1)));

    s->setFirstSendTime(100);
    // The second call changes nothing: the first send time is set once.
    s->setFirstSendTime(200);
    EXPECT_EQ(s->getFirstSendTime(), 100);
    // The first send time does not carry over to the last one, which reads 0 here, no longer the
    // -1 of a stream without packets.
    EXPECT_EQ(s->getLastSendTime(), 0);
}

TEST(DataStream, ErrorsByKeyCodeAndTextOnce)
{
    sp<DataStream> s = new DataStream("e");
    EXPECT_EQ(s->getErrorCode("nlp"), 0);
    s->setErrorCode("none", 10120);
    // One code is kept per key and the later one replaces the earlier. Cloud errors are a separate
    // list in which repeats stay.
    s->setErrorCode("none", 10141);
    EXPECT_EQ(s->getErrorCode("none"), 10141);
    EXPECT_FALSE(s->hasCloudErrors());
    s->addCloudError(10146);
    s->addCloudError(10146);
    EXPECT_EQ(s->getCloudErrors(), (std::vector<int>{10146, 10146}));

    sp<NAXOError> first = new NAXOError("k", 4, 10204, "send failed", "UpSendError");
    // Differs from first in the extra only. Key, code and text decide whether two errors are the
    // same, so this one counts as a repeat.
    sp<NAXOError> same = new NAXOError("k", 4, 10204, "send failed");
    sp<NAXOError> otherText = new NAXOError("k", 4, 10204, "send failed again");
    sp<NAXOError> otherCode = new NAXOError("k", 4, 10205, "send failed");
    EXPECT_FALSE(s->hasNetError(first));
    EXPECT_FALSE(s->hasNetError(nullptr));
    // Of the five entries offered three stay: same repeats first within one call, and first comes
    // again in the next.
    s->addNetErrors({first, same, otherText});
    s->addNetErrors({otherCode, first});
    ASSERT_EQ(s->getNetErrors().size(), 3u);
    EXPECT_EQ(s->getNetErrors()[1], otherText);
    EXPECT_TRUE(s->hasNetError(same));
    s->removeNetErrorsByExtra("");
    EXPECT_EQ(s->getNetErrors().size(), 3u);
    // Takes out first, the one entry built with this extra; the other two move up and keep their
    // order.
    s->removeNetErrorsByExtra("UpSendError");
    ASSERT_EQ(s->getNetErrors().size(), 2u);
    EXPECT_EQ(s->getNetErrors()[0], otherText);
    EXPECT_EQ(s->getNetErrors()[1], otherCode);

    // A latch: the caller who sets it gets true, later ones false, so one failure is reported once
    // per stream.
    EXPECT_TRUE(s->markFailureReported());
    EXPECT_FALSE(s->markFailureReported());
}

// Makes a stream that has begun but not ended. Data type and vcmsg_type come from its one packet,
// while the scene is set directly.
sp<DataStream> streamOf(const std::string& id, int dataType, const std::string& scene, int vcmsg = 0)
{
    sp<DataStream> s = new DataStream(id);
    s->addSendPacket(packetOf(id, 0, dataType, "{\"vcmsg_type\":" + std::to_string(vcmsg) + "}"));
    s->setScene(scene);
    return s;
}

TEST(StreamManager, TrimKeepsTheNewestTwenty)
{
    sp<StreamManager> table = new StreamManager();
    for (int i = 0; i < 25; ++i) {
        table->addStream(new DataStream("s" + std::to_string(i)));
    }
    // Streams s0 to s24 are in the table, so keeping 20 drops the five oldest; s4 and s5 lie on
    // either side of the cut.
    table->trim(20);
    EXPECT_EQ(table->size(), 20);
    EXPECT_EQ(table->getStream("s4"), nullptr);
    EXPECT_NE(table->getStream("s5"), nullptr);
    EXPECT_NE(table->getStream("s24"), nullptr);
}

TEST(StreamManager, EarlierAndLaterStreamsOfTheSameKind)
{
    sp<StreamManager> table = new StreamManager();
    const sp<DataStream> text1 = streamOf("text1", 0, "main");
    table->addStream(text1);
    // Same data type and scene as text1, but vcmsg_type 4. It must neither get text1 as its
    // previous stream nor become the previous one of text2.
    table->addStream(streamOf("sync", 0, "main", 4));
    table->addStream(streamOf("audio1", 1, "main"));
    table->addStream(streamOf("audio2", 1, "main"));
    table->addStream(streamOf("text-other", 0, "other"));
    table->addStream(streamOf("text2", 0, "main"));
    table->addStream(streamOf("text3", 0, "third"));
    table->addStream(streamOf("audio3", 1, "main"));

    // The previous stream is the nearest earlier one of the same data type and scene. From text2
    // the search passes text-other for its scene, the audio streams for their type and sync for
    // its vcmsg_type, and reaches text1; text3 is alone in its scene.
    struct Case {
        const char* id;
        const char* previous; // "" for none
    } cases[] = {{"text1", ""}, {"text2", "text1"}, {"text3", ""}, {"audio3", "audio2"}, {"sync", ""}};
    for (const Case& c : cases) {
        sp<DataStream> previous;
        const sp<DataStream> found = table->getStreamWithPrevious(c.id, previous);
        ASSERT_NE(found, nullptr) << c.id;
        EXPECT_EQ(found->getStreamId(), c.id);
        EXPECT_EQ(previous == nullptr ? std::string() : previous->getStreamId(), c.previous) << c.id;
    }
    // Preset to a real stream, because an unknown id must return null and also leave the out
    // parameter as it was.
    sp<DataStream> untouched = text1;
    EXPECT_EQ(table->getStreamWithPrevious("missing", untouched), nullptr);
    EXPECT_EQ(untouched, text1);

    std::vector<sp<DataStream>> later;
    table->getLaterStreams("audio2", 1, later);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0]->getStreamId(), "audio3");
    later.clear();
    // The scene plays no part in this lookup: text-other is followed by text2 of main and text3 of
    // third, and both count as later text streams.
    table->getLaterStreams("text-other", 0, later);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0]->getStreamId(), "text2");
    later.clear();
    table->getLaterStreams("missing", 0, later);
    EXPECT_TRUE(later.empty());

    // A second text2 joins the first, and one removal must leave neither. The table held eight
    // streams before, so 7 remain.
    table->addStream(streamOf("text2", 0, "dup"));
    table->removeStream("text2");
    EXPECT_EQ(table->getStream("text2"), nullptr);
    EXPECT_EQ(table->size(), 7);
}

TEST(StreamResults, SubServicesFromTheFirstCommand)
{
    // The command is split at the dashes: kc is listed as nlp, the empty part in iat--tts is
    // dropped, and an empty command gives no sub-services.
    struct Case {
        const char* cmd;
        std::vector<std::string> subs;
    } cases[] = {{"iat-nlp", {"iat", "nlp"}}, {"kc-tpp", {"nlp", "tpp"}}, {"iat--tts", {"iat", "tts"}}, {"", {}}};
    for (const Case& c : cases) {
        sp<DataStream> s = new DataStream("s-1");
        s->setSubs(c.cmd);
        EXPECT_EQ(s->getSubs(), c.subs) << c.cmd;
        // A later command is ignored once the list is fixed; only after the empty one does tpp
        // still take effect.
        s->setSubs("tpp");
        EXPECT_EQ(s->getSubs(), c.subs.empty() ? std::vector<std::string>{"tpp"} : c.subs) << c.cmd;
    }
    sp<DataStream> s = new DataStream("s-1");
    file(s, R"({"rstid":"1"})", 1, 3);
    EXPECT_FALSE(s->hasResults()) << "a result without a sub-service is not filed";
    file(s, R"({"sub":"nlp","rstid":"1"})", 1, 3);
    EXPECT_TRUE(s->hasResults());
}

TEST(StreamResults, SynthesisFramesAreReleasedInOrder)
{
    sp<DataStream> s = new DataStream("s-1");
    const char* args = R"({"sub":"tts","rstid":"1"})";
    // Frame 2 comes before frame 1. The answer exists from now on, but it releases nothing while
    // the front of the order is open.
    file(s, args, 2, 1, "two");
    sp<RecvStream> answer = s->getRecvStreamLocked("tts", "1");
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->getNewPackets().empty());
    file(s, args, 1, 0, "one");
    // Each packet is handed out once: this call takes frames 1 and 2 together, and the next one
    // starts at 3.
    auto released = answer->getNewPackets();
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0]->getFrameId(), 1);
    EXPECT_EQ(answer->getResultText(released[0]), "one");
    EXPECT_EQ(answer->getResultText(released[1]), "two");
    // All frames that arrived are released, but none of them had the end status yet.
    EXPECT_FALSE(answer->isComplete());
    file(s, args, 3, 2, "three");
    released = answer->getNewPackets();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0]->getFrameId(), 3);
    EXPECT_TRUE(answer->isComplete());
    EXPECT_TRUE(answer->getNewPackets().empty());
    s->setRecvStreamError("tts", "1", 10120);
    EXPECT_EQ(answer->getErrorCode(), 10120);
    // An error for an id without an answer is dropped and creates no answer.
    s->setRecvStreamError("tts", "7", 10120);
    EXPECT_EQ(s->getRecvStreamLocked("tts", "7"), nullptr);
}

TEST(StreamResults, AnswerIsCompleteWhenEveryFrameUpToTheEndArrived)
{
    sp<DataStream> s = new DataStream("s-1");
    const char* args = R"({"sub":"nlp","rstid":"2"})";
    file(s, args, 1, 0);
    // The end status on frame 3 says that three frames are needed, so the answer waits for frame
    // 2, which may come last.
    file(s, args, 3, 2);
    sp<RecvStream> answer = s->getRecvStreamLocked("nlp", "2");
    EXPECT_FALSE(answer->isComplete());
    file(s, args, 2, 1);
    EXPECT_TRUE(answer->isComplete());

    sp<DataStream> once = new DataStream("s-1");
    // Without an rstid the answer is filed under id 0.
    file(once, R"({"sub":"nlp"})", 1, 3);
    EXPECT_TRUE(once->getRecvStreamLocked("nlp", "0")->isComplete());
    EXPECT_TRUE(once->getRecvStreamLocked("nlp", "x")->isComplete()) << "a non-numeric id counts as 0";
}

// Each case: the packets filed (args, frame, status, data), whether the stream's results are complete.
struct Filed {
    std::string args;
    int frame;
    int status;
    std::string data;
};
// Packets are filed in the order listed, and the first one of a case carries the cmd that fixes
// the sub-services.
struct CompletenessCase {
    const char* name;
    std::vector<Filed> packets;
    bool complete;
};

// Without iat the last sub-service listed decides: under nlp-tpp a finished tpp is enough although
// nlp is still open, while a finished nlp is not. The deciding answer must be marked as the last
// result by lrst 1, and a second whole packet under the same id spoils it.
TEST(StreamResults, CompletenessTable)
{
    // With iat listed, words must have been recognised and the iat ids must start at 1, so a lone
    // id 2 is a gap. The nlp answer must belong to the iat id that counts: with wpgs that is the
    // largest, so after ids 1 and 2 an nlp answer to 2 completes the stream and one to 1 does not.
    // The last iat answer needs lrst 1; the nlp answer then does without it.
    const CompletenessCase cases[] = {
        {"nothing yet", {}, false},
        {"nlp alone, last result",
         {{R"({"sub":"nlp","rstid":"1","cmd":"nlp","lrst":"1"})", 1, 3, "{}"}}, true},
        {"nlp alone, not the last result",
         {{R"({"sub":"nlp","rstid":"1","cmd":"nlp"})", 1, 3, "{}"}}, false},
        {"two packets of id 1 under nlp",
         {{R"({"sub":"nlp","rstid":"1","cmd":"nlp","lrst":"1"})", 1, 3, "{}"},
          {R"({"sub":"nlp","rstid":"1","lrst":"1"})", 1, 3, "{}"}},
         false},
        {"nlp complete, tpp begun",
         {{R"({"sub":"nlp","rstid":"1","cmd":"nlp-tpp","lrst":"1"})", 1, 3, "{}"},
          {R"({"sub":"tpp","rstid":"1"})", 1, 0, "{}"}},
         false},
        {"tpp complete, nlp begun",
         {{R"({"sub":"nlp","rstid":"1","cmd":"nlp-tpp"})", 1, 0, "{}"},
          {R"({"sub":"tpp","rstid":"1","lrst":"1"})", 1, 3, "{}"}},
         true},
        {"tpp listed, none arrived",
         {{R"({"sub":"nlp","rstid":"1","cmd":"nlp-tpp","lrst":"1"})", 1, 3, "{}"}}, false},
        {"iat without words",
         {{R"({"sub":"iat","rstid":"1","cmd":"iat-nlp","lrst":"1"})", 1, 3, kNoWords},
          {R"({"sub":"nlp","rstid":"1","lrst":"1"})", 1, 3, "{}"}},
         false},
        {"iat with unparsable text",
         {{R"({"sub":"iat","rstid":"1","cmd":"iat-nlp","lrst":"1"})", 1, 3, "not json"},
          {R"({"sub":"nlp","rstid":"1","lrst":"1"})", 1, 3, "{}"}},
         false},
        {"iat with words, nlp of the same id",
         {{R"({"sub":"iat","rstid":"1","cmd":"iat-nlp","lrst":"1"})", 1, 3, kWords},
          {R"({"sub":"nlp","rstid":"1","lrst":"1"})", 1, 3, "{}"}},
         true},
        {"iat with words, nlp of another id",
         {{R"({"sub":"iat","rstid":"1","cmd":"iat-nlp","lrst":"1"})", 1, 3, kWords},
          {R"({"sub":"nlp","rstid":"2","lrst":"1"})", 1, 3, "{}"}},
         false},
        {"iat wpgs, largest id last, nlp of it",
         {{R"({"sub":"iat","rstid":"1","cmd":"iat-nlp","wpgs":"1"})", 1, 3, kWords},
          {R"({"sub":"iat","rstid":"2","wpgs":"1","lrst":"1"})", 1, 3, kNoWords},
          {R"({"sub":"nlp","rstid":"2"})", 1, 3, "{}"}},
         true},
        {"iat wpgs, nlp of an earlier id only",
         {{R"({"sub":"iat","rstid":"1","cmd":"iat-nlp","wpgs":"1"})", 1, 3, kWords},
          {R"({"sub":"iat","rstid":"2","wpgs":"1","lrst":"1"})", 1, 3, kWords},
          {R"({"sub":"nlp","rstid":"1"})", 1, 3, "{}"}},
         false},
        {"iat wpgs, last answer not the last result",
         {{R"({"sub":"iat","rstid":"1","cmd":"iat-nlp","wpgs":"1"})", 1, 3, kWords},
          {R"({"sub":"nlp","rstid":"1"})", 1, 3, "{}"}},
         false},
        {"iat ids with a gap",
         {{R"({"sub":"iat","rstid":"2","cmd":"iat-nlp","lrst":"1"})", 1, 3, kWords},
          {R"({"sub":"nlp","rstid":"2"})", 1, 3, "{}"}},
         false},
    };
    for (const CompletenessCase& c : cases) {
        // A fresh stream for each case, since completeness once reached is kept and would leak
        // into the next one.
        sp<DataStream> s = new DataStream("s-1");
        for (const Filed& f : c.packets) {
            file(s, f.args, f.frame, f.status, f.data);
        }
        EXPECT_EQ(s->isResultComplete(), c.complete) << c.name;
    }
}

TEST(StreamResults, CompleteStaysComplete)
{
    sp<DataStream> s = new DataStream("s-1");
    file(s, R"({"sub":"nlp","rstid":"1","cmd":"nlp","lrst":"1"})", 1, 3);
    ASSERT_TRUE(s->isResultComplete());
    // An unfinished answer with a new id would count against the stream if completeness were
    // worked out again; the earlier verdict stands.
    file(s, R"({"sub":"nlp","rstid":"5"})", 1, 0);
    EXPECT_TRUE(s->isResultComplete());
}

TEST(StreamResults, FilingAndAskingFromTwoThreads)
{
    sp<DataStream> s = new DataStream("s-1");
    // Sized up front, so &texts[i] names an existing element and the vector does not grow while
    // the other thread reads it.
    std::vector<std::string> texts(200);
    std::vector<sp<RecvPacket>> packets;
    for (int i = 0; i < 200; ++i) {
        // Packets are built before the thread starts, which leaves it nothing but filing and makes
        // the overlap with the queries dense.
        packets.push_back(resultOf("{\"sub\":\"nlp\",\"rstid\":\"" + std::to_string(i + 1) + "\",\"cmd\":\"nlp\"}", 1,
                                   3, "{}", &texts[i]));
    }
    std::thread filer([&] {
        for (int i = 0; i < 200; ++i) {
            s->addRecvPacket(packets[i], texts[i]);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // The answers are ignored, as they depend on how far the filer has come; the point is that
        // the calls run beside addRecvPacket on one stream.
        s->isResultComplete();
        s->getRecvStreams("nlp");
    }
    // Joined before the count: only now are all 200 answers, one for each rstid, sure to be filed.
    filer.join();
    EXPECT_EQ(s->getRecvStreams("nlp").size(), 200u);
}

} // namespace
