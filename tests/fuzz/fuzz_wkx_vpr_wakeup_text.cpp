// The voiceprint's reading of a wake-up result text, whose sid the host
// sets: any bytes give a keyword that is a run of the input holding no NUL
// and no separator (no pair swallows a closing quote).
#include "vpr_wakeup_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    WKX::VprWakeupFields f;
    WKX::vpr_parse_wakeup_text(text.c_str(), &f);
    if (!f.keyword.empty() && text.find(f.keyword) == std::string::npos)
        std::abort();
    for (char c : f.keyword)
        if (c == 0 || c == ',' || c == '"' || c == ':')
            std::abort();
    return 0;
}
