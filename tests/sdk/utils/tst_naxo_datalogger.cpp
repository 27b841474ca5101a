// Data logs per wake-up and the directory keeper. The data logger's switches
// are process-wide: DataLoggerSessions.* is a CTest entry of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../SdkTestWait.h"
#include "DataLogger.h"
#include "DirectoryDaemon.h"
#include "FileUtil.h"
#include "scratchdir.h"

namespace {

// Ends in "/" because the tests append file names directly; an empty result means that no
// directory was made.
std::string makeTempDir()
{
    const std::string tmpl = makeScratchDir("naxo-data");
    return tmpl.empty() ? std::string() : tmpl + "/";
}

// A file of that apparent size taking no blocks.
void sparse(const std::string& path, off_t bytes, time_t mtime)
{
    // The folders have to come first: an ofstream creates a file but not the directories above it.
    FileUtil::makeDirs(path);
    { std::ofstream(path, std::ios::binary); }
    ASSERT_EQ(truncate(path.c_str(), bytes), 0);
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    // Set last, since creating and resizing the file both change its modification time.
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Adding a file to a folder renews the folder's own time, so this has to run after the folder has
// been filled.
void touchDir(const std::string& dir, time_t mtime)
{
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, dir.c_str(), times, 0);
}

const off_t kMB = 1024 * 1024;

} // namespace

// The steps build on each other through the static settings and index.txt, which holds the number
// for the next session. A missing file gives wake1 and leaves "2"; "41" gives wake41 and leaves
// "42"; an empty file gives wake0. Moving a step changes the numbers expected after it.
TEST(DataLoggerSessions, IndexAndFolders)
{
    const std::string dir = makeTempDir();
    naxo::DataLogger::setDataLogDir(dir);
    naxo::DataLogger::setDataLogDir("");
    EXPECT_EQ(naxo::DataLogger::getDataLogDir(), dir) << "an empty text keeps the directory";

    android::sp<naxo::DataLogger> off = new naxo::DataLogger();
    off->prepare();
    off->open("all", ".pcm", true);
    EXPECT_FALSE(off->write("x", 1, true)) << "saving off: no file";
    naxo::DataLogger::beginSession("", "wake");
    EXPECT_FALSE(FileUtil::exists(dir + "index.txt"));

    naxo::DataLogger::setSaveDataLog(true, -1);
    EXPECT_FALSE(naxo::DataLogger::startDirDaemon()) << "no limit: no keeper";
    EXPECT_EQ(naxo::DataLogger::getDirDaemon(), nullptr);

    naxo::DataLogger::beginSession("", "wake");
    EXPECT_EQ(naxo::DataLogger::getSessionDir(), dir + "wake1/") << "no index.txt";
    EXPECT_EQ(naxo::DataLogger::getLogIndex(), 1);
    EXPECT_EQ(FileUtil::readFile(dir + "index.txt"), "2");

    // The unnamed stream is destroyed at the end of this statement, so "41" is in the file before
    // beginSession reads it.
    std::ofstream(dir + "index.txt", std::ios::trunc) << "41";
    naxo::DataLogger::beginSession("", "wake");
    EXPECT_EQ(naxo::DataLogger::getSessionDir(), dir + "wake41/");
    EXPECT_EQ(FileUtil::readFile(dir + "index.txt"), "42");

    // Opened after beginSession, so the file lands in the session's folder, wake41, under the name
    // and suffix given to open. It is read back only after close.
    android::sp<naxo::DataLogger> logger = new naxo::DataLogger();
    logger->prepare();
    logger->open("vad_pos", ".txt", true);
    EXPECT_TRUE(logger->write("12\n", 3, true));
    logger->close();
    EXPECT_EQ(FileUtil::readFile(dir + "wake41/vad_pos.txt"), "12\n");

    naxo::DataLogger::beginSession(dir + "given/", "wake");
    EXPECT_EQ(naxo::DataLogger::getSessionDir(), dir + "given/");
    EXPECT_EQ(FileUtil::readFile(dir + "index.txt"), "42") << "a given directory leaves index.txt alone";

    std::ofstream(dir + "index.txt", std::ios::trunc) << "";
    naxo::DataLogger::beginSession("", "wake");
    EXPECT_EQ(naxo::DataLogger::getSessionDir(), dir + "wake0/") << "an empty index reads 0";

    naxo::DataLogger::setSaveDataLog(true, 100);
    ASSERT_TRUE(naxo::DataLogger::startDirDaemon());
    android::sp<naxo::DirectoryDaemon> keeper = naxo::DataLogger::getDirDaemon();
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(keeper->getLimitForTest(), 102400u * 1024u) << "100 MB: 102400 KB";
    // A second start reports success too, but the pointer must still be the first keeper's.
    ASSERT_TRUE(naxo::DataLogger::startDirDaemon());
    EXPECT_EQ(naxo::DataLogger::getDirDaemon(), keeper) << "one keeper";
    naxo::DataLogger::stopDirDaemon();
    EXPECT_EQ(naxo::DataLogger::getDirDaemon(), nullptr);
    FileUtil::removeAll(dir);
}

// Limit 100 MB and reserve 10 MB make trim aim for 90 MB. The folders' 105 MB and the link's 4 MB
// come to about 109: dropping the link leaves 105, dropping wake1 about 90. The two 50 MB files
// beside the folders survive and stay out of the total.
TEST(DirectoryKeeper, TrimsSparseWakeFolders)
{
    const std::string dir = makeTempDir();
    const std::string elsewhere = makeTempDir();
    // Seven wake folders of 15 MB, oldest first: 105 MB.
    for (int i = 1; i <= 7; ++i) {
        const std::string folder = dir + "wake" + std::to_string(i) + "/";
        sparse(folder + "all.pcm", 15 * kMB - 4096, 1000 + i);
        touchDir(folder, 1000 + i);
    }
    sparse(dir + "index.txt", 50 * kMB, 1);
    sparse(dir + "other.bin", 50 * kMB, 1);
    sparse(elsewhere + "big.pcm", 4 * kMB, 1);
    // The target is given without its trailing "/".
    ASSERT_EQ(symlink(elsewhere.substr(0, elsewhere.size() - 1).c_str(), (dir + "wake_link").c_str()), 0);
    touchDir(elsewhere, 10); // the link ranks by its target's time: the oldest

    android::sp<naxo::DirectoryDaemon> keeper =
        new naxo::DirectoryDaemon(dir.substr(0, dir.size() - 1), 100 * 1024, 60000, 10 * 1024, "index.txt");
    ASSERT_TRUE(keeper->scan()) << "a path without / gets one";
    EXPECT_GT(keeper->getTotal(), 105u * kMB) << "the link counts what it points to";
    keeper->trim();
    EXPECT_LE(keeper->getTotal(), 90u * kMB);
    // Counts again from the disk, so the total trim kept while deleting is checked against what is
    // really left.
    ASSERT_TRUE(keeper->scan());
    EXPECT_LE(keeper->getTotal(), 90u * kMB);
    // One folder more than needed would leave about 75 MB and still pass; two would leave 60 and
    // fail.
    EXPECT_GT(keeper->getTotal(), 70u * kMB) << "no more than needed";
    EXPECT_TRUE(FileUtil::exists(dir + "wake7/all.pcm")) << "the newest stays";
    EXPECT_FALSE(FileUtil::exists(dir + "wake1"));
    EXPECT_FALSE(FileUtil::exists(dir + "wake_link")) << "the oldest: the link";
    EXPECT_TRUE(FileUtil::exists(elsewhere + "big.pcm")) << "removed as a link only";
    EXPECT_TRUE(FileUtil::exists(dir + "index.txt"));
    EXPECT_TRUE(FileUtil::exists(dir + "other.bin"));
    FileUtil::removeAll(dir);
    FileUtil::removeAll(elsewhere);
}

// Two cases where the total is above the limit and yet nothing may go: 180 MB with a reserve of
// 200 MB against a limit of 100, and one folder of 300 MB with nothing newer beside it.
TEST(DirectoryKeeper, ReserveAboveTheLimitAndASingleFolder)
{
    const std::string dir = makeTempDir();
    for (int i = 1; i <= 3; ++i) {
        sparse(dir + "wake" + std::to_string(i) + "/a.pcm", 60 * kMB, 2000 + i);
    }
    android::sp<naxo::DirectoryDaemon> generous = new naxo::DirectoryDaemon(dir, 100 * 1024, 60000, 200 * 1024, "index.txt");
    ASSERT_TRUE(generous->scan());
    generous->trim();
    EXPECT_TRUE(FileUtil::exists(dir + "wake1")) << "a reserve above the limit deletes nothing";

    const std::string single = makeTempDir();
    sparse(single + "wake9/a.pcm", 300 * kMB, 5);
    android::sp<naxo::DirectoryDaemon> keeper = new naxo::DirectoryDaemon(single, 100 * 1024, 60000, 10 * 1024, "index.txt");
    ASSERT_TRUE(keeper->scan());
    keeper->trim();
    EXPECT_TRUE(FileUtil::exists(single + "wake9/a.pcm")) << "a single folder above the limit stays";

    // A directory that does not exist makes scan report failure.
    android::sp<naxo::DirectoryDaemon> missing = new naxo::DirectoryDaemon(dir + "none/", 1, 60000, 0, "index.txt");
    EXPECT_FALSE(missing->scan());
    FileUtil::removeAll(dir);
    FileUtil::removeAll(single);
}

// Runs the keeper on its own thread with a pause of 3600000 ms, one hour, so a stop that waited
// out the pause would be plain to see.
TEST(DirectoryKeeper, StopDuringThePauseReturnsAtOnce)
{
    const std::string dir = makeTempDir();
    sparse(dir + "wake1/a.pcm", kMB, 5);
    android::sp<naxo::DirectoryDaemon> keeper = new naxo::DirectoryDaemon(dir, 100 * 1024, 3600000, 0, "index.txt");
    keeper->start();
    // Waits for the first pass, so that stop meets a keeper that has begun its work rather than
    // one still starting.
    ASSERT_TRUE(waitUntil([&]() { return keeper->getPassesForTest() >= 1; })) << "the first pass runs at once";
    const auto before = std::chrono::steady_clock::now();
    keeper->stop();
    // The bound is wide enough for a slow machine and still far below the hour.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30)) << "not the hour's pause";
    EXPECT_FALSE(keeper->isRunning() && keeper->getPassesForTest() > 1);
    FileUtil::removeAll(dir);
}
