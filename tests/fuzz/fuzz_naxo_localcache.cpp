// The local cache file as found on disk: any bytes, read and then updated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "FileUtil.h"
#include "LocalCache.h"
#include "ZsrConfig.h"
#include "scratchdir.h"

namespace {

// Set once per process: the first input makes the scratch directory and stores the path here, and
// later inputs reuse it. If the directory can't be made, this stays empty and the next input tries
// again.
std::string gCacheFile;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gCacheFile.empty()) {
        const std::string tmpl = makeScratchDir("naxo-fuzz-cache");
        if (tmpl.empty()) {
            return 0;
        }
        ZsrConfig::getInstance()->setZsrDir(std::string(tmpl) + "/");
        LocalCache::setAppId("fuzz");
        gCacheFile = LocalCache::getDataDir() + "local/local.cache";
        FileUtil::makeDirs(gCacheFile);
    }
    // The temporary stream closes when this statement ends, so the bytes are on file before the
    // reads below.
    std::ofstream(gCacheFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    LocalCache::get("uid", "");
    LocalCache::get("ssb_mt", "0");
    LocalCache::set("ssb_mt", "123");
    LocalCache::get("ssb_mt", "0");
    return 0;
}
