/*
 * Reads the named-entry table at the head of a model body and copies chosen entries out of the
 * data area into one block. A name is resolved to an index, the index to a byte offset by adding
 * up the entries before it, and the copy then passes a read check and a write check. Each copy
 * returns the next free destination, so a builder chains the calls once a block is bound. A failed
 * check sets a flag that is not cleared here, so the result can be tested once at the end of the
 * chain.
 */
#include "MlpResHeader.h"

#include "res_helpers.h"
#include "wkx_log.h"
#include "wkx_str.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace WKX {

// Before C++17 these definitions are needed to link, because the constructor binds a layout to a
// reference.
constexpr MlpHeadLayout MlpResHeaderV3::layout;
constexpr MlpHeadLayout MlpResHeaderCnn::layout;

int mlp_type_size(const char* name)
{
    // Comparing 8 characters takes in the closing NUL, so the whole name must match: "floats" is
    // not "float".
    static const struct {
        const char* name;
        int size;
    } types[] = {{"double", 8}, {"float", 4}, {"int", 4}, {"short", 2}, {"ushort", 2}, {"uchar", 1}, {"char", 1}};
    for (const auto& t : types)
        if (std::strncmp(name, t.name, 8) == 0)
            return t.size;
    return 0;
}

// The head must have layout.size readable bytes. The data area is not copied and must outlive the
// parser's copies.
MlpHeaderParser::MlpHeaderParser(const MlpHeadLayout& layout, const void* head, const void* data, uint64_t dataLen)
    : layout_(layout),
      head_(static_cast<const uint8_t*>(head), static_cast<const uint8_t*>(head) + layout.size),
      data_(static_cast<const uint8_t*>(data)), dataLen_(dataLen)
{
    // The clamp keeps table loops inside the copied head: a stored count of -3 becomes 0, and 500
    // becomes 128 under the smaller layout.
    count_ = std::max(0, std::min(i32(kMlpCountAt), layout_.maxEntries));
}

int32_t MlpHeaderParser::i32(size_t at) const
{
    // Copied byte by byte because the offset need not be aligned for an int32_t.
    int32_t v;
    std::memcpy(&v, field(at), 4);
    return v;
}

std::string MlpHeaderParser::type_name() const
{
    return std::string(reinterpret_cast<const char*>(field(kMlpTypeAt)), strnlen((const char*)field(kMlpTypeAt), 32));
}

// Neither index nor value is checked here: i must lie in 0 .. count() - 1, and a negative
// dimension comes back as stored.
int32_t MlpHeaderParser::dim_inner(int i) const { return i32(layout_.innerAt + 4 * (size_t)i); }
int32_t MlpHeaderParser::dim_outer(int i) const { return i32(layout_.outerAt + 4 * (size_t)i); }

std::string MlpHeaderParser::entry_name(int i) const
{
    const char* p = reinterpret_cast<const char*>(field(layout_.namesAt + 64 * (size_t)i));
    return std::string(p, strnlen(p, 64));
}

std::string MlpHeaderParser::entry_type(int i) const
{
    const char* p = reinterpret_cast<const char*>(field(layout_.typesAt + 8 * (size_t)i));
    return std::string(p, strnlen(p, 8));
}

// With duplicate names the first entry wins. A name filling all 64 bytes needs no NUL to match.
int MlpHeaderParser::find_entry(const char* name) const
{
    for (int i = 0; i < count_; ++i)
        if (std::strncmp(reinterpret_cast<const char*>(field(layout_.namesAt + 64 * (size_t)i)), name, 64) == 0)
            return i;
    return -1;
}

// Entries lie back to back in table order, without padding: after a 3 x 2 float and a 4 x 1 short,
// the next starts at 24 + 8 = 32.
uint64_t MlpHeaderParser::entry_offset(int i) const
{
    uint64_t off = 0;
    for (int j = 0; j < i && j < count_; ++j) {
        // The element size of the first entry bearing the same name.
        const int first = find_entry(entry_name(j).c_str());
        const int size = mlp_type_size(entry_type(first < 0 ? j : first).c_str());
        // A negative dimension counts as 0, so such an entry takes no room.
        off += (uint64_t)size * (uint64_t)(uint32_t)std::max(0, dim_inner(j)) *
               (uint64_t)(uint32_t)std::max(0, dim_outer(j));
    }
    return off;
}

// Counts elements, not bytes, with the padding of register_value_typed: inner 40 and outer 3 give
// 64 * 32 = 2048.
uint64_t MlpHeaderParser::aligned_element_total() const
{
    uint64_t total = 0;
    for (int i = 0; i < count_; ++i)
        total += pad32(std::max(0, dim_inner(i))) * pad32(std::max(0, dim_outer(i)));
    return total;
}

int MlpHeaderParser::count_numbered(const char* pattern) const
{
    const char* star = std::strchr(pattern, '*');
    int n = 0;
    for (int i = 0; i < count_; ++i) {
        const std::string name = entry_name(i);
        if (!star) {
            n += name == pattern;
            continue;
        }
        const size_t p = (size_t)(star - pattern);
        if (name.size() != std::strlen(pattern) || !std::isdigit((unsigned char)name[p]))
            continue;
        int diff = 0;
        for (size_t k = 0; k < name.size(); ++k)
            diff += name[k] != pattern[k];
        // The digit itself always differs from '*', so one difference means the rest is equal:
        // "w*_b" counts "w3_b" but neither "w12_b" nor "v3_b".
        n += diff == 1;
    }
    return n;
}

namespace {

bool wildcard(const char* p, const char* s)
{
    if (*p == '\0')
        return *s == '\0';
    // The star either ends here or swallows one more character. This must come before the test for
    // an exhausted name, so that a trailing star can match nothing.
    if (*p == '*')
        return wildcard(p + 1, s) || (*s && wildcard(p, s + 1));
    if (*s == '\0')
        return false;
    return (*p == '?' || std::tolower((unsigned char)*p) == std::tolower((unsigned char)*s)) && wildcard(p + 1, s + 1);
}

// Layers among matching names: names of four parts or more by their second
// part's number, every other name once.
template <class Match>
int count_layers(const MlpHeaderParser& h, Match match)
{
    std::set<int> numbers;
    int single = 0;
    for (int i = 0; i < h.count(); ++i) {
        const std::string name = h.entry_name(i);
        if (!match(name))
            continue;
        std::vector<std::string> parts;
        size_t at = 0;
        for (size_t us; (us = name.find('_', at)) != std::string::npos; at = us + 1)
            parts.push_back(name.substr(at, us - at));
        parts.push_back(name.substr(at));
        // "l_2_w_x", "l_2_b_x", "l_3_w_x" and "out_w" give the numbers {2, 3} and one single, so 3
        // layers. The first part is not compared: "m_2_w_x" would add nothing.
        if (parts.size() >= 4)
            numbers.insert(str_to_int(parts[1].c_str()));
        else
            ++single;
    }
    return single + (int)numbers.size();
}

} // namespace

int MlpHeaderParser::count_layers_by_pattern(const char* pattern) const
{
    // A pattern of 16 characters or more counts nothing, even if names would match it.
    if (std::strlen(pattern) >= 16 || count_ == 0)
        return 0;
    return count_layers(*this, [&](const std::string& n) { return wildcard(pattern, n.c_str()); });
}

int MlpHeaderParser::count_layers_by_prefix(const char* prefix) const
{
    // Characters of the prefix past the fifteenth are ignored. Unlike the pattern match, this
    // comparison is case-sensitive.
    const size_t n = strnlen(prefix, 15);
    return count_layers(*this, [&](const std::string& name) { return name.compare(0, n, prefix, n) == 0; });
}

uint64_t MlpHeaderParser::get_entry_pair(const char* name) const
{
    const int i = find_entry(name);
    // A zero pairLoAt marks a layout without pair columns; it gives the same all-ones result as an
    // unknown name.
    if (i < 0 || layout_.pairLoAt == 0)
        return ~0ull;
    uint32_t lo, hi;
    std::memcpy(&lo, field(layout_.pairLoAt + 4 * (size_t)i), 4);
    std::memcpy(&hi, field(layout_.pairHiAt + 4 * (size_t)i), 4);
    return (uint64_t)hi << 32 | lo;
}

int MlpHeaderParser::find_param(const char* name) const
{
    if (layout_.size < kMlpParamValuesAt)
        return -1;
    // At most 32 slots: 32 names of 16 bytes from 12376 end at 12888, where the values begin.
    const int n = std::max(0, std::min(i32(kMlpParamCountAt), 32));
    for (int k = 0; k < n; ++k)
        if (std::strncmp(reinterpret_cast<const char*>(field(kMlpParamNamesAt + 16 * (size_t)k)), name, 16) == 0)
            return k;
    return -1;
}

// k must be an index that find_param returned, never its -1.
std::string MlpHeaderParser::param_value(int k) const
{
    const char* p = reinterpret_cast<const char*>(field(kMlpParamValuesAt + 16 * (size_t)k));
    return std::string(p, strnlen(p, 16));
}

int32_t MlpHeaderParser::get_output_dim(const char* name) const
{
    const int i = find_entry(name);
    if (i < 0) {
        WKX_LOG(ERROR) << "get_output_dim" << " | register_value_typed: can't find  " << name << " in resource"
                       << WKX_ERR_RET(0);
        return 0;
    }
    return dim_outer(i);
}

// The width w is that of the copy's element, not of the type the table declares.
const uint8_t* MlpHeaderParser::source(int i, size_t w)
{
    const int64_t rows = dim_outer(i), cols = dim_inner(i);
    const uint64_t off = entry_offset(i);
    // The offset is tested first, as the subtraction would wrap otherwise. Dividing the remainder
    // by w avoids an overflowing product: with 100 bytes, offset 60 and w = 4, up to 10 elements
    // pass.
    if (rows < 0 || cols < 0 || off > dataLen_ || (uint64_t)rows * (uint64_t)cols > (dataLen_ - off) / w) {
        overrun_ = true;
        return nullptr;
    }
    return data_ + off;
}

uint8_t* MlpHeaderParser::alloc_block(uint64_t bytes)
{
    // The table's dimensions size the block, not its data: a few bytes of
    // file may declare a terabyte. No wake-up model comes near this.
    constexpr uint64_t kMaxBlockBytes = (uint64_t)1 << 28;
    uint8_t* b = bytes <= kMaxBlockBytes ? static_cast<uint8_t*>(aligned_malloc((size_t)bytes + 4)) : nullptr;
    // The four extra bytes allocated stay outside the bound range, so no copy may use them.
    if (b)
        bind_block(b, bytes);
    return b;
}

void MlpHeaderParser::bind_block(uint8_t* begin, uint64_t size)
{
    blockBegin_ = begin;
    blockEnd_ = begin + size;
}

bool MlpHeaderParser::fits(const char* name, const uint8_t* dst, uint64_t n)
{
    // dst may equal the end, which lets an empty entry close a full block. Comparing n with the
    // room left avoids overflow in dst + n.
    if (blockBegin_ && dst >= blockBegin_ && dst <= blockEnd_ && n <= (uint64_t)(blockEnd_ - dst))
        return true;
    if (!overrun_) // the first refusal tells; the model is refused anyway
        WKX_LOG(ERROR) << "register_value_typed" << " | " << name << " would pass the end of the block"
                       << WKX_ERR_RET(0);
    overrun_ = true;
    return false;
}

template <class T>
uint8_t* MlpHeaderParser::register_value_typed(const char* name, T** out, uint8_t* dst)
{
    *out = reinterpret_cast<T*>(dst);
    const int i = find_entry(name);
    // A missing entry is passed over quietly. *out is then still dst, where the next entry may
    // land, so a non-null pointer does not prove the entry exists.
    if (i < 0)
        return dst;
    const uint8_t* src = source(i, sizeof(T));
    if (!src)
        return dst;
    const uint64_t rows = (uint64_t)dim_outer(i), cols = (uint64_t)dim_inner(i);
    // For 40 rows of 3 floats this gives 64 rows of 32, or 8192 bytes: 12 bytes are copied to the
    // start of each 128-byte row, and the rest stays zero.
    const uint64_t pr = pad32((int64_t)rows), pc = pad32((int64_t)cols);
    if (!fits(name, dst, pr * pc * sizeof(T)))
        return dst;
    std::memset(dst, 0, pr * pc * sizeof(T));
    // Rows of no values copy nothing, however many a table declares.
    for (uint64_t r = 0; cols > 0 && r < rows; ++r)
        std::memcpy(dst + r * pc * sizeof(T), src + r * cols * sizeof(T), cols * sizeof(T));
    // The step is the padded size; a 1 x 1 float advances by only 4 bytes, so the next entry need
    // not start on a 32-byte boundary.
    return dst + pr * pc * sizeof(T);
}

template <class T>
uint8_t* MlpHeaderParser::register_value_typed_noalign(const char* name, T** out, uint8_t* dst)
{
    *out = reinterpret_cast<T*>(dst);
    const int i = find_entry(name);
    // A missing entry is logged but does not set overrun_, so this alone does not refuse the
    // model.
    if (i < 0) {
        WKX_LOG(ERROR) << "register_value_typed_noalign" << " | register_value_typed: can't find  " << name
                       << " in resource" << WKX_ERR_RET((const void*)dst);
        return dst;
    }
    const uint8_t* src = source(i, sizeof(T));
    if (!src)
        return dst;
    const uint64_t n = (uint64_t)dim_outer(i) * (uint64_t)dim_inner(i) * sizeof(T);
    if (!fits(name, dst, n))
        return dst;
    // Stored and copied rows are both packed, so one copy moves them all.
    std::memcpy(dst, src, n);
    return dst + n;
}

// The template bodies are in this source file, so other sources can link just the element types
// listed here; uint8_t has the padded copy only.
template uint8_t* MlpHeaderParser::register_value_typed<float>(const char*, float**, uint8_t*);
template uint8_t* MlpHeaderParser::register_value_typed<int32_t>(const char*, int32_t**, uint8_t*);
template uint8_t* MlpHeaderParser::register_value_typed<int16_t>(const char*, int16_t**, uint8_t*);
template uint8_t* MlpHeaderParser::register_value_typed<int8_t>(const char*, int8_t**, uint8_t*);
template uint8_t* MlpHeaderParser::register_value_typed<uint8_t>(const char*, uint8_t**, uint8_t*);
template uint8_t* MlpHeaderParser::register_value_typed_noalign<float>(const char*, float**, uint8_t*);
template uint8_t* MlpHeaderParser::register_value_typed_noalign<int32_t>(const char*, int32_t**, uint8_t*);
template uint8_t* MlpHeaderParser::register_value_typed_noalign<int16_t>(const char*, int16_t**, uint8_t*);
template uint8_t* MlpHeaderParser::register_value_typed_noalign<int8_t>(const char*, int8_t**, uint8_t*);

} // namespace WKX
