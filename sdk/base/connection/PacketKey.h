#ifndef NAXO_CONNECTION_PACKETKEY_H
#define NAXO_CONNECTION_PACKETKEY_H

#include <string>

// The AES-128 key of a stream's payloads: the decimal stream number repeated
// over the 16 bytes of the packet-key constant, XORed in. The cloud derives
// the same key from the number it receives in clear.
std::string buildPacketKey(int streamNo);

#endif
