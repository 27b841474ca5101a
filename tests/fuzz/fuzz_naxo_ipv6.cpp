// The IPv6 interface list's lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "NetworkUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const NetworkUtil::Ipv6Entry& e : NetworkUtil::parseIpv6List(text)) {
        // A fully written address has eight groups of four digits and seven colons: 8 * 4 + 7 =
        // 39. Trapping makes the fuzzer report any other length.
        if (e.address.size() != 39) {
            __builtin_trap();
        }
    }
    return 0;
}
