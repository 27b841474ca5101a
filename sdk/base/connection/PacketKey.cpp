#include "PacketKey.h"

#include <charconv>

namespace {

// The build setting NAXO_PACKET_KEY: part of the protocol shared with the cloud.
const char kPacketKey[] = NAXO_PACKET_KEY;
static_assert(sizeof kPacketKey == 17, "the packet-key constant has 16 characters");

} // namespace

std::string buildPacketKey(int streamNo)
{
    char digits[16];
    const int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, streamNo).ptr - digits);
    std::string key(16, '\0');
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<char>(digits[i % n] ^ kPacketKey[i]);
    return key;
}
