/*
 * Reads one websocket frame at a time from a byte source into a buffer the caller supplies. The
 * state lives in the object, so a frame that arrives in pieces is resumed by calling readFrame
 * again: first the two fixed header bytes, then any extended length, then the payload. A positive
 * return only means progress, so isComplete decides whether the frame is whole. Before the next
 * frame, reset or resetAt must clear that state.
 */
#include "WSFrameHelper.h"

#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

WSFrameHelper::WSFrameHelper(char* payloadBuffer, int capacity)
    : payload(payloadBuffer), capacity(capacity), buffer(payloadBuffer), bufferCapacity(capacity)
{
    reset();
}

WSFrameHelper::~WSFrameHelper() = default;

void WSFrameHelper::reset()
{
    resetAt(0);
}

// A non-zero offset puts the next payload behind data already in the buffer and shrinks the room
// to match: with 1000 bytes and offset 300, 700 remain.
void WSFrameHelper::resetAt(int offset)
{
    memset(header, 0, sizeof(header));
    memset(mask, 0, sizeof(mask));
    payload = buffer + offset;
    capacity = bufferCapacity - offset;
    masked = false;
    headerRead = 0;
    headerRemaining = -1;
    // With payloadRead at 0, the -1 keeps isComplete false until the length is known; an empty
    // frame then completes as 0 == 0.
    payloadLength = -1;
    payloadRead = 0;
}

bool WSFrameHelper::isComplete() const
{
    return payloadRead == payloadLength;
}

int WSFrameHelper::readFrame(Poco::Net::StreamSocket& socket)
{
    return readFrame([&socket](char* data, int len) { return socket.receiveBytes(data, len); });
}

int WSFrameHelper::readHeaderRest(const RawRead& read)
{
    // headerRemaining keeps its full value until the last byte is in, so total stays the same
    // across partial reads.
    const int total = 2 + headerRemaining;
    const int rc = read(reinterpret_cast<char*>(header) + headerRead, total - headerRead);
    if (rc <= 0) {
        return rc;
    }
    headerRead += rc;
    if (headerRead < total) {
        return rc;
    }
    const int len7 = header[1] & 0x7F;
    uint64_t length = uint64_t(len7);
    int pos = 2;
    char text[96];
    if (len7 == 126) {
        // Lengths are big-endian: bytes 0x01 0x2C give 300.
        const uint16_t len16 = uint16_t((header[2] << 8) | header[3]);
        length = len16;
        pos = 4;
        snprintf(text, sizeof(text), "Insufficient buffer for payload size %hu", len16);
    } else if (len7 == 127) {
        length = 0;
        for (int i = 0; i < 8; ++i) {
            length = (length << 8) | header[2 + i];
        }
        pos = 10;
        snprintf(text, sizeof(text), "Insufficient buffer for payload size %Lu", static_cast<unsigned long long>(length));
    } else {
        snprintf(text, sizeof(text), "Insufficient buffer for payload size %u", unsigned(len7));
    }
    // Compared as 64 bits before the cast to int below, so a huge length cannot wrap into a small
    // one.
    if (length > uint64_t(capacity)) {
        throw Poco::Net::WebSocketException(text, Poco::Net::WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
    }
    if (masked) {
        memcpy(mask, header + pos, 4);
    }
    payloadLength = int(length);
    headerRemaining = 0;
    return rc;
}

int WSFrameHelper::readFrame(const RawRead& read)
{
    int rc = -1;
    if (headerRead < 2) {
        // Asks for no more than the two fixed bytes, so nothing beyond the header is consumed.
        rc = read(reinterpret_cast<char*>(header) + headerRead, 2 - headerRead);
        if (rc <= 0) {
            return rc;
        }
        headerRead += rc;
        // One byte is kept in header, and the next call fetches the other.
        if (headerRead < 2) {
            return -1;
        }
        masked = (header[1] & 0x80) != 0;
        const int len7 = header[1] & 0x7F;
        // RFC 6455 5.1 and 5.5: a server never masks, and a control frame is
        // whole and at most 125 bytes; anything else fails the connection.
        if (masked) {
            throw Poco::Net::WebSocketException("masked frame from the server", PROTOCOL_ERROR);
        }
        if ((header[0] & 0x08) != 0 && ((header[0] & 0x80) == 0 || len7 > 125)) {
            throw Poco::Net::WebSocketException("fragmented or oversized control frame", PROTOCOL_ERROR);
        }
        headerRemaining = (masked ? 4 : 0) + (len7 == 126 ? 2 : (len7 == 127 ? 8 : 0));
        if (headerRemaining == 0) {
            payloadLength = len7;
        }
        if (headerRemaining == 0 && payloadLength > capacity) {
            char text[64];
            snprintf(text, sizeof(text), "Insufficient buffer for payload size %u", unsigned(len7));
            throw Poco::Net::WebSocketException(text, Poco::Net::WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
        }
    }
    if (headerRemaining > 14) {
        return -1;
    }
    if (headerRemaining > 0) {
        rc = readHeaderRest(read);
        if (rc <= 0 || headerRemaining > 0) {
            return rc;
        }
    }
    // An empty payload is an empty message, not the end of the stream.
    if (payloadLength == 0) {
        return rc > 0 ? rc : 1;
    }
    if (payloadRead < payloadLength) {
        // Bounded by this frame's remainder, so bytes of a following frame stay unread.
        rc = read(payload + payloadRead, payloadLength - payloadRead);
        if (rc <= 0) {
            return rc;
        }
        payloadRead += rc;
    }
    return rc;
}
