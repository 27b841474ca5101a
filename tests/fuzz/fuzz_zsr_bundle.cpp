// The speech SDK stand-in's resource bundle text and the engine's wake-up
// result text it turns into message 1's info.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zsr_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    zsr::Bundle bundle;
    if (zsr::parseBundle(text, "/res", bundle)) {
        if (bundle.config.empty() || bundle.resources.empty())
            std::abort();
        for (const zsr::BundleResource& r : bundle.resources)
            if (r.category.empty() || r.category.size() > 15 || r.file.empty())
                std::abort();
    }
    const std::string info = zsr::wakeupInfo(text, "wkx-1");
    if (!info.empty() && (info.front() != '{' || info.back() != '}'))
        std::abort();
    return 0;
}
