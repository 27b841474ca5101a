// The SDK's inflate of received zlib and gzip streams and of scrambled cache
// records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "StringUtil.h"
#include "ZlibUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string out;
    ZlibUtil::uncompress(data, static_cast<unsigned>(size), out);
    std::string gz;
    ZlibUtil::uncompress(data, static_cast<unsigned>(size), gz, true);
    std::string record(reinterpret_cast<const char*>(data), size);
    std::string plain;
    ZlibUtil::xorUncompress(record, static_cast<int>(record.size()), StringUtil::SCRAMBLE_KEY, plain);
    return 0;
}
