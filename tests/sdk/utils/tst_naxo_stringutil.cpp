// Text functions: splitting rules, conversions and encodings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include "JsonUtil.h"
#include "StringUtil.h"

using Pieces = std::vector<std::string>;

// split drops every empty piece. splitOnce cuts at the first separator and leaves the rest
// untouched, but drops an empty side: "a,,b" gives "a" and ",b", while ",a," has an empty head and
// gives only "a,".
TEST(NaxoStringUtil, SplitTable)
{
    struct Case {
        const char* text;
        const char* sep;
        Pieces split;
        Pieces once;
    };
    const std::vector<Case> cases = {
        {"a,,b", ",", {"a", "b"}, {"a", ",b"}},
        {",a,", ",", {"a"}, {"a,"}},
        {"", ",", {}, {}},
        {"abc", "x", {"abc"}, {"abc"}},
        {"a=b=c", "=", {"a", "b", "c"}, {"a", "b=c"}},
        {"=x", "=", {"x"}, {"x"}},
        {"a=", "=", {"a"}, {"a"}},
        {"k::v::", "::", {"k", "v"}, {"k", "v::"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Pieces split;
        // Both overloads are run, the one filling a vector and the one returning it, and they must
        // agree.
        StringUtil::split(split, c.text, c.sep);
        EXPECT_EQ(split, c.split);
        EXPECT_EQ(StringUtil::split(c.text, c.sep), c.split);
        Pieces once;
        StringUtil::splitOnce(once, c.text, c.sep);
        EXPECT_EQ(once, c.once);
    }
}

// A piece ends where the match begins, and the next starts one character later, not after the
// whole match. For "h1, h2,h3" the match ", " loses only its comma, so the second piece is " h2".
// Unlike split, empty pieces are kept: "a," gives "a" and "". For "ab" with "x*", the empty
// matches at 0 and 1 each skip a letter, leaving three empty pieces.
TEST(NaxoStringUtil, SplitRegexpCutsOneCharacterIntoTheMatch)
{
    struct Case {
        const char* text;
        const char* pattern;
        Pieces pieces;
    };
    const std::vector<Case> cases = {
        {"a=1,b=2", JsonUtil::PARAMS_PATTERN, {"a=1", "b=2"}},
        {"a=1, b=2", JsonUtil::PARAMS_PATTERN, {"a=1", " b=2"}},
        {"a=1,2", JsonUtil::PARAMS_PATTERN, {"a=1,2"}},
        {"a,", ",", {"a", ""}},
        {"h1, h2,h3", ",(\\s)*", {"h1", " h2", "h3"}},
        {"", ",", {""}},
        // An empty match moves the search on by one character.
        {"ab", "x*", {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        Pieces pieces;
        StringUtil::splitRegexp(pieces, c.text, c.pattern);
        EXPECT_EQ(pieces, c.pieces);
    }
    // A malformed pattern keeps what was found before it and does not throw.
    Pieces pieces{"kept"};
    StringUtil::splitRegexp(pieces, "a(b", "(");
    EXPECT_EQ(pieces, Pieces{"kept"});
    // A malformed pattern counts as no match, so callers get false and no exception.
    EXPECT_FALSE(StringUtil::matchRegexp("abc", "(["));
    EXPECT_TRUE(StringUtil::matchRegexp("log_12.txt", "^log_[0-9]+\\.txt$"));
    EXPECT_FALSE(StringUtil::matchRegexp("xlog_12.txt", "^log_"));
}

TEST(NaxoStringUtil, TestsTrimAndConversions)
{
    EXPECT_TRUE(StringUtil::startsWith("abc", ""));
    EXPECT_TRUE(StringUtil::startsWith("abc", "ab"));
    EXPECT_FALSE(StringUtil::startsWith("ab", "abc"));
    EXPECT_TRUE(StringUtil::endsWith("abc", ""));
    EXPECT_TRUE(StringUtil::endsWith("abc", "bc"));
    EXPECT_FALSE(StringUtil::endsWith("bc", "abc"));
    EXPECT_EQ(StringUtil::trim(" \t\r\n\v\f"), "");
    EXPECT_EQ(StringUtil::trim("  a b\n"), "a b");
    // 0xa0 can be the last byte of a UTF-8 character, so trimming it would damage text.
    EXPECT_EQ(StringUtil::trim("\xa0x\xa0"), "\xa0x\xa0") << "high bytes are never white space";

    // Parsing stops at the first character that is not a digit: "16k" gives 16, and a text without
    // leading digits gives 0.
    EXPECT_EQ(StringUtil::toInt("16k"), 16);
    EXPECT_EQ(StringUtil::toInt("abc"), 0);
    EXPECT_EQ(StringUtil::toLong(" -42"), -42);
    EXPECT_EQ(StringUtil::toLongLong("ff", 16), 255);
    // 99 is not a usable base (2 to 36 are), and the result is 0.
    EXPECT_EQ(StringUtil::toLongLong("10", 99), 0);
    EXPECT_EQ(StringUtil::fromInt(-7), "-7");
    // This and the next line need a 64-bit long; the second value is 2^64 - 1, the largest one.
    EXPECT_EQ(StringUtil::fromLong(1234567890123L), "1234567890123");
    EXPECT_EQ(StringUtil::fromULong(18446744073709551615UL), "18446744073709551615");
    EXPECT_EQ(StringUtil::format(0xab, "%04x"), "00ab");
    EXPECT_EQ(StringUtil::format(0x1234abcd, "%08x"), "1234abcd");
    // Only the empty text and exactly "0" are false. Everything else is true, even "00" and the
    // word "false".
    EXPECT_FALSE(StringUtil::toBool(""));
    EXPECT_FALSE(StringUtil::toBool("0"));
    EXPECT_TRUE(StringUtil::toBool("00"));
    EXPECT_TRUE(StringUtil::toBool("false"));
}

TEST(NaxoStringUtil, Encodings)
{
    EXPECT_EQ(StringUtil::base64Encode("", 0), "");
    // One byte left over is padded with "==", two with "=", and a multiple of three needs no
    // padding.
    EXPECT_EQ(StringUtil::base64Encode("f", 1), "Zg==");
    EXPECT_EQ(StringUtil::base64Encode("fo", 2), "Zm8=");
    EXPECT_EQ(StringUtil::base64Encode("foobar", 6), "Zm9vYmFy");
    // Bytes above 0x7f must be taken as unsigned. The 24 bits split into 63, 63, 59 and 61, which
    // are '/', '/', '7' and '9' in the standard alphabet.
    EXPECT_EQ(StringUtil::base64Encode("\xff\xfe\xfd", 3), "//79");

    std::string s = "ab";
    // With the key cut to 0x01, 'a' (0x61) becomes '`' (0x60) and 'b' (0x62) becomes 'c' (0x63).
    StringUtil::xorBytes(s, 0x101);
    EXPECT_EQ(s, "`c") << "only the low 8 bits of the key";

    std::string scrambled = "appid=1";
    // xorBytes works in place, hence the separate copy. The expected log text is the scrambled
    // bytes in base64, in that order.
    StringUtil::xorBytes(scrambled, StringUtil::SCRAMBLE_KEY);
    EXPECT_EQ(StringUtil::encodeForLog("appid=1"),
              StringUtil::base64Encode(scrambled.data(), static_cast<unsigned>(scrambled.size())));
    EXPECT_NE(StringUtil::encodeForLog("appid=1").find("appid"), 0u);

    // Four bytes, lowest first, with negatives in two's complement. The explicit length is needed
    // because the literal contains zero bytes, at which the string would otherwise end.
    EXPECT_EQ(StringUtil::intToBytes(1), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(StringUtil::intToBytes(-2), std::string("\xfe\xff\xff\xff", 4));
}

TEST(NaxoStringUtil, HttpTextsAsOnTheWire)
{
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/v1/chid", Poco::Net::HTTPMessage::HTTP_1_1);
    request.set("Host", "example.invalid");
    EXPECT_EQ(StringUtil::requestToString(request, "{}"),
              "POST /v1/chid HTTP/1.1\r\nHost: example.invalid\r\n\r\n{}");
    // No version is passed here, and Poco's default for a response is HTTP/1.0, hence the status
    // line below. The body follows the blank line as it is, and no Content-Length is added.
    Poco::Net::HTTPResponse response(Poco::Net::HTTPResponse::HTTP_OK);
    response.set("X-A", "1");
    EXPECT_EQ(StringUtil::responseToString(response, "ok"), "HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\nok");
}
