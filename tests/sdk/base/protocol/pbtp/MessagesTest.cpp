/*
 * Pins the protobuf wire format of the transport and data messages to exact bytes and checks what
 * their parsers keep or refuse. hex() prints serialised bytes and unhex() turns such text into
 * parser input, so expectations read as tag, length and value. A tag is the field number times 8
 * plus the wire type: 2a is field 5, length-delimited. The tests share no state, as each builds
 * its own messages.
 */
#include "NAXODataMsg.pb.h"
#include "NAXOPBTP.pb.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace pbtp = com::sarnova::naxo::api::protocol;

namespace {

std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up give indices 0 to 15; a signed char
    // could index before the digits.
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text)
{
    std::string out;
    // Each step reads two digits and skips one separator, so the text must hold digit pairs with
    // exactly one character between them. A lone last digit is ignored.
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        out += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

TEST(TransportMessages, GoldenBytes)
{
    pbtp::NAXOPBTPMSG msg;
    msg.set_mtype(pbtp::PBTP_TYPE_STREAM);
    msg.set_mversion(1);
    // 80 02 is 256 as a varint, low seven bits first: 0 + 2 * 128.
    EXPECT_EQ(hex(msg.SerializeAsString()), "08 80 02 28 01");
    // Asking for the mutable submessage is enough to make it present. It is written with length 0
    // as 22 00, and field 4 goes before field 5 whatever the order of the calls.
    msg.mutable_mstream();
    EXPECT_EQ(hex(msg.SerializeAsString()), "08 80 02 22 00 28 01");

    pbtp::StreamInfo info;
    // Fields at their default value are not written, so an untouched message takes no bytes.
    EXPECT_EQ(info.SerializeAsString(), "");
    pbtp::Stream stream;
    stream.mutable_mstreaminfo();
    EXPECT_EQ(hex(stream.SerializeAsString()), "0a 00");
    // A negative value is written as 64 bits: nine bytes of seven bits each, then 01 for the last
    // bit.
    info.set_mint3(-1);
    EXPECT_EQ(hex(info.SerializeAsString()), "18 ff ff ff ff ff ff ff ff ff 01") << "one tag, ten varint bytes";

    // The full names include the package, so a changed package shows here even though the bytes
    // would stay the same.
    EXPECT_EQ(msg.GetTypeName(), "com.sarnova.naxo.api.protocol.NAXOPBTPMSG");
    EXPECT_EQ(NAXODataMsg::NAXOCSMsg().GetTypeName(), "NAXODataMsg.NAXOCSMsg");
}

TEST(TransportMessages, UnknownFieldsAndWrongWireTypesAreSkipped)
{
    // mType 256, field 9 (varint 5), field 10 (bytes "ab"), mVersion 1, mVersion
    // again as a length-delimited record (wrong wire type).
    const std::string wire = unhex("08 80 02 48 05 52 02 61 62 28 01 2a 01 07");
    pbtp::NAXOPBTPMSG msg;
    ASSERT_TRUE(msg.ParseFromString(wire));
    EXPECT_EQ(msg.mtype(), 256);
    // The later record with the wrong wire type does not overwrite the 1 already read; it is kept
    // among the unknown fields.
    EXPECT_EQ(msg.mversion(), 1);
    // Re-serialised, the lite runtime writes them back (the packet layer drops them).
    EXPECT_EQ(hex(msg.SerializeAsString()), "08 80 02 28 01 48 05 52 02 61 62 2a 01 07");
}

TEST(TransportMessages, OpenEnumsKeepAnyValue)
{
    pbtp::StreamInfo info;
    // Fields 5 and 6 with the values 7 and 9, which must come back as these numbers and not as the
    // default.
    ASSERT_TRUE(info.ParseFromString(unhex("28 07 30 09")));
    EXPECT_EQ(int(info.mencrypted()), 7);
    EXPECT_EQ(int(info.mcompressed()), 9);
}

TEST(TransportMessages, InvalidUtf8FailsTheWholeParse)
{
    // Each wire text breaks UTF-8 in its own way: c3 lacks its continuation byte, ff and fe never
    // occur, c0 80 is an overlong zero, and a lone 80 has no lead byte. In a map entry 0a is the
    // key and 12 the value.
    struct Case {
        const char* name;
        std::string wire;
    };
    // StreamInfo.mErrorInfo inside the envelope: 22 len { 0a len { 4a 02 c3 28 } }
    const Case cases[] = {
        {"mErrorInfo of StreamInfo", unhex("08 80 02 22 06 0a 04 4a 02 c3 28")},
        {"context map key", unhex("08 80 02 22 0a 12 08 2a 06 0a 02 ff fe 12 00")},
        {"context map value", unhex("08 80 02 22 0a 12 08 2a 06 0a 00 12 02 c0 80")},
        {"mErrorInfo of ConnectionSettingInfo", unhex("1a 03 1a 01 80")},
    };
    for (const Case& c : cases) {
        pbtp::NAXOPBTPMSG msg;
        EXPECT_FALSE(msg.ParseFromString(c.wire)) << c.name;
    }
    // The same shapes with valid text parse.
    pbtp::NAXOPBTPMSG ok;
    // Only the last byte differs from the first refused case: a9 completes the sequence that c3
    // begins.
    EXPECT_TRUE(ok.ParseFromString(unhex("08 80 02 22 06 0a 04 4a 02 c3 a9")));
    EXPECT_EQ(ok.mstream().mstreaminfo().merrorinfo(), "\xc3\xa9");
    // Bytes fields are not checked.
    pbtp::StreamData data;
    // The bytes ff fe, refused above as a map key, are accepted here.
    EXPECT_TRUE(data.ParseFromString(unhex("12 02 ff fe")));

    NAXODataMsg::NAXOCSMsg cs;
    EXPECT_FALSE(cs.ParseFromString(unhex("2a 04 1a 02 c3 28"))) << "mDescripion of a result";
}

TEST(TransportMessages, TruncatedInputFails)
{
    pbtp::NAXOPBTPMSG msg;
    msg.set_mtype(pbtp::PBTP_TYPE_STREAM);
    msg.mutable_mstream()->add_mstreamdata()->set_mdata(std::string(40, 'x'));
    const std::string wire = msg.SerializeAsString();
    // Starts at 1 because empty input is a valid message with all defaults. Cuts at 1 and 2 end
    // inside mType; from 4 on, the stream's length is missing or promises more bytes than follow.
    for (size_t cut = 1; cut < wire.size(); ++cut) {
        pbtp::NAXOPBTPMSG back;
        if (cut == 3)
            continue; // the envelope with mType alone is a whole message
        EXPECT_FALSE(back.ParseFromString(wire.substr(0, cut))) << cut;
    }
}

TEST(TransportMessages, RepeatedMapKeyKeepsTheLastValue)
{
    // mStreamContext entries "sid"="a", "chid"="c", "sid"="b".
    const std::string wire = unhex("2a 08 0a 03 73 69 64 12 01 61 2a 09 0a 04 63 68 69 64 12 01 63 "
                                   "2a 08 0a 03 73 69 64 12 01 62");
    pbtp::StreamContext ctx;
    ASSERT_TRUE(ctx.ParseFromString(wire));
    // Three entries arrive but two keys remain, since the second "sid" replaces the first.
    ASSERT_EQ(ctx.mstreamcontext().size(), 2u);
    EXPECT_EQ(ctx.mstreamcontext().at("sid"), "b");
    EXPECT_EQ(ctx.mstreamcontext().at("chid"), "c");
}

TEST(DataMessages, MapsRoundTripAndAreComparedAfterParsing)
{
    NAXODataMsg::NAXOCSMsg cs;
    auto* req = cs.mutable_muploadrequest();
    req->set_mframeid(3);
    auto& params = *req->mutable_muploadparams();
    params["userparams"] = "";
    params["params"] = "p";
    // A reference into cs, still used after the round trip to compare what was sent with what came
    // back.
    auto& dataParams = *req->mutable_mstructdata()->mutable_mdataparams();
    // Includes an empty value for key0, so the comparison also covers entries without text.
    for (int i = 0; i < 20; ++i)
        dataParams["key" + std::to_string(i)] = std::string(i, 'v');
    auto* content = req->mutable_mstructdata()->mutable_mcontent();
    (*content->mutable_mdatacontentparams())["args"] = "";
    // The length is given because the data begins with a zero byte, at which a plain literal would
    // end.
    content->set_mdata(std::string("\x00\xff", 2));

    NAXODataMsg::NAXOCSMsg back;
    ASSERT_TRUE(back.ParseFromString(cs.SerializeAsString()));
    const auto& got = back.muploadrequest();
    EXPECT_EQ(got.mframeid(), 3);
    using Map = std::map<std::string, std::string>;
    // Protobuf maps iterate in no fixed order, so both sides are copied into sorted maps before
    // they are compared.
    const Map upload(got.muploadparams().begin(), got.muploadparams().end());
    EXPECT_EQ(upload, (Map{{"params", "p"}, {"userparams", ""}}));
    const Map sent(dataParams.begin(), dataParams.end());
    const Map received(got.mstructdata().mdataparams().begin(), got.mstructdata().mdataparams().end());
    EXPECT_EQ(received, sent);
    EXPECT_EQ(got.mstructdata().mcontent().mdatacontentparams().at("args"), "") << "an empty value is still written";
    EXPECT_EQ(got.mstructdata().mcontent().mdata(), std::string("\x00\xff", 2));
}

TEST(DataMessages, FieldNumbersOfTheSchema)
{
    NAXODataMsg::NAXOCSMsg cs;
    cs.set_mmsgtype(NAXODataMsg::CS_MSG_DOWNLOAD_RESULT);
    auto* r = cs.mutable_mdownloadresult();
    r->set_mretcode(7);
    r->set_msvrsub("s");
    r->set_mdescripion("d");
    // This chain creates each level on the way. The lengths nest: 2 bytes for the frame id, 4 with
    // the stream info's header, and 2 + 3 + 3 + 6 = 14 (0e) for the whole result.
    r->mutable_mstructdata()->mutable_mstreaminfo()->set_mframeid(2);
    // 08 02 | 2a { 08 07 12 01 73 1a 01 64 22 04 { 12 02 { 10 02 } } }
    EXPECT_EQ(hex(cs.SerializeAsString()), "08 02 2a 0e 08 07 12 01 73 1a 01 64 22 04 12 02 10 02");
}

} // namespace
