// The configuration file's ini syntax and the process's holder of it. The
// holder parses once per process, so its scenarios run as CTest entries of
// their own (ZsrFromFile.*, ZsrFromText.*).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "FileUtil.h"
#include "IniFile.h"
#include "ZsrConfig.h"
#include "scratchdir.h"

namespace {

// Checks how ini text is parsed and looked up, and how one process-wide holder keeps its settings
// to the first source it accepts. A table of small texts runs through a fresh parser per row, and
// further tests cover parse results, number reading and line classes. The two holder tests work on
// the singleton's state: one loads a file and then offers a text, the other does the reverse.
// Their steps build on one another and must stay in sequence.
struct IniCase {
    const char* what;
    const char* text;
    const char* section;
    const char* key;
    const char* expected; // "<def>": the default comes back
};

// Some rows share one text, so that both the key that is found and the key that is lost are
// pinned. With [s] a=1 b=1, then [t], then [s] b=2, b reads 2 and a reads the default: a later
// block replaces the earlier one instead of merging with it.
const IniCase kIniCases[] = {
    {"key before any header is ignored", "a=1\n[s]\nb=2\n", "s", "a", "<def>"},
    {"key after the header", "a=1\n[s]\nb=2\n", "s", "b", "2"},
    {"indented # is a comment", "[s]\n   # a=1\nb=2\n", "s", "a", "<def>"},
    {"header with a comment after it", "[s] # note\nb=2\n", "s", "b", "2"},
    {"header with - joins the section before", "[s]\nx=1\n[a-b]\ny=2\n", "s", "y", "2"},
    {"no section named with -", "[s]\n[a-b]\ny=2\n", "a-b", "y", "<def>"},
    {"header with a space joins the section before", "[s]\n[a b]\ny=2\n", "s", "y", "2"},
    {"repeated section keeps its last block", "[s]\na=1\nb=1\n[t]\n[s]\nb=2\n", "s", "a", "<def>"},
    {"repeated section's last block", "[s]\na=1\nb=1\n[t]\n[s]\nb=2\n", "s", "b", "2"},
    {"repeated key keeps the last value", "[s]\na=1\na=3\n", "s", "a", "3"},
    {"nothing after =", "[s]\na=\n", "s", "a", "<def>"},
    {"only spaces after =", "[s]\na=   \n", "s", "a", "<def>"},
    {"spaces around = and value dropped", "[s]\n  a   =   v w  \n", "s", "a", "v w"},
    {"CR LF", "[s]\r\na=1\r\nb = 2\r\n", "s", "b", "2"},
    {"CR LF header", "[s]\r\na=1\r\n", "s", "a", "1"},
    {"# after a value is part of it", "[s]\na=5 # five\n", "s", "a", "5 # five"},
    {"dotted and dashed keys", "[s]\nnaxo-level.x_y=2\n", "s", "naxo-level.x_y", "2"},
    {"key starting with - is no key", "[s]\n-a=2\n", "s", "-a", "<def>"},
    {"last line without line feed", "[s]\na=1", "s", "a", "1"},
    {"names are case-sensitive", "[S]\na=1\n", "s", "a", "<def>"},
    {"value keeps a second =", "[s]\na=b=c\n", "s", "a", "b=c"},
    {"blank lines do not end a section", "[s]\n\n   \t\nb=2\n", "s", "b", "2"},
};

} // namespace

TEST(IniFile, EdgeCases)
{
    for (const IniCase& c : kIniCases) {
        IniFile ini;
        ASSERT_TRUE(ini.parse(c.text)) << c.what;
        EXPECT_EQ(ini.getString(c.section, c.key, "<def>"), c.expected) << c.what;
    }
}

TEST(IniFile, ParseResultAndSections)
{
    IniFile empty;
    EXPECT_FALSE(empty.parse(""));

    IniFile junk;
    // The result tells whether there was text, not whether a line was understood: junk succeeds
    // and leaves no sections.
    EXPECT_TRUE(junk.parse("no line here is recognised\n=\n"));
    EXPECT_TRUE(junk.getSections().empty());

    IniFile lone;
    ASSERT_TRUE(lone.parse("[logger]"));
    ASSERT_EQ(lone.getSections().size(), 1u);
    EXPECT_EQ(lone.getSection("logger").getName(), "logger");
    EXPECT_TRUE(lone.getSection("logger").getEntries().empty());

    // An unknown section comes back empty and without a name; the name tells it from an existing
    // section that has no entries.
    const IniSection absent = lone.getSection("naxo");
    EXPECT_EQ(absent.getName(), "");
    EXPECT_TRUE(absent.getEntries().empty());

    IniFile missing;
    EXPECT_FALSE(missing.load("/nonexistent/zsr.cfg"));
}

TEST(IniFile, NumbersReadTheirStart)
{
    IniFile ini;
    // A number is read from the start of the value up to the first character that does not fit, so
    // "1000 # bytes" gives 1000. "abc" gives 0 and not the default 7, which is kept for a missing
    // key or section.
    ASSERT_TRUE(ini.parse("[logger]\nnaxo-maxsize=1000 # bytes\nbad=abc\nneg=-1\nspace=  42\n[naxo]\n"
                          "result_timeout=8000\n"));
    EXPECT_EQ(ini.getInt("logger", "naxo-maxsize", 7), 1000);
    EXPECT_EQ(ini.getInt("logger", "bad", 7), 0);
    EXPECT_EQ(ini.getInt("logger", "neg", 7), -1);
    EXPECT_EQ(ini.getInt("logger", "space", 7), 42);
    EXPECT_EQ(ini.getInt("logger", "absent", 7), 7);
    EXPECT_EQ(ini.getLong("naxo", "result_timeout", 5000), 8000);
    EXPECT_EQ(ini.getLong("nosuch", "result_timeout", 5000), 5000);
}

TEST(IniFile, LineClasses)
{
    EXPECT_EQ(IniFile::classifyLine("#x"), IniFile::LINE_COMMENT);
    EXPECT_EQ(IniFile::classifyLine(""), IniFile::LINE_BLANK);
    EXPECT_EQ(IniFile::classifyLine("[a_1]"), IniFile::LINE_SECTION);
    EXPECT_EQ(IniFile::classifyLine("[]"), IniFile::LINE_OTHER);
    EXPECT_EQ(IniFile::classifyLine("k=v"), IniFile::LINE_KEY);
    EXPECT_EQ(IniFile::classifyLine("k v"), IniFile::LINE_OTHER);
    EXPECT_EQ(IniFile::parseSectionName("[ naxo ] tail"), "naxo");
}

namespace {

std::string makeTempDir()
{
    const std::string tmpl = makeScratchDir("naxo-zsr");
    // A failed scratch directory stays an empty string, since adding the slash would name the root
    // directory.
    return tmpl.empty() ? std::string() : tmpl + "/";
}

} // namespace

TEST(ZsrFromFile, FileWinsAndTextAfterItIsRefused)
{
    ZsrConfig* cfg = ZsrConfig::getInstance();
    const std::string dir = makeTempDir() + "deep/zsr/";
    EXPECT_FALSE(cfg->setZsrDir(dir.substr(0, dir.size() - 1))) << "needs its trailing /";
    EXPECT_EQ(cfg->getZsrDir(), "zsr/") << "unset: the default";
    EXPECT_TRUE(cfg->setZsrDir(dir));
    EXPECT_FALSE(cfg->setZsrDir("elsewhere"));
    EXPECT_EQ(cfg->getZsrDir(), dir);
    EXPECT_TRUE(FileUtil::isDirectory(dir)) << "asking for it makes it";
    EXPECT_EQ(cfg->getCfgPath(), dir + "/zsr.cfg");

    // The temporary stream closes at the end of the statement, so the text is written before
    // loadCfg reads it. The stream makes no directories; getZsrDir above had to make this one.
    std::ofstream(dir + "zsr.cfg") << "[naxo]\nresult_timeout = 8000\n";
    EXPECT_TRUE(cfg->loadCfg());
    EXPECT_TRUE(cfg->isLoaded());
    EXPECT_FALSE(cfg->loadCfg()) << "parsed once";
    EXPECT_FALSE(cfg->setZsrCfg("[naxo]\nresult_timeout=1\n"));
    EXPECT_EQ(cfg->getLong("naxo", "result_timeout", 0), 8000);

    EXPECT_TRUE(cfg->setZsrDir(makeTempDir()));
    EXPECT_EQ(cfg->getLong("naxo", "result_timeout", 0), 8000) << "a new directory changes no setting";
    FileUtil::removeAll(dir);
}

TEST(ZsrFromText, MissingFileLeavesRoomForText)
{
    ZsrConfig* cfg = ZsrConfig::getInstance();
    const std::string dir = makeTempDir();
    ASSERT_TRUE(cfg->setZsrDir(dir));
    // A load that finds no file does not use up the single parse, nor does the empty text below,
    // so the later text is still accepted.
    EXPECT_FALSE(cfg->loadCfg()) << "no file";
    EXPECT_FALSE(cfg->isLoaded());
    EXPECT_EQ(cfg->getInt("logger", "naxo-level", 4), 4);
    EXPECT_FALSE(cfg->setZsrCfg(""));
    EXPECT_TRUE(cfg->setZsrCfg("[logger]\nnaxo-level=1\n"));
    EXPECT_EQ(cfg->getInt("logger", "naxo-level", 4), 1);
    EXPECT_EQ(cfg->getSection("logger").getString("naxo-level", ""), "1");

    // The file now exists and says 3, yet the level stays at 1, because the accepted text has
    // closed the holder to other sources.
    std::ofstream(dir + "zsr.cfg") << "[logger]\nnaxo-level=3\n";
    EXPECT_FALSE(cfg->loadCfg()) << "the text came first";
    EXPECT_EQ(cfg->getInt("logger", "naxo-level", 4), 1);
    FileUtil::removeAll(dir);
}
