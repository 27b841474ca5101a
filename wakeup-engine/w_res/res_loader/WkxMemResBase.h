// The base of every in-memory network a loader builds: one 32-byte aligned
// block holding all its values, and the three questions the evaluators ask.
// Each network names its kind, so a reader refuses a network of another.
#pragma once

#include <cstdint>

namespace WKX {

enum class MemResKind {
    DnnFloat,
    DnnFix,
    DnnSparseFix,
    CnnFloat,
    CnnFix,
    DecConfidence,
    DecConfidenceFix,
    CnnVectorFloat,
    CnnVectorFix,
};

// Two fixed-point words of an entry, as the table holds them.
struct QPair {
    uint32_t lo;
    uint32_t hi;
};
inline QPair qpair(uint64_t v) { return QPair{(uint32_t)v, (uint32_t)(v >> 32)}; }

class WkxMemResBase {
public:
    virtual ~WkxMemResBase();
    virtual const void* get_prior() const { return nullptr; }
    virtual uint32_t get_output_count() const { return 0; }
    virtual uint32_t get_input_dim() const { return 0; }
    virtual MemResKind kind() const = 0;

    uint8_t* block = nullptr; // aligned_malloc; freed by the destructor
};

// The network as the kind asked for, or null.
template <class T>
T* mem_res_cast(WkxMemResBase* res)
{
    return res && res->kind() == T::kKind ? static_cast<T*>(res) : nullptr;
}

} // namespace WKX
