// The SDK's resource texts ("fo|path|offset|length" or a path). Every "@"
// stands for one private file; inputs naming any other path are skipped, so
// that the run reads nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "FileUtil.h"

namespace {

// The one private file, removed when the run ends.
struct ResourceFile {
    ResourceFile()
    {
        char tmpl[] = "/tmp/naxo-fuzz-resource-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) {
            close(fd);
        }
        path = tmpl;
        static const char bytes[] = "0123456789abcdef\0\x01\x02 resource bytes";
        std::ofstream(path, std::ios::binary) << std::string(bytes, sizeof bytes - 1);
    }
    ~ResourceFile() { unlink(path.c_str()); }
    std::string path;
};

const std::string& resourceFile()
{
    static const ResourceFile file;
    return file.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('/') != std::string::npos || text.find('\0') != std::string::npos) {
        return 0;
    }
    std::string request;
    for (char c : text) {
        if (c == '@') {
            request += resourceFile();
        } else {
            request += c;
        }
    }
    if (request.find('/') == std::string::npos) {
        return 0;  // a relative path: not ours
    }
    naxo::Buffer* buffer = FileUtil::readResource(request);
    if (buffer != nullptr) {
        buffer->release();
    }
    return 0;
}
