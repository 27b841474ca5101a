// The logger, its ring file and its file log. The logger is process-wide:
// each Logger* suite is a CTest entry of its own; LogRing and LogFile test
// the two files' classes alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "../SdkTestWait.h"
#include "FileUtil.h"
#include "IniFile.h"
#include "LogFile.h"
#include "LogRingBuffer.h"
#include "Logger.h"
#include "NAXODirectory.h"
#include "RingReader.h"
#include "ZsrConfig.h"
#include "scratchdir.h"

// Tests the logger from the bottom up: the ring buffer in plain memory, the rotating file alone,
// then the process-wide Logger with both. The first argument of printLog selects the target, 0 for
// the ring file and 1 for the file log. Records are written by a thread named NAXOLogger, so the
// tests wait for a result instead of checking at once. RingReader plays the reading side on the
// same ring file, and moving the read position is what frees room for the writer. The variable
// declared here hands this process's environment to the spawned reader.
extern char** environ;

namespace {

std::string makeTempDir()
{
    const std::string tmpl = makeScratchDir("naxo-log");
    // An empty name stays empty, because adding the slash would turn it into the root folder.
    return tmpl.empty() ? std::string() : tmpl + "/";
}

// Threads of this process with that name.
int threadsNamed(const std::string& name)
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        // Not 0, so a wait for "no such thread" cannot succeed merely because the list could not
        // be read.
        return -1;
    }
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        // A thread may end between the listing and this open; its text then stays empty and is not
        // counted.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string text;
        std::getline(comm, text);
        count += text == name ? 1 : 0;
    }
    closedir(tasks);
    return count;
}

// Draining consumes the records, so they are gathered across the polls. When the wait runs out,
// the result holds fewer than count, and more may arrive than asked for; callers check the size.
std::vector<std::string> waitForRecords(RingReader& reader, size_t count)
{
    std::vector<std::string> all;
    waitUntil([&]() {
        for (std::string& r : reader.drain()) {
            all.push_back(r);
        }
        return all.size() >= count;
    });
    return all;
}

// Cuts off the head of a record. "[T0x", eight digits and "] " make 14 characters; the letter, the
// slash, the 32-character field and the colon make 35. A record too short for that gives "", where
// substr alone could throw.
std::string body(const std::string& record)
{
    // "[T0x........] " + letter + "/" + the 32-character tag field + ":".
    const size_t t = record.find("[T0x");
    return t == std::string::npos || record.size() < t + 14 + 35 ? std::string() : record.substr(t + 14 + 35);
}

} // namespace

// ---- the ring buffer alone

class LogRing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filled with a non-zero byte, so the zeros expected in the header must have been written
        // by init. The ring points into this string, which must not be resized afterwards.
        mMemory.assign(LogRingBuffer::HEADER_SIZE + LogRingBuffer::CAPACITY, '\x55');
        mRing = LogRingBuffer::init(&mMemory[0], LogRingBuffer::CAPACITY);
    }
    // Header word 0 is the capacity, 1 the read position and 2 the write position. memcpy reads
    // the word without relying on the alignment of the string's bytes.
    int32_t header(int i) const
    {
        int32_t v;
        std::memcpy(&v, mMemory.data() + 4 * i, 4);
        return v;
    }
    void setHeader(int i, int32_t v) { std::memcpy(&mMemory[0] + 4 * i, &v, 4); }

    std::string mMemory;
    LogRingBuffer* mRing = nullptr;
};

TEST_F(LogRing, FillsToOneBelowCapacity)
{
    EXPECT_EQ(header(0), 102400);
    EXPECT_EQ(header(1), 0);
    EXPECT_EQ(header(2), 0);
    const std::string block(102400, 'a');
    // One byte always stays free, because equal read and write positions mean an empty ring. A
    // block that does not fit is cut, and the return value is the number of bytes taken.
    EXPECT_EQ(mRing->write(block.data(), 0, 102400), 102399);
    EXPECT_EQ(header(2), 102399);
    EXPECT_EQ(mRing->write("b", 0, 1), 0) << "full";
    setHeader(1, 100); // a reader took 100 bytes
    // The reader's 100 bytes are all the room there is, so 100 of the 300 are taken and the write
    // position wraps to 99, one below the read position.
    EXPECT_EQ(mRing->write(block.data(), 5, 300), 100);
}

TEST_F(LogRing, WrapContinuesAtTheDataStart)
{
    // Five bytes remain before the end of the data, so of the 11 written from source offset 2,
    // "23456" goes there and "789XYZ" continues at the start. The write position ends at 6.
    setHeader(1, 102390);
    setHeader(2, 102395);
    EXPECT_EQ(mRing->write("0123456789XYZ", 2, 11), 11);
    EXPECT_EQ(mMemory.substr(12 + 102395, 5), "23456");
    EXPECT_EQ(mMemory.substr(12, 6), "789XYZ") << "offset 12 of the file";
    EXPECT_EQ(header(2), 6);
}

TEST_F(LogRing, FullAndDamagedPositions)
{
    setHeader(1, 500);
    setHeader(2, 499);
    EXPECT_EQ(mRing->write("x", 0, 1), 0) << "read 500, write 499: full";
    // Valid positions run from 0 to 102399. A write position outside them makes write refuse,
    // since it would put bytes beyond the data.
    setHeader(2, 102400); // positions another process damaged
    EXPECT_EQ(mRing->write("x", 0, 1), 0);
    setHeader(2, 10);
    setHeader(1, -7);
    EXPECT_EQ(mRing->write("xyz", 0, 3), 3) << "a read position out of range reads as empty";
    // The capacity in the shared header can be changed by others, so it must not be believed
    // beyond the size given to init.
    setHeader(0, 1 << 30);
    EXPECT_EQ(mRing->write("x", 0, 1), 0) << "a capacity beyond the mapping";
}

// ---- the file log alone

TEST(LogFile, RotatesThroughCache)
{
    const std::string dir = makeTempDir();
    const std::string path = dir + "naxo.log";
    android::sp<naxo::LogFile> file = new naxo::LogFile(path, 2097152);
    const std::string record(2999, 'r');
    const std::string line = record + "\n";
    // 700 records of 3000 bytes pass the limit once.
    int written = 0;
    // The size is checked before a write, so the file passes the limit by part of one record: 699
    // records are 2097000 bytes, still within 2097152, and the 700th makes 2100000.
    while (file->tell() <= 2097152) {
        ASSERT_TRUE(file->write(line.data(), static_cast<unsigned>(line.size())));
        ++written;
    }
    EXPECT_EQ(written, 700);
    EXPECT_FALSE(FileUtil::exists(path + ".cache"));
    // The first write beyond the limit starts the rotation: the full file is deleted and this
    // record begins the new log.
    ASSERT_TRUE(file->write(line.data(), static_cast<unsigned>(line.size())));
    // The deletion runs on a thread of its own: while it is under way the
    // record goes to the cache; one that ended before the write looked (two
    // loaded cores) has the cache made the log again by that same write.
    if (FileUtil::exists(path + ".cache")) {
        ASSERT_TRUE(waitUntil([&]() { return file->oldFileDeleted(); }));
        EXPECT_FALSE(FileUtil::exists(path)) << "deleted whole";
    }
    ASSERT_TRUE(file->write("next\n", 5));
    EXPECT_FALSE(FileUtil::exists(path + ".cache"));
    EXPECT_EQ(FileUtil::readFile(path), line + "next\n") << "the cache is the log again";
    // Drops the last reference, then waits for the deleting thread, so that it no longer works in
    // the folder when the folder is removed.
    file.clear();
    ASSERT_TRUE(waitUntil([]() { return threadsNamed("NAXODeleter") == 0; }));
    FileUtil::removeAll(dir);
}

TEST(LogFile, NoLimitAndUnopenable)
{
    const std::string dir = makeTempDir();
    android::sp<naxo::LogFile> file = new naxo::LogFile(dir + "big.log", -1);
    const std::string line(3000, 'g');
    for (int i = 0; i < 800; ++i) {
        // 800 writes of 3000 bytes pass the limit used above; with -1 no cache file may appear.
        ASSERT_TRUE(file->write(line.data(), static_cast<unsigned>(line.size())));
    }
    EXPECT_EQ(file->tell(), 2400000);
    EXPECT_FALSE(FileUtil::exists(dir + "big.log.cache"));

    // The parent folders are not created here, so the file cannot be opened. The object stays
    // usable: write reports false and tell gives 0.
    android::sp<naxo::LogFile> none = new naxo::LogFile(dir + "missing/dir/x.log", 2097152);
    EXPECT_FALSE(none->write("x", 1));
    EXPECT_EQ(none->tell(), 0);
    FileUtil::removeAll(dir);
}

TEST(LogFile, MaxSizeFloor)
{
    IniFile ini;
    // Sizes below 2097152 are raised to it, and -1 is kept as "no limit". A text that is no number
    // ends at that floor, while an absent key takes the default of 104857600.
    ASSERT_TRUE(ini.parse("[logger]\na=1000\nb=-1\nc=abc\nd=3000000\n"));
    const struct {
        const char* key;
        int expected;
    } kCases[] = {{"a", 2097152}, {"b", -1}, {"c", 2097152}, {"d", 3000000}, {"absent", 104857600}};
    for (const auto& c : kCases) {
        EXPECT_EQ(naxo::Logger::clampMaxSize(ini.getInt("logger", c.key, naxo::Logger::DEFAULT_MAX_SIZE)),
                  c.expected)
            << c.key;
    }
}

// ---- the process's logger

TEST(LoggerRecords, LineHeadTagAndLevels)
{
    const std::string dir = makeTempDir();
    ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(dir + "zsr/"));
    naxo::Logger::init(dir + "first/", false);
    naxo::Logger::init(dir + "second/", false);
    EXPECT_FALSE(FileUtil::exists(dir + "second/log_map")) << "the second init changes nothing";
    RingReader reader(dir + "first/log_map");
    ASSERT_TRUE(reader.ok());
    // The 12-byte header and 102400 data bytes make 102412, rounded up to 26 pages of 4096 bytes.
    EXPECT_EQ(reader.fileLength(), 106496u);

    // Of the eight calls that follow, four must arrive: the greeting, the long tag, the long
    // message and "debug kept".
    naxo::printLog(0, naxo::LOG_INFO, "ShortTag", 77, "hello %d", 42);
    naxo::printLog(0, naxo::LOG_ERROR, std::string(40, 'x') + "TAIL", 123, "long tag");
    naxo::printLog(0, 5, "T", 1, "level 5 has no letter");
    naxo::printLog(0, -1, "T", 1, "below threshold 0");
    naxo::printLog(1, naxo::LOG_ERROR, "T", 1, "the file log is off");
    naxo::printLog(0, naxo::LOG_WARN, "T", 1, "%s", std::string(30000, 'm').c_str());
    // Debug ranks above info in this logger, so this threshold drops info records. The level is
    // checked when printLog is called, which is why it can be set back right after the two calls.
    naxo::Logger::setLevel(naxo::LOG_DEBUG);
    naxo::printLog(0, naxo::LOG_INFO, "T", 1, "info ranks below debug");
    naxo::printLog(0, naxo::LOG_DEBUG, "T", 1, "debug kept");
    naxo::Logger::setLevel(naxo::LOG_INFO);

    const std::vector<std::string> records = waitForRecords(reader, 4);
    ASSERT_EQ(records.size(), 4u);
    const std::regex head(R"(^\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \d{3}\] \[P0x[0-9a-f]{8}\] \[T0x[0-9a-f]{8}\] I/)"
                          R"(ShortTag\(line 77\) {15}:hello 42\n$)");
    EXPECT_TRUE(std::regex_match(records[0], head)) << records[0];
    const size_t slash = records[1].find("E/");
    ASSERT_NE(slash, std::string::npos);
    EXPECT_EQ(records[1].substr(slash + 2, 33), std::string(22, 'x') + "(line 123):");
    // The message of 30000 characters is cut to 20478, and the line feed is still added.
    EXPECT_EQ(body(records[2]), std::string(20478, 'm') + "\n");
    EXPECT_EQ(body(records[3]), "debug kept\n");
    EXPECT_EQ(reader.pending(), "");
    EXPECT_EQ(threadsNamed("NAXOLogger"), 1);
    FileUtil::removeAll(dir);
}

TEST(LoggerNetLevel, StopsAndRebuilds)
{
    const std::string dir = makeTempDir();
    ASSERT_TRUE(NAXODirectory::set(dir + "NAXO/"));
    ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(dir + "zsr/"));
    naxo::Logger::setNetLevel(naxo::LOG_WARN);
    const std::string ring = dir + "NAXO/log/log_map";
    ASSERT_TRUE(FileUtil::exists(ring)) << "no logger yet: one in the default directory";
    const std::string fileLog = dir + "zsr/naxo.log";
    {
        // The block closes this reader before the logger is stopped and its ring rebuilt.
        RingReader reader(ring);
        naxo::printLog(1, naxo::LOG_ERROR, "F", 9, "to the file");
        naxo::printLog(1, naxo::LOG_DEBUG, "F", 9, "below warn");
        naxo::printLog(0, naxo::LOG_INFO, "R", 9, "to the ring");
        ASSERT_EQ(waitForRecords(reader, 1).size(), 1u);
        ASSERT_TRUE(waitUntil([&]() { return FileUtil::readFile(fileLog).find("to the file") != std::string::npos; }));
        const std::string text = FileUtil::readFile(fileLog);
        EXPECT_EQ(text.compare(0, 65, std::string(64, '=') + "\n"), 0) << "the banner first";
        EXPECT_NE(text.find("\nTime "), std::string::npos);
        EXPECT_EQ(text.find("##end##"), std::string::npos);
        EXPECT_EQ(text.find("below warn"), std::string::npos);
    }

    naxo::Logger::setNetLevel(naxo::LOG_NONE);
    // The thread ends on its own time, so the ring's content is taken as the reference only after
    // it has gone.
    ASSERT_TRUE(waitUntil([]() { return threadsNamed("NAXOLogger") == 0; })) << "both targets stop";
    const std::string before = FileUtil::readFile(ring);
    naxo::printLog(0, naxo::LOG_ERROR, "R", 9, "no logger");
    naxo::printLog(1, naxo::LOG_ERROR, "F", 9, "no logger");
    EXPECT_EQ(FileUtil::readFile(ring), before);
    EXPECT_EQ(FileUtil::readFile(fileLog).find("no logger"), std::string::npos);

    // Leaving 4 builds a fresh logger: the ring starts again empty.
    {
        RingReader old(ring);
        // Moves the read position off 0; otherwise the 0 expected below could simply be the old
        // header left in place.
        old.setReadPosition(7);
    }
    naxo::Logger::setNetLevel(naxo::LOG_INFO);
    RingReader fresh(ring);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh.capacity(), 102400);
    EXPECT_EQ(fresh.readPosition(), 0) << "a second logger writes a new header";
    naxo::printLog(1, naxo::LOG_INFO, "F", 9, "file on again");
    ASSERT_TRUE(waitUntil([&]() { return FileUtil::readFile(fileLog).find("file on again") != std::string::npos; }));
    naxo::Logger::setNetLevel(naxo::LOG_DEBUG);
    EXPECT_EQ(threadsNamed("NAXOLogger"), 1) << "between levels below 4 only the threshold changes";
    naxo::Logger::destroy();
    // The folder must not be removed while the logger thread may still be writing there.
    ASSERT_TRUE(waitUntil([]() { return threadsNamed("NAXOLogger") == 0; }));
    FileUtil::removeAll(dir);
}

TEST(LoggerReader, AnotherProcessDrainsWhileRecordsFlow)
{
    const std::string dir = makeTempDir();
    ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(dir + "zsr/"));
    naxo::Logger::init(dir, false);
    const std::string ring = dir + "log_map";
    const int kRecords = 1500; // about 240 kB: more than the ring holds at once
    const std::string out = dir + "reader.out";
    const std::string reader = std::string(NAXO_RING_READER);
    const std::string count = std::to_string(kRecords);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output, so what the reader prints lands in the file
    // examined at the end.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The pointers refer to the three strings above, which must live until the spawn has returned.
    // posix_spawn does not modify them; its parameter type alone requires the casts.
    char* argv[] = {const_cast<char*>(reader.c_str()), const_cast<char*>(ring.c_str()),
                    const_cast<char*>(count.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, reader.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Watches the read position without draining; taking records here would steal them from the
    // child.
    RingReader watch(ring);
    const std::string fill(100, 'f');
    long written = 0;
    for (int i = 0; i < kRecords; ++i) {
        char message[160];
        std::snprintf(message, sizeof message, "record %05d %s", i, fill.c_str());
        naxo::printLog(0, naxo::LOG_INFO, "Flow", 1, "%s", message);
        // Rebuilds the record to learn its length; the time and ids in the head have fixed widths,
        // so the length matches the one printed.
        written += static_cast<long>(naxo::Logger::formatRecord(0, 'I', "Flow", 1, message).size());
        if (i % 100 == 99) {
            // Each batch fits the ring; the next waits until the reader took it.
            const int32_t target = static_cast<int32_t>(written % 102400);
            ASSERT_TRUE(waitUntil([&]() { return watch.readPosition() == target; })) << i;
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = FileUtil::readFile(out);
    size_t at = 0;
    for (int i = 0; i < kRecords; ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "record %05d ", i);
        // Each search starts at the previous hit, so a record out of order is reported just like a
        // lost one.
        at = text.find(expected, at);
        ASSERT_NE(at, std::string::npos) << "record " << i << " lost or out of order";
    }
    naxo::Logger::destroy();
    FileUtil::removeAll(dir);
}

TEST(LoggerShortenedRing, AnotherProcessShortensTheRingWhileRecordsFlow)
{
    const std::string dir = makeTempDir();
    ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(dir + "zsr/"));
    const std::string folder = dir + "log/";
    naxo::Logger::init(folder, false);
    const std::string ring = folder + "log_map";
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // Log records are for the user alone: the folder init makes and the ring file give no rights
    // to group or others.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(ring.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // To nothing, and to one page: the header kept, the data area gone.
    int round = 0;
    // Touching a mapped page beyond the end of its file raises SIGBUS, so the logger has to cope
    // with a ring that shrank while mapped.
    for (off_t length : {off_t(0), off_t(4096)}) {
        SCOPED_TRACE(length);
        naxo::printLog(0, naxo::LOG_INFO, "Short", 1, "before %d", round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // _exit leaves the child without running exit handlers or destructors copied from the
            // test.
            _exit(truncate(ring.c_str(), length) == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int i = 0; i < 200; ++i) {
            naxo::printLog(0, naxo::LOG_INFO, "Short", 1, "after %d record %d %s", round, i, std::string(200, 'a').c_str());
        }
        // The round number keeps a marker left from the round before from being accepted. Records
        // before the marker may be lost; the test does not count them.
        const std::string marker = "last of round " + std::to_string(round);
        naxo::printLog(0, naxo::LOG_INFO, "Short", 1, "%s", marker.c_str());
        // The logger thread gives the file its length back; then the ring reads again.
        ASSERT_TRUE(waitUntil([&]() { return stat(ring.c_str(), &st) == 0 && st.st_size == 106496; }));
        // Opened only after the file has its full length again, so the reader does not map a
        // shortened file.
        RingReader reader(ring);
        ASSERT_TRUE(reader.ok());
        bool seen = false;
        ASSERT_TRUE(waitUntil([&]() {
            for (const std::string& r : reader.drain()) {
                seen = seen || body(r) == marker + "\n";
            }
            return seen;
        }));
        ++round;
    }
    naxo::Logger::destroy();
    FileUtil::removeAll(dir);
}

TEST(LoggerLinkedRing, ALinkAtTheRingsNameIsNotFollowed)
{
    const std::string dir = makeTempDir();
    ASSERT_TRUE(ZsrConfig::getInstance()->setZsrDir(dir + "zsr/"));
    ASSERT_TRUE(FileUtil::makeDirs(dir + "log/"));
    const std::string target = dir + "elsewhere";
    {
        // The block closes the stream, so "keep" is on disk before the logger starts.
        std::ofstream out(target);
        out << "keep";
    }
    // The link must be in place before init, which finds it where it would create the ring file.
    ASSERT_EQ(symlink(target.c_str(), (dir + "log/log_map").c_str()), 0);
    naxo::Logger::init(dir + "log/", false);
    naxo::printLog(0, naxo::LOG_INFO, "Link", 1, "not through the link");
    naxo::Logger::destroy();
    // Once the thread has ended, no late write can change the target after the comparison.
    ASSERT_TRUE(waitUntil([]() { return threadsNamed("NAXOLogger") == 0; }));
    EXPECT_EQ(FileUtil::readFile(target), "keep");
    FileUtil::removeAll(dir);
}
