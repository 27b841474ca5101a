// The wake-up engine's configuration file: the ini reader, the engine and
// decoder blocks loading their sections, the [log] section, and every pair
// read back through set and get.
#include "CfgTemplate.h"
#include "DecCfg.h"
#include "WkxCfg.h"
#include "wkx_ini.h"
#include "wkx_log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& path()
{
    static const std::string p = [] {
        const char* base = std::getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/fuzzwkx.XXXXXX";
        if (!mkdtemp(&dir[0]))
            std::abort();
        return dir + "/wkx_g.cfg";
    }();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    // Reports of unknown keys go to standard output; keep the run quiet.
    std::fflush(stdout);
    FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;

    WkxCfg engine;
    engine.init(path().c_str());
    DecCfg dec;
    dec.init(path().c_str());
    WKX::WkxLogConfig log;
    log.read(path().c_str());

    char buf[16];
    for (const char* section : {"wkx", "dec", "log", ""}) {
        for (const auto& kv : ini_read_section(path().c_str(), section)) {
            engine.set_para_value(kv.first.c_str(), kv.second.c_str());
            engine.get_para_value(kv.first.c_str(), buf, sizeof buf);
            dec.set_para_value(kv.first.c_str(), kv.second.c_str());
            dec.get_para_value(kv.first.c_str(), buf, (int64_t)(kv.second.size() % sizeof buf));
            std::string trimmed = kv.second;
            str_trim(trimmed, "\"[]");
            normalize_path(kv.second.c_str(), '/');
        }
    }
    engine.to_string();
    dec.to_string();
    return 0;
}
