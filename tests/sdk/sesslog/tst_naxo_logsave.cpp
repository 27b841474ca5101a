// Copy files of session records: rotation at the size limit, trimming to the
// configured number, names and what is left alone. The configuration is
// process-wide: one CTest entry per suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "FileUtil.h"
#include "LogSaveManager.h"
#include "ZsrConfig.h"
#include "SessLogTestFiles.h"
#include "scratchdir.h"

namespace {

class CopyFiles : public ::testing::Test {
protected:
    // cfg empty: no zsr.cfg at all.
    void start(const std::string& cfg)
    {
        mTop = makeScratchDir("naxo-logsave");
        ASSERT_FALSE(mTop.empty());
        std::string zsr = mTop + "/zsr/";
        ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(zsr));
        mDir = zsr + "sessinfo/";
        ASSERT_TRUE(FileUtil::makeDirs(zsr));
        if (!cfg.empty()) {
            std::ofstream(zsr + "zsr.cfg") << cfg;
            // Parsed once per process; the tests of one suite share it.
            ASSERT_TRUE(ZsrConfig::getInstance()->isLoaded() || ZsrConfig::getInstance()->loadCfg());
        }
    }
    void TearDown() override
    {
        LogSaveManager::destroyInstance();
        FileUtil::removeAll(mTop);
    }
    std::vector<std::string> files() const { return namesIn(mDir); }
    void put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(mDir + name, std::ios::binary) << bytes;
    }
    std::string line(char c, size_t n) const { return "{\"sid\":\"" + std::string(n, c) + "\"}"; }

    std::string mTop;
    std::string mDir;
};

// sessinfo_file_num 5, sessinfo_file_size 1 (MiB).
class CopyFilesFive : public CopyFiles {
};

TEST_F(CopyFilesFive, NewestFileFillsThenASixthThenTheOldestGoes)
{
    start("[naxo]\nsessinfo_file_num=5\nsessinfo_file_size=1\n");
    FileUtil::makeDirs(mDir);
    // Made newest first: the names, not the file times, order them.
    std::vector<std::string> names;
    for (int day = 5; day >= 1; --day) {
        names.push_back("sessinfo_2021-01-0" + std::to_string(day) + "-00-00-00.log");
        put(names.back(), "old\n");
    }
    put("sessinfo_2021-01-09-00-00-00.log.cache", "not a copy file");
    put("notes.log", "neither");
    android::sp<LogSaveManager> m = LogSaveManager::getInstance();
    m->loadFiles();

    const std::string half = line('a', 512 * 1024);
    ASSERT_TRUE(m->write(half));
    ASSERT_TRUE(m->write(half));
    EXPECT_EQ("old\n" + half + "\n" + half + "\n", FileUtil::readFile(mDir + names[0]));
    EXPECT_EQ(7u, files().size());

    // Over the limit now: the next line opens a sixth file.
    ASSERT_TRUE(m->write(line('b', 4)));
    std::vector<std::string> now = files();
    ASSERT_EQ(8u, now.size());
    std::string sixth;
    for (const std::string& n : now) {
        if (n.compare(0, 9, "sessinfo_") == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".log" &&
            std::find(names.begin(), names.end(), n) == names.end()) {
            sixth = n;
        }
    }
    ASSERT_FALSE(sixth.empty());
    EXPECT_EQ(line('b', 4) + "\n", FileUtil::readFile(mDir + sixth));

    // The next write trims to five: the oldest goes, the line still lands in
    // the newest file that is not full.
    ASSERT_TRUE(m->write(line('c', 4)));
    EXPECT_FALSE(FileUtil::exists(mDir + names[4]));
    EXPECT_TRUE(FileUtil::exists(mDir + names[3]));
    EXPECT_EQ(line('b', 4) + "\n" + line('c', 4) + "\n", FileUtil::readFile(mDir + sixth));
    EXPECT_TRUE(FileUtil::exists(mDir + "sessinfo_2021-01-09-00-00-00.log.cache"));
    EXPECT_TRUE(FileUtil::exists(mDir + "notes.log"));
}

TEST_F(CopyFilesFive, FileOfExactlyTheLimitIsFull)
{
    start("[naxo]\nsessinfo_file_num=5\nsessinfo_file_size=1\n");
    FileUtil::makeDirs(mDir);
    put("sessinfo_2021-01-01-00-00-00.log", std::string(1 << 20, 'x'));
    put("sessinfo_2021-01-02-00-00-00.log", std::string((1 << 20) - 1, 'y'));
    android::sp<SessLogFile> exact = new SessLogFile(mDir + "sessinfo_2021-01-01-00-00-00.log");
    android::sp<SessLogFile> under = new SessLogFile(mDir + "sessinfo_2021-01-02-00-00-00.log");
    EXPECT_TRUE(exact->isFull());
    EXPECT_FALSE(under->isFull());
    EXPECT_EQ(-1, exact->append("line"));
    EXPECT_EQ(-1, under->append(""));
    // A line is never split: the file one byte short takes a whole line.
    EXPECT_EQ(0, under->append("line"));
    EXPECT_TRUE(under->isFull());
    EXPECT_EQ(size_t(1 << 20) + 4, FileUtil::readFile(mDir + "sessinfo_2021-01-02-00-00-00.log").size());
}

// Names go to the second: a file made in the same second as the full one
// gets a name of its own instead of reopening the full one, which would
// take no line.
TEST_F(CopyFilesFive, FileMadeInTheSameSecondGetsItsOwnName)
{
    start("[naxo]\nsessinfo_file_num=5\nsessinfo_file_size=1\n");
    android::sp<LogSaveManager> m = LogSaveManager::getInstance();
    m->loadFiles();
    const std::vector<std::string> lines = {line('a', 1 << 20), line('b', 1 << 20), line('c', 1 << 20)};
    for (const std::string& l : lines) {
        ASSERT_TRUE(m->write(l));
    }
    // Each file: its one line, told by its letter and length.
    std::vector<std::string> texts, expected;
    for (const std::string& n : files()) {
        const std::string text = FileUtil::readFile(mDir + n);
        const bool whole = text == line(text.substr(8, 1)[0], 1 << 20) + "\n";
        texts.push_back(text.substr(8, 1) + (whole ? " whole" : " " + std::to_string(text.size())));
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ((std::vector<std::string>{"a whole", "b whole", "c whole"}), texts);
}

TEST_F(CopyFilesFive, SidOfARecordText)
{
    start("[naxo]\nsessinfo_file_num=5\n");
    struct Case {
        const char* text;
        int rc;
        const char* sid;
    } cases[] = {
        {"{\"sid\":\"abc\"}", 0, "abc"}, {"{\"sid\":\"\"}", -1, ""}, {"{\"sid\":7}", -1, ""},
        {"{\"other\":1}", -1, ""},       {"not json", -1, ""},      {"[\"sid\"]", -1, ""},
    };
    for (const Case& c : cases) {
        std::string sid;
        EXPECT_EQ(c.rc, LogSaveManager::parseSid(c.text, sid)) << c.text;
        EXPECT_EQ(c.sid, sid) << c.text;
    }
}

// sessinfo_file_num 0: each line leaves exactly one file.
class CopyFilesNone : public CopyFiles {
};

TEST_F(CopyFilesNone, EachLineLeavesOneFile)
{
    start("[naxo]\nsessinfo_file_num=0\n");
    android::sp<LogSaveManager> m = LogSaveManager::getInstance();
    m->loadFiles();
    for (char c : std::string("abc")) {
        ASSERT_TRUE(m->write(line(c, 3)));
        std::vector<std::string> now = files();
        ASSERT_EQ(1u, now.size());
        EXPECT_EQ(line(c, 3) + "\n", FileUtil::readFile(mDir + now[0]));
    }
}

// No zsr.cfg: the directory is still made and scanned.
class CopyFilesNoCfg : public CopyFiles {
};

TEST_F(CopyFilesNoCfg, DirectoryMadeWithoutConfiguration)
{
    start("");
    EXPECT_FALSE(LogSaveManager::isCfgPresent());
    android::sp<LogSaveManager> m = LogSaveManager::getInstance();
    m->loadFiles();
    EXPECT_TRUE(FileUtil::isDirectory(mDir));
    EXPECT_TRUE(files().empty());
}

} // namespace
