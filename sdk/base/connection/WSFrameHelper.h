#ifndef NAXO_CONNECTION_WSFRAMEHELPER_H
#define NAXO_CONNECTION_WSFRAMEHELPER_H

#include <utils/RefBase.h>

#include <functional>

namespace Poco {
namespace Net {
class StreamSocket;
}
} // namespace Poco

// Reads one websocket frame at a time from a socket that may deliver it in
// pieces, the payload straight into the owner's buffer.
class WSFrameHelper : public android::RefBase {
public:
    enum { OPCODE_CONTINUATION = 0, OPCODE_TEXT = 1, OPCODE_BINARY = 2, OPCODE_CLOSE = 8, OPCODE_PING = 9, OPCODE_PONG = 10 };
    // Code of the exception for a frame the protocol forbids (the close status
    // "protocol error").
    static constexpr int PROTOCOL_ERROR = 1002;

    // A raw read of at most len bytes: >0 bytes read, 0 end of stream, <0 nothing yet.
    using RawRead = std::function<int(char* buffer, int len)>;

    WSFrameHelper(char* payloadBuffer, int capacity);

    void reset();
    // The next frame's payload goes after offset bytes of the buffer (the
    // fragments of one message are joined there).
    void resetAt(int offset);
    // One read step; throws Poco::Net::WebSocketException: code 10 for a
    // payload larger than the buffer, PROTOCOL_ERROR for a masked frame or a
    // fragmented or oversized control frame.
    int readFrame(Poco::Net::StreamSocket& socket);
    int readFrame(const RawRead& read);
    bool isComplete() const;
    int getPayloadLength() const { return payloadLength; }
    char* payloadAt(int offset) { return payload + offset; }
    int getOpcode() const { return header[0] & 0x0F; }
    bool isFinal() const { return (header[0] & 0x80) != 0; }

protected:
    ~WSFrameHelper() override;

private:
    int readHeaderRest(const RawRead& read);

    unsigned char header[14];
    unsigned char mask[4];
    char* payload;
    bool masked;
    int headerRead;
    int headerRemaining;
    int capacity;
    int payloadLength;
    int payloadRead;
    char* buffer;
    int bufferCapacity;
};

#endif
