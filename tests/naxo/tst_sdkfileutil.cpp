// The SDK back-end's file utilities: one table of their edge cases, each run
// in a scratch folder of its own.
#include "sdkdatafilehelper.h"
#include "sdkfileutil.h"

#include "naxo/Buffer.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replaces what the file held. Binary mode keeps the bytes as they are, and the stream is closed
// on return, so the next read sees all of them.
void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Goes through the code under test, which returns an empty string for a missing file too. An empty
// result therefore does not prove that the file exists.
std::string readFile(const std::string &path)
{
    return SdkFileUtil::readFileAsString(path);
}

// A path that exists but that this process cannot open for reading: a file
// without rights, or for root (who reads any file) a write-only sysctl.
std::string unopenablePath(const std::string &dir)
{
    if (geteuid() != 0) {
        const std::string path = dir + "/locked";
        writeFile(path, "x");
        // The rights are taken away only after the file has been written.
        chmod(path.c_str(), 0);
        return path;
    }
    const std::string sysctl = "/proc/sys/vm/compact_memory";
    std::ifstream probe(sysctl);
    // The probe shows whether opening really fails on this machine. An empty return value means
    // there is no such path, and the caller then skips its case.
    return SdkFileUtil::exists(sysctl) && !probe.is_open() ? sysctl : std::string();
}

// One row of the table. run gets the path of its scratch folder without a slash at the end.
struct Case
{
    const char *name;
    std::function<void(const std::string &dir)> run;
};

// A failed ASSERT inside one of these lambdas leaves only that lambda, so the loop in the test
// still cleans up and goes on with the next case.
const Case kCases[] = {
    {"makeParentDir without a slash", [](const std::string &) { EXPECT_FALSE(SdkFileUtil::makeParentDir("file")); }},
    {"makeParentDir with a leading slash only",
     [](const std::string &) { EXPECT_FALSE(SdkFileUtil::makeParentDir("/file")); }},
    {"makeParentDir with a missing first level",
     [](const std::string &dir) {
         // Only the last folder level is created. With "a" missing, "a/b" cannot be made, and "a"
         // is not made on the way.
         EXPECT_FALSE(SdkFileUtil::makeParentDir(dir + "/a/b/file"));
         EXPECT_FALSE(SdkFileUtil::exists(dir + "/a"));
     }},
    {"makeParentDir makes one level, then finds it",
     [](const std::string &dir) {
         EXPECT_TRUE(SdkFileUtil::makeParentDir(dir + "/a/file"));
         EXPECT_TRUE(SdkFileUtil::isDirectory(dir + "/a"));
         // A folder that is already there counts as success.
         EXPECT_TRUE(SdkFileUtil::makeParentDir(dir + "/a/file"));
     }},
    {"removeAll of a missing path", [](const std::string &dir) { EXPECT_FALSE(SdkFileUtil::removeAll(dir + "/none")); }},
    {"removeAll with a link inside",
     [](const std::string &dir) {
         const std::string tree = dir + "/tree";
         ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
         ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0700), 0);
         writeFile(tree + "/sub/f", "1");
         writeFile(tree + "/f", "2");
         writeFile(dir + "/target", "kept");
         ASSERT_EQ(symlink((dir + "/target").c_str(), (tree + "/link").c_str()), 0);
         // False does not mean that nothing was removed: the files and the subfolder are gone, and
         // only the link, and with it the folder around it, stays. The slash at the end of the
         // path is accepted.
         EXPECT_FALSE(SdkFileUtil::removeAll(tree + "/"));
         EXPECT_FALSE(SdkFileUtil::exists(tree + "/sub"));
         EXPECT_FALSE(SdkFileUtil::exists(tree + "/f"));
         struct stat info;
         // lstat() looks at the link itself, where stat() would follow it to the target.
         EXPECT_EQ(lstat((tree + "/link").c_str(), &info), 0);
         EXPECT_EQ(readFile(dir + "/target"), "kept");
     }},
    {"removeAll of a file",
     [](const std::string &dir) {
         writeFile(dir + "/f", "1");
         EXPECT_TRUE(SdkFileUtil::removeAll(dir + "/f"));
         EXPECT_FALSE(SdkFileUtil::exists(dir + "/f"));
     }},
    {"currentTimeString at a fixed time under a fixed zone",
     [](const std::string &) {
         const char *old = std::getenv("TZ");
         // Copied because setenv() may invalidate the pointer that getenv() returned. Afterwards
         // the pointer only tells whether TZ was set.
         const std::string saved = old != nullptr ? old : "";
         // POSIX zones count westwards, so "CET-1" is one hour ahead of UTC.
         setenv("TZ", "CET-1", 1);
         tzset();
         // 06:08:09 UTC is 07:08:09 in the zone.
         EXPECT_EQ(SdkFileUtil::timeString(1709618889), "2024-03-05-07-08-09");
         // The current time cannot be compared with a fixed text, so only the length is checked:
         // "2024-03-05-07-08-09" has 19 characters.
         EXPECT_EQ(SdkFileUtil::currentTimeString().size(), 19u);
         // An unset TZ must become unset again, because an empty one would select UTC and not the
         // system's zone.
         if (old != nullptr)
             setenv("TZ", saved.c_str(), 1);
         else
             unsetenv("TZ");
         tzset();
     }},
    {"empty and missing files",
     [](const std::string &dir) {
         writeFile(dir + "/empty", "");
         // An empty file gives a buffer of size 0 and a missing one gives null. The string version
         // returns "" for both. The caller releases the buffer.
         naxo::Buffer *buffer = SdkFileUtil::readFileAsBuffer(dir + "/empty");
         ASSERT_NE(buffer, nullptr);
         EXPECT_EQ(buffer->size(), 0u);
         buffer->release();
         EXPECT_EQ(readFile(dir + "/empty"), "");
         EXPECT_EQ(SdkFileUtil::readFileAsBuffer(dir + "/none"), nullptr);
         EXPECT_EQ(readFile(dir + "/none"), "");
     }},
    {"whole files byte for byte",
     [](const std::string &dir) {
         // The length is given because the constructor would otherwise stop at the NUL byte after
         // "a".
         const std::string bytes("a\0b\nc", 5);
         writeFile(dir + "/f", bytes);
         naxo::Buffer *buffer = SdkFileUtil::readFileAsBuffer(dir + "/f");
         ASSERT_NE(buffer, nullptr);
         EXPECT_EQ(std::string(static_cast<const char *>(buffer->data()), buffer->size()), bytes);
         buffer->release();
         EXPECT_EQ(readFile(dir + "/f"), bytes);
     }},
    {"write bounds checked without a file",
     [](const std::string &dir) {
         SdkDataFileHelper helper(dir + "/");
         // The last two arguments are an offset and a count: 2 + 3 = 5 runs past the 4 bytes
         // given. In the next call 0 + 4 fits, and it fails only because no file is open.
         EXPECT_FALSE(helper.write("abcd", 4, 2, 3));
         EXPECT_FALSE(helper.write("abcd", 4, 0, 4));
     }},
    {"write bounds checked with a file",
     [](const std::string &dir) {
         SdkDataFileHelper helper(dir + "/");
         helper.createWriteFile("out", ".pcm", false, true);
         EXPECT_FALSE(helper.write("abcd", 4, 2, 3));
         EXPECT_FALSE(helper.write("abcd", 4, -1, 2));
         // Takes 2 bytes from offset 1, which is "bc". The file holds nothing else, so the two
         // refused writes left no partial data.
         EXPECT_TRUE(helper.write("abcd", 4, 1, 2));
         helper.closeWriteFile();
         EXPECT_EQ(readFile(dir + "/out.pcm"), "bc");
     }},
    {"read and readLine without a file",
     [](const std::string &dir) {
         SdkDataFileHelper helper(dir + "/");
         char buffer[4];
         EXPECT_EQ(helper.read(buffer, 4), -1);
         EXPECT_EQ(helper.readLine(), "");
         EXPECT_FALSE(helper.openReadFile("none", true));
         EXPECT_EQ(helper.read(buffer, 4), -1);
     }},
    {"an existing file that does not open",
     [](const std::string &dir) {
         const std::string path = unopenablePath(dir);
         if (path.empty()) {
             std::printf("no unopenable file on this machine: case left out\n");
             return;
         }
         SdkDataFileHelper helper(dir + "/");
         // The path is already complete, so this passes false, while the calls with a bare file
         // name pass true.
         EXPECT_FALSE(helper.openReadFile(path, false));
         char buffer[4];
         EXPECT_EQ(helper.read(buffer, 4), -1);
         EXPECT_EQ(helper.readLine(), "");
     }},
    {"lines, the end and a rewind",
     [](const std::string &dir) {
         writeFile(dir + "/lines", "one\ntwo");
         SdkDataFileHelper helper(dir + "/");
         ASSERT_TRUE(helper.openReadFile("lines", true));
         EXPECT_EQ(helper.readLine(), "one");
         // The last line is returned although no newline follows it. After that, readLine() gives
         // "", the same as without a file.
         EXPECT_EQ(helper.readLine(), "two");
         EXPECT_EQ(helper.readLine(), "");
         helper.rewindReadFile();
         char buffer[16];
         // The rewind also works after the end was reached: all 3 + 1 + 3 = 7 bytes come back, and
         // the result is the number read, not the buffer size.
         EXPECT_EQ(helper.read(buffer, 16), 7);
         helper.closeReadFile();
         EXPECT_EQ(helper.read(buffer, 16), -1);
     }},
    {"a second write file without a close",
     [](const std::string &dir) {
         SdkDataFileHelper helper(dir + "/");
         helper.createWriteFile("first", "", false, true);
         EXPECT_TRUE(helper.write("1", 1, 0, 1));
         helper.createWriteFile("second", "", false, true);
         // Creating a second file while the first is open makes writes fail until closeWriteFile()
         // is called. What was written to the first file is kept.
         EXPECT_FALSE(helper.write("2", 1, 0, 1));
         helper.closeWriteFile();
         EXPECT_EQ(readFile(dir + "/first"), "1");
         helper.createWriteFile("second", "", true, true);
         EXPECT_TRUE(helper.write("3", 1, 0, 1));
         helper.closeFiles();
         EXPECT_EQ(readFile(dir + "/second"), "3");
     }},
    {"a timestamped write file appends",
     [](const std::string &dir) {
         // The "logs" folder does not exist yet; creating the write file has to make it.
         SdkDataFileHelper helper(dir + "/logs/");
         helper.createTimestampedWriteFile(".txt", true);
         EXPECT_TRUE(helper.write("x", 1, 0, 1));
         helper.closeWriteFile();
         EXPECT_TRUE(SdkFileUtil::isDirectory(dir + "/logs"));
     }},
};

TEST(SdkFileUtil, EdgeCases)
{
    for (const Case &c : kCases) {
        // All cases share one test, so this adds the case's name to its failure messages.
        SCOPED_TRACE(c.name);
        const std::string dir = makeScratchDir("sdkfileutil");
        // Stops the whole test, since with an empty folder name the cases would work on paths
        // directly under the root, such as "/a/file".
        ASSERT_FALSE(dir.empty());
        c.run(dir);
        SdkFileUtil::removeAll(dir);
    }
}

} // namespace
