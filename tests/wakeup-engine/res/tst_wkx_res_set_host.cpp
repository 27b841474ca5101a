// The shipped resource set as the speech SDK's stand-in uses it: through
// the engine's exported entry points, every file of the bundle is taken,
// and the session threshold reaches the keyword net.
#include "wkx_host.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kRes = WKX_RES_DIR;

std::string md5hex(const std::string& bytes)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

struct BundleLine {
    std::string type;
    int id;
    std::string file;
};

// The bundle's configuration file and its "category id file" lines.
std::vector<BundleLine> bundle(std::string& config)
{
    std::ifstream in(kRes + "/wakeupresource.jet");
    std::vector<BundleLine> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (config.empty()) {
            config = line;
            continue;
        }
        std::istringstream f(line);
        BundleLine b;
        f >> b.type >> b.id >> b.file;
        lines.push_back(b);
    }
    return lines;
}

} // namespace

TEST(WkxResourceSet, TheManifestNamesEveryFileWithItsDigest)
{
    std::ifstream in(kRes + "/MANIFEST");
    ASSERT_TRUE(in);
    std::string line;
    bool digests = false;
    int checked = 0;
    size_t bytes = 0;
    while (std::getline(in, line)) {
        if (line == "MD5") {
            digests = true;
            continue;
        }
        if (!digests || line.empty())
            continue;
        const std::string sum = line.substr(0, 32), name = line.substr(34);
        ASSERT_TRUE(host::exists(kRes + "/" + name)) << name;
        EXPECT_EQ(md5hex(host::read_file(kRes + "/" + name)), sum) << name << " changed without the MANIFEST";
        ++checked;
        bytes += host::read_file(kRes + "/" + name).size();
    }
    EXPECT_LT(bytes, 1u << 20) << "the set stays under 1 MB";
    std::string config;
    EXPECT_GE(checked, (int)bundle(config).size() + 2) << "the bundle's files, its configuration and the bundle";
}

TEST(WkxResourceSet, EveryFileOfTheBundleLoadsAndTheThresholdReachesTheKeyword)
{
    std::string config;
    const std::vector<BundleLine> lines = bundle(config);
    ASSERT_EQ(lines.size(), 3u);
    host::Manager* m = nullptr;
    ASSERT_EQ(host::Engine::get().initialize(&m, (kRes + "/" + config).c_str()), 0);
    std::vector<host::ResKey> keys;
    for (const BundleLine& b : lines) {
        const std::string path = kRes + "/" + b.file;
        keys.push_back(host::key(b.id, b.type.c_str()));
        EXPECT_EQ(m->resourceAdd(&keys.back(), path.c_str(), 0, (uint32_t)path.size(), nullptr, 0), 0) << b.file;
    }
    const host::ResKey& keyword = keys[1];
    ASSERT_STREQ(keyword.type, "WKX_KEYWORD");
    char text[256] = {0};
    ASSERT_EQ(m->resourceGetParameter(&keyword, "wres_keyword_ncm", text, sizeof text), 0);
    // Said at once, with a pause after 你好 (quiet or in noise), and in one
    // breath with a request.
    EXPECT_STREQ(text, "你好小岚, id : 1, nCm: 2000\n你好小岚, id : 1, nCm: 2000\n你好小岚, id : 1, nCm: 2000\n"
                       "你好小岚, id : 1, nCm: 2000\n")
        << "the keyword's lines in UTF-8 with their own thresholds";
    // The application's threshold is taken; the SDK's default is refused
    // and leaves the net's own.
    EXPECT_EQ(m->resourceSetParameter(&keyword, "wres_keyword_ncm", "0:1450"), 0);
    EXPECT_EQ(m->resourceSetParameter(&keyword, "wres_keyword_ncm", "0:-20"), 60015);
    ASSERT_EQ(m->resourceGetParameter(&keyword, "wres_keyword_ncm", text, sizeof text), 0);
    EXPECT_STREQ(text, "你好小岚, id : 1, nCm: 1450\n你好小岚, id : 1, nCm: 1450\n你好小岚, id : 1, nCm: 1450\n"
                       "你好小岚, id : 1, nCm: 1450\n")
        << "every line of the keyword's text";
    // The 8-bit and float forms of the same network load too.
    for (const char* form : {"acoustic_char.bin", "acoustic_float.bin"}) {
        const host::ResKey net = host::key(9, "WKX_MLP");
        const std::string path = kRes + "/" + form;
        EXPECT_EQ(m->resourceAdd(&net, path.c_str(), 0, (uint32_t)path.size(), nullptr, 0), 0) << form;
        EXPECT_EQ(m->resourceDelete(&net), 0) << form;
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        EXPECT_EQ(m->resourceDelete(&*it), 0);
    EXPECT_EQ(host::Engine::get().uninitialize(m), 0);
}
