// File utilities and the file helper on a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FileHelper.h"
#include "FileUtil.h"
#include "scratchdir.h"

namespace {

// Runs the FileUtil functions and FileHelper against real files in a scratch folder that is fresh
// for each test. The folder's path, kept with its final slash, is the shared root to which the
// fixture's write and read helpers append bare names, and TearDown deletes the tree. The tests
// place files, call a function, then check the disk through another route such as lstat or a read.
// The FileHelper test reopens one object on several files, so its steps depend on the position and
// end-of-file state left by earlier ones.
class NaxoFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string tmpl = makeScratchDir("naxo-files");
        // Without this stop an empty result would turn mRoot into "/" and the test body would work
        // at the file system's root.
        ASSERT_FALSE(tmpl.empty());
        mRoot = std::string(tmpl) + "/";
    }
    void TearDown() override { FileUtil::removeAll(mRoot); }

    void writeFile(const std::string& name, const std::string& content)
    {
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the next line of a test looks for it.
        std::ofstream(mRoot + name, std::ios::binary) << content;
    }
    std::string readBack(const std::string& name) { return FileUtil::readFile(mRoot + name); }

    std::string mRoot;
};

// Copies by size, so zero bytes survive, and then gives up the caller's reference: b must not be
// used afterwards.
std::string bytesOf(naxo::Buffer* b)
{
    std::string s(static_cast<const char*>(b->data()), b->size());
    b->release();
    return s;
}

} // namespace

TEST_F(NaxoFiles, MakeDirsTable)
{
    // Folders are made for the components followed by a slash, here a and a/b. A caller can
    // therefore pass a file's full path to get its parent folder ready.
    EXPECT_TRUE(FileUtil::makeDirs(mRoot + "a/b/c"));
    EXPECT_TRUE(FileUtil::isDirectory(mRoot + "a/b/"));
    EXPECT_FALSE(FileUtil::exists(mRoot + "a/b/c")) << "the last component only with a trailing /";
    EXPECT_TRUE(FileUtil::makeDirs(mRoot + "x/"));
    EXPECT_TRUE(FileUtil::isDirectory(mRoot + "x"));
    EXPECT_FALSE(FileUtil::makeDirs("abc"));
    writeFile("file", "f");
    EXPECT_FALSE(FileUtil::makeDirs(mRoot + "file/sub/")) << "a file in the way";
}

TEST_F(NaxoFiles, RemoveAllLeavesLinksInsideAndRemovesALinkAtTheTop)
{
    EXPECT_FALSE(FileUtil::removeAll(mRoot + "missing"));

    ASSERT_TRUE(FileUtil::makeDirs(mRoot + "tree/sub/"));
    ASSERT_TRUE(FileUtil::makeDirs(mRoot + "elsewhere/"));
    writeFile("tree/f1", "1");
    writeFile("tree/sub/f2", "2");
    writeFile("elsewhere/keep", "k");
    // The link points to a folder with a file in it, so a removal that followed links would
    // destroy "keep".
    ASSERT_EQ(symlink((mRoot + "elsewhere").c_str(), (mRoot + "tree/link").c_str()), 0);
    EXPECT_FALSE(FileUtil::removeAll(mRoot + "tree")) << "the link stays, so the folder does";
    EXPECT_FALSE(FileUtil::exists(mRoot + "tree/f1"));
    EXPECT_FALSE(FileUtil::exists(mRoot + "tree/sub"));
    struct stat st;
    // lstat examines the link itself, where stat would report the folder behind it.
    EXPECT_EQ(lstat((mRoot + "tree/link").c_str(), &st), 0);
    EXPECT_EQ(readBack("elsewhere/keep"), "k");

    // A "wake" link to a folder elsewhere: only the link goes.
    ASSERT_EQ(symlink((mRoot + "elsewhere").c_str(), (mRoot + "wake").c_str()), 0);
    // The name has no trailing slash, because with one the system resolves the link to its target
    // folder.
    EXPECT_TRUE(FileUtil::removeAll(mRoot + "wake"));
    EXPECT_NE(lstat((mRoot + "wake").c_str(), &st), 0);
    EXPECT_EQ(readBack("elsewhere/keep"), "k");
    EXPECT_TRUE(FileUtil::removeAll(mRoot + "elsewhere/"));
    EXPECT_FALSE(FileUtil::exists(mRoot + "elsewhere"));

    writeFile("single", "s");
    EXPECT_TRUE(FileUtil::removeAll(mRoot + "single"));
}

TEST_F(NaxoFiles, ReadsAndResourceSlices)
{
    // Each digit equals its own offset, so a slice shows where it was taken: offset 2 and length 3
    // give "234".
    writeFile("res.bin", "0123456789");
    writeFile("empty", "");
    const std::string res = mRoot + "res.bin";
    EXPECT_EQ(FileUtil::readFile(mRoot + "missing"), "");
    EXPECT_EQ(FileUtil::readFile(mRoot + "empty"), "");
    EXPECT_EQ(FileUtil::readFile(res), "0123456789");
    // readFile gives "" for both a missing and an empty file. readBuffer tells them apart: null
    // against a buffer of size 0.
    EXPECT_EQ(FileUtil::readBuffer(mRoot + "missing"), nullptr);
    naxo::Buffer* empty = FileUtil::readBuffer(mRoot + "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(empty->getCount(), 1);
    empty->release();

    struct Case {
        std::string request;
        const char* bytes;  // null: no buffer
    };
    // A request is a plain path or "fo|path|offset|length". A range that does not fit gives no
    // buffer instead of a shortened one: 8 + 5 = 13 exceeds the 10 bytes.
    const std::vector<Case> cases = {
        {"fo|" + res + "|2|3", "234"},
        {"fo|" + res + "|0|10", "0123456789"},
        {res, "0123456789"},
        {"fo|" + res + "|2|0", nullptr},
        {"fo|" + res + "|2", nullptr},
        {"fo||100|20", nullptr},
        {"fo|" + res + "|8|5", nullptr},   // past the end of the file
        {"fo|" + res + "|-1|2", nullptr},
        {"fo|" + mRoot + "missing|0|1", nullptr},
        {"fo|" + res + "|1|2|3", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        naxo::Buffer* b = FileUtil::readResource(c.request);
        if (c.bytes == nullptr) {
            EXPECT_EQ(b, nullptr);
        } else {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(bytesOf(b), c.bytes);
        }
    }

    EXPECT_EQ(FileUtil::rename(res, mRoot + "moved"), 0);
    // The first rename took the source away, so repeating it fails.
    EXPECT_EQ(FileUtil::rename(res, mRoot + "moved"), -1);
}

TEST_F(NaxoFiles, TimeText)
{
    // timegm reads the fields as UTC, so the zone is fixed to make a local-time text agree with
    // them.
    setenv("TZ", "UTC0", 1);
    tzset();
    struct tm t {};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(FileUtil::timeText(timegm(&t)), "2024-03-05-07-08-09");
    EXPECT_EQ(FileUtil::currentTimeText().size(), 19u);
    EXPECT_STREQ(FileUtil::PCM_SUFFIX, ".pcm");
    EXPECT_STREQ(FileUtil::TXT_SUFFIX, ".txt");
}

TEST_F(NaxoFiles, FileHelperTable)
{
    FileHelper helper(mRoot);
    // Writing without append empties an existing file; with append it grows.
    writeFile("log.txt", "old");
    EXPECT_EQ(helper.openWrite("log", ".txt", false, true), mRoot + "log.txt");
    // The file is emptied by the opening itself, before anything is written.
    EXPECT_EQ(readBack("log.txt"), "");
    // The arguments after the data are its length, an offset and a count: from "abcdef", offset 1
    // and count 3 write "bcd".
    EXPECT_TRUE(helper.write("abcdef", 6, 1, 3, true));
    EXPECT_FALSE(helper.write("0123456789", 10, 8, 3, true)) << "offset + count beyond len";
    helper.close();
    EXPECT_EQ(readBack("log.txt"), "bcd");
    helper.openWrite("log", ".txt", true, true);
    EXPECT_TRUE(helper.write("xy", 2, 0, 2, true));
    helper.close();
    EXPECT_EQ(readBack("log.txt"), "bcdxy");

    // Read and write on a missing file: created empty; directories made.
    EXPECT_EQ(helper.openReadWrite("deep/dir/cache", ".dat", false, true), mRoot + "deep/dir/cache.dat");
    EXPECT_TRUE(FileUtil::exists(mRoot + "deep/dir/cache.dat"));
    EXPECT_EQ(helper.tell(), 0);
    EXPECT_TRUE(helper.write("0123456789", 10, 0, 10, false));
    // Overwrites two bytes at file position 2 and leaves the length at 10.
    EXPECT_TRUE(helper.writeAt(2, "AB", 2, 0, 2, true));
    char buf[16] = {};
    EXPECT_EQ(helper.readAt(0, buf, 16), 10) << "short read at the end";
    EXPECT_EQ(std::string(buf, 10), "01AB456789");
    EXPECT_FALSE(helper.write("z", 1, 0, 1, true)) << "the end-of-file state stays until readAt";
    EXPECT_EQ(helper.readAt(1, buf, 2), 2);
    // The byte lands at the end of the file, although the read before it stopped after byte 2.
    EXPECT_TRUE(helper.write("z", 1, 0, 1, true));
    helper.close();
    EXPECT_EQ(readBack("deep/dir/cache.dat"), "01AB456789z");

    writeFile("lines.txt", "one\ntwo\n");
    EXPECT_FALSE(helper.openRead("none.txt", true));
    EXPECT_TRUE(helper.openRead("lines.txt", true));
    EXPECT_EQ(helper.readLine(), "one");
    EXPECT_EQ(helper.readLine(), "two");
    // The end of the file gives the same "" as an empty line would, so the result alone cannot
    // tell them apart.
    EXPECT_EQ(helper.readLine(), "");
    helper.close();

    FileHelper closed;
    EXPECT_EQ(closed.read(buf, 4), -1);
    EXPECT_EQ(closed.readAt(0, buf, 4), -1);
    EXPECT_EQ(closed.tell(), -1);
    EXPECT_EQ(closed.readLine(), "");
    EXPECT_FALSE(closed.write("a", 1, 0, 1, false));
}
