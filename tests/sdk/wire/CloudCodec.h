#ifndef TESTS_SDK_WIRE_CLOUDCODEC_H
#define TESTS_SDK_WIRE_CLOUDCODEC_H

#include "NAXODataMsg.pb.h"
#include "NAXOPBTP.pb.h"

#include <string>

// The cloud's side of the up-channel frames, written independently of the
// library: OpenSSL for AES and RSA, zlib, and the generated messages.
namespace CloudCodec {

// The payload key of a stream, from the same build setting the library reads.
std::string packetKey(int streamNo);

// AES-128 with PKCS#7 padding and the protocol's fixed IV (CBC) or none (ECB).
std::string aesEncrypt(const std::string& key, const std::string& plain, bool cbc = true);
// False on a wrong length or padding.
bool aesDecrypt(const std::string& key, const std::string& cipher, std::string& plain, bool cbc = true);

std::string deflate(const std::string& data);
bool inflate(const std::string& data, std::string& out);

// PKCS#1 v1.5 decryption with a PEM private key file.
bool rsaDecrypt(const std::string& privateKeyPem, const std::string& cipher, std::string& plain);

// A frame as the cloud sends it: the CS message serialised, deflated when
// longer than 512 bytes (or always/never when forced), encrypted with the
// stream key, in an envelope of type 256 and version 1.
struct FrameOptions {
    int streamNo = 1;
    int compress = -1;   // -1: above 512 bytes; 0 never; 1 always
    int encrypted = 1;
};
std::string encodeFrame(const NAXODataMsg::NAXOCSMsg& cs, const FrameOptions& options);
// The same around a payload given as it is (compress: it is a zlib stream);
// options.compress is not read.
std::string encodePayloadFrame(std::string payload, bool compress, const FrameOptions& options);

// A result as the cloud sends it (kind 2, or 5 for a sync result): the
// arguments ("sub", "rstid", "lrst", "wpgs", "cmd", ...) go as one JSON text
// under "args" of the data parameters.
struct ResultSpec {
    int kind = 2;
    std::string streamId;
    std::string sid;
    int retCode = 0;
    std::string des;
    int frameId = 1;
    int status = 3;
    std::string data;
    std::string argsJson = "{}";
    // The content's own arguments ("dte", "dts" of synthesis audio); none when empty.
    std::string contentArgsJson;
};
NAXODataMsg::NAXOCSMsg resultMessage(const ResultSpec& answer);
// An acknowledgement of one frame of a stream.
NAXODataMsg::NAXOCSMsg ackMessage(const std::string& streamId, int frameId, int retCode, const std::string& des);

// A frame the library sent, taken apart.
struct DecodedFrame {
    com::sarnova::naxo::api::protocol::NAXOPBTPMSG envelope;
    NAXODataMsg::NAXOCSMsg cs;
    std::string payloadPlain;   // the serialised CS message
};
// False with a reason when any layer fails.
bool decodeFrame(const std::string& frame, DecodedFrame& out, std::string* reason = nullptr);

} // namespace CloudCodec

#endif
