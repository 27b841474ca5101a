// Digests, integer text, path stems, directory creation and GBK conversion.
#include "wkx_gbk.h"
#include "wkx_md5.h"
#include "wkx_str.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <random>
#include <sys/stat.h>
#include <vector>

namespace {

// Checks the digest, number, path and character-set helpers against results fixed from outside:
// known MD5 values, OpenSSL on the same bytes, and literal GBK and UTF-8 sequences. An MD5 object
// takes one or more update calls, then finalize, and only then gives its hexdigest; digest_pair
// covers that whole cycle for two messages at once. Random data comes from generators with fixed
// seeds, so a failure repeats. Conversion is tested on whole strings, on single codes and on
// buffers too small for their input.
std::string md5_hex(const std::string& s)
{
    MD5 m;
    m.update(s.data(), s.size());
    m.finalize();
    return m.hexdigest();
}

std::string hex(const unsigned char* d, size_t n)
{
    static const char* x = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += x[d[i] >> 4];
        out += x[d[i] & 15];
    }
    return out;
}

bool is_dir(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TEST(WkxText, Md5ReproducesTheRfcSuiteAndOpenSsl)
{
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("a"), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5_hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5_hex("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
    EXPECT_EQ(md5_hex("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              "d174ab98d277d9f5a5611c2c9f419d9f");
    EXPECT_EQ(md5_hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");

    std::mt19937 rng(7);
    // Padding needs nine bytes, one marker and an eight-byte length, in blocks of 64. So 55 is the
    // longest message that ends in its first block, 56 and 63 spill into a second, and 64 and 65
    // sit at the edge of a whole block.
    for (size_t len : {55u, 56u, 63u, 64u, 65u, 1000u, 4099u}) {
        std::vector<unsigned char> buf(len);
        for (auto& c : buf)
            c = (unsigned char)rng();
        MD5 m;
        // Uneven pieces cross the block boundary.
        for (size_t at = 0; at < len;) {
            // Pieces are 1 to 97 bytes long, never empty, so the loop advances each time; the last
            // one is cut to what remains.
            const size_t n = std::min<size_t>(1 + rng() % 97, len - at);
            m.update(buf.data() + at, n);
            at += n;
        }
        m.finalize();
        unsigned char ref[16];
        unsigned int refLen = 0;
        ASSERT_EQ(EVP_Digest(buf.data(), len, ref, &refLen, EVP_md5(), nullptr), 1);
        EXPECT_EQ(m.hexdigest(), hex(ref, refLen)) << len;
    }
}

TEST(WkxText, Md5PairEqualsTwoOpenSslDigests)
{
    std::mt19937 rng(11);
    // Must be longer than the largest case, 4999.
    std::vector<unsigned char> buf(5000);
    for (auto& c : buf)
        c = (unsigned char)rng();
    // The reference digest of n bytes from offset at, in the same hexadecimal form as hexdigest.
    const auto openssl = [&](size_t at, size_t n) {
        unsigned char d[16];
        unsigned int dn = 0;
        EVP_Digest(buf.data() + at, n, d, &dn, EVP_md5(), nullptr);
        return hex(d, dn);
    };
    // {length of the whole, start of the second}: a second shorter, longer
    // or as long as the first, block edges, and messages with no whole block.
    const size_t cases[][2] = {{0, 0}, {10, 3}, {63, 0}, {64, 0}, {84, 84}, {120, 84}, {148, 84}, {149, 84},
                               {4999, 84}, {4999, 1}, {4096, 20}, {200, 199}};
    // Both the vector lanes (where the processor has them) and the scalar rounds.
    for (const bool portable : {false, true})
        for (const auto& c : cases) {
            // The same two objects serve both calls below, so digest_pair also has to start afresh
            // on objects that already hold a digest.
            MD5 whole, rest;
            // The second message is the tail of the first in the same buffer, so the start must
            // not exceed the length. {148, 84} gives a tail of exactly one 64-byte block, {149,
            // 84} one byte more, and {84, 84} an empty one.
            MD5::digest_pair(buf.data(), c[0], whole, buf.data() + c[1], c[0] - c[1], rest, portable);
            EXPECT_EQ(whole.hexdigest(), openssl(0, c[0])) << c[0] << " " << c[1] << " " << portable;
            EXPECT_EQ(rest.hexdigest(), openssl(c[1], c[0] - c[1])) << c[0] << " " << c[1] << " " << portable;
            // The other way round: the longer message second.
            MD5::digest_pair(buf.data() + c[1], c[0] - c[1], rest, buf.data(), c[0], whole, portable);
            EXPECT_EQ(whole.hexdigest(), openssl(0, c[0])) << c[0] << " " << c[1] << " " << portable;
            EXPECT_EQ(rest.hexdigest(), openssl(c[1], c[0] - c[1])) << c[0] << " " << c[1] << " " << portable;
        }
}

TEST(WkxText, IntegersStemsAndDirectories)
{
    // The whole text must be a number in int range; anything else, null included, gives 0, which a
    // caller cannot tell from a real zero.
    struct {
        const char* in;
        int want;
    } ints[] = {{"42", 42}, {"-7", -7}, {"+3", 3}, {"", 0}, {"4x", 0}, {" 42", 0}, {"2147483648", 0}, {nullptr, 0}};
    for (auto& c : ints)
        EXPECT_EQ(str_to_int(c.in), c.want) << (c.in ? c.in : "null");

    // The stem lies between the last separator of either kind and the last dot. Without a
    // separator or without a dot the result is empty, as the last two cases show.
    EXPECT_EQ(path_file_stem("/data/dump/keyword.wav"), "keyword");
    EXPECT_EQ(path_file_stem("a\\b\\c.x.y"), "c.x");
    EXPECT_EQ(path_file_stem("name.wav"), "");
    EXPECT_EQ(path_file_stem("/data/dump/keyword"), "");

    const char* base = std::getenv("XDG_RUNTIME_DIR"); // the session's own folder
    std::string dir = std::string(base && *base ? base : "/tmp") + "/wkxdirs.XXXXXX";
    ASSERT_TRUE(mkdtemp(&dir[0]));
    EXPECT_EQ(create_directories(dir.c_str(), 0, true), 0);
    // The same directory is accepted with a second argument of 0 and turned down here; the result
    // is the low byte of 0x117, negated.
    EXPECT_EQ(create_directories(dir.c_str(), 0x117, true), -0x17);
    // With the last argument false a missing directory is an error and nothing is created. With
    // true, further down, the whole chain is made, and a closing slash does no harm.
    EXPECT_EQ(create_directories((dir + "/a/b/c").c_str(), 0, false), -1);
    EXPECT_FALSE(is_dir(dir + "/a"));
    EXPECT_EQ(create_directories((dir + "/a/b/c/").c_str(), 0, true), 0);
    EXPECT_TRUE(is_dir(dir + "/a") && is_dir(dir + "/a/b") && is_dir(dir + "/a/b/c"));
    EXPECT_EQ(create_directories("", 0, true), -1);
    EXPECT_EQ(create_directories(nullptr, 0, true), -1);
}

TEST(WkxText, GbkConvertsByTheEngineTables)
{
    EXPECT_EQ(gbk_to_utf8("\xD6\xD0"), "\xE4\xB8\xAD"); // U+4E2D
    EXPECT_EQ(gbk_to_utf8("\xA1\xEA"), "\xC2\xA3");     // U+00A3
    EXPECT_EQ(gbk_to_utf8("ab\xD6\xD0\xD6"), "ab\xE4\xB8\xAD") << "a lone lead byte at the end is lost";
    EXPECT_EQ(gbk_to_utf8("\x81\x20z"), "z") << "an unmapped code goes with both bytes";
    EXPECT_EQ(gbk_to_utf8(""), "");
    // The literal is split because a hexadecimal escape takes as many hex digits as follow, and
    // "b" is one.
    EXPECT_EQ(utf8_to_gbk("a\xE2\x82\xAC" "b"), "ab") << "the euro sign has no code";
    EXPECT_EQ(utf8_to_gbk("\xF0\x9F\x98\x80"), "") << "four-byte forms go byte by byte";
    // Taken alone, 0xB0 is U+00B0, the degree sign, which GBK holds as A1 E3; the other three
    // bytes have no code and vanish.
    EXPECT_EQ(utf8_to_gbk("\xF0\xB0\x98\x80"), "\xA1\xE3") << "a stray byte is a unit of its own value";
    EXPECT_EQ(utf8_to_gbk("\xE4\xB8\xAD" "x"), "\xD6\xD0x");

    struct Pair {
        uint16_t code, unit;
    } rows[] = {{0xA8BC, 0xE7C7}, {0xA8BF, 0xE7C8}, {0xA958, 0xE7E2}, {0xA989, 0xE7E7}, {0xA995, 0xE7F3},
                {0xFE50, 0xE815}, {0xFE7E, 0xE843}, {0xFE80, 0xE844}, {0xFEA0, 0xE864}, {0x0041, 0x0041},
                {0xB0A1, 0x554A}};
    // These rows must map both ways. Nine of them lie in Unicode's private use area, where a table
    // taken from another converter may well differ.
    for (const Pair& p : rows) {
        EXPECT_EQ(gbk_char_to_utf16(p.code), p.unit) << std::hex << p.code;
        EXPECT_EQ(utf16_char_to_gbk(p.unit), p.code) << std::hex << p.unit;
    }
    EXPECT_EQ(gbk_char_to_utf16(0xA1EA), 0x00A3);
    // Three units share one code, so going to GBK and back does not always restore the unit:
    // 0xFFE1 becomes 0xA1EA and returns as 0x00A3.
    for (uint16_t u : {0x00A3, 0xA1EA, 0xFFE1})
        EXPECT_EQ(utf16_char_to_gbk(u), 0xA1EA) << std::hex << u;
    // 0 stands for "no mapping" in both directions.
    EXPECT_EQ(gbk_char_to_utf16(0x8120), 0);
    EXPECT_EQ(utf16_char_to_gbk(0x20AC), 0);

    // Capacities: one unit is kept for the terminator; GBK needs three bytes free.
    uint16_t u16[3];
    // Of four characters two fit, and the third slot takes the terminator.
    EXPECT_EQ(gbk_to_utf16(reinterpret_cast<const uint8_t*>("abcd"), 4, u16, 3), 2);
    EXPECT_EQ(u16[2], 0);
    uint8_t g[4];
    const uint16_t units[] = {0x4E2D, 0x4E2D};
    // The first code uses two of the four bytes. Two remain, fewer than the three a further code
    // requires, so the second one is left out and the terminator follows.
    EXPECT_EQ(utf16_to_gbk(units, 2, g, 4), 2);
    EXPECT_EQ(g[2], 0);
}
