// Helpers several loaders share: length-prefixed snappy blocks, 32-byte
// aligned blocks and the text splitter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MySARN_ESR {
namespace snappy {

// The block: a little-endian uint32 total T (its own 4 bytes included), then
// T - 4 bytes of raw snappy data. The caller passes the bytes it holds (len):
// a total below 4 or beyond len gives 0. Decompresses into *out, which holds
// outCap bytes; returns the uncompressed length, 0 on any failure.
uint64_t Unzip(const void* block, uint64_t len, char** out, uint64_t outCap);
// The same block lying inside buf at from (len bytes), decompressed into buf
// from 0 (buf holds cap bytes). The output may run up to the unread input
// but never over it: data that would overwrite what is still to be read
// fail. With a table, every output byte b becomes table[b] (copies repeat
// output already substituted, so only literals go through it). Returns the
// uncompressed length, 0 on any failure.
uint64_t UnzipInPlace(char* buf, uint64_t cap, uint64_t from, uint64_t len, const uint8_t* table = nullptr);
// The uncompressed length of such a block, 0 when it cannot be read.
uint64_t UnzipLength(const void* block, uint64_t len);
// The same block into a new array (*out, released with delete[]); its length,
// 0 when the data do not decompress (an empty array is still stored).
int32_t UnzipAlloc(const void* block, uint64_t len, char** out);

} // namespace snappy
} // namespace MySARN_ESR

// size + 32 bytes from malloc, advanced to the next multiple of 32 by 1 to 32
// bytes; the advance is kept in the byte before the address. Null on failure.
void* aligned_malloc(size_t size);
void aligned_free(void* p);

// Splits the first maxLen bytes at every byte of delims and at NUL; a GBK
// lead byte (0x80 to 0xFE) and its non-NUL follower never split. Empty
// pieces are dropped. Returns 0.
int32_t str_split(const std::string& text, std::vector<std::string>& out, const char* delims,
                  uint32_t maxLen = 0xFFFFFFFF);
