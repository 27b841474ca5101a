// zlib and gzip streams at the chunk boundary, empty, damaged, cut and
// oversized, and read back by zlib itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <google/protobuf/map.h>
#include <zlib.h>

#include "ProtoUtil.h"
#include "deflatefixture.h"
#include "peakmemory.h"
#include "StringUtil.h"
#include "ZlibUtil.h"

namespace {

// A small generator with a fixed start, so the same n gives the same text on every run. Unsigned
// overflow wraps by definition, and bits 16 to 18 choose one of the eight letters.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>("abcdefgh"[(x >> 16) & 7]);
    }
    return s;
}

// zlib's own inflate, gzip or zlib wrapper by windowBits.
std::string inflateWithZlib(const std::string& packed, int windowBits)
{
    z_stream stream;
    // The zeroed structure leaves the allocator fields null, which makes zlib use its own
    // allocation functions.
    std::memset(&stream, 0, sizeof stream);
    EXPECT_EQ(inflateInit2(&stream, windowBits), Z_OK);
    // Z_FINISH expects the whole result to fit in one call, so the buffer must exceed the largest
    // input used here, 100000 bytes. Larger test data needs a larger buffer.
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

} // namespace

TEST(NaxoZlibUtil, RoundTripsAroundTheChunkSize)
{
    // Nothing, a single byte, exactly one chunk of 16384, one byte more, and several chunks. Size
    // 0 must still give a complete stream.
    for (size_t n : {size_t(0), size_t(1), size_t(16384), size_t(16385), size_t(100000)}) {
        SCOPED_TRACE(n);
        const std::string data = pattern(n);
        std::string packed = "kept:";
        ZlibUtil::compress(data.data(), static_cast<unsigned>(n), packed, false, -1);
        ASSERT_EQ(packed.compare(0, 5, "kept:"), 0) << "out is appended to";
        // The prefix has to go before inflating, since a stream must start at its header.
        packed.erase(0, 5);
        EXPECT_EQ(inflateWithZlib(packed, 15), data);
        std::string back;
        EXPECT_TRUE(ZlibUtil::uncompress(packed.data(), static_cast<unsigned>(packed.size()), back));
        EXPECT_EQ(back, data);

        std::string gz;
        ZlibUtil::compress(data.data(), static_cast<unsigned>(n), gz, true, -1);
        // A gzip stream has at least a 10-byte header and an 8-byte trailer; 0x1f 0x8b are its
        // first two bytes.
        ASSERT_GE(gz.size(), 18u);
        EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
        // 31 is a window of 15 bits plus 16, which tells zlib to accept only the gzip wrapper.
        EXPECT_EQ(inflateWithZlib(gz, 31), data) << "gzip read back by zlib's inflate";
        std::string gzBack;
        EXPECT_TRUE(ZlibUtil::uncompress(gz.data(), static_cast<unsigned>(gz.size()), gzBack, true));
        EXPECT_EQ(gzBack, data);
    }
}

// The cap counts inflated bytes: 40000 + 1000 just fits 41000, and one more byte is refused. The
// five characters already in out do not count, or the exact row would fail.
TEST(NaxoZlibUtil, OnlyAWholeStreamWithinTheCapIsTaken)
{
    using deflatefixture::Kind;
    const std::string first = pattern(40000);
    struct Row {
        Kind kind;
        size_t tail;
        size_t cap;
        bool taken;
    } rows[] = {
        {Kind::Exact, 0, ZlibUtil::MAX_INFLATED, true},
        {Kind::Exact, 1000, 41000, true}, // exactly the cap
        {Kind::Exact, 1001, 41000, false},
        {Kind::Cut, 1000, ZlibUtil::MAX_INFLATED, false},
        {Kind::Corrupt, 1000, ZlibUtil::MAX_INFLATED, false},
        {Kind::Trailing, 1000, ZlibUtil::MAX_INFLATED, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(deflatefixture::kindName(row.kind)) + " tail " + std::to_string(row.tail));
        const std::string stream = deflatefixture::make(first, row.tail, row.kind);
        std::string out = "kept:";
        EXPECT_EQ(ZlibUtil::uncompress(stream.data(), unsigned(stream.size()), out, false, row.cap), row.taken);
        EXPECT_EQ(out, row.taken ? "kept:" + first + std::string(row.tail, '\0') : "kept:")
            << "a refused stream appends nothing";
    }

    std::string none;
    const std::string garbage = "not a zlib stream at all";
    EXPECT_FALSE(ZlibUtil::uncompress(garbage.data(), unsigned(garbage.size()), none));
    // Zero bytes of input are refused, whereas compressing nothing gives a real stream, which is
    // accepted below and expands to nothing.
    EXPECT_FALSE(ZlibUtil::uncompress("", 0, none)) << "no input is no stream";
    std::string empty;
    ZlibUtil::compress("", 0, empty, false, -1);
    EXPECT_TRUE(ZlibUtil::uncompress(empty.data(), unsigned(empty.size()), none));
    EXPECT_TRUE(none.empty());
}

TEST(NaxoZlibUtil, ABombIsRefusedWithinTheCap)
{
    // 128 MiB of zeros in about 128 KB, which one up-channel frame carries.
    const std::string bomb = deflatefixture::make("head", size_t(128) << 20, deflatefixture::Kind::Exact);
    // Shows that the input itself is small, so a size check on the packed data would not stop it.
    ASSERT_LT(bomb.size(), 512000u);
    // Started after the stream is built, so that the memory used for building it is not counted as
    // a rise.
    peakmemory::Watch watch;
    std::string out;
    // No cap is passed, so this tests the default one.
    EXPECT_FALSE(ZlibUtil::uncompress(bomb.data(), unsigned(bomb.size()), out));
    EXPECT_TRUE(out.empty());
    // Where the peak cannot be measured, the memory check is left out and the refusal alone is
    // tested. The limit of 64 MiB is half of what the stream would expand to.
    if (watch.ok)
        EXPECT_LT(watch.riseBytes(), 64L << 20);
}

TEST(NaxoZlibUtil, ScrambledFormsForTheCacheRecords)
{
    const std::string data = pattern(5000);
    std::string packed;
    // Only the first 3000 of the 5000 bytes are packed, so the length argument is tested and not
    // just the size of the string.
    ZlibUtil::compressXor(data, 3000, StringUtil::SCRAMBLE_KEY, packed);
    std::string plain = packed;
    // XOR with the same key undoes itself, which leaves an ordinary zlib stream that zlib can
    // read.
    StringUtil::xorBytes(plain, StringUtil::SCRAMBLE_KEY);
    EXPECT_EQ(inflateWithZlib(plain, 15), data.substr(0, 3000));

    std::string out;
    // A copy, because xorUncompress unscrambles its input in place before inflating it.
    std::string record = packed;
    EXPECT_TRUE(ZlibUtil::xorUncompress(record, static_cast<int>(record.size()), StringUtil::SCRAMBLE_KEY, out));
    EXPECT_EQ(out, data.substr(0, 3000));
    EXPECT_EQ(record, plain) << "the caller's text is left unscrambled";
}

// The field is merged into the map: "a" is overwritten, "b" added and "c" left alone. A plain
// std::map::insert would keep the old "a".
TEST(NaxoProtoUtil, ToStdMapReplacesExistingKeys)
{
    google::protobuf::Map<std::string, std::string> field;
    field["a"] = "new";
    field["b"] = "2";
    std::map<std::string, std::string> out{{"a", "old"}, {"c", "3"}};
    ProtoUtil::toStdMap(field, out);
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"a", "new"}, {"b", "2"}, {"c", "3"}}));
}
