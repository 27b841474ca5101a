/*
 * Checks packets in both directions, with CloudCodec playing the far end: what SendPacket packs is
 * decoded by the codec, and what the codec encodes is parsed by RecvPacket. The helpers build
 * blocks and results with fixed ids, so expected values can be written out literally. Cases about
 * refused input also read the log through LogCapture, which has to exist before the call under
 * test. The remaining cases cover the dropping of unknown fields, round trips over many sizes and
 * the time limit of DataBlock.
 */
#include "LogCapture.h"

#include "CloudCodec.h"
#include "DataBlock.h"
#include "JsonUtil.h"
#include "RecvPacket.h"
#include "RecvResult.h"
#include "SendPacket.h"
#include "UnknownFields.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace pbtp = com::sarnova::naxo::api::protocol;
using android::sp;

namespace {

using Map = std::map<std::string, std::string>;

// A protobuf map has no defined order; the sorted copy can be compared and printed.
Map toMap(const google::protobuf::Map<std::string, std::string>& m)
{
    return Map(m.begin(), m.end());
}

// The same length and seed give the same bytes, so a failing size can be run again. Each byte is
// the low eight bits of one generator value.
std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(gen());
    return s;
}

naxo::Buffer* bufferOf(const std::string& bytes)
{
    naxo::Buffer* b = naxo::Buffer::alloc(bytes.size());
    // With an empty string nothing is copied, so data() of a zero-length buffer is not used.
    if (!bytes.empty())
        std::memcpy(b->data(), bytes.data(), bytes.size());
    return b;
}

// A parse error marks the test as failed but does not stop it; the value is returned either way.
// Arrays, strings and numbers are accepted as well as objects, which the odd parameters below
// depend on.
Json::Value parse(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(JsonUtil::parse(text, v)) << text;
    return v;
}

// The statuses used in these tests are 0 begin, 1 continue, 2 end and 3 once. The ids set here
// reappear as literals in the expectations, so a change here has to be made there too.
sp<SendPacket> makePacket(const std::string& bytes, int status, const Json::Value& params, int dataType = 1,
                          int streamNo = 3)
{
    sp<DataBlock> block = new DataBlock(bufferOf(bytes), params, status, 0, 0);
    // Set before the packet is built, so the packet sees the final type whenever it reads it.
    block->dataType = dataType;
    sp<SendPacket> p = new SendPacket(block);
    p->setStreamNo(streamNo);
    // Without this flag pack succeeds but writes no stream, and there would be no payload to
    // decode.
    p->setFlags(DataPacket::FLAG_STREAM);
    p->setSid("sid-1");
    p->setAppId("app");
    p->setUid("u1");
    p->setChid("chid-9");
    p->setFrameId(1);
    return p;
}

// The library's frame, taken apart by the cloud side.
CloudCodec::DecodedFrame sendAndDecode(const sp<SendPacket>& p, bool withMeta = false)
{
    // The message goes through its serialised bytes, so the checks see what the wire carries and
    // not the objects the packet filled in.
    pbtp::NAXOPBTPMSG msg;
    EXPECT_TRUE(p->pack(&msg, withMeta));
    CloudCodec::DecodedFrame frame;
    std::string reason;
    EXPECT_TRUE(CloudCodec::decodeFrame(msg.SerializeAsString(), frame, &reason)) << reason;
    return frame;
}

TEST(SendPacket, KeysAreTakenFromTheBlockParameters)
{
    const Json::Value params = parse(R"({"stmid": "s1", "dtf": "audio/L16;rate=16000", "dte": "raw",
        "prep_time": 12, "vcmsg_type": 4, "lang": "x", "rate": 16000, "args": "{\"a\":1}", "params": "p"})");
    sp<SendPacket> p = makePacket("pcm", 0, params);
    // This refers to the block's own parameters. Of the nine members given, stmid, dtf, dte and
    // prep_time have been taken out before any packing; five remain.
    const Json::Value& left = p->getDataBlock()->params;
    EXPECT_EQ(left.getMemberNames(), (std::vector<std::string>{"args", "lang", "params", "rate", "vcmsg_type"}));
    EXPECT_EQ(p->getStreamId(), "s1");
    EXPECT_EQ(p->getVcmsgType(), 4);
    EXPECT_EQ(p->getDtf(), "audio/L16;rate=16000");

    const auto frame = sendAndDecode(p);
    const auto& req = frame.cs.muploadrequest();
    EXPECT_EQ(frame.cs.mmsgtype(), 4);
    EXPECT_EQ(req.mstructdata().mstreaminfo().mstreamid(), "s1");
    EXPECT_EQ(req.mstructdata().mcontent().mdataformat(), "audio/L16;rate=16000");
    EXPECT_EQ(req.mstructdata().mcontent().mdataencode(), "raw");
    EXPECT_EQ(toMap(req.mstructdata().mdataparams()), (Map{{"lang", "x"}})) << "strings only; the number stays home";
    // The text parameters are spread over three maps: lang goes with the data, args with the
    // content, params with the upload. The userparams entry is written even though the block has
    // none.
    EXPECT_EQ(toMap(req.mstructdata().mcontent().mdatacontentparams()), (Map{{"args", "{\"a\":1}"}}));
    EXPECT_EQ(toMap(req.muploadparams()), (Map{{"params", "p"}, {"userparams", ""}}));
    // The dataLen of 3 is the length of "pcm", the raw data and not the packed message.
    EXPECT_EQ(p->getInfo(), "streamId=s1\nframeId=1\nsid=sid-1\ndataType=1\ndataStatus=0\ndataLen=3\n"
                            "args={\"a\":1}\nparams=p\nuserParams=");

    // Parameters that are no object are no keys: nothing is taken, nothing throws.
    for (const char* odd : {"[1, 2]", "\"text\"", "7"}) {
        sp<SendPacket> o = makePacket("x", 0, parse(odd));
        const auto f = sendAndDecode(o);
        EXPECT_EQ(o->getStreamId(), "") << odd;
        EXPECT_EQ(toMap(f.cs.muploadrequest().mstructdata().mdataparams()), Map()) << odd;
    }

    // "vcmsg_type" as a string: kind 0 is not written, and the member travels in the map.
    sp<SendPacket> q = makePacket("x", 3, parse(R"({"vcmsg_type": "0"})"));
    const auto f2 = sendAndDecode(q);
    EXPECT_EQ(f2.cs.mmsgtype(), 0);
    EXPECT_EQ(toMap(f2.cs.muploadrequest().mstructdata().mdataparams()), (Map{{"vcmsg_type", "0"}}));
}

TEST(SendPacket, DataTypesOnTheWire)
{
    struct Case {
        int type;
        bool present;
    };
    // Only types 1 and 2 reach the wire. An unset type and type 0 both read as 0 after decoding,
    // so for 3, 4 and -1 the packet's own value is checked as well.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}, Case{4, false}, Case{-1, false}}) {
        sp<SendPacket> p = makePacket("abc", 1, Json::Value(), c.type);
        const auto frame = sendAndDecode(p);
        const std::string& plain = frame.payloadPlain;
        const int type = frame.cs.muploadrequest().mstructdata().mdatatype();
        EXPECT_EQ(type, c.present ? c.type : 0) << c.type;
        if (!c.present && c.type != 0) {
            EXPECT_EQ(p->getDataType(), INT_MIN) << "travels without a data type";
        }
        EXPECT_FALSE(plain.empty());
    }
    // Type 2 is written as field 1 of StructData: 08 02.
    sp<SendPacket> image = makePacket("", 1, Json::Value(), 2);
    const auto f = sendAndDecode(image);
    EXPECT_EQ(f.cs.muploadrequest().mstructdata().SerializeAsString().substr(0, 2), std::string("\x08\x02", 2));
    sp<SendPacket> event = makePacket("", 1, Json::Value(), 4);
    const auto g = sendAndDecode(event);
    // The byte 08 is field 1 with wire type 0, (1 << 3) | 0. An event is sent without that field,
    // so the message has to begin with another one.
    EXPECT_NE(g.cs.muploadrequest().mstructdata().SerializeAsString()[0], '\x08');
}

TEST(SendPacket, CompressedAboveFiveHundredTwelveBytes)
{
    // Find the data length whose CS message is exactly 512 bytes.
    for (size_t n = 400; n < 520; ++n) {
        sp<SendPacket> p = makePacket(std::string(n, 'a'), 1, Json::Value());
        NAXODataMsg::NAXOCSMsg cs;
        // Builds only the inner message, to learn its size before compression and encryption.
        ASSERT_TRUE(p->toCSMsg(&cs, false));
        const size_t size = cs.ByteSizeLong();
        // Between 400 and 519 data bytes the length prefixes keep their width, so one more byte of
        // data makes the message one byte longer and the loop meets 512 just before 513.
        if (size != 512 && size != 513)
            continue;
        const auto frame = sendAndDecode(p);
        const auto& si = frame.envelope.mstream().mstreaminfo();
        EXPECT_EQ(si.mencrypted(), 1) << size;
        // The limit is exclusive: 512 bytes travel as they are, 513 are compressed.
        EXPECT_EQ(si.mcompressed(), size == 513 ? 1 : 0) << size;
        EXPECT_EQ(p->getCompressed(), size == 513 ? 1 : 0);
        EXPECT_EQ(frame.payloadPlain.size(), size);
        // Both sides of the limit have been seen by now. Leaving the loop without this return
        // means 513 was not reached.
        if (size == 513)
            return;
    }
    FAIL() << "no data length gave 512 and 513 bytes";
}

TEST(SendPacket, MetaAndContextTable)
{
    struct Case {
        const char* name;
        int status;
        int sendsBefore;
        bool withMeta;
        bool meta;
    };
    // Meta data and context go together. They are present for begin and once, for a packet that
    // was sent before, and when the caller asks for them; a first continue or end goes without.
    const Case cases[] = {
        {"begin", 0, 0, false, true},
        {"once", 3, 0, false, true},
        {"first continue", 1, 0, false, false},
        {"first end", 2, 0, false, false},
        {"continue repacked after a send", 1, 1, false, true},
        {"continue withMeta", 1, 0, true, true},
    };
    for (const Case& c : cases) {
        sp<SendPacket> p = makePacket("data", c.status, parse(R"({"stmid": "st"})"));
        // Raises the send count without sending, which makes the next pack look like a repeat.
        for (int i = 0; i < c.sendsBefore; ++i)
            p->incSendCount();
        const auto frame = sendAndDecode(p, c.withMeta);
        const auto& stream = frame.envelope.mstream();
        EXPECT_EQ(frame.cs.has_mmetadata(), c.meta) << c.name;
        EXPECT_EQ(stream.has_mcontext(), c.meta) << c.name;
        EXPECT_EQ(frame.envelope.mtype(), 256) << c.name;
        EXPECT_EQ(frame.envelope.mversion(), 1) << c.name;
        EXPECT_EQ(stream.mstreaminfo().mstreamno(), 3) << c.name;
        EXPECT_FALSE(frame.envelope.has_mpingpong());
        if (c.meta) {
            const auto& meta = frame.cs.mmetadata();
            EXPECT_EQ(meta.msessionid(), "sid-1");
            EXPECT_EQ(meta.mappid(), "app");
            EXPECT_EQ(meta.muid(), "u1");
            EXPECT_EQ(meta.msvrinstid(), "chid-9");
            EXPECT_EQ(stream.mcontext().menum4(), 1);
            EXPECT_EQ(toMap(stream.mcontext().mstreamcontext()), (Map{{"chid", "chid-9"}, {"sid", "sid-1"}}));
        }
        // The upload parameters depend on the status alone: a repacked continue carries meta data
        // again but still no parameters. The two entries are params and userparams.
        const bool begin = c.status == 0 || c.status == 3;
        EXPECT_EQ(frame.cs.muploadrequest().muploadparams().size(), begin ? 2u : 0u) << c.name;
    }
    // Empty ids still give their entries.
    sp<SendPacket> p = makePacket("d", 0, Json::Value());
    p->setSid("");
    p->setChid("");
    const auto frame = sendAndDecode(p);
    EXPECT_EQ(toMap(frame.envelope.mstream().mcontext().mstreamcontext()), (Map{{"chid", ""}, {"sid", ""}}));
    EXPECT_EQ(toMap(frame.cs.muploadrequest().mstructdata().mcontent().mdatacontentparams()), (Map{{"args", ""}}));
}

TEST(SendPacket, PackingWithoutABlockOrStream)
{
    LogCapture log;
    // A packet may be built on a null block: its getters return 0, and pack returns false and logs
    // one line.
    sp<SendPacket> none = new SendPacket(nullptr);
    pbtp::NAXOPBTPMSG msg;
    EXPECT_FALSE(none->pack(&msg, false));
    EXPECT_EQ(log.count("SendPacket: pack CsMsg failed, send data is null."), 1);
    EXPECT_EQ(none->getVcmsgType(), 0);
    EXPECT_EQ(none->getFlags(), 0);

    sp<SendPacket> p = makePacket("d", 0, Json::Value());
    // With the flags cleared, pack still reports success but leaves the stream out of the
    // envelope.
    p->setFlags(0);
    pbtp::NAXOPBTPMSG bare;
    ASSERT_TRUE(p->pack(&bare, false));
    EXPECT_FALSE(bare.has_mstream()) << "a message without a stream";
}

// Builds the result that most receive tests start from. Equal arguments give equal messages, so a
// test can call it again to obtain the expected bytes.
NAXODataMsg::NAXOCSMsg resultMsg(const std::string& data, int frameId, int status = 1)
{
    NAXODataMsg::NAXOCSMsg cs;
    cs.set_mmsgtype(NAXODataMsg::CS_MSG_DOWNLOAD_RESULT);
    auto* r = cs.mutable_mdownloadresult();
    r->set_mretcode(0);
    r->set_msvrsub("iat");
    r->set_mdescripion("ok");
    auto* sd = r->mutable_mstructdata();
    sd->set_mdatatype(NAXODataMsg::DATA_TYPE_TEXT);
    sd->mutable_mstreaminfo()->set_mframeid(frameId);
    sd->mutable_mstreaminfo()->set_mdatastatus(static_cast<NAXODataMsg::DataStatus>(status));
    sd->mutable_mstreaminfo()->set_mstreamid("text-1");
    sd->mutable_mcontent()->set_mdataformat("json");
    sd->mutable_mcontent()->set_mdataencode("utf8");
    sd->mutable_mcontent()->set_mdata(data);
    return cs;
}

TEST(RecvPacket, ResultFields)
{
    auto cs = resultMsg(R"({"intent": {"service": "weather"}, "text": "hi"})", 0, 1);
    auto* meta = cs.mutable_mmetadata();
    meta->set_msessionid("s");
    meta->set_mappid("a");
    meta->set_muid("u");
    meta->set_msvrinstid("c");
    (*cs.mutable_mdownloadresult()->mutable_mstructdata()->mutable_mdataparams())["args"] =
        R"({"sub": "nlp", "rstid": 7, "lrst": true, "obj": {"x": 1}})";
    (*cs.mutable_mdownloadresult()->mutable_mstructdata()->mutable_mcontent()->mutable_mdatacontentparams())["args"] =
        R"({"cnt_id": "5", "dte": "utf8"})";
    std::string data;
    // A zero-length frame is an envelope of defaults: a packet without a stream.
    sp<RecvPacket> p = RecvPacket::fromPBTPData("", 0, data);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getFlags(), 0);
    // INT_MIN marks a packet that holds no CS message.
    EXPECT_EQ(p->getVcmsgType(), INT_MIN);
    const std::string frame = CloudCodec::encodeFrame(cs, {});
    p = RecvPacket::fromPBTPData(frame.data(), int(frame.size()), data);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getFrameId(), 1) << "frame 0 becomes frame 1";
    // The message was built with status 1. The change comes with frame 0; a result with frame 4
    // and status 2 keeps both values in the next test.
    EXPECT_EQ(p->getDataStatus(), 3) << "and status once";
    EXPECT_EQ(p->getVcmsgType(), 2);
    EXPECT_EQ(p->getStreamId(), "text-1");
    EXPECT_EQ(p->getDes(), "ok");
    EXPECT_EQ(p->getSid(), "s");
    EXPECT_EQ(p->getChid(), "c");
    EXPECT_EQ(p->getDtf(), "json");
    EXPECT_EQ(p->getResultLen(), int(data.size()));
    // The parameters are the "intent" object inside the data, so "text", which stands beside it,
    // is missing.
    EXPECT_EQ(JsonUtil::toString(p->getParams()), R"({"service":"weather"})");
    EXPECT_EQ(p->getSub(), "nlp");
    // Scalar members are given as text, so the number 7 becomes "7". An object is not converted
    // and reads as empty, just like a missing name.
    EXPECT_EQ(p->getRstId(), "7");
    EXPECT_EQ(p->getArg("obj"), "");
    EXPECT_EQ(p->getArg("missing"), "");
    // The args of the data become "params" and those of the content become the "content" entry,
    // where the incoming cnt_id of "5" is replaced by "0". Members come out in alphabetical order,
    // so the text can be compared directly.
    EXPECT_EQ(p->getResultParams(),
              R"({"data":[{"content":[{"cnt_id":"0","dte":"utf8"}],"params":{"lrst":true,"obj":{"x":1},"rstid":7,"sub":"nlp"}}]})");
    EXPECT_EQ(p->toString(), "streamId=text-1\nframeId=1\nretCode=0\n");

    sp<RecvResult> holder = new RecvResult(p, data);
    EXPECT_EQ(holder->packet, p);
    EXPECT_EQ(holder->data, data);
}

TEST(RecvPacket, ResultParamsWithoutArgsAndAcknowledgements)
{
    std::string data;
    const std::string frame = CloudCodec::encodeFrame(resultMsg("plain text", 4, 2), {});
    sp<RecvPacket> p = RecvPacket::fromPBTPData(frame.data(), int(frame.size()), data);
    ASSERT_NE(p, nullptr);
    // With no args in either map, params is null and the content entry holds only the cnt_id.
    EXPECT_EQ(p->getResultParams(), R"({"data":[{"content":[{"cnt_id":"0"}],"params":null}]})");
    EXPECT_EQ(p->getFrameId(), 4);
    EXPECT_EQ(p->getDataStatus(), 2);
    EXPECT_EQ(p->getSid(), "") << "no meta data empties the identity";
    // The data is plain text and not JSON, so there are no parameters to find in it.
    EXPECT_TRUE(p->getParams().isNull());

    NAXODataMsg::NAXOCSMsg ack;
    ack.set_mmsgtype(NAXODataMsg::CS_MSG_UPLOAD_RESPONSE);
    ack.mutable_muploadresponse()->set_mretcode(10114);
    ack.mutable_muploadresponse()->set_mdescripion("late");
    // An acknowledgement names the frame it answers; the packet returns that number both as its
    // frame id and as its acknowledged frame id.
    ack.mutable_muploadresponse()->set_mframeid(6);
    const std::string ackFrame = CloudCodec::encodeFrame(ack, {});
    sp<RecvPacket> a = RecvPacket::fromPBTPData(ackFrame.data(), int(ackFrame.size()), data);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getStreamId(), "") << "no \"stmid\" entry";
    EXPECT_EQ(a->getFrameId(), 6);
    EXPECT_EQ(a->getAckFrameId(), 6);
    EXPECT_EQ(a->getRetCode(), 10114);
    EXPECT_EQ(a->getDes(), "late");
    EXPECT_EQ(a->getSub(), "");
    (*ack.mutable_muploadresponse()->mutable_muploadparams())["stmid"] = "audio-2";
    const std::string named = CloudCodec::encodeFrame(ack, {});
    EXPECT_EQ(RecvPacket::fromPBTPData(named.data(), int(named.size()), data)->getStreamId(), "audio-2");

    // Ping-pong only: a packet, but no CS message.
    pbtp::NAXOPBTPMSG ping;
    ping.set_mtype(pbtp::PBTP_TYPE_PINGPONG);
    const std::string pingFrame = ping.SerializeAsString();
    sp<RecvPacket> pp = RecvPacket::fromPBTPData(pingFrame.data(), int(pingFrame.size()), data);
    ASSERT_NE(pp, nullptr);
    EXPECT_EQ(pp->getVcmsgType(), INT_MIN);
    EXPECT_EQ(pp->getFlags(), 1);
}

TEST(RecvPacket, FramesThatGiveNoPacket)
{
    LogCapture log;
    std::string data;
    const std::string good = CloudCodec::encodeFrame(resultMsg("x", 1), {});
    // One byte short, the last field claims more bytes than are left, so the envelope itself does
    // not parse.
    EXPECT_EQ(RecvPacket::fromPBTPData(good.data(), int(good.size()) - 1, data), nullptr);
    EXPECT_EQ(log.count("RecvPacket: parse pbtp data failed."), 1);

    CloudCodec::FrameOptions wrongKey;
    wrongKey.streamNo = 5;
    pbtp::NAXOPBTPMSG msg;
    ASSERT_TRUE(msg.ParseFromString(CloudCodec::encodeFrame(resultMsg("x", 1), wrongKey)));
    // The payload was encrypted for stream 5 but the envelope now says 7, so the receiver derives
    // another key and decrypts to garbage.
    msg.mutable_mstream()->mutable_mstreaminfo()->set_mstreamno(7);
    // Garbage can by chance end in valid padding. Declaring the payload as zlib data makes sure it
    // fails at the latest when it is inflated.
    msg.mutable_mstream()->mutable_mstreaminfo()->set_mcompressed(pbtp::COMPRESS_ZLIB);
    const std::string bad = msg.SerializeAsString();
    EXPECT_EQ(RecvPacket::fromPBTPData(bad.data(), int(bad.size()), data), nullptr);
    EXPECT_EQ(log.count("RecvPacket: decrypt or decompress failed."), 1);

    msg.mutable_mstream()->mutable_mstreaminfo()->set_mencrypted(static_cast<pbtp::EncryptType>(2));
    const std::string unknownCipher = msg.SerializeAsString();
    EXPECT_EQ(RecvPacket::fromPBTPData(unknownCipher.data(), int(unknownCipher.size()), data), nullptr);
    // The capture keeps the record of the previous case, so the count goes from 1 to 2.
    EXPECT_EQ(log.count("RecvPacket: decrypt or decompress failed."), 2);

    CloudCodec::FrameOptions plain;
    plain.encrypted = 0;
    pbtp::NAXOPBTPMSG junk;
    ASSERT_TRUE(junk.ParseFromString(CloudCodec::encodeFrame(resultMsg("x", 1), plain)));
    // Each ff byte says that another byte of the number follows, so the first field tag never ends
    // and the parse fails. The payload is not encrypted, so these bytes reach the message parser
    // directly.
    junk.mutable_mstream()->mutable_mstreamdata(0)->set_mdata("\xff\xff\xff");
    const std::string junkFrame = junk.SerializeAsString();
    EXPECT_EQ(RecvPacket::fromPBTPData(junkFrame.data(), int(junkFrame.size()), data), nullptr);
    EXPECT_EQ(log.count("RecvPacket: parse NAXOCsMsg failed."), 1);

    junk.mutable_mstream()->clear_mstreamdata();
    const std::string empty = junk.SerializeAsString();
    EXPECT_EQ(RecvPacket::fromPBTPData(empty.data(), int(empty.size()), data), nullptr) << "no data element";

    // Invalid UTF-8 in the CS message: refused as a whole.
    auto cs = resultMsg("x", 1);
    std::string wire = cs.SerializeAsString();
    const size_t at = wire.find("iat");
    ASSERT_NE(at, std::string::npos);
    // The byte c3 opens a two-byte character, but 28 cannot continue one. Two bytes replace two,
    // so all lengths stay right and only the text is invalid.
    wire[at] = '\xc3';
    wire[at + 1] = '\x28';
    pbtp::NAXOPBTPMSG env;
    env.set_mtype(pbtp::PBTP_TYPE_STREAM);
    env.mutable_mstream()->add_mstreamdata()->set_mdata(wire);
    const std::string utf = env.SerializeAsString();
    EXPECT_EQ(RecvPacket::fromPBTPData(utf.data(), int(utf.size()), data), nullptr);
    EXPECT_EQ(log.count("RecvPacket: parse NAXOCsMsg failed."), 2);
}

TEST(RecvPacket, OnlyTheFirstDataElementAndNoUnknownFields)
{
    CloudCodec::FrameOptions plain;
    plain.encrypted = 0;
    pbtp::NAXOPBTPMSG msg;
    ASSERT_TRUE(msg.ParseFromString(CloudCodec::encodeFrame(resultMsg("first", 1), plain)));
    msg.mutable_mstream()->add_mstreamdata()->set_mdata(resultMsg("second", 1).SerializeAsString());
    // Two more fields follow the envelope: 48 05 is field 9 with the number 5, and 52 02 61 62 is
    // field 10 with the two bytes "ab". The parser has to get past them and still return the
    // packet.
    std::string frame = msg.SerializeAsString() + std::string("\x48\x05\x52\x02\x61\x62", 6);
    std::string data;
    sp<RecvPacket> p = RecvPacket::fromPBTPData(frame.data(), int(frame.size()), data);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(data, "first");
    // Kept messages forget what the schema does not define.
    EXPECT_EQ(p->getCSMsg().SerializeAsString(), resultMsg("first", 1).SerializeAsString());
}

TEST(UnknownFields, DroppedInSubMessagesToo)
{
    pbtp::NAXOPBTPMSG nested;
    // Field 4 holds eight bytes: field 1 containing 78 01, which is field 15, and field 3
    // containing 50 07, which is field 10. Only the two innermost fields are unknown.
    ASSERT_TRUE(nested.ParseFromString(std::string("\x22\x08\x0a\x02\x78\x01\x1a\x02\x50\x07", 10)));
    dropUnknownFields(&nested);
    // The sub-messages stay, now empty, and the outer length shrinks from 8 to 4. The explicit
    // length of 6 is needed because the literal contains zero bytes.
    EXPECT_EQ(nested.SerializeAsString(), std::string("\x22\x04\x0a\x00\x1a\x00", 6));
    NAXODataMsg::NAXOCSMsg cs;
    // Field 4 holds 08 05, which is known, then 60 01 and f8 01 02, which are fields 12 and 31.
    // The closing 38 09 is field 7 at the top level. What is left is field 1 and a field 4 of two
    // bytes.
    ASSERT_TRUE(cs.ParseFromString(std::string("\x08\x01\x22\x07\x08\x05\x60\x01\xf8\x01\x02\x38\x09", 13)));
    dropUnknownFields(&cs);
    EXPECT_EQ(cs.SerializeAsString(), std::string("\x08\x01\x22\x02\x08\x05", 6));
}

// Up: the library packs, the cloud decodes. Down: the cloud encodes, the library parses.
void roundTrip(size_t n, bool compressible)
{
    // A compressible input is n equal letters plus n / 64 random bytes, so n = 640 gives 650 bytes
    // in all.
    const std::string bytes = compressible ? std::string(n, 'z') + randomBytes(n / 64, unsigned(n))
                                           : randomBytes(n, unsigned(n));
    // The stream number changes with the size, so each size runs with its own number for the key:
    // n = 2048 uses 4097. The way down has to use the same formula.
    sp<SendPacket> p = makePacket(bytes, 1, Json::Value(), 1, int(2 * n + 1));
    pbtp::NAXOPBTPMSG msg;
    ASSERT_TRUE(p->pack(&msg, false));
    const std::string frame = msg.SerializeAsString();
    CloudCodec::DecodedFrame up;
    std::string reason;
    // A failed assertion leaves only this helper; the caller's loop goes on with the next size,
    // which is why n is part of the message.
    ASSERT_TRUE(CloudCodec::decodeFrame(frame, up, &reason)) << n << ": " << reason;
    ASSERT_EQ(up.cs.muploadrequest().mstructdata().mcontent().mdata(), bytes) << n;

    CloudCodec::FrameOptions options;
    options.streamNo = int(2 * n + 1);
    const std::string down = CloudCodec::encodeFrame(resultMsg(bytes, 2), options);
    std::string data;
    sp<RecvPacket> r = RecvPacket::fromPBTPData(down.data(), int(down.size()), data);
    ASSERT_NE(r, nullptr) << n;
    ASSERT_EQ(data, bytes) << n;
    ASSERT_EQ(r->getStreamNo(), options.streamNo);
}

TEST(PacketPath, EverySizeUpTo2048RoundTripsBothWays)
{
    // The range covers each remainder of 16, and so each padding length, as well as both sides of
    // the compression limit. Even sizes are compressible, odd ones random.
    for (size_t n = 0; n <= 2048; ++n)
        roundTrip(n, n % 2 == 0);
}

TEST(PacketPath, LargePacketsRoundTripBothWays)
{
    for (size_t n : {4096u, 65536u, 200000u, 400000u})
        roundTrip(n, false);
    // The largest frame the sender's buffer holds.
    roundTrip(500000, true);
    // Random bytes do not shrink, so the fields, the zlib overhead and the padding together have
    // 1000 bytes to stay within the limit of 512000.
    sp<SendPacket> p = makePacket(randomBytes(511000, 1), 1, Json::Value());
    pbtp::NAXOPBTPMSG msg;
    ASSERT_TRUE(p->pack(&msg, false));
    EXPECT_LE(msg.ByteSizeLong(), 512000u);
    CloudCodec::DecodedFrame up;
    ASSERT_TRUE(CloudCodec::decodeFrame(msg.SerializeAsString(), up));
    EXPECT_EQ(up.cs.muploadrequest().mstructdata().mcontent().mdata().size(), 511000u);
}

TEST(DataBlock, DefaultsAndTimeout)
{
    sp<DataBlock> b = new DataBlock();
    EXPECT_EQ(b->getData(), nullptr);
    EXPECT_EQ(b->getDataLen(), 0);
    EXPECT_EQ(b->dataType, -1);
    // A new block has no time limit, so even a very late time does not expire it.
    EXPECT_FALSE(b->isTimeout(1 << 30));
    b->startTime = 1000;
    EXPECT_FALSE(b->isTimeout(5000)) << "INT64_MAX means none";
    b->timeout = 200;
    // The limit is inclusive: a start of 1000 plus 200 makes 1200 still in time and 1201 too late.
    EXPECT_FALSE(b->isTimeout(1200));
    EXPECT_TRUE(b->isTimeout(1201));
    sp<DataBlock> d = new DataBlock(bufferOf("abc"), Json::Value(), 2, 7, 8);
    EXPECT_EQ(d->getDataLen(), 3);
    // Gives up the buffer while the block itself lives on, so later readers must expect null data.
    d->releaseData();
    EXPECT_EQ(d->getData(), nullptr);
    EXPECT_EQ(dataTypeToString(4), "event");
    // The default type of -1 has a name of its own, while a number outside the known types is
    // reported as invalid.
    EXPECT_EQ(dataTypeToString(-1), "none");
    EXPECT_EQ(dataTypeToString(9), "invalid");
}

} // namespace
