// zlib and gzip streams at the chunk boundary, empty and damaged, and read
// back by zlib itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <google/protobuf/map.h>
#include <zlib.h>

#include "ProtoUtil.h"
#include "StringUtil.h"
#include "ZlibUtil.h"

namespace {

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
    std::memset(&stream, 0, sizeof stream);
    EXPECT_EQ(inflateInit2(&stream, windowBits), Z_OK);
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
    for (size_t n : {size_t(0), size_t(1), size_t(16384), size_t(16385), size_t(100000)}) {
        SCOPED_TRACE(n);
        const std::string data = pattern(n);
        std::string packed = "kept:";
        ZlibUtil::compress(data.data(), static_cast<unsigned>(n), packed, false, -1);
        ASSERT_EQ(packed.compare(0, 5, "kept:"), 0) << "out is appended to";
        packed.erase(0, 5);
        EXPECT_EQ(inflateWithZlib(packed, 15), data);
        std::string back;
        ZlibUtil::uncompress(packed.data(), static_cast<unsigned>(packed.size()), back);
        EXPECT_EQ(back, data);

        std::string gz;
        ZlibUtil::compress(data.data(), static_cast<unsigned>(n), gz, true, -1);
        ASSERT_GE(gz.size(), 18u);
        EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
        EXPECT_EQ(inflateWithZlib(gz, 31), data) << "gzip read back by zlib's inflate";
        std::string gzBack;
        ZlibUtil::uncompress(gz.data(), static_cast<unsigned>(gz.size()), gzBack, true);
        EXPECT_EQ(gzBack, data);
    }
}

TEST(NaxoZlibUtil, ADamagedMiddleKeepsWhatCameBefore)
{
    // Stored blocks (level 0) put the input bytes into the stream as they are,
    // so damage in the middle hits a known place.
    const std::string data = pattern(200000);
    std::string packed;
    ZlibUtil::compress(data.data(), static_cast<unsigned>(data.size()), packed, false, 0);
    // Walk the stored blocks (a header byte, LEN, NLEN, the bytes) and break
    // the LEN of the third one.
    size_t pos = 2;
    size_t before = 0;
    for (int block = 0; block < 2; ++block) {
        const size_t len = static_cast<unsigned char>(packed[pos + 1]) | static_cast<unsigned char>(packed[pos + 2]) << 8;
        before += len;
        pos += 5 + len;
        ASSERT_LT(pos + 5, packed.size());
    }
    std::string damaged = packed;
    damaged[pos + 1] ^= 0x55;  // LEN no longer matches NLEN
    std::string out;
    ZlibUtil::uncompress(damaged.data(), static_cast<unsigned>(damaged.size()), out);
    ASSERT_GT(out.size(), 0u);
    EXPECT_LE(out.size(), before) << "nothing from the damaged step on";
    EXPECT_EQ(out, data.substr(0, out.size()));

    std::string garbage = "not a zlib stream at all";
    std::string none;
    ZlibUtil::uncompress(garbage.data(), static_cast<unsigned>(garbage.size()), none);
    EXPECT_TRUE(none.empty());

    // A truncated stream gives what was decoded, without error.
    std::string truncated;
    ZlibUtil::uncompress(packed.data(), static_cast<unsigned>(packed.size() / 2), truncated);
    EXPECT_EQ(truncated, data.substr(0, truncated.size()));
    EXPECT_GT(truncated.size(), 0u);
}

TEST(NaxoZlibUtil, ScrambledFormsForTheCacheRecords)
{
    const std::string data = pattern(5000);
    std::string packed;
    ZlibUtil::compressXor(data, 3000, StringUtil::SCRAMBLE_KEY, packed);
    std::string plain = packed;
    StringUtil::xorBytes(plain, StringUtil::SCRAMBLE_KEY);
    EXPECT_EQ(inflateWithZlib(plain, 15), data.substr(0, 3000));

    std::string out;
    std::string record = packed;
    ZlibUtil::xorUncompress(record, static_cast<int>(record.size()), StringUtil::SCRAMBLE_KEY, out);
    EXPECT_EQ(out, data.substr(0, 3000));
    EXPECT_EQ(record, plain) << "the caller's text is left unscrambled";
}

TEST(NaxoProtoUtil, ToStdMapReplacesExistingKeys)
{
    google::protobuf::Map<std::string, std::string> field;
    field["a"] = "new";
    field["b"] = "2";
    std::map<std::string, std::string> out{{"a", "old"}, {"c", "3"}};
    ProtoUtil::toStdMap(field, out);
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"a", "new"}, {"b", "2"}, {"c", "3"}}));
}
