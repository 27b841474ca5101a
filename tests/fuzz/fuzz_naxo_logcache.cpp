// Upload-cache files as found on disk: a valid file with three records, cut
// and patched by the input (or the input's bytes as the whole file), then
// opened, read back, booked and written to.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FileUtil.h"
#include "LogCacheFile.h"
#include "LogCacheManager.h"
#include "scratchdir.h"

namespace {

std::string gDir;
std::string gTemplate;

std::string makeTemplate(const std::string& path)
{
    {
        android::sp<LogCacheFile> f = new LogCacheFile(path);
        for (int i = 0; i < 3; ++i) {
            f->writeRecord("sid-" + std::to_string(i), std::string(10 + i, static_cast<char>('a' + i)));
            f->setResult(i, i == 1);
        }
        f->close();
    }
    std::string bytes = FileUtil::readFile(path);
    FileUtil::removeAll(path);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gDir.empty()) {
        gDir = makeScratchDir("naxo-fuzz-logcache");
        if (gDir.empty()) {
            return 0;
        }
        gDir += "/";
        gTemplate = makeTemplate(gDir + "template");
    }
    std::string file;
    if (size > 0 && (data[0] & 1) == 0) {
        file.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    } else if (size >= 3) {
        // Odd first byte: a cut (two bytes, from the end) and patches of a
        // two-byte offset and a four-byte value.
        file = gTemplate;
        size_t cut = static_cast<size_t>(data[1] | (data[2] << 8));
        if (cut < file.size()) {
            file.resize(file.size() - cut);
        }
        for (size_t i = 3; i + 6 <= size && !file.empty(); i += 6) {
            size_t at = static_cast<size_t>(data[i] | (data[i + 1] << 8)) % file.size();
            for (size_t b = 0; b < 4 && at + b < file.size(); ++b) {
                file[at + b] = static_cast<char>(data[i + 2 + b]);
            }
        }
    }
    const std::string path = gDir + "sessinfo_2021-01-01-00-00-00.log.cache";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(file.data(), static_cast<std::streamsize>(file.size()));
    {
        LogCacheManager m(gDir);
        m.loadFiles();
        std::string sid, record, p;
        int index = -1;
        for (int n = 0; n < 8 && m.readUnsent(sid, record, p, index); ++n) {
            m.markResult(p, index, (n & 1) != 0);
        }
        m.writeLog("fuzz", "record", p, index);
        m.markResult(p, index, false);
        m.closeCurrent();
    }
    FileUtil::removeAll(gDir);
    FileUtil::makeDirs(gDir);
    return 0;
}
