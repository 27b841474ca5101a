// The configuration reader's text rules: trimming, paths, pairs and parsers.
#include "wkx_ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

// Pins down the rules a configuration text passes through on its way into a typed field.
// ini_read_section collects the pairs of one section in file order, ini_find_key searches them,
// and the ini_get functions store a found value in the caller's variable. Bad text is handled
// differently at the two levels: the wkx_parse functions refuse it, while ini_get_int and
// ini_get_bool still return 0 and store 0 or false.
TEST(WkxIni, TrimKeepsTwoByteCharactersWhole)
{
    // Both ends of in lose the characters of set, and the return value is the new length. A set of
    // one space also removes tabs and a carriage return, while the bracket set leaves the spaces
    // inside.
    struct Case {
        std::string in;
        const char* set;
        std::string want;
    } cases[] = {
        {" \t \t ", " ", ""},
        {"\t key = v \r", " ", "key = v"},
        {"[wkx]", "[]", "wkx"},
        {"[ wkx ]", "[]", " wkx "},
        {"\"0grame\"", "\"", "0grame"},
        // 0xD5 0x5B is one character whose second byte is "[".
        {"[\xD5\x5B]", "[]", "\xD5\x5B"},
        {"\xD5", " ", "\xD5"},
        {"", " ", ""},
    };
    for (Case& c : cases) {
        // str_trim edits its argument, so the table entry is copied and stays intact for the
        // message.
        std::string s = c.in;
        EXPECT_EQ(str_trim(s, c.set), (int)c.want.size());
        EXPECT_EQ(s, c.want) << c.in;
    }
}

TEST(WkxIni, NormalisesPaths)
{
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/wkxini.XXXXXX";
    ASSERT_TRUE(mkdtemp(&dir[0]));
    // The directories have to exist: a path that names a real directory gains a closing slash, as
    // the second expectation below shows and the first does not.
    ASSERT_EQ(mkdir((dir + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/a/b").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/a/b/c").c_str(), 0755), 0);
    EXPECT_EQ(normalize_path("a\\\\b//c", '/'), "a/b/c");
    EXPECT_EQ(normalize_path((dir + "/a\\\\b//c").c_str(), '/'), dir + "/a/b/c/");
    // A leading pair of slashes survives while later runs shrink to one; a leading pair of
    // backslashes is dropped.
    EXPECT_EQ(normalize_path("//x///y", '/'), "//x/y");
    EXPECT_EQ(normalize_path("\\\\srv\\x", '/'), "srv/x");
    EXPECT_EQ(normalize_path(nullptr, '/'), "");
    EXPECT_EQ(path_join("/base", "/rel/f", '/'), "/base/rel/f");
    EXPECT_EQ(path_join("/base/", nullptr, '/'), "/base/");
}

TEST(WkxIni, ReadsPairsAndTheirTypes)
{
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/wkxini.XXXXXX";
    ASSERT_TRUE(mkdtemp(&path[0]));
    path += "/c.cfg";
    // Only the lines between [One] and [two] count, so k and the last A stay out. The repeated A
    // is kept, which makes six pairs, and a line is split at its first equals sign.
    std::ofstream(path) << "k = 1\n[One]\nA = 1\nb=\nc = 'x'\nd\nA = 2\n e = x = y \n[two]\nA = 9\n";
    const IniPairs pairs = ini_read_section(path.c_str(), "one");
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>("A", "1")));
    EXPECT_EQ(pairs[2].second, "x");
    EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>("d", "")));
    EXPECT_EQ(pairs[5], (std::pair<std::string, std::string>("e", "x = y")));
    EXPECT_EQ(ini_find_key(pairs, "a")->second, "1") << "the first, ignoring case";
    EXPECT_TRUE(ini_read_section("/nonexistent/c.cfg", "one").empty());

    int32_t i = 7;
    bool b = true;
    float f = 1.f;
    // The return value tells only whether the key was found: -1 for a missing key, 0 even when its
    // value is empty or does not parse.
    EXPECT_EQ(ini_get_int(pairs, "missing", &i), -1);
    EXPECT_EQ(ini_get_int(pairs, "b", &i), 0);
    EXPECT_EQ(i, 7) << "an empty value leaves the field";
    EXPECT_EQ(ini_get_int(pairs, "c", &i), 0);
    EXPECT_EQ(i, 0) << "a value that does not parse stores 0";
    EXPECT_EQ(ini_get_bool(pairs, "c", &b), 0);
    EXPECT_FALSE(b);
    EXPECT_EQ(ini_get_float(pairs, "A", &f), 0);
    EXPECT_EQ(f, 1.f);
}

TEST(WkxIni, ParsesExactlyTheTextsOfEachType)
{
    int32_t i = 5;
    EXPECT_TRUE(wkx_parse_int("-2147483648", &i));
    EXPECT_EQ(i, INT32_MIN);
    for (const char* bad : {"", "+", "2147483648", " 1", "1 ", "0x10", "1.0", "12abc"}) {
        // Reset for each text, so the check after it proves that a refusal leaves the target
        // alone.
        i = 5;
        EXPECT_FALSE(wkx_parse_int(bad, &i)) << bad;
        EXPECT_EQ(i, 5);
    }
    bool b = false;
    for (const char* yes : {"1", "+1", "true", "TRUE"})
        EXPECT_TRUE(wkx_parse_bool(yes, &b) && b) << yes;
    for (const char* no : {"0", "+0", "-0", "false", "FALSE"})
        EXPECT_TRUE(wkx_parse_bool(no, &b) && !b) << no;
    for (const char* bad : {"yes", "True", "-1", "2", ""})
        EXPECT_FALSE(wkx_parse_bool(bad, &b)) << bad;
    float f = 0;
    EXPECT_TRUE(wkx_parse_float("2.5e1", &f));
    EXPECT_EQ(f, 25.f);
    EXPECT_TRUE(wkx_parse_float("-inf", &f));
    EXPECT_TRUE(wkx_parse_float("nan", &f));
    // strtof by itself would accept the leading space and the hexadecimal form and would stop
    // quietly before the "f".
    for (const char* bad : {"", " 1", "1.0f", "0x1p3", "abc"})
        EXPECT_FALSE(wkx_parse_float(bad, &f)) << bad;
}
