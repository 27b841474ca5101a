// Filler and keyword nets: loading, the parameter calls, speech-net updates
// and saving, each edge case a row of its table.
#include "ResLoader_Filler.h"
#include "ResWriter.h"
#include "StateArcNet.h"
#include "res_fixture.h"
#include "res_text.h"
#include "wkx_subst_tables.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <vector>

using restest::key;
using restest::LogCapture;

namespace {

// Reaches the loaded net behind a key so that tests can check its fields directly. The cast is
// unchecked, so Net must be the type that the key's resource type loads, for example FillerNet for
// WKX_FILLER. Gives null when there is no link.
template <class Net>
Net* net_of(IRes_mgr* mgr, const ResSet& k)
{
    WKX::GeneralResourceLink* link = WKX::as_link(mgr->Res_query(&k));
    return link ? static_cast<Net*>(link->pResObj_) : nullptr;
}

// Copies only the first nState ids, so the 0xFFFF that follows the last state in the array stays
// out of comparisons.
std::vector<uint16_t> states(const WKX::KeyWord_Arc& a)
{
    return std::vector<uint16_t>(a.stateIds, a.stateIds + a.nState);
}

// Filler units 0 .. n-1, one state each.
std::string units(int n)
{
    std::string t;
    for (int i = 0; i < n; ++i)
        t += std::to_string(i) + ",0,u\n";
    return t;
}

// Deciphered bytes of a save.
std::string saved_text(IRes_mgr* mgr, const ResSet& k)
{
    // Saving takes two calls: a null buffer of size 0 asks for the length, then a buffer of that
    // length receives the bytes. The second call gets &len again, so the text is sized from len
    // only after it.
    uint32_t len = 0;
    EXPECT_EQ(mgr->Res_save(&k, nullptr, 0, &len), 0);
    std::vector<char> buf(len);
    EXPECT_EQ(mgr->Res_save(&k, buf.data(), len, &len), 0);
    std::string text(len, '\0');
    WKX::substitute(WKX::kWkxLoadTable, buf.data(), len, &text[0]);
    return text;
}

} // namespace

TEST(FillerNet, UnitsSymbolsAndTheHead)
{
    restest::Manager m;
    const ResSet f = key(1, "WKX_FILLER");
    // With no units the file is the head alone, 84 bytes. Offsets 20 to 52 hold 32 hex digits and
    // their closing NUL.
    const std::string empty = WKX::write_filler("");
    ASSERT_EQ(empty.size(), 84u);
    EXPECT_EQ(empty.substr(20, 33), std::string("d41d8cd98f00b204e9800998ecf8427e") + '\0');
    ASSERT_EQ(m.addM(f, empty), 0);
    WKX::FillerNet* net = net_of<WKX::FillerNet>(m.mgr, f);
    EXPECT_EQ(net->nArcNum, 0);
    // The text "-" takes index 0 even in an empty net, so names read from the lines start at index
    // 1 and a unit without a name points at 0.
    ASSERT_EQ(net->nSymbolNum, 1);
    EXPECT_STREQ(net->pSymbols[0], "-");
    ASSERT_EQ(m.mgr->Res_delete(&f), 0);

    // Five lines give four units. "12" has neither value nor name and gets 0 for both, "12 13"
    // fills both state slots, and "8 9 10" has one id too many.
    ASSERT_EQ(m.addM(f, WKX::write_filler("12\n12 13,-200,sil\n   \n7,1,longername\n8 9 10,2,sil\n")), 0);
    net = net_of<WKX::FillerNet>(m.mgr, f);
    ASSERT_EQ(net->nArcNum, 4) << "the blank line is skipped";
    const WKX::Filler_Arc& a = net->pArcs[0];
    EXPECT_EQ(a.stateId[0], 12);
    // The unused second slot holds 0xFFFF, which keeps it apart from state 0.
    EXPECT_EQ(a.stateId[1], 0xFFFF);
    EXPECT_EQ(a.nStateNum, 1);
    EXPECT_EQ(a.nValue, 0);
    EXPECT_EQ(a.nSymbolId, 0);
    const WKX::Filler_Arc& b = net->pArcs[1];
    EXPECT_EQ(b.stateId[1], 13);
    EXPECT_EQ(b.nStateNum, 2);
    // The value is kept in 16 bits: -200 is 65536 - 200 = 65336, or 0xFF38.
    EXPECT_EQ((uint16_t)b.nValue, 0xFF38);
    EXPECT_EQ(b.nSymbolId, 1);
    EXPECT_EQ(net->pArcs[2].nSymbolId, 2);
    // Names are cut to 7 bytes, which leaves room for the NUL in an 8-byte slot.
    EXPECT_STREQ(net->pSymbols[2], "longern");
    EXPECT_EQ(net->pArcs[3].nStateNum, 2) << "at most two ids are used";
    EXPECT_EQ(net->pArcs[3].nSymbolId, 1) << "a name met again keeps its index";
    EXPECT_EQ(net->nSymbolNum, 3);
    ASSERT_EQ(m.mgr->Res_delete(&f), 0);

    // Lines with control characters or UTF-8 names take the general reading;
    // both readings agree.
    ASSERT_EQ(m.addM(f, WKX::write_filler(" 4 5 ,7,sil\r\n\t6,\xe4\xbd\xa0,\xe4\xbd\xa0\xe5\xa5\xbdxyz1\n"
                                          "7,1,\xe4\xbd\xa0\xe5\xa5\xbdxyz2\n 8,-3, sil \n")),
              0);
    net = net_of<WKX::FillerNet>(m.mgr, f);
    ASSERT_EQ(net->nArcNum, 4);
    EXPECT_EQ(net->pArcs[0].stateId[1], 5);
    EXPECT_EQ(net->pArcs[0].nSymbolId, 1);
    EXPECT_EQ(net->pArcs[1].nValue, 0) << "a value that is no number";
    EXPECT_EQ(net->pArcs[1].nSymbolId, 2);
    EXPECT_EQ(net->pArcs[2].nSymbolId, 2) << "the same first 7 bytes";
    // The cut counts bytes, not characters: two characters of three bytes each and the "x" make 7.
    // The names ending in "xyz1" and "xyz2" therefore become one text, found again under index 2.
    EXPECT_STREQ(net->pSymbols[2], "\xe4\xbd\xa0\xe5\xa5\xbdx");
    EXPECT_EQ(net->pArcs[3].nSymbolId, 3) << "\" sil\" keeps its blank";
    EXPECT_EQ(net->pArcs[3].nValue, -3);
}

namespace {

// What a reading of a filler body gives, field by field.
struct Reading {
    int result = 0;
    // Each unit is five numbers in a fixed order: first state, second state, state count, symbol
    // index, value. The printing operator below relies on this order.
    std::vector<std::vector<int>> units;
    std::vector<std::string> names;
    bool operator==(const Reading& o) const { return result == o.result && units == o.units && names == o.names; }
};

// gtest prints both readings through this when a comparison fails. It has to stay in the namespace
// of Reading to be found. A unit of "12 13,-200,sil" shows as {12 13 #2 s1 v-200}.
std::ostream& operator<<(std::ostream& os, const Reading& r)
{
    os << "result " << r.result << ", units";
    for (const auto& u : r.units)
        os << " {" << u[0] << " " << u[1] << " #" << u[2] << " s" << u[3] << " v" << u[4] << "}";
    os << ", names";
    for (const auto& n : r.names)
        os << " [" << n << "]";
    return os;
}

// Enciphers the text with the writer, drops the head and hands the body straight to the reader, so
// no manager or head check is involved. Units and names are collected even when the result is an
// error, so what a refused reading leaves in the net is compared too.
Reading read_as(const std::string& text, WKX::FillerReading how)
{
    const std::string stored = WKX::write_filler(text).substr(WKX::kNetHeadSize);
    WKX::FillerNet net;
    Reading out;
    out.result = WKX::read_filler_body(stored.data(), stored.size(), net, how);
    for (int32_t i = 0; i < net.nArcNum; ++i) {
        const WKX::Filler_Arc& a = net.pArcs[i];
        out.units.push_back({a.stateId[0], a.stateId[1], a.nStateNum, a.nSymbolId, a.nValue});
    }
    // Takes all 8 bytes of a slot instead of stopping at the NUL, so readings that leave different
    // bytes behind a short name count as different.
    for (int32_t i = 0; i < net.nSymbolNum; ++i)
        out.names.push_back(std::string(net.pSymbols[i], 8));
    return out;
}

// The mask readings against the literal one, which splits every line into
// strings as the format is described.
void expect_same_readings(const std::string& text, const std::string& what)
{
    // The literal reading is worked out once and serves as the expected value for both others, so
    // a failure names the reading that strayed.
    const Reading literal = read_as(text, WKX::FillerReading::kLiteral);
    EXPECT_EQ(read_as(text, WKX::FillerReading::kFast), literal) << what;
    EXPECT_EQ(read_as(text, WKX::FillerReading::kPortable), literal) << what;
}

} // namespace

// Compares the three readings on chosen lines, on the same lines moved and cut, and on generated
// text. Only agreement is asserted here, apart from one result at the end, so a mistake shared by
// all three would pass.
TEST(FillerNet, ReadingsAgreeOnEveryLineForm)
{
    const std::string longName = std::string(40, ' ') + "1 2,3," + std::string(30, 'n');
    // The numbers sit at limits: 8 and 9 digits, the ends of 64-bit integers, and 65536 and 32768
    // just past 16 bits. Runs of 61 to 64 characters and longName, 40 + 6 + 30 = 76 bytes, meet or
    // cross a 64-byte block. The literal "\x7f" "1,2," is split because a hex escape would
    // otherwise take the digit 1 as well.
    const std::vector<std::string> lines = {
        "12", "12 13,-200,sil", "   ", "", "7,1,longername", "8 9 10,2,sil", " , ,5", "1,,2,,x", ",1,2,3",
        "+5,+7,a", "-,-,-", "+,+,+", "1 2,3,4,5,6", "99999999,12345678,n", "123456789,-123456789,nine",
        "18446744073709551615,9223372036854775808,x", "-9223372036854775808,-9223372036854775809,y",
        "007,0008,z", "1x,2 ,name with blank", "  4   5  ,  7 ,  sil  ", "1,2,", "3,", "\t6,1,a", "4 5 ,7,sil\r",
        "\x7f" "1,2,\x7f", "6,\xe4\xbd\xa0,\xe4\xbd\xa0\xe5\xa5\xbdxyz1", "a\xb0", "5,5,\xb0\n1", "1,\x01,2",
        std::string(61, '7') + ",", std::string(62, '1'), std::string(63, '2'), std::string(64, '3'), longName,
        "2 3 4 5 6 7 8 9,1,u", "1,-0,-", "65536 65537,32768,big", "1 ,2,a", " 1,2,a", "1,2,a ", "1,2,a b",
        "1,2, a", "1,,2,a", "1,2,,a", "12 3,4,name,", "1  2,3,a", "1,2,abcdefgh", "1,2,a,b c", "1 2 ,3,a",
        "-1 +2,-3,-", "1,2,a,,,", "123456789 1,2,a"};
    // Collects all the lines into one text. The shift loop puts 0 to 63 blanks and a line feed
    // before it, a move of 1 to 64 bytes, so each line starts once at every offset of a block.
    std::string all;
    for (const std::string& l : lines) {
        expect_same_readings(l + "\n", "line [" + l + "]");
        expect_same_readings(l, "last line [" + l + "] without a line feed");
        all += l + "\n";
    }
    // Lines at every place against the 64-byte blocks, and cut anywhere.
    for (size_t shift = 0; shift < 64; ++shift)
        expect_same_readings(std::string(shift, ' ') + "\n" + all, "shifted by " + std::to_string(shift));
    // Runs from the empty text at cut 0 to the whole text at all.size(), so the end of input falls
    // inside every number, name and separator run.
    for (size_t cut = 0; cut <= all.size(); ++cut)
        expect_same_readings(all.substr(0, cut), "cut at " + std::to_string(cut));

    // Separator runs and random lines from the bytes that matter.
    const char alphabet[] = "0123456789  ,,,--+\n\nab\t\xb0";
    // The seed is fixed and the generator's raw output is used, so each run of the test reads the
    // same texts and a failing round can be repeated.
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        // Characters listed more than once in the alphabet are drawn more often, which makes runs
        // of blanks, commas and line feeds likely. The array size less one keeps the closing NUL
        // out of the draw.
        std::string t;
        for (int i = 0; i < 300; ++i)
            t += alphabet[rng() % (sizeof alphabet - 1)];
        // Even rounds may hold a line of commas, which is refused. Odd rounds put a 9 after each
        // line feed, so every line but the first has a field. The loop then passes over the
        // inserted 9, which is no line feed, so the insertion ends.
        if (round % 2) // most lines readable: no commas-only line
            for (size_t i = 0; i < t.size(); ++i)
                if (t[i] == '\n')
                    t.insert(i + 1, "9");
        expect_same_readings(t, "random text " + std::to_string(round));
    }

    // Lines of tokens and separators in every order: the usual form and
    // its near misses.
    const char* const tokens[] = {"7", "-12", "+3", "123456789", "sil", "", " ", ",", "  ", ",,"};
    for (int round = 0; round < 300; ++round) {
        std::string t;
        for (int line = 0; line < 8; ++line) {
            t += "9"; // never a line of commas only
            for (int i = 0; i < 6; ++i)
                t += std::string(tokens[rng() % 10]) + (rng() % 3 ? "," : " ");
            t += "\n";
        }
        expect_same_readings(t, "token lines " + std::to_string(round));
    }

    // A blank line is skipped even when its 70 characters reach past one 64-byte block, while
    // commas with only blanks around them are refused. The second check makes sure the other
    // readings refuse it too.
    const std::string refused = "1,2,a\n" + std::string(70, ' ') + "\n  ,,,  \n";
    EXPECT_EQ(read_as(refused, WKX::FillerReading::kFast).result, -1) << "a line of commas has no field";
    expect_same_readings(refused, "refused");
}

// Runs the same substitution twice, the second time with the last argument true to take the plain
// path, and holds both against a count made here directly from the table.
TEST(NetText, SubstitutionOfEveryByteAtEveryLength)
{
    std::vector<uint8_t> in(300);
    // The step 7 is odd, so any 256 neighbouring positions hold each byte value once.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (uint8_t)(i * 7 + 3);
    // Lengths go up one by one to 140, then to 177, 214, 251 and 288. Only 288 is long enough to
    // contain all 256 byte values, so a shorter upper bound would lose that coverage.
    for (size_t len = 0; len <= in.size(); len += len < 140 ? 1 : 37) {
        // Eight marker bytes follow the output. They are checked in fast, and because fast and
        // plain must be equal, an overrun in plain shows as well.
        std::string fast(len + 8, '#'), plain(len + 8, '#');
        const size_t nf = WKX::substitute_count(WKX::kWkxLoadTable, in.data(), len, &fast[0], '\n');
        const size_t np = WKX::substitute_count(WKX::kWkxLoadTable, in.data(), len, &plain[0], '\n', true);
        size_t want = 0;
        for (size_t i = 0; i < len; ++i)
            want += WKX::kWkxLoadTable[in[i]] == '\n';
        EXPECT_EQ(fast, plain) << len;
        EXPECT_EQ(nf, want) << len;
        EXPECT_EQ(np, want) << len;
        EXPECT_EQ(fast.substr(len), std::string(8, '#')) << "nothing written past the end, " << len;
        for (size_t i = 0; i < len; ++i)
            ASSERT_EQ((uint8_t)plain[i], WKX::kWkxLoadTable[in[i]]) << i;
    }
}

TEST(FillerNet, RefusedFiles)
{
    restest::Manager m;
    const ResSet f = key(1, "WKX_FILLER");
    std::string changed = WKX::write_filler("1,2,a\n");
    // Changes one bit of the last body byte and leaves the head alone, so the file gets past the
    // head check and fails as "Destroyed" instead of "InValid".
    changed.back() ^= 1;
    std::string magic = WKX::write_filler("1,2,a\n");
    // Byte 7 is the last one of the checked start of the head; a change from byte 8 on would go
    // unnoticed.
    magic[7] = 'x';
    struct Row {
        const char* name;
        std::string bytes;
        int code;
        const char* line;
    };
    // Code 60007 covers both a bad head and a bad body, so the log line is what tells them apart.
    // The "short" row is 83 bytes, one less than a head. A body that is intact but unreadable
    // gives 60004, and no bytes at all give 60005.
    const Row rows[] = {
        {"commas only", WKX::write_filler("1,2,a\n,,,\n"), 60004, "load_res | Res is breaken ,type:WKX_FILLER id=1"},
        {"changed body", changed, 60007, "load_res | Res WKX_FILLER is Destroyed ERROR: ret = 60007"},
        {"magic", magic, 60007, "load_res | Res WKX_FILLER is InValid ERROR: ret = 60007"},
        {"short", WKX::write_filler("").substr(0, 83), 60007, "is InValid"},
        {"empty", std::string(), 60005, "resType WKX_FILLER is NULL ERROR: ret = 60005"},
    };
    for (const Row& r : rows) {
        LogCapture log(2);
        EXPECT_EQ(m.mgr->Res_addM(&f, r.bytes.data(), r.bytes.size(), nullptr, 0, 0), r.code) << r.name;
        EXPECT_NE(log.text().find(r.line), std::string::npos) << r.name;
        EXPECT_EQ(m.mgr->Res_query_ref(&f), nullptr) << r.name;
    }
    uint32_t out = 1;
    ASSERT_EQ(m.addM(f, WKX::write_filler("1\n")), 0);
    // A filler net answers 0 to an unknown parameter, to an update without dependencies and to a
    // save. A null value is still refused.
    EXPECT_EQ(m.mgr->Res_setParam(&f, "x", "y"), 0);
    EXPECT_EQ(m.mgr->Res_setParam(&f, "x", nullptr), 60005);
    EXPECT_EQ(m.mgr->Res_update(&f, "x", 1, nullptr, 0), 0);
    EXPECT_EQ(m.mgr->Res_save(&f, nullptr, 0, &out), 0);
}

TEST(KeywordNet, LinesOfBothForms)
{
    restest::Manager m;
    const ResSet k = key(1, "WKX_KEYWORD");
    // The first two lines name their fields, the third is the plain form of states, threshold and
    // text. Both forms may stand in one file.
    ASSERT_EQ(m.addM(k, WKX::write_keyword("1 2 -1 3 4,\"CM\":400,\"Keyword\":hi,\"ID\":3,\"subCM\":0 -5;1 7\n"
                                           "9,\"CM\":1,\"Keyword\":other,\"ID\":3,\"bAbsord\":2,\"Pass2CM\":9\n"
                                           "5 6,250,plain\n")),
              0);
    WKX::KeywordNet* net = net_of<WKX::KeywordNet>(m.mgr, k);
    ASSERT_EQ(net->nArcNum, 3);
    const WKX::KeyWord_Arc& a = net->pArcs[0];
    EXPECT_EQ(states(a), (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(a.stateIds[4], 0xFFFF);
    // The -1 is not stored as a state. It becomes a word bound holding the number of states before
    // it: "1 2 -1 3 4" gives four states and the bound 2.
    EXPECT_EQ(a.nWordBound, 1);
    EXPECT_EQ(a.wordBounds[0], 2);
    EXPECT_EQ(a.nCM, 400);
    EXPECT_EQ(a.nID, 3);
    ASSERT_EQ(a.nSubCM, 2);
    EXPECT_EQ(a.subCM[0].threshold, -5);
    EXPECT_EQ(a.subCM[1].word, 1);
    // An entry of word 0xFFFF and threshold 0x8000 closes the list after the last pair.
    EXPECT_EQ((uint16_t)a.subCM[2].word, 0xFFFF);
    EXPECT_EQ((uint16_t)a.subCM[2].threshold, 0x8000);
    EXPECT_EQ(net->pArcs[1].keywordIndex, a.keywordIndex) << "the same ID shares the first text";
    EXPECT_EQ(net->pArcs[1].bAbsord, 1);
    EXPECT_EQ(net->pArcs[1].nPass2CM, 9);
    EXPECT_EQ(net->pArcs[2].nCM, 250);
    EXPECT_STREQ(net->pSymbols[net->pArcs[2].keywordIndex], "plain");
    // The texts are "-", "hi" and "plain". "other" is not stored, because its line has the ID 3
    // that "hi" already took.
    EXPECT_EQ(net->nSymbolNum, 3);
    EXPECT_STREQ(net->pSymbols[1], "hi");

    const std::string text = saved_text(m.mgr, k);
    // The save writes the word marker back and puts a blank after every state, the last one too.
    // In the same way each subCM pair ends in a semicolon.
    EXPECT_EQ(text.substr(0, 11), "1 2 -1 3 4 ");
    EXPECT_NE(text.find(",\"subCM\":0 -5;1 7;"), std::string::npos);

    // A saved net loads as it was, less nPass2CM.
    const ResSet again = key(2, "WKX_KEYWORD");
    // saved_text gave plain text, so it has to be enciphered again before it can be loaded as a
    // file.
    std::string stored(text.size(), '\0');
    WKX::substitute(WKX::kWkxSaveTable, text.data(), text.size(), &stored[0]);
    ASSERT_EQ(m.addM(again, stored), 0);
    WKX::KeywordNet* back = net_of<WKX::KeywordNet>(m.mgr, again);
    ASSERT_EQ(back->nArcNum, net->nArcNum);
    for (int i = 0; i < net->nArcNum; ++i) {
        WKX::KeyWord_Arc want = net->pArcs[i];
        want.nPass2CM = 0;
        // Compares whole records, unused array slots included, so the loader must fill the slots
        // behind the last state, bound and pair the same way each time.
        EXPECT_EQ(std::memcmp(&want, &back->pArcs[i], sizeof want), 0) << i;
        EXPECT_STREQ(back->pSymbols[back->pArcs[i].keywordIndex], net->pSymbols[net->pArcs[i].keywordIndex]);
    }
}

TEST(KeywordNet, RefusedLines)
{
    restest::Manager m;
    const ResSet k = key(1, "WKX_KEYWORD"), s = key(2, "WKX_SPEECH");
    std::string states300, markers87 = "1", checks87;
    // Gives the ids 0 to 256, which is 257 states in spite of the variable's name.
    for (int i = 0; i < 257; ++i)
        states300 += std::to_string(i) + " ";
    // Builds "1 -1 2 -1 3" and so on up to 88. That is 87 markers with a state on either side of
    // each, and only 88 states, so it is the number of markers that gets the line refused and not
    // an empty word or the number of states.
    for (int i = 0; i < 87; ++i)
        markers87 += " -1 " + std::to_string(i + 2);
    for (int i = 0; i < 87; ++i)
        checks87 += "0 1;";
    // "-" and one text a line: 32768 texts reach index 32767, one more does not.
    std::string texts32767;
    for (int i = 0; i < 32767; ++i)
        texts32767 += "1,1,t" + std::to_string(i) + "\n";
    const std::string goodCrc = WKX::checksum_keyword_line("1 2,\"CM\":4,\"Keyword\":a,\"ID\":1");
    std::string badCrc = goodCrc;
    // Swaps the last character for a digit that surely differs: '0' becomes '1', anything else
    // becomes '0'.
    badCrc.back() = badCrc.back() == '0' ? '1' : '0';
    struct Row {
        const char* name;
        const char* type;
        std::string lines; // written through write_keyword
        int code;
        const char* line; // in the ERROR lines
    };
    // A failed line checksum and a plain line of two fields answer 60007, the other rows 60011.
    // Since many rows share a code, the log text shows which check refused the line.
    const Row rows[] = {
        {"crc differs", "WKX_KEYWORD", badCrc, 60007, "load_arc_info | Res is Destroy ERROR: ret = 60007"},
        {"plain of two fields", "WKX_KEYWORD", "1 2,300", 60007, "load_arc_info_old_type | Res is Destroy"},
        {"no ID", "WKX_KEYWORD", "1 2,\"Keyword\":a", 60011, "Res has no ID info. ERROR: ret = 60011"},
        {"no Keyword", "WKX_KEYWORD", "1 2,\"ID\":1", 60011, "Res has no Keyword info."},
        {"subCM item", "WKX_KEYWORD", "1 2,\"ID\":1,\"Keyword\":a,\"subCM\":1 2 3", 60011,
         "SubCm index is mis-match with subNcm."},
        {"key without colon", "WKX_KEYWORD", "1 2,\"ID\":1,\"Keyword\":a,junk", 60011, "key without a value: junk"},
        {"short line", "WKX_KEYWORD", "1\n", 60011, "load_arc_info_old_type | ArcInfo 1 is Invalid"},
        {"no states", "WKX_KEYWORD", ",\"ID\":1,\"Keyword\":a", 60011, "record cannot be searched"},
        {"word without states", "WKX_KEYWORD", "1 -1 -1 2,\"ID\":1,\"Keyword\":a", 60011,
         "record cannot be searched"},
        {"trailing marker", "WKX_KEYWORD", "1 2 -1,\"ID\":1,\"Keyword\":a", 60011, "record cannot be searched"},
        {"257 states", "WKX_KEYWORD", states300 + ",\"ID\":1,\"Keyword\":a", 60011, "record cannot be searched"},
        {"87 markers", "WKX_KEYWORD", markers87 + ",\"ID\":1,\"Keyword\":a", 60011, "record cannot be searched"},
        {"87 checks", "WKX_KEYWORD", "1 2,\"ID\":1,\"Keyword\":a,\"subCM\":" + checks87, 60011,
         "record cannot be searched"},
        {"32769 texts", "WKX_KEYWORD", texts32767 + "1,1,tlast", 60011, "too many texts for a net: 32769"},
        {"six speech records", "WKX_SPEECH", "1,1,a\n2,1,b\n3,1,c\n4,1,d\n5,1,e\n6,1,f", 60011,
         "too many records for a speech net: 6"},
    };
    for (const Row& r : rows) {
        // The key's type decides which loader runs, so the speech row needs a speech key although
        // its lines look like keyword lines.
        const ResSet& key_ = std::strcmp(r.type, "WKX_SPEECH") == 0 ? s : k;
        LogCapture log(2);
        EXPECT_EQ(m.addM(key_, WKX::write_keyword(r.lines)), r.code) << r.name;
        EXPECT_NE(log.text().find(r.line), std::string::npos) << r.name;
        // The key is used again by later rows. A net left behind would turn the next load into an
        // "already loaded" answer of 0.
        EXPECT_EQ(m.mgr->Res_query_ref(&key_), nullptr) << r.name;
    }
    EXPECT_EQ(m.addM(k, WKX::write_keyword(texts32767)), 0);
    WKX::KeywordNet* full = net_of<WKX::KeywordNet>(m.mgr, k);
    ASSERT_NE(full, nullptr);
    // Record i has the text at index i + 1, because "-" holds index 0. The last record, 32766,
    // thus reaches 32767, the largest signed 16-bit number.
    EXPECT_EQ(full->pArcs[32766].keywordIndex, 32767);
    EXPECT_STREQ(full->pSymbols[32767], "t32766");
    ASSERT_EQ(m.mgr->Res_delete(&k), 0);
    EXPECT_EQ(m.addM(k, WKX::write_keyword(goodCrc)), 0);
    ASSERT_EQ(m.mgr->Res_delete(&k), 0);
    EXPECT_EQ(m.addM(k, WKX::write_keyword("1 2,300,four fields")), 0) << "the writer's fourth field";
    EXPECT_EQ(m.addM(k, std::string()), 0) << "already loaded";
    const ResSet k2 = key(3, "WKX_KEYWORD");
    // The same empty bytes were accepted a moment ago under a key that was loaded. Under a new key
    // they are looked at and refused.
    EXPECT_EQ(m.addM(k2, std::string()), 60005);

    // An empty speech resource is a net without records and one text.
    ASSERT_EQ(m.mgr->Res_addM(&s, nullptr, 0, nullptr, 0, 0), 0);
    WKX::SpeechNet* speech = net_of<WKX::SpeechNet>(m.mgr, s);
    EXPECT_EQ(speech->nArcNum, 0);
    EXPECT_EQ(speech->nSymbolNum, 1);
    EXPECT_EQ(speech->nUpdateCount, 0);
}

TEST(KeywordNet, ThresholdsSetAndRead)
{
    restest::Manager m;
    const ResSet k = key(1, "WKX_KEYWORD");
    ASSERT_EQ(m.addM(k, WKX::write_keyword("1,\"CM\":400,\"Keyword\":T,\"ID\":3\n"
                                           "2,\"CM\":100,\"Keyword\":U,\"ID\":4\n"
                                           "3,\"CM\":100,\"Keyword\":T,\"ID\":5\n"
                                           "4,\"CM\":9,\"Keyword\":A,\"ID\":6,\"bAbsord\":1\n")),
              0);
    WKX::KeywordNet* net = net_of<WKX::KeywordNet>(m.mgr, k);
    struct Row {
        const char* param;
        const char* value;
        int code;
    };
    // A value is an index, a colon and a threshold. The rows act on one net in turn, and the
    // checks after the loop see their sum: "0:600" reaches records 0 and 2, which share the text
    // T, while the refused rows and the empty value leave no trace. Index 4 is just past the four
    // records.
    const Row rows[] = {
        {"wres_keyword_ncm", "0:600", 0},   {"wres_keyword_ncm", "4:600", 60005}, {"wres_keyword_ncm", "a:600", 60015},
        {"wres_keyword_ncm", "1-600", 60005}, {"wres_keyword_other", "0:1", 60005}, {"wres_keyword_ncm", "", 0},
        {"wres_keyword_passs2ncm", "1:77", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(m.mgr->Res_setParam(&k, r.param, r.value), r.code) << r.param << " " << r.value;
    EXPECT_EQ(net->pArcs[0].nCM, 600);
    EXPECT_EQ(net->pArcs[1].nCM, 100);
    EXPECT_EQ(net->pArcs[2].nCM, 600) << "every record of the text";
    EXPECT_EQ(net->pArcs[1].nPass2CM, 77);

    char buf[256];
    ASSERT_EQ(m.mgr->Res_getParam(&k, "wres_keyword_ncm", buf, sizeof buf), 0);
    const std::string want = "T, id : 3, nCm: 600\nU, id : 4, nCm: 100\nT, id : 5, nCm: 600\n";
    EXPECT_EQ(std::string(buf), want) << "absorbing keywords are left out";
    ASSERT_EQ(m.mgr->Res_getParam(&k, "wres_keyword_passs2ncm", buf, sizeof buf), 0);
    // The report keeps the label nCm for this parameter too, though the numbers come from
    // nPass2CM.
    EXPECT_EQ(std::string(buf), "T, id : 3, nCm: 0\nU, id : 4, nCm: 77\nT, id : 5, nCm: 0\n");
    buf[0] = 'x';
    // The buffer must have two bytes more than the text: one more is refused, two more are
    // accepted. The 'x' put in the first byte shows that a refused call writes nothing.
    EXPECT_EQ(m.mgr->Res_getParam(&k, "wres_keyword_ncm", buf, (uint32_t)want.size() + 1), 60005);
    EXPECT_EQ(m.mgr->Res_getParam(&k, "wres_keyword_ncm", buf, 0), 60005) << "an empty buffer";
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(m.mgr->Res_getParam(&k, "wres_keyword_ncm", buf, (uint32_t)want.size() + 2), 0);
    EXPECT_EQ(m.mgr->Res_getParam(&k, "wres_keyword_ncm", nullptr, 8), 60005);

    uint32_t len = 0;
    ASSERT_EQ(m.mgr->Res_save(&k, nullptr, 0, &len), 0);
    std::vector<char> out(len);
    // The length query answers one more than the text needs, so len - 1 is the text's own length,
    // and even that is refused. The failed call then sets len to the text's length, which is the
    // size of out less one.
    EXPECT_EQ(m.mgr->Res_save(&k, out.data(), len - 1, &len), 60012) << "exactly the text's length";
    EXPECT_EQ(len, out.size() - 1) << "the loader still reports the length";
}

TEST(SpeechNet, UpdatesFillTheRing)
{
    restest::Manager m;
    const ResSet s = key(1, "WKX_SPEECH"), f = key(1, "WKX_FILLER"), other = key(2, "WKX_KEYWORD");
    // Forty units put the separators at 37 and above. The states used in the lines below go no
    // higher than 26, so none of them is taken for one.
    const int U = 40;
    ASSERT_EQ(m.addM(f, WKX::write_filler(units(U))), 0);
    ASSERT_EQ(m.addM(s, WKX::write_keyword("1 2,\"CM\":5,\"Keyword\":a,\"ID\":1\n3,\"CM\":6,\"Keyword\":b,\"ID\":2\n")),
              0);
    ASSERT_EQ(m.addM(other, WKX::write_keyword("1,1,k")), 0);
    WKX::SpeechNet* net = net_of<WKX::SpeechNet>(m.mgr, s);
    std::string lines;
    for (int i = 0; i < 7; ++i)
        lines += std::to_string(10 + i) + " " + std::to_string(20 + i) + "," + std::to_string(100 + i) + ",w" +
                 std::to_string(i) + "\n";
    // A line of commas is passed over in an update: the call still answers 0 and the line does not
    // count.
    lines += ",,\n";
    // The size passed here includes the closing NUL; the next update leaves it out. Both are
    // accepted.
    ASSERT_EQ(m.mgr->Res_update(&s, lines.c_str(), lines.size() + 1, &f, 1), 0);
    const int slots[7] = {2, 3, 4, 0, 1, 2, 3};
    for (int i = 3; i < 7; ++i) { // the later lines overwrite the earlier ones
        const WKX::KeyWord_Arc& a = net->pArcs[slots[i]];
        EXPECT_EQ(states(a), (std::vector<uint16_t>{(uint16_t)(10 + i), (uint16_t)(20 + i)})) << i;
        EXPECT_EQ(a.nCM, 100 + i);
        // Each slot owns the text at its number plus one, behind the "-" at 0, so overwriting a
        // record replaces its text and the net stays at six texts.
        EXPECT_EQ(a.keywordIndex, slots[i] + 1);
        EXPECT_EQ(std::string(net->pSymbols[slots[i] + 1]), "w" + std::to_string(i));
    }
    EXPECT_EQ(net->pArcs[4].nCM, 102);
    EXPECT_EQ(net->nArcNum, 5);
    EXPECT_EQ(net->nSymbolNum, 6);
    // The count goes on past the five slots: 2 loaded records and 7 lines make 9, so the next line
    // goes to slot 9 % 5 = 4.
    EXPECT_EQ(net->nUpdateCount, 9);

    // Separators (U - 3 and above) cut the list; the longest run is taken.
    const std::string sep = "10 " + std::to_string(U - 2) + " 12 13 14 " + std::to_string(U - 1) + " 15,1";
    // The states are 10 38 12 13 14 39 15. Cutting at 38 and 39 leaves the runs 10, then 12 13 14,
    // then 15.
    ASSERT_EQ(m.mgr->Res_update(&s, sep.c_str(), sep.size(), &f, 1), 0);
    EXPECT_EQ(states(net->pArcs[4]), (std::vector<uint16_t>{12, 13, 14}));

    // Refusals change nothing.
    WKX::KeyWord_Arc before[5];
    std::memcpy(before, net->pArcs, sizeof before);
    // The first line is good, the second has only the separator 37 and so no states. The good line
    // must not be applied either: an update is taken whole or refused whole.
    const std::string none = "1 2,5\n" + std::to_string(U - 3) + ",1\n";
    struct Row {
        const char* name;
        const ResSet* target;
        const ResSet* deps;
        int nDeps;
        int code;
    };
    // All rows send the same bad text, yet a missing filler is reported as 60002 and not as the
    // bad line. A keyword net takes no update even when a filler is given.
    const Row rows[] = {
        {"a line without states", &s, &f, 1, 60011},
        {"no filler", &s, nullptr, 0, 60002},
        {"a keyword dependency only", &s, &other, 1, 60002},
        {"a keyword net", &other, &f, 1, 60005},
    };
    for (const Row& r : rows)
        EXPECT_EQ(m.mgr->Res_update(r.target, none.c_str(), none.size(), r.deps, r.nDeps), r.code) << r.name;
    EXPECT_EQ(std::memcmp(before, net->pArcs, sizeof before), 0);
    EXPECT_EQ(net->nUpdateCount, 10);
}

TEST(Writers, TablesAndTheTool)
{
    // Checked in both directions, so each table undoes the other and no two bytes share a
    // substitute.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(WKX::kWkxSaveTable[WKX::kWkxLoadTable[b]], b);
        EXPECT_EQ(WKX::kWkxLoadTable[WKX::kWkxSaveTable[b]], b);
    }
    FILE* p = popen((std::string("'") + WKX_MKRES + "' tables").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[1024];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    // The status is that of the tool itself, so output from a run that failed is not accepted.
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(out, WKX::tables_text());
    ASSERT_EQ(out.size(), 4u * 513);
    char first[3];
    std::snprintf(first, sizeof first, "%02x", WKX::kWkxLoadTable[0]);
    EXPECT_EQ(out.substr(0, 2), first);

    const std::string dir = restest::temp_dir();
    restest::write_file(dir + "/units.txt", restest::filler_units());
    restest::write_file(dir + "/lines.txt", restest::keyword_lines());
    // The && joins both runs into one status: the keyword file is written only if the filler file
    // was, and a failure of either one shows in the assertion.
    const std::string cmd = std::string("'") + WKX_MKRES + "' filler '" + dir + "/units.txt' '" + dir +
                            "/f.bin' && '" + WKX_MKRES + "' keyword '" + dir + "/lines.txt' '" + dir + "/k.bin'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The tool's files must equal the fixture's byte for byte, so the files made by hand and those
    // used by the tests are interchangeable.
    EXPECT_EQ(restest::read_file(dir + "/f.bin"), restest::filler_file());
    EXPECT_EQ(restest::read_file(dir + "/k.bin"), restest::keyword_file());
    EXPECT_NE(std::system((std::string("'") + WKX_MKRES + "' nope 2>/dev/null").c_str()), 0);
}

// Each loader fed its file cut at every byte, or with a byte flipped,
// answers its code and keeps nothing of a refused load.
TEST(NetFiles, CutAndFlipped)
{
    restest::Manager m;
    const ResSet f = key(1, "WKX_FILLER"), k = key(1, "WKX_KEYWORD");
    const std::string filler = restest::filler_file();
    for (size_t cut = 0; cut < filler.size(); ++cut) {
        // A cut inside the head and a cut inside the body both answer 60007; only no bytes at all
        // answer 60005.
        const int want = cut == 0 ? 60005 : 60007;
        ASSERT_EQ(m.mgr->Res_addM(&f, filler.data(), cut, nullptr, 0, 0), want) << cut;
    }
    for (size_t at = 0; at < filler.size(); ++at) {
        std::string bad = filler;
        bad[at] ^= 0x20;
        // These two ranges lie between the checked parts of the head, which are bytes 0 to 7 and
        // 20 to 52, with the body from 84 on. A change in them still loads. In the digits a flip
        // of 0x20 only changes the case of a letter, and that is refused as well.
        const bool reserved = (at >= 8 && at < 20) || (at >= 53 && at < 84);
        const int ret = m.addM(f, bad);
        EXPECT_EQ(ret, reserved ? 0 : 60007) << at;
        if (ret == 0) {
            // Without the delete, the next flipped file would meet a loaded key and never be read.
            ASSERT_EQ(m.mgr->Res_delete(&f), 0);
        }
    }

    const std::string keyword = restest::keyword_file();
    std::string text(keyword.size(), '\0');
    // Line ends can be found only in the plain text. The substitution is byte for byte, so a
    // position in text is the same position in the file.
    WKX::substitute(WKX::kWkxLoadTable, keyword.data(), keyword.size(), &text[0]);
    for (size_t cut = 0; cut < keyword.size(); ++cut) {
        const int ret = m.mgr->Res_addM(&k, keyword.data(), cut, nullptr, 0, 0);
        if (cut == 0) {
            EXPECT_EQ(ret, 60005);
        } else if (text[cut - 1] == '\n' || text[cut] == '\n') {
            // The cut falls just behind a line feed or just before one. In both cases every line
            // is complete, since the last one may lack its line feed.
            EXPECT_EQ(ret, 0) << cut << ": whole lines";
        } else {
            // A line cut in the middle either fails its checksum or can no longer be read as a
            // record. Which of the two depends on where the cut falls, so both codes pass.
            EXPECT_TRUE(ret == 60007 || ret == 60011) << cut << ": " << ret;
        }
        if (ret == 0) {
            WKX::KeywordNet* net = net_of<WKX::KeywordNet>(m.mgr, k);
            // With the first line feed at position 50, cuts at 50 and 51 hold one record, and a
            // later cut at a line end holds two.
            EXPECT_EQ(net->nArcNum, cut > text.find('\n') + 1 ? 2 : 1) << cut;
            ASSERT_EQ(m.mgr->Res_delete(&k), 0);
        }
    }
    // The last line feed turned into another control character is trimmed away.
    for (size_t at = 0; at + 1 < keyword.size(); ++at) {
        std::string bad = keyword;
        // The bit is flipped in the plain character and the result enciphered again, so the loader
        // sees a near miss such as '1' read as '0'. Flipping the stored byte would give some
        // unrelated character.
        bad[at] = (char)WKX::kWkxSaveTable[(uint8_t)(text[at] ^ 0x01)];
        const int ret = m.addM(k, bad);
        if (ret == 0) {
            // Records the failure without ending the test, then removes the net, so the remaining
            // positions are still tried on a free key.
            ADD_FAILURE() << "flip at " << at << " loaded";
            ASSERT_EQ(m.mgr->Res_delete(&k), 0);
        }
    }
}
