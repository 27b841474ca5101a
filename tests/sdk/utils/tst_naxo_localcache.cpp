// The per-application data directory and its scrambled cache file, below a
// zsr directory of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "FileUtil.h"
#include "LocalCache.h"
#include "Md5Util.h"
#include "StringUtil.h"
#include "ZsrConfig.h"
#include "scratchdir.h"

namespace {

// Checks that LocalCache keeps its pairs as XOR-scrambled JSON in a folder named by the MD5 digest
// of the application id. SetUp points the process-wide ZsrConfig at a new scratch folder, and each
// test calls setAppId before it reads or writes, because the id selects the folder. The tests then
// compare the file's raw or unscrambled bytes with what get returns, or damage the file and expect
// the default.
class LocalCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string tmpl = makeScratchDir("naxo-cache");
        ASSERT_FALSE(tmpl.empty());
        mZsr = std::string(tmpl) + "/zsr/";
        ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(mZsr));
    }
    // mZsr ends in "zsr/"; cutting those four characters leaves the scratch folder itself, so
    // nothing stays behind.
    void TearDown() override { FileUtil::removeAll(mZsr.substr(0, mZsr.size() - 4)); }

    // Computed anew at each call, so the path follows the latest setAppId.
    static std::string cacheFile() { return LocalCache::getDataDir() + "local/local.cache"; }
    static std::string unscrambled(const std::string& path)
    {
        std::string bytes = FileUtil::readFile(path);
        // XOR with the same key undoes itself, so scrambling and unscrambling are one operation.
        StringUtil::xorBytes(bytes, StringUtil::SCRAMBLE_KEY);
        return bytes;
    }

    std::string mZsr;
};

} // namespace

TEST_F(LocalCacheTest, SetWritesScrambledCompactJson)
{
    LocalCache::setAppId("app-one");
    EXPECT_EQ(LocalCache::getDataDir(), mZsr + Md5Util::md5Hex("app-one", 7) + "/");
    EXPECT_EQ(LocalCache::get("ssb_mt", "def"), "def");
    // Has to be checked before the first set, which creates the folder.
    EXPECT_FALSE(FileUtil::exists(LocalCache::getDataDir())) << "get creates nothing";

    LocalCache::set("ssb_mt", "123");
    EXPECT_EQ(unscrambled(cacheFile()), "{\"ssb_mt\":\"123\"}");
    EXPECT_NE(FileUtil::readFile(cacheFile()), "{\"ssb_mt\":\"123\"}") << "not in the clear";
    LocalCache::set("uid", "u-9");
    LocalCache::set("ssb_mt", "456");
    // A set keeps the other pairs in the file and replaces the value of a key already there.
    EXPECT_EQ(unscrambled(cacheFile()), "{\"ssb_mt\":\"456\",\"uid\":\"u-9\"}");
    EXPECT_EQ(LocalCache::get("uid", ""), "u-9");
    EXPECT_EQ(LocalCache::get("absent", "d"), "d");
}

TEST_F(LocalCacheTest, EachAppIdHasItsFolder)
{
    LocalCache::setAppId("app-a");
    LocalCache::set("uid", "a");
    const std::string dirA = LocalCache::getDataDir();
    LocalCache::setAppId("app-b");
    EXPECT_NE(LocalCache::getDataDir(), dirA);
    EXPECT_EQ(LocalCache::get("uid", "none"), "none");
    LocalCache::set("uid", "b");
    LocalCache::setAppId("app-a");
    EXPECT_EQ(LocalCache::get("uid", ""), "a");

    LocalCache::setAppId("");
    EXPECT_EQ(LocalCache::getDataDir(), mZsr + "d41d8cd98f00b204e9800998ecf8427e/") << "the built-in folder";
}

TEST_F(LocalCacheTest, BytesThatAreNoJsonGiveTheDefault)
{
    LocalCache::setAppId("app-bad");
    const struct {
        const char* what;
        std::string raw; // written as is, not scrambled
    } kCases[] = {
        {"JSON in the clear", "{\"uid\":\"x\"}"},
        {"binary noise", std::string("\x00\xff\x13\x37", 4)},
        {"empty file", ""},
    };
    for (const auto& c : kCases) {
        // The path has no trailing slash, so this makes the "local" folder and not a folder at the
        // file's own name.
        FileUtil::makeDirs(cacheFile());
        // Written without scrambling, so even valid JSON turns into noise when the cache
        // unscrambles it.
        std::ofstream(cacheFile(), std::ios::binary | std::ios::trunc) << c.raw;
        EXPECT_EQ(LocalCache::get("uid", "def"), "def") << c.what;
    }
    LocalCache::writeFile(cacheFile(), "[\"uid\"]");
    EXPECT_EQ(LocalCache::get("uid", "def"), "def") << "an array is no object";
    LocalCache::set("uid", "fresh");
    EXPECT_EQ(LocalCache::get("uid", "def"), "fresh") << "a damaged file starts afresh";
}

TEST_F(LocalCacheTest, UnwritableFolderIsNoError)
{
    LocalCache::setAppId("app-ro");
    LocalCache::set("uid", "kept");
    // A file where the "local" folder should be: writing cannot succeed.
    const std::string local = LocalCache::getDataDir() + "local";
    // This also deletes the file holding "kept". The default expected below therefore shows that
    // no copy is served from memory.
    FileUtil::removeAll(local);
    std::ofstream(local) << "x";
    LocalCache::set("uid", "lost");
    EXPECT_EQ(LocalCache::get("uid", "def"), "def");
    EXPECT_EQ(LocalCache::readFile(local + "/local.cache"), "");
}
