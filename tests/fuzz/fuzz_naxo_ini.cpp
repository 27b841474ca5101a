// The configuration file's ini parser and its readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    IniFile ini;
    if (!ini.parse(text)) {
        return 0;
    }
    // Reads each parsed entry back as int, long and string, so values that aren't numbers reach
    // the numeric readers too.
    for (const auto& section : ini.getSections()) {
        for (const auto& entry : section.second.getEntries()) {
            ini.getInt(section.first, entry.first, 0);
            ini.getLong(section.first, entry.first, 0);
            ini.getString(section.first, entry.first, "");
        }
    }
    // Fixed names are looked up whatever the input held, which also covers absent sections and
    // keys with their defaults.
    ini.getInt("logger", "naxo-maxsize", 104857600);
    ini.getSection("naxo").getString("result_timeout", "");
    return 0;
}
