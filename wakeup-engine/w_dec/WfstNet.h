// The WFST net the bigram filler decoder walks, in the image's own layout
// (8-byte nodes, 10-byte arcs), and the triphone-to-state mapping.
#pragma once

#include <cstdint>

namespace WKX {

// A plain view with no destructor: copies share the same memory, and freeing it is left to whoever
// filled it in.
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
// Byte 0 is read as signed, so 0xFF is level -1. The caller keeps i below nodeCount.
inline int32_t node_level(const WfstNet& n, uint32_t i) { return (int8_t)n.nodes[i * kNodeBytes]; }
inline int32_t node_first_arc(const WfstNet& n, uint32_t i)
{
    const uint8_t* p = n.nodes + i * kNodeBytes;
    const uint32_t v = p[1] | (uint32_t)p[2] << 8 | (uint32_t)p[3] << 16;
    // Flipping the sign bit and subtracting it extends the sign: 0xFFFFFF becomes 0x7FFFFF -
    // 0x800000 = -1, while 5 stays 5.
    return (int32_t)(v ^ 0x800000u) - 0x800000; // 24-bit signed
}
inline uint32_t node_emitting(const WfstNet& n, uint32_t i)
{
    const uint8_t* p = n.nodes + i * kNodeBytes;
    return p[4] | (uint32_t)p[5] << 8;
}
inline uint32_t node_nonemitting(const WfstNet& n, uint32_t i)
{
    const uint8_t* p = n.nodes + i * kNodeBytes;
    return p[6] | (uint32_t)p[7] << 8;
}
inline uint32_t arc_cost(const uint8_t* a) { return a[0] | (uint32_t)a[1] << 8; }
// The target has 23 bits; the top bit of byte 4 is masked off because it is the label's lowest
// bit.
inline uint32_t arc_target(const uint8_t* a) { return a[2] | (uint32_t)a[3] << 8 | (uint32_t)(a[4] & 0x7F) << 16; }
inline uint32_t arc_label(const uint8_t* a)
{
    // Also 23 bits, spread over four bytes: byte 4 = 0x80 and byte 5 = 0x01 give 1 | 2 = 3.
    return (uint32_t)(a[4] >> 7) | (uint32_t)a[5] << 1 | (uint32_t)a[6] << 9 | (uint32_t)(a[7] & 0x3F) << 17;
}
} // namespace wfst

} // namespace WKX
