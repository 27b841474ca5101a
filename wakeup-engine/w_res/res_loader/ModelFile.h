// The model file: a snappy image of an 84-byte outer head ("sarnova", type
// text, body MD5), a section head and the body.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace WKX {

enum {
    kModelHeadSize = 84,
    kModelTypeAt = 10,
    kModelMd5At = 20,
    // Offsets inside the section head (which starts at 84).
    kSectionHeadLenAt = 2,
    kSectionNameAt = 4,
    kSectionFormatAt = 38,
    kSectionCountAt = 60,
    kSectionBodyLenAt = 96,
    kSectionCipherAt = 104,
    kSectionHeadSize = 128,
    // The age and gender bodies lie at a fixed place.
    kAgeGenderBodyAt = 444,
};

// The 128-byte section head of the WFST family, the model files and the
// grammars, as its readers see it.
struct ResSectionHead {
    uint16_t kind = 0;
    uint16_t headLen = 0;
    char typeName[33] = {}; // NUL-terminated copy of the 32-byte field
    const uint8_t* rawType = nullptr; // the 32 bytes as stored
    uint16_t version = 0;
    uint16_t format = 0;
    const uint8_t* magic = nullptr; // 8 bytes
    uint16_t sectionCount = 0;
    const uint8_t* fingerprint = nullptr; // 32 bytes, then byte 94
    uint64_t storedLen = 0;
    char cipher[9] = {};
    uint64_t decompressedLen = 0;
};

enum {
    kSectionKindAt = 0,
    kSectionVersionAt = 36,
    kSectionMagicAt = 44,
    kSectionMd5At = 62,
    kSectionDecompressedAt = 120,
};

inline uint64_t read_le(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// False when fewer than 128 bytes are there.
inline bool read_section_head(const void* data, uint64_t len, ResSectionHead& h)
{
    if (!data || len < kSectionHeadSize)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    h.kind = (uint16_t)read_le(p + kSectionKindAt, 2);
    h.headLen = (uint16_t)read_le(p + kSectionHeadLenAt, 2);
    std::memcpy(h.typeName, p + kSectionNameAt, 32);
    h.typeName[32] = '\0';
    h.rawType = p + kSectionNameAt;
    h.version = (uint16_t)read_le(p + kSectionVersionAt, 2);
    h.format = (uint16_t)read_le(p + kSectionFormatAt, 2);
    h.magic = p + kSectionMagicAt;
    h.sectionCount = (uint16_t)read_le(p + kSectionCountAt, 2);
    h.fingerprint = p + kSectionMd5At;
    h.storedLen = read_le(p + kSectionBodyLenAt, 8);
    std::memcpy(h.cipher, p + kSectionCipherAt, 8);
    h.cipher[8] = '\0';
    h.decompressedLen = read_le(p + kSectionDecompressedAt, 8);
    return true;
}

// The head as writers fill it: kind 1, length 128, version 1000, format 3,
// "sarnova", reserved 128 at 112.
inline void write_section_head(uint8_t* out, const char* typeName, uint16_t sectionCount, const char* md5Hex,
                               uint64_t storedLen, const char* cipher, uint64_t decompressedLen)
{
    auto put = [out](int at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            out[at + i] = (uint8_t)(v >> (8 * i));
    };
    std::memset(out, 0, kSectionHeadSize);
    put(kSectionKindAt, 1, 2);
    put(kSectionHeadLenAt, kSectionHeadSize, 2);
    std::memcpy(out + kSectionNameAt, typeName, strnlen(typeName, 32));
    put(kSectionVersionAt, 1000, 2);
    put(kSectionFormatAt, 3, 2);
    std::memcpy(out + kSectionMagicAt, "sarnova", 8);
    put(kSectionCountAt, sectionCount, 2);
    if (md5Hex)
        std::memcpy(out + kSectionMd5At, md5Hex, strnlen(md5Hex, 32));
    put(kSectionBodyLenAt, storedLen, 8);
    std::memcpy(out + kSectionCipherAt, cipher, strnlen(cipher, 8));
    put(112, 128, 8);
    put(kSectionDecompressedAt, decompressedLen, 8);
}

} // namespace WKX

namespace WKX {

// Walks the sections of a container whose top head is at data (len bytes):
// the first section at the top head's length, the count at its offset 60.
// Calls visit(name, body, bodyLen) for each; false when a section reaches
// past the data (the walk stops there).
template <class Visit>
bool walk_sections(const uint8_t* data, uint64_t len, Visit visit)
{
    if (len < kSectionHeadSize)
        return false;
    const uint64_t count = read_le(data + kSectionCountAt, 2);
    uint64_t at = read_le(data + kSectionHeadLenAt, 2);
    for (uint64_t s = 0; s < count; ++s) {
        if (at > len || len - at < kSectionHeadSize)
            return false;
        const uint8_t* head = data + at;
        const uint64_t h = read_le(head + kSectionHeadLenAt, 2), body = read_le(head + kSectionBodyLenAt, 8);
        if (h < kSectionHeadSize || h > len - at || body > len - at - h)
            return false;
        const char* name = reinterpret_cast<const char*>(head + kSectionNameAt);
        visit(std::string(name, strnlen(name, 32)), head + h, body);
        at += h + body;
    }
    return true;
}

} // namespace WKX
