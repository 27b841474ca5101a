/*
 * Feeds hand-built WebSocket frames through an in-memory byte source into WSFrameHelper and checks
 * the length, opcode, FIN flag and refusals it reports. serverFrame() encodes a frame, PieceSource
 * hands it out in pieces as a socket might, and readOne() repeats readFrame() until the frame is
 * complete, the source ends or an exception leaves the loop. The helper writes into a buffer owned
 * by the test, so the buffer must outlive it. The last three tests need no byte source: they call
 * static functions of WSConnection directly.
 */
#include "WSConnection.h"
#include "WSFrameHelper.h"

#include <Poco/Net/NetException.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A server frame (unmasked unless a mask is given) around the payload.
std::string serverFrame(int firstByte, const std::string& payload, const unsigned char* mask = nullptr)
{
    // The first byte carries FIN in bit 0x80 and the opcode in the low four bits: 0x82 is a final
    // binary frame, 0x02 the same without FIN, 0x80 a final continuation.
    std::string frame(1, char(firstByte));
    const int maskBit = mask != nullptr ? 0x80 : 0;
    const uint64_t len = payload.size();
    // The shortest length form that fits is chosen. A payload of 300 bytes without a mask starts
    // 82 7e 01 2c: marker 126, then 0x012c with the high byte first.
    if (len < 126) {
        frame.push_back(char(maskBit | int(len)));
    } else if (len <= 0xFFFF) {
        frame.push_back(char(maskBit | 126));
        frame.push_back(char(len >> 8));
        frame.push_back(char(len & 0xFF));
    } else {
        frame.push_back(char(maskBit | 127));
        // Eight length bytes, most significant first: 65536 becomes 00 00 00 00 00 01 00 00.
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(char((len >> shift) & 0xFF));
        }
    }
    std::string body = payload;
    if (mask != nullptr) {
        frame.append(reinterpret_cast<const char*>(mask), 4);
        // The mask repeats every four bytes from the start of the payload. XOR undoes itself, so
        // the reader recovers the text with the same operation.
        for (size_t i = 0; i < body.size(); ++i) {
            body[i] = char(body[i] ^ mask[i % 4]);
        }
    }
    return frame + body;
}

// The period of 251 does not divide 256 or 65536, so data shifted by such a block compares
// unequal.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = char(i % 251);
    }
    return bytes;
}

// Bytes handed out in the given pieces; -1 between pieces, 0 at the end.
struct PieceSource {
    std::string bytes;
    // Absolute offsets into bytes, not lengths: {1, 4} yields byte 0, then bytes 1 to 3, then the
    // rest as one last piece.
    std::vector<size_t> cuts; // piece ends
    size_t pos = 0;
    size_t piece = 0;
    int read(char* out, int len)
    {
        // Tested before the cuts, so an exhausted source keeps answering 0.
        if (pos >= bytes.size()) {
            return 0;
        }
        const size_t end = piece < cuts.size() ? cuts[piece] : bytes.size();
        // Moving on to the next piece here makes each cut answer -1 once; the call after it
        // delivers data again.
        if (pos >= end) {
            ++piece;
            return -1;
        }
        // A read stops at the cut even when the caller asked for more, so short reads are normal.
        const size_t n = std::min(size_t(len), end - pos);
        memcpy(out, bytes.data() + pos, n);
        pos += n;
        return int(n);
    }
};

// Runs read steps until a frame is complete; the steps' results in order.
std::vector<int> readOne(WSFrameHelper& helper, PieceSource& source)
{
    // Stays empty if the helper is already complete on entry. Callers that use front() or back()
    // therefore need a fresh helper or a reset() first.
    std::vector<int> results;
    WSFrameHelper::RawRead read = [&source](char* out, int len) { return source.read(out, len); };
    // The limit of 100 steps ends the loop if the helper stops making progress; the caller's
    // isComplete() check then fails instead of the test hanging.
    while (!helper.isComplete() && results.size() < 100) {
        const int rc = helper.readFrame(read);
        results.push_back(rc);
        // Only 0 ends the reading early. A -1 is recorded and the next step tries again.
        if (rc == 0) {
            break;
        }
    }
    return results;
}

TEST(WSFrameTest, LengthFormsUpToTheBufferSize)
{
    std::vector<char> buffer(WSConnection::kReceiveBufferSize);
    // The sizes sit on both sides of each change of length form, 125/126 and 65535/65536. The last
    // one, 512000, must still fit, while the next test has 512001 refused.
    for (size_t size : {size_t(0), size_t(1), size_t(125), size_t(126), size_t(65535), size_t(65536), size_t(512000)}) {
        SCOPED_TRACE(size);
        android::sp<WSFrameHelper> helper = new WSFrameHelper(buffer.data(), int(buffer.size()));
        PieceSource source{serverFrame(0x82, pattern(size)), {}};
        readOne(*helper, source);
        ASSERT_TRUE(helper->isComplete());
        EXPECT_EQ(helper->getPayloadLength(), int(size));
        // The size is passed because the pattern starts with a zero byte, where a plain C string
        // would end.
        EXPECT_EQ(std::string(helper->payloadAt(0), size), pattern(size));
        EXPECT_EQ(helper->getOpcode(), WSFrameHelper::OPCODE_BINARY);
        EXPECT_TRUE(helper->isFinal());
    }
}

TEST(WSFrameTest, PayloadOverTheBufferThrowsCodeTen)
{
    std::vector<char> buffer(WSConnection::kReceiveBufferSize);
    struct Case {
        size_t size;
        int capacity;
        const char* text;
    } cases[] = {
        {512001, WSConnection::kReceiveBufferSize, "Insufficient buffer for payload size 512001"},
        {200, 100, "Insufficient buffer for payload size 200"},
        {101, 100, "Insufficient buffer for payload size 101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The helper is told c.capacity rather than the size of the vector, so 101 against 100 is
        // exactly one byte too many.
        android::sp<WSFrameHelper> helper = new WSFrameHelper(buffer.data(), c.capacity);
        std::string frame = serverFrame(0x82, pattern(c.size));
        PieceSource source{frame, {}};
        try {
            readOne(*helper, source);
            ADD_FAILURE() << "no exception";
        } catch (const Poco::Net::WebSocketException& e) {
            EXPECT_EQ(e.code(), 10);
            EXPECT_EQ(e.message(), c.text);
        }
    }
}

TEST(WSFrameTest, FrameInThreePieces)
{
    std::vector<char> buffer(1024);
    android::sp<WSFrameHelper> helper = new WSFrameHelper(buffer.data(), int(buffer.size()));
    const std::string payload = pattern(300);
    // The header for 300 bytes is four bytes long, so the cuts fall after its first byte and right
    // before the payload.
    PieceSource source{serverFrame(0x82, payload), {1, 4}}; // 1 byte, rest of the header
    std::vector<int> results = readOne(*helper, source);
    ASSERT_TRUE(helper->isComplete());
    EXPECT_EQ(results.front(), -1); // the lone first byte: try again
    EXPECT_EQ(std::string(helper->payloadAt(0), 300), payload);
}

TEST(WSFrameTest, FramesAServerMayNotSendFailTheConnection)
{
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    // In WebSocket a server must not mask, and control frames (ping, pong, close) need FIN and at
    // most 125 payload bytes. The last three cases lie just inside these limits and must be
    // accepted. The close payload 03 e8 is status 1000.
    const struct Case {
        const char* what;
        std::string frame;
        bool refused;
    } cases[] = {
        {"masked data", serverFrame(0x82, "abc", mask), true},
        {"masked ping", serverFrame(0x89, "hi", mask), true},
        {"ping of 126 bytes", serverFrame(0x89, pattern(126)), true},
        {"pong without FIN", serverFrame(0x0A, "x"), true},
        {"close without FIN", serverFrame(0x08, "\x03\xe8"), true},
        {"ping of 125 bytes", serverFrame(0x89, pattern(125)), false},
        {"close of 2 bytes", serverFrame(0x88, "\x03\xe8"), false},
        {"data without FIN", serverFrame(0x02, pattern(200)), false},
    };
    std::vector<char> buffer(1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        android::sp<WSFrameHelper> helper = new WSFrameHelper(buffer.data(), int(buffer.size()));
        PieceSource source{c.frame, {}};
        try {
            readOne(*helper, source);
            // Reached when nothing was thrown, which is wrong for a refused case; an accepted one
            // must also have been read to its end.
            EXPECT_FALSE(c.refused) << "no exception";
            EXPECT_TRUE(helper->isComplete());
        } catch (const Poco::Net::WebSocketException& e) {
            EXPECT_TRUE(c.refused) << e.displayText();
            EXPECT_EQ(e.code(), WSFrameHelper::PROTOCOL_ERROR);
        }
    }
}

TEST(WSFrameTest, EmptyFrameIsAMessageAndOnlyTheEndOfStreamIsZero)
{
    std::vector<char> buffer(64);
    android::sp<WSFrameHelper> helper = new WSFrameHelper(buffer.data(), int(buffer.size()));
    PieceSource source{serverFrame(0x82, ""), {}};
    std::vector<int> results = readOne(*helper, source);
    ASSERT_TRUE(helper->isComplete());
    // The payload is empty, yet the step must return more than 0, or a caller would take the frame
    // for the end of the stream.
    EXPECT_GT(results.back(), 0);
    // Without the reset, readOne() would make no step and back() would be called on an empty
    // vector.
    helper->reset();
    EXPECT_EQ(readOne(*helper, source).back(), 0);
}

TEST(WSFrameTest, FragmentsJoinAfterAnOffset)
{
    std::vector<char> buffer(64);
    android::sp<WSFrameHelper> helper = new WSFrameHelper(buffer.data(), int(buffer.size()));
    PieceSource source{serverFrame(0x02, "abc") + serverFrame(0x80, "defg"), {}};
    readOne(*helper, source);
    ASSERT_FALSE(helper->isFinal());
    // The second payload goes behind the three bytes of "abc", so both fragments end up side by
    // side in the buffer.
    helper->resetAt(3);
    readOne(*helper, source);
    EXPECT_TRUE(helper->isFinal());
    EXPECT_EQ(helper->getOpcode(), WSFrameHelper::OPCODE_CONTINUATION);
    EXPECT_EQ(std::string(buffer.data(), 7), "abcdefg");
}

TEST(WSFrameTest, ClientFramesAreMaskedWithTheRightLengthForm)
{
    for (int size : {0, 125, 126, 65535, 65536}) {
        SCOPED_TRACE(size);
        const std::string payload = pattern(size_t(size));
        std::vector<char> frame;
        WSConnection::composeFrame(0x82, payload.data(), size, frame);
        // Two fixed bytes, then 0, 2 or 8 length bytes, then the 4 mask bytes: 6, 8 or 14.
        const int header = size < 126 ? 6 : (size <= 65535 ? 8 : 14);
        ASSERT_EQ(int(frame.size()), header + size);
        EXPECT_EQ(uint8_t(frame[0]), 0x82);
        EXPECT_TRUE(uint8_t(frame[1]) & 0x80);
        std::string unmasked(frame.begin() + header, frame.end());
        for (size_t i = 0; i < unmasked.size(); ++i) {
            // The mask is the last four bytes of the header: for 65536 bytes of payload it sits at
            // indices 10 to 13.
            unmasked[i] = char(unmasked[i] ^ frame[size_t(header) - 4 + i % 4]);
        }
        EXPECT_EQ(unmasked, payload);
    }
}

TEST(WSFrameTest, OriginByPort)
{
    // wss maps to https and ws to http, and the path is dropped. A port that is the scheme's
    // default, 443 or 80, is left out whether or not the URI names it; 8080 stays.
    EXPECT_EQ(WSConnection::makeOrigin(Poco::URI("wss://cloud.test:443/up")), "https://cloud.test");
    EXPECT_EQ(WSConnection::makeOrigin(Poco::URI("ws://cloud.test:80/up")), "http://cloud.test");
    EXPECT_EQ(WSConnection::makeOrigin(Poco::URI("wss://cloud.test/up")), "https://cloud.test");
    EXPECT_EQ(WSConnection::makeOrigin(Poco::URI("ws://cloud.test:8080/up")), "http://cloud.test:8080");
}

TEST(WSFrameTest, UpgradeAnswers)
{
    // The accept value of RFC 6455's own example.
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string good = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    // The accept value is derived from the key, so the two strings belong together and must be
    // changed together.
    EXPECT_NO_THROW(WSConnection::checkUpgradeAnswer(good, key));
    // In order: a status other than 101, no status line, no accept value, no Upgrade header. The
    // last two do carry status 101, so checking the status alone would not refuse them.
    const char* bad[] = {
        "HTTP/1.1 403 Forbidden\r\n\r\n",
        "garbage\r\n\r\n",
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
        "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
    };
    for (const char* answer : bad) {
        SCOPED_TRACE(answer);
        EXPECT_THROW(WSConnection::checkUpgradeAnswer(answer, key), Poco::Net::WebSocketException);
    }
}

} // namespace
