// The named-entry tables of model bodies and their parser: entries found by
// name, their data offsets, padded and unpadded copies into a model's block
// (bounded by it), and the name-pattern counters the builders count layers
// with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace WKX {

// The layout of one head size.
struct MlpHeadLayout {
    int maxEntries;
    size_t size, innerAt, outerAt, namesAt, typesAt, pairLoAt, pairHiAt;
};
// 128 entries, 13400 bytes.
struct MlpResHeaderV3 {
    static constexpr MlpHeadLayout layout{128, 13400, 84, 596, 1108, 9300, 11348, 11860};
};
// 256 entries, 25688 bytes.
struct MlpResHeaderCnn {
    static constexpr MlpHeadLayout layout{256, 25688, 84, 1108, 2132, 18516, 0, 0};
};

enum { kMlpTypeAt = 16, kMlpCountAt = 48, kMlpParamCountAt = 12372, kMlpParamNamesAt = 12376,
       kMlpParamValuesAt = 12888 };

// Element size of a value type name ("double" 8 ... "char" 1); 0 for others.
int mlp_type_size(const char* name);
// pad32(n): n when 1 or a multiple of 32, else the next multiple of 32.
inline uint64_t pad32(int64_t n) { return n == 1 || n % 32 == 0 ? (uint64_t)n : (uint64_t)((n / 32 + 1) * 32); }

class MlpHeaderParser {
public:
    // head: the table's bytes (a copy is kept); data, dataLen: the data area.
    MlpHeaderParser(const MlpHeadLayout& layout, const void* head, const void* data, uint64_t dataLen);

    std::string type_name() const;
    int count() const { return count_; }
    int find_entry(const char* name) const;
    uint64_t entry_offset(int i) const;
    uint64_t aligned_element_total() const;
    int count_numbered(const char* pattern) const;
    int count_layers_by_pattern(const char* pattern) const;
    int count_layers_by_prefix(const char* prefix) const;
    uint64_t get_entry_pair(const char* name) const;
    int find_param(const char* name) const;
    std::string param_value(int k) const;
    int32_t get_output_dim(const char* name) const;
    int32_t dim_inner(int i) const;
    int32_t dim_outer(int i) const;
    std::string entry_name(int i) const;
    std::string entry_type(int i) const;

    // The model's block of `bytes` bytes (aligned_malloc; the caller owns it)
    // bound as below; null, and nothing bound, when it cannot be had or
    // passes 256 MiB.
    uint8_t* alloc_block(uint64_t bytes);
    // Every later copy must lie within [begin, begin + size): one that would
    // pass the end writes nothing and refuses the model (overrun()). Before
    // a block is bound every copy that writes is refused.
    void bind_block(uint8_t* begin, uint64_t size);

    // Padded copy: *out = dst; the entry's rows and row lengths padded to
    // pad32 and zero-filled. Returns the next free destination.
    template <class T>
    uint8_t* register_value_typed(const char* name, T** out, uint8_t* dst);
    // Unpadded copy: rows x cols elements; a missing entry is logged.
    template <class T>
    uint8_t* register_value_typed_noalign(const char* name, T** out, uint8_t* dst);

    // True once a copy would have read past the data area (the entry's own
    // type may be narrower than the copy's element) or written past the
    // block: the model is refused.
    bool overrun() const { return overrun_; }

private:
    const uint8_t* field(size_t at) const { return head_.data() + at; }
    int32_t i32(size_t at) const;
    // The entry's bytes for a copy of rows x cols elements of width w, or null.
    const uint8_t* source(int i, size_t w);
    // True when n bytes at dst lie within the bound block; else logged and
    // the model refused.
    bool fits(const char* name, const uint8_t* dst, uint64_t n);

    MlpHeadLayout layout_;
    std::vector<uint8_t> head_;
    const uint8_t* data_;
    uint64_t dataLen_;
    int count_;
    bool overrun_ = false;
    const uint8_t* blockBegin_ = nullptr;
    const uint8_t* blockEnd_ = nullptr;
};

} // namespace WKX
