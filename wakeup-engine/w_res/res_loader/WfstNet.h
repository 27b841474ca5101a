// The WFST net the bigram filler decoder walks, in the image's own layout
// (8-byte nodes, 10-byte arcs), and the triphone-to-state mapping.
#pragma once

#include <cstdint>
#include <cstring>

namespace WKX {

// Holds plain pointers and has no destructor: copying a net copies only the pointers, and
// destroying it frees nothing.
struct WfstNet {
    const uint8_t* nodes = nullptr;
    uint32_t nodeCount = 0;
    const uint32_t* endNodes = nullptr;
    int32_t endNodeCount = 0;
    int32_t maxLevel = 0;
    const uint8_t* arcs = nullptr;
    uint32_t auxValue = 0;
    uint8_t* buffer = nullptr;
};

struct TriPhone2StateIdMap {
    int32_t* ids = nullptr;
    uint64_t count = 0;
};

namespace wfst {
enum { kNodeBytes = 8, kArcBytes = 10 };
// A node, or the first 8 bytes of an arc, in one little-endian load.
inline uint64_t load_le64(const uint8_t* p)
{
    uint64_t v;
    // Arcs lie 10 bytes apart, so p is often unaligned; a byte copy allows that where a direct
    // 64-bit read would not.
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}
// There is no bounds check, so i must be below nodeCount. The word_ functions can take several
// fields from this one load.
inline uint64_t node_word(const WfstNet& n, uint32_t i) { return load_le64(n.nodes + (size_t)i * kNodeBytes); }
inline int32_t word_level(uint64_t v) { return (int8_t)(uint8_t)v; }
inline int32_t word_first_arc(uint64_t v)
{
    const uint32_t f = (uint32_t)(v >> 8) & 0xFFFFFFu;
    // Flipping the sign bit and then subtracting it extends the sign: 0xFFFFFF becomes 0x7FFFFF -
    // 0x800000 = -1, while 5 stays 5.
    return (int32_t)(f ^ 0x800000u) - 0x800000; // 24-bit signed
}
inline uint32_t word_emitting(uint64_t v) { return (uint32_t)(v >> 32) & 0xFFFFu; }
inline uint32_t word_nonemitting(uint64_t v) { return (uint32_t)(v >> 48); }
inline int32_t node_level(const WfstNet& n, uint32_t i) { return (int8_t)n.nodes[(size_t)i * kNodeBytes]; }
inline int32_t node_first_arc(const WfstNet& n, uint32_t i) { return word_first_arc(node_word(n, i)); }
inline uint32_t node_emitting(const WfstNet& n, uint32_t i) { return word_emitting(node_word(n, i)); }
inline uint32_t node_nonemitting(const WfstNet& n, uint32_t i) { return word_nonemitting(node_word(n, i)); }
// An arc word holds the cost in bits 0 to 15, the target in 16 to 38 and the label in 39 to 61:
// cost 3, target 5 and label 2 make 3 + 5 * 2^16 + 2 * 2^39.
inline uint32_t word_cost(uint64_t v) { return (uint32_t)v & 0xFFFFu; }
inline uint32_t word_target(uint64_t v) { return (uint32_t)(v >> 16) & 0x7FFFFFu; }
inline uint32_t word_label(uint64_t v) { return (uint32_t)(v >> 39) & 0x7FFFFFu; }
inline uint32_t arc_cost(const uint8_t* a) { return word_cost(load_le64(a)); }
inline uint32_t arc_target(const uint8_t* a) { return word_target(load_le64(a)); }
inline uint32_t arc_label(const uint8_t* a) { return word_label(load_le64(a)); }
} // namespace wfst

} // namespace WKX
