// Upload-cache files byte for byte, and the manager that rotates, trims,
// reads back and books them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FileUtil.h"
#include "LogCacheFile.h"
#include "LogCacheManager.h"
#include "SessLogTestFiles.h"
#include "scratchdir.h"

namespace {

// Overwrites four bytes in place, lowest byte first, so that intAt reads the same value back.
// Opening with both in and out keeps the rest of the file; out alone would empty it. The shift
// works on the unsigned form, so -1 is written as four 0xFF bytes.
void putIntAt(const std::string& path, size_t offset, int32_t v)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    for (int i = 0; i < 4; ++i) {
        f.put(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    }
}

// The file starts with five 32-bit integers (20 bytes), followed by 200 slots of 56 bytes. Slot 1
// is therefore at 76, and the records' data starts at 20 + 56 * 200 = 11220.
size_t slotAt(int index) { return 20 + 56 * static_cast<size_t>(index); }

class LogCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mDir = makeScratchDir("naxo-logcache");
        ASSERT_FALSE(mDir.empty());
        // File names are appended directly to mDir and to the directory given to LogCacheManager,
        // so the slash has to be there.
        mDir += "/";
    }
    void TearDown() override { FileUtil::removeAll(mDir); }

    std::vector<std::string> files() const { return namesIn(mDir); }
    // A closed, valid file with n records, each marked not sent.
    std::string cacheFile(const std::string& name, int n)
    {
        // Each record's data is the file name plus "#" and its slot, so a test can tell from the
        // data alone which file and slot it came from. The setResult call is what makes a record
        // readable: a freshly written one is in flight and readUnsent passes over it. It also
        // leaves the result count at n.
        std::string path = mDir + name;
        android::sp<LogCacheFile> f = new LogCacheFile(path);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(i, f->writeRecord("sid" + std::to_string(i), name + "#" + std::to_string(i)));
            EXPECT_TRUE(f->setResult(i, false));
        }
        f->close();
        return path;
    }

    std::string mDir;
};

// Follows two records through the whole cycle of write, first result, hand-out, second result and
// close, comparing the bytes on disk after the main steps.
TEST_F(LogCacheTest, NewFileLayoutAndRecordSlots)
{
    std::string path = mDir + "sessinfo_x.log.cache";
    android::sp<LogCacheFile> f = new LogCacheFile(path);
    std::string bytes = FileUtil::readFile(path);
    ASSERT_EQ(11220u, bytes.size());
    EXPECT_EQ(4369, intAt(bytes, 0));
    EXPECT_EQ(102318001, intAt(bytes, 4));
    EXPECT_EQ(200, intAt(bytes, 8));
    EXPECT_EQ(0, intAt(bytes, 12));
    EXPECT_EQ(0, intAt(bytes, 16));
    // An unused slot already holds its own index; its other 52 bytes are zero.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(i, intAt(bytes, slotAt(i)));
        ASSERT_EQ(std::string(52, '\0'), bytes.substr(slotAt(i) + 4, 52));
    }

    const std::string longSid(40, 'a');
    // The id is 8 a's and 32 b's, 40 bytes in all. Its first 32 bytes are 8 a's and 24 b's, while
    // its last 32 would be b's only, so the check below shows which end is kept.
    ASSERT_EQ(0, f->writeRecord(longSid.substr(0, 8) + std::string(32, 'b'), "first"));
    ASSERT_EQ(1, f->writeRecord("short", "second!"));
    bytes = FileUtil::readFile(path);
    ASSERT_EQ(11220u + 5 + 7, bytes.size());
    EXPECT_EQ("firstsecond!", bytes.substr(11220));
    EXPECT_EQ(2, intAt(bytes, 12));
    const size_t s1 = slotAt(1);
    EXPECT_EQ(1, intAt(bytes, s1));
    EXPECT_EQ(1, intAt(bytes, s1 + 4));  // used
    EXPECT_EQ(0, intAt(bytes, s1 + 8));  // not sent
    // Data is packed without gaps in the order written: "first" takes 11220 to 11224, so "second!"
    // starts at 11225.
    EXPECT_EQ(11225, intAt(bytes, s1 + 12));
    EXPECT_EQ(7, intAt(bytes, s1 + 16));
    EXPECT_EQ(std::string("short") + std::string(27, '\0'), bytes.substr(s1 + 20, 32));
    EXPECT_EQ(1, bytes[s1 + 53]);  // in flight until its first result
    EXPECT_EQ(std::string("aaaaaaaa") + std::string(24, 'b'), bytes.substr(slotAt(0) + 20, 32));

    std::string sid, data;
    EXPECT_EQ(-1, f->readUnsent(sid, data)) << "written records wait for their first result";
    ASSERT_TRUE(f->setResult(0, false));
    ASSERT_TRUE(f->setResult(1, false));
    // Slots run from 0 to 199. An index outside that range is refused and leaves the result count
    // alone, which is why it is 2 below and not 4.
    EXPECT_FALSE(f->setResult(200, true));
    EXPECT_FALSE(f->setResult(-1, true));
    bytes = FileUtil::readFile(path);
    EXPECT_EQ(2, intAt(bytes, 16));
    EXPECT_EQ(0, bytes[s1 + 53]);

    // Reading hands a record out and holds it back from later reads until its next result. A
    // result of false makes it readable again, while true retires it, so only slot 1 returns after
    // the two results further down.
    ASSERT_EQ(0, f->readUnsent(sid, data));
    EXPECT_EQ("aaaaaaaa" + std::string(24, 'b'), sid) << "a 40-byte id is kept as its first 32";
    EXPECT_EQ("first", data);
    ASSERT_EQ(1, f->readUnsent(sid, data));
    EXPECT_EQ("short", sid);
    EXPECT_EQ(-1, f->readUnsent(sid, data)) << "both handed out";
    ASSERT_TRUE(f->setResult(0, true));
    ASSERT_TRUE(f->setResult(1, false));
    ASSERT_EQ(1, f->readUnsent(sid, data));

    f->close();
    bytes = FileUtil::readFile(path);
    // The first integer is 4369 while the file is open and 0 after close; a reopen relies on this
    // to recognise a file that was left open.
    EXPECT_EQ(0, intAt(bytes, 0));
    EXPECT_EQ(1, intAt(bytes, slotAt(0) + 8));
    // The count goes up with every accepted result, retries included: two results for each of two
    // records make 4. It does not tell how many records were sent.
    EXPECT_EQ(4, intAt(bytes, 16));
}

TEST_F(LogCacheTest, FullFileRefusesTheNextRecord)
{
    // The table limits the file, not the size of the data: 200 one-byte records fill it.
    android::sp<LogCacheFile> f = new LogCacheFile(mDir + "sessinfo_x.log.cache");
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(i, f->writeRecord("s", "d"));
    }
    EXPECT_TRUE(f->isFull());
    EXPECT_EQ(-1, f->writeRecord("s", "d"));
}

// What an opened file keeps and what makes it start again empty.
TEST_F(LogCacheTest, ReopenKeepsOnlyTrustworthyFiles)
{
    // Each case overwrites one header integer of a closed file with three records. The "clean
    // close" case writes the 0 that is already there, and so serves as the control.
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
        bool kept;
    } cases[] = {
        {"clean close", 0, 0, true},
        {"left open", 0, 4369, false},
        {"other version", 4, 102318002, false},
        {"capacity above the table", 8, 201, false},
        {"capacity below", 8, 100, false},
        {"write count past the table", 12, 201, false},
        {"negative write count", 12, -1, false},
        {"result count past the capacity (retries)", 16, 350, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = cacheFile("sessinfo_r.log.cache", 3);
        putIntAt(path, c.offset, c.value);
        android::sp<LogCacheFile> f = new LogCacheFile(path);
        std::string bytes = FileUtil::readFile(path);
        EXPECT_EQ(4369, intAt(bytes, 0));
        EXPECT_EQ(102318001, intAt(bytes, 4));
        std::string sid, data;
        if (c.kept) {
            // The kept data is three strings of 22 bytes, which gives 11220 + 66 = 11286. A file
            // that starts again is cut back to the bare 11220, so its old records are gone from
            // disk as well.
            EXPECT_EQ(11220u + 3 * std::string("sessinfo_r.log.cache#0").size(), bytes.size());
            EXPECT_EQ(0, f->readUnsent(sid, data));
            EXPECT_EQ("sessinfo_r.log.cache#0", data);
        } else {
            EXPECT_EQ(11220u, bytes.size());
            EXPECT_EQ(200, intAt(bytes, 8));
            EXPECT_EQ(0, intAt(bytes, 12));
            EXPECT_EQ(-1, f->readUnsent(sid, data));
        }
        f->close();
        // The next case uses the same name. A kept file left here would be reopened with its three
        // records, and cacheFile's first write would land in slot 3 instead of 0.
        FileUtil::removeAll(path);
    }
}

// A slot whose data is not all there (cut file, or a length or offset
// pointing past the end) makes the manager delete the file.
TEST_F(LogCacheTest, ShortRecordDeletesTheFile)
{
    // A slotField of 0 stands for cutting the file; otherwise it is the offset within slot 0 of
    // the integer to overwrite.
    struct Case {
        const char* what;
        size_t slotField;
        int32_t value;
    } cases[] = {
        {"file cut", 0, 0},
        {"length past the end", 16, 1 << 30},
        {"offset past the end", 12, 0x7FFFFFF0},
        {"offset inside the table", 12, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = cacheFile("sessinfo_2020-01-01-00-00-00.log.cache", 2);
        if (c.slotField == 0) {
            std::string bytes = FileUtil::readFile(path);
            // The three bytes come off the end of the last record, so slot 0 stays readable and
            // slot 1 is short.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 3);
        } else {
            putIntAt(path, slotAt(0) + c.slotField, c.value);
        }
        LogCacheManager m(mDir);
        m.loadFiles();
        std::string sid, data, p;
        int index = -1;
        if (c.slotField == 0) {
            // The first record is whole; the second is cut.
            ASSERT_TRUE(m.readUnsent(sid, data, p, index));
            EXPECT_EQ(0, index);
        }
        // When slot 0 is the damaged one, this first read already fails although slot 1 is whole:
        // one bad record costs the entire file.
        EXPECT_FALSE(m.readUnsent(sid, data, p, index));
        EXPECT_FALSE(FileUtil::exists(path));
        FileUtil::removeAll(path);
    }
}

TEST_F(LogCacheTest, FullFileRotatesToSlotZeroOfAFreshlyNamedFile)
{
    LogCacheManager m(mDir);
    m.loadFiles();
    std::string first, path;
    int index = -1;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(m.writeLog("s", "d", path, index));
        ASSERT_EQ(i, index);
        first = path;
    }
    // Within the same second: the new file must not reopen the full one.
    ASSERT_TRUE(m.writeLog("s", "d201", path, index));
    EXPECT_EQ(0, index);
    // Names carry the time only to the second, so a second file made at once needs something more
    // to differ from the first.
    EXPECT_NE(first, path);
    EXPECT_EQ(2u, files().size());
    EXPECT_EQ(200, intAt(FileUtil::readFile(first), 12));
    EXPECT_EQ("d201", FileUtil::readFile(path).substr(11220));
}

// A full file opened to read or book a record gives the next write to the
// file that still has room, not to a new one: a new file per such write
// would soon push files with unsent records out of the ten kept.
TEST_F(LogCacheTest, WriteAfterReadingAFullFileGoesToTheOneWithRoom)
{
    std::string full = cacheFile("sessinfo_2021-01-01-00-00-00.log.cache", 200);
    std::string room = cacheFile("sessinfo_2021-01-02-00-00-00.log.cache", 1);
    LogCacheManager m(mDir);
    m.loadFiles();
    std::string sid, data, path;
    int index = -1;
    for (int i = 1; i <= 20; ++i) {
        // Booking a result makes the full file the open one, so each round starts with the manager
        // on a file that cannot take the write.
        ASSERT_TRUE(m.markResult(full, i, false)) << "the full file open again";
        ASSERT_TRUE(m.writeLog("s", "w" + std::to_string(i), path, index));
        EXPECT_EQ(room, path);
        // The file with room already holds a record in slot 0, so the first write lands in slot 1
        // and the twentieth in slot 20.
        EXPECT_EQ(i, index);
    }
    EXPECT_EQ(2u, files().size());
}

TEST_F(LogCacheTest, TenNewestKeptByTheTimeAndCounterInTheirNames)
{
    // Made newest first, so the file system's times say the opposite.
    std::vector<std::string> names = {"sessinfo_2021-03-01-10-00-00_2.log.cache",
                                      "sessinfo_2021-03-01-10-00-00_1.log.cache",
                                      "sessinfo_2021-03-01-10-00-00.log.cache"};
    // Eight February files join the three from March, one more than the ten kept. The last name
    // added, February 2nd, is the oldest and has to go.
    for (int i = 9; i >= 2; --i) {
        names.push_back("sessinfo_2021-02-0" + std::to_string(i) + "-00-00-00.log.cache");
    }
    ASSERT_EQ(11u, names.size());
    for (const std::string& n : names) {
        cacheFile(n, 1);
    }
    cacheFile("other.log.cache.bak", 0);
    LogCacheManager m(mDir);
    m.loadFiles();
    std::string path;
    int index = -1;
    ASSERT_TRUE(m.writeLog("s", "new", path, index));
    EXPECT_EQ(mDir + names[0], path) << "the newest file that is not full takes it";
    EXPECT_EQ(1, index);
    std::vector<std::string> left = files();
    // Ten cache files and the .bak file, which neither counts towards the ten nor is removed.
    EXPECT_EQ(11u, left.size());
    EXPECT_EQ(left.end(), std::find(left.begin(), left.end(), names.back()));
    EXPECT_NE(left.end(), std::find(left.begin(), left.end(), "other.log.cache.bak"));

    // Read back newest first.
    std::string sid, data;
    ASSERT_TRUE(m.readUnsent(sid, data, path, index));
    EXPECT_EQ(names[0] + "#0", data);
}

TEST_F(LogCacheTest, MarkResultOnAnotherFileSwitchesTheOpenFile)
{
    std::string older = cacheFile("sessinfo_2021-01-01-00-00-00.log.cache", 2);
    std::string newer = cacheFile("sessinfo_2021-01-02-00-00-00.log.cache", 2);
    LogCacheManager m(mDir);
    m.loadFiles();
    std::string sid, data, path;
    int index = -1;
    // This opens the newer file and hands out its slot 0, whose result is not booked in this test.
    ASSERT_TRUE(m.readUnsent(sid, data, path, index));
    ASSERT_EQ(newer, path);
    EXPECT_EQ(4369, intAt(FileUtil::readFile(newer), 0));

    ASSERT_TRUE(m.markResult(older, 1, true));
    EXPECT_EQ(0, intAt(FileUtil::readFile(newer), 0));
    std::string bytes = FileUtil::readFile(older);
    EXPECT_EQ(4369, intAt(bytes, 0));
    EXPECT_EQ(1, intAt(bytes, slotAt(1) + 8));
    // Two results from cacheFile and the one just booked.
    EXPECT_EQ(3, intAt(bytes, 16));
    EXPECT_FALSE(m.markResult(mDir + "sessinfo_none.log.cache", 0, true));

    // The newer file's slot 0 is still out for upload: it is not handed out
    // again although its file was closed and reopened.
    std::vector<std::string> got;
    while (m.readUnsent(sid, data, path, index)) {
        got.push_back(data);
    }
    // The older file comes first because markResult left it open, although a fresh manager starts
    // with the newest. Its slot 1 was booked as sent, which leaves one record in each file.
    EXPECT_EQ((std::vector<std::string>{"sessinfo_2021-01-01-00-00-00.log.cache#0",
                                        "sessinfo_2021-01-02-00-00-00.log.cache#1"}),
              got);
}

// A file counts as done only when none of its written slots is unsent:
// 200 records, each marked once not sent, bring the counter to 200 and are
// still all there.
TEST_F(LogCacheTest, FileIsDeletedOnlyOnceEveryRecordWasSent)
{
    LogCacheManager m(mDir);
    m.loadFiles();
    std::string path, sid, data;
    int index = -1;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(m.writeLog("s", std::to_string(i), path, index));
        ASSERT_TRUE(m.markResult(path, index, false));
    }
    // The result count now equals the capacity although nothing was sent, so it cannot serve as
    // the sign that a file is finished.
    ASSERT_EQ(200, intAt(FileUtil::readFile(path), 16));
    // Every record sent, the eighth only at its second try.
    std::vector<std::string> order;
    while (m.readUnsent(sid, data, path, index)) {
        order.push_back(data);
        // Records "0" to "6" make the order 7 long, so "7" is the eighth read and fails. The size
        // check lets its second try succeed.
        bool ok = !(data == "7" && order.size() == 8);
        if (order.size() == 201) {
            EXPECT_TRUE(FileUtil::exists(path)) << "one record still unsent";
        }
        ASSERT_TRUE(m.markResult(path, index, ok));
    }
    ASSERT_EQ(201u, order.size());
    // The failed record is the lowest unsent slot and comes back at once, before "8". With that
    // one repeat, 200 records take 201 reads.
    EXPECT_EQ("7", order[8]);
    EXPECT_FALSE(m.readUnsent(sid, data, path, index));
    EXPECT_FALSE(FileUtil::exists(path));
    EXPECT_TRUE(files().empty());
}

} // namespace
