#include "ResLoader_Filler.h"

#include "res_helpers.h"
#include "res_text.h"
#include "wkx_ini.h"
#include "wkx_log.h"
#include "wkx_subst_tables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace WKX {

namespace {

const char kMagic[8] = {'s', 'a', 'r', 'n', 'o', 'v', 'a', '\0'};

// The line reading is built twice, for plain x86-64 and with the one-uop
// shifts of BMI2; its helpers are inlined into both.
#define WKX_FORCE_INLINE inline __attribute__((always_inline))

// A name (at most 7 bytes) as one word: its bytes and, in the top byte, its
// length + 1, so that no key is 0 and names that differ in length differ.
uint64_t name_key(const char* p, size_t n)
{
    n = std::min<size_t>(n, 7);
    uint64_t k = 0;
    std::memcpy(&k, p, n); // little-endian: the length byte stays on top
    return k | (uint64_t)(n + 1) << 56;
}

// The net's names in order of first appearance, "-" first, found by their
// keys in an open-addressed table (every net line looks one up).
class Symbols {
public:
    Symbols() : slots_(64, Slot{0, 0}) { index(name_key("-", 1)); }
    WKX_FORCE_INLINE uint16_t index(uint64_t k)
    {
        for (size_t i = hash(k);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key == k)
                return slots_[i].index;
            if (slots_[i].key == 0) {
                const uint16_t idx = (uint16_t)keys_.size();
                keys_.push_back(k);
                slots_[i] = Slot{k, idx};
                if (keys_.size() * 8 > slots_.size()) // sparse: most lookups hit at once
                    grow();
                return idx;
            }
        }
    }
    const std::vector<uint64_t>& keys() const { return keys_; }

private:
    struct Slot {
        uint64_t key;
        uint16_t index;
    };
    WKX_FORCE_INLINE size_t hash(uint64_t k) const
    {
        k ^= k >> 29;
        return (size_t)((k * 0x9E3779B97F4A7C15ull) >> 40) & (slots_.size() - 1);
    }
    void grow()
    {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, Slot{0, 0});
        for (const Slot& s : old)
            if (s.key) {
                size_t i = hash(s.key);
                while (slots_[i].key)
                    i = (i + 1) & (slots_.size() - 1);
                slots_[i] = s;
            }
    }
    std::vector<Slot> slots_;
    std::vector<uint64_t> keys_;
};

void add_id(Filler_Arc& u, const char* b, const char* e)
{
    if (u.nStateNum < 2)
        u.stateId[u.nStateNum++] = (uint16_t)dec16(b, e);
}

// A line of printable ASCII bytes: trimmed of blanks, split at commas and
// its first field at blanks, all in place. 0: a unit; 1: blank; -1: commas
// only; 2: the line needs the general reading.
int fast_unit(const char* b, const char* e, Filler_Arc& u, Symbols& symbols)
{
    for (const char* p = b; p < e; ++p)
        if ((unsigned char)*p < 0x20 || (unsigned char)*p >= 0x80)
            return 2;
    while (b < e && *b == ' ')
        ++b;
    while (e > b && e[-1] == ' ')
        --e;
    if (b == e)
        return 1;
    const char* f[3][2];
    int n = 0;
    for (const char* p = b; p < e && n < 3;) {
        const char* q = p;
        while (q < e && *q != ',')
            ++q;
        if (q > p) {
            f[n][0] = p;
            f[n][1] = q;
            ++n;
        }
        p = q + 1;
    }
    if (n == 0)
        return -1;
    u.stateId[0] = u.stateId[1] = 0xFFFF;
    u.nStateNum = 0;
    for (const char* p = f[0][0]; p < f[0][1];) {
        const char* q = p;
        while (q < f[0][1] && *q != ' ')
            ++q;
        if (q > p)
            add_id(u, p, q);
        p = q + 1;
    }
    u.nValue = n > 1 ? dec16(f[1][0], f[1][1]) : 0;
    u.nSymbolId = n > 2 ? symbols.index(name_key(f[2][0], (size_t)(f[2][1] - f[2][0]))) : 0;
    return 0;
}

// The general reading of one line (GBK or UTF-8 bytes, control characters).
int general_unit(std::string line, Filler_Arc& u, Symbols& symbols)
{
    str_trim(line, " ");
    const std::vector<std::string> fields = split_text(line, ",");
    if (fields.empty())
        return str_trim(line, " ") == 0 ? 1 : -1;
    u.stateId[0] = u.stateId[1] = 0xFFFF;
    u.nStateNum = 0;
    std::vector<std::string> ids;
    str_split(fields[0], ids, " ");
    for (const std::string& id : ids)
        add_id(u, id.data(), id.data() + id.size());
    u.nValue = fields.size() > 1 ? dec16(fields[1]) : 0;
    u.nSymbolId = fields.size() > 2 ? symbols.index(name_key(fields[2].data(), fields[2].size())) : 0;
    return 0;
}

// The next line end of the text under the three-byte rule of its splitter.
const char* line_end(const char* p, const char* end)
{
    for (;;) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', (size_t)(end - p)));
        if (!nl)
            return end;
        // A line feed within the two bytes after a byte from 0x80 belongs to it.
        const char* back = nl;
        bool inside = false;
        for (const char* q = p; q < nl;) {
            if ((unsigned char)*q >= 0x80) {
                if (q + 3 > nl) {
                    inside = true;
                    back = q + 3;
                    break;
                }
                q += 3;
            } else {
                ++q;
            }
        }
        if (!inside)
            return nl;
        p = back;
        if (p >= end)
            return end;
    }
}

// One bit per byte of 64: line feeds, blanks, commas, digits, and the bytes
// that only the general reading takes (below 0x20 but the line feed, from
// 0x80 up).
struct Masks {
    uint64_t nl, sp, cm, dg, odd;
};

Masks masks_portable(const char* p)
{
    Masks m{0, 0, 0, 0, 0};
    for (int i = 0; i < 64; ++i) {
        const unsigned char c = (unsigned char)p[i];
        const uint64_t bit = (uint64_t)1 << i;
        m.nl |= c == '\n' ? bit : 0;
        m.sp |= c == ' ' ? bit : 0;
        m.cm |= c == ',' ? bit : 0;
        m.dg |= (unsigned)(c - '0') < 10u ? bit : 0;
        m.odd |= (c < 0x20 && c != '\n') || c >= 0x80 ? bit : 0;
    }
    return m;
}

#ifdef __SSE2__
WKX_FORCE_INLINE Masks masks_sse2(const char* p)
{
    Masks m{0, 0, 0, 0, 0};
    const __m128i nl = _mm_set1_epi8('\n'), sp = _mm_set1_epi8(' '), cm = _mm_set1_epi8(',');
    const __m128i lo = _mm_set1_epi8('0' - 1), hi = _mm_set1_epi8('9' + 1), ctl = _mm_set1_epi8(0x20);
    for (int j = 0; j < 4; ++j) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
        const int s = 16 * j;
        const __m128i isNl = _mm_cmpeq_epi8(v, nl);
        m.nl |= (uint64_t)(uint16_t)_mm_movemask_epi8(isNl) << s;
        m.sp |= (uint64_t)(uint16_t)_mm_movemask_epi8(_mm_cmpeq_epi8(v, sp)) << s;
        m.cm |= (uint64_t)(uint16_t)_mm_movemask_epi8(_mm_cmpeq_epi8(v, cm)) << s;
        // Signed compares: bytes from 0x80 up are negative, below 0x20 and no digit.
        m.dg |= (uint64_t)(uint16_t)_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, lo), _mm_cmplt_epi8(v, hi)))
                << s;
        m.odd |= (uint64_t)(uint16_t)_mm_movemask_epi8(_mm_andnot_si128(isNl, _mm_cmplt_epi8(v, ctl))) << s;
    }
    return m;
}
#endif

WKX_FORCE_INLINE int low_bit(uint64_t x) { return __builtin_ctzll(x); }
WKX_FORCE_INLINE int high_bit(uint64_t x) { return 63 - __builtin_clzll(x); }
// Bits a .. z - 1 (0 <= a <= z <= 63).
WKX_FORCE_INLINE uint64_t bits(int a, int z) { return (((uint64_t)1 << z) - 1) & ~(((uint64_t)1 << a) - 1); }

// Reads plain lines of up to 63 bytes through masks of the 64 bytes from the
// line's start, built per aligned block and shifted together; other lines
// go through the readings above. The text is padded (kPad) so that blocks
// and words past its end can be read.
class BodyReader {
public:
    enum { kPad = 192 };
    BodyReader(const char* text, size_t n, bool portable) : t_(text), n_(n), portable_(portable) {}

    int read(Filler_Arc* units, int32_t* count, Symbols& symbols)
    {
#if defined(__x86_64__)
        static const bool bmi2 = __builtin_cpu_supports("bmi2");
        if (bmi2 && !portable_)
            return read_bmi2(units, count, symbols);
#endif
        return read_lines(units, count, symbols);
    }

private:
#if defined(__x86_64__)
    __attribute__((target("bmi,bmi2"))) int read_bmi2(Filler_Arc* units, int32_t* count, Symbols& symbols)
    {
        return read_lines(units, count, symbols);
    }
#endif
    WKX_FORCE_INLINE int read_lines(Filler_Arc* units, int32_t* count, Symbols& symbols)
    {
        int32_t k = 0;
        for (size_t pos = 0; pos < n_;) {
            const Masks w = window(pos);
            Filler_Arc& u = units[k];
            int r;
            size_t e;
            const uint64_t before = w.nl ? ((uint64_t)1 << low_bit(w.nl)) - 1 : 0;
            if (w.nl && !(w.odd & before)) {
                e = pos + (size_t)low_bit(w.nl);
                r = plain_unit(t_ + pos, w, before, u, symbols);
            } else {
                e = (size_t)(line_end(t_ + pos, t_ + n_) - t_);
                r = e > pos ? fast_unit(t_ + pos, t_ + e, u, symbols) : 1;
                if (r == 2)
                    r = general_unit(std::string(t_ + pos, t_ + e), u, symbols);
            }
            if (r < 0)
                return -1;
            k += r == 0;
            pos = e + 1;
        }
        *count = k;
        return 0;
    }

    WKX_FORCE_INLINE Masks block(size_t at) const
    {
#ifdef __SSE2__
        if (!portable_)
            return masks_sse2(t_ + at);
#endif
        return masks_portable(t_ + at);
    }
    WKX_FORCE_INLINE Masks window(size_t pos)
    {
        const size_t b = pos >> 6;
        if (b != blk_) {
            if (b == blk_ + 1 && blk_ != (size_t)-1) {
                m0_ = m1_;
            } else {
                m0_ = block(b << 6);
            }
            m1_ = block((b + 1) << 6);
            blk_ = b;
        }
        const int off = (int)(pos & 63);
        if (off == 0)
            return m0_;
        const auto join = [off](uint64_t a, uint64_t c) { return a >> off | c << (64 - off); };
        return Masks{join(m0_.nl, m1_.nl), join(m0_.sp, m1_.sp), join(m0_.cm, m1_.cm), join(m0_.dg, m1_.dg),
                     join(m0_.odd, m1_.odd)};
    }
    // dec16 of bytes a .. z - 1 of the line.
    static WKX_FORCE_INLINE int16_t number(const char* line, const Masks& w, int a, int z)
    {
        const char c = line[a];
        const int sign = c == '-' || c == '+';
        const int digits = z - a - sign;
        if (digits <= 0)
            return 0;
        const uint64_t want = bits(a + sign, z);
        if ((w.dg & want) != want)
            return 0;
        if (z - a > 8)
            return dec16(line + a, line + z);
        uint64_t x;
        std::memcpy(&x, line + a, 8);
        // The sign byte shifted out, leading zero digits fill the word; then
        // pairs, fours and eights.
        x = ((x >> (8 * sign)) & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - digits));
        x = (x * (10 * 256 + 1)) >> 8 & 0x00FF00FF00FF00FFull;
        x = (x * (100 * 65536 + 1)) >> 16 & 0x0000FFFF0000FFFFull;
        x = (x * (10000 * (1ull << 32) + 1)) >> 32;
        return (int16_t)(uint16_t)(c == '-' ? 0 - x : x);
    }
    // The usual line, "ID[ ID],VALUE,NAME[,...]" with no other blank and no
    // empty field, read from its separators alone; false for any other.
    static WKX_FORCE_INLINE bool canonical_unit(const char* line, const Masks& w, uint64_t inLine, Filler_Arc& out,
                                                Symbols& symbols)
    {
        const uint64_t sp = w.sp & inLine, cm = w.cm & inLine;
        const uint64_t rest = cm & (cm - 1);
        if (!rest) // also the empty line
            return false;
        const int c1 = low_bit(cm), c2 = low_bit(rest);
        const uint64_t after = rest & (rest - 1);
        const int end = after ? low_bit(after) : high_bit(inLine) + 1;
        const int s = sp ? low_bit(sp) : c1;
        // One blank at most, between two ids: none at either end.
        if (c1 < 1 || c2 < c1 + 2 || end < c2 + 2 || (sp & (sp - 1)) || (sp && (s < 1 || s > c1 - 2)))
            return false;
        const uint64_t head = (uint16_t)number(line, w, 0, s) |
                              (uint64_t)(sp ? (uint16_t)number(line, w, s + 1, c1) : 0xFFFF) << 16 |
                              (uint64_t)(sp ? 2 : 1) << 32;
        const int16_t value = number(line, w, c1 + 1, c2);
        const int n = std::min(end - c2 - 1, 7);
        uint64_t k;
        std::memcpy(&k, line + c2 + 1, 8);
        const uint64_t symbol = symbols.index((k & (((uint64_t)1 << (8 * n)) - 1)) | (uint64_t)(n + 1) << 56);
        const uint64_t word = head | symbol << 48;
        std::memcpy(reinterpret_cast<char*>(&out), &word, 8);
        std::memcpy(reinterpret_cast<char*>(&out) + 8, &value, 2);
        return true;
    }
    // A plain line (its bytes the bits of inLine): fast_unit's reading.
    static WKX_FORCE_INLINE int plain_unit(const char* line, const Masks& w, uint64_t inLine, Filler_Arc& out,
                                           Symbols& symbols)
    {
        if (canonical_unit(line, w, inLine, out, symbols))
            return 0;
        const uint64_t content = ~w.sp & inLine;
        if (!content)
            return 1;
        const uint64_t trimmed = bits(low_bit(content), high_bit(content) + 1);
        const uint64_t f = trimmed & ~w.cm;
        if (!f)
            return -1;
        uint64_t starts = f & ~(f << 1), ends = f & ~(f >> 1);
        // The ids: the pieces of the first field between blanks.
        const uint64_t p = f & ~w.sp & bits(low_bit(starts), high_bit(ends & -ends) + 1);
        uint64_t ps = p & ~(p << 1), pe = p & ~(p >> 1);
        uint32_t id[2] = {0xFFFF, 0xFFFF};
        uint32_t ids = 0;
        for (; ps && ids < 2; ps &= ps - 1, pe &= pe - 1)
            id[ids++] = (uint16_t)number(line, w, low_bit(ps), low_bit(pe) + 1);
        starts &= starts - 1;
        ends &= ends - 1;
        const int16_t value = starts ? number(line, w, low_bit(starts), low_bit(ends) + 1) : 0;
        starts &= starts - 1;
        ends &= ends - 1;
        uint64_t symbol = 0;
        if (starts) {
            const int a = low_bit(starts), n = std::min(low_bit(ends) + 1 - a, 7);
            uint64_t k;
            std::memcpy(&k, line + a, 8);
            symbol = symbols.index((k & (((uint64_t)1 << (8 * n)) - 1)) | (uint64_t)(n + 1) << 56);
        }
        // The unit's first four fields as one word and its value: stores of
        // the fields one by one, read back as a whole, would stall the copy.
        const uint64_t head = id[0] | (uint64_t)id[1] << 16 | (uint64_t)ids << 32 | symbol << 48;
        static_assert(sizeof(Filler_Arc) == 10, "five 16-bit fields");
        std::memcpy(reinterpret_cast<char*>(&out), &head, 8);
        std::memcpy(reinterpret_cast<char*>(&out) + 8, &value, 2);
        return 0;
    }

    const char* t_;
    size_t n_;
    bool portable_;
    size_t blk_ = (size_t)-1;
    Masks m0_{0, 0, 0, 0, 0}, m1_{0, 0, 0, 0, 0};
};

int read_literal(const char* text, size_t n, Filler_Arc* units, int32_t* count, Symbols& symbols)
{
    int32_t k = 0;
    const char* const end = text + n;
    for (const char* p = text; p < end;) {
        const char* e = line_end(p, end);
        const int r = e > p ? general_unit(std::string(p, e), units[k], symbols) : 1;
        if (r < 0)
            return -1;
        k += r == 0;
        p = e + 1;
    }
    *count = k;
    return 0;
}

} // namespace

int read_filler_body(const void* stored, size_t len, FillerNet& net, FillerReading how)
{
    std::unique_ptr<char[]> text(new (std::nothrow) char[len + BodyReader::kPad]);
    if (!text)
        return 1;
    // Each line feed ends at most one unit: the count sizes the units at once.
    const size_t lines =
        substitute_count(kWkxLoadTable, stored, len, text.get(), '\n', how != FillerReading::kFast) + 1;
    text[len] = '\n';
    std::memset(text.get() + len + 1, 0, BodyReader::kPad - 1);
    std::unique_ptr<Filler_Arc[]> units(new (std::nothrow) Filler_Arc[lines]);
    if (!units)
        return 1;
    Symbols symbols;
    int32_t count = 0;
    const int r = how == FillerReading::kLiteral
                      ? read_literal(text.get(), len, units.get(), &count, symbols)
                      : BodyReader(text.get(), len, how == FillerReading::kPortable).read(units.get(), &count, symbols);
    if (r != 0)
        return r;
    const std::vector<uint64_t>& keys = symbols.keys();
    char(*names)[8] = new (std::nothrow) char[keys.size()][8];
    if (!names)
        return 1;
    for (size_t i = 0; i < keys.size(); ++i) {
        std::memcpy(names[i], &keys[i], 8);
        names[i][7] = '\0'; // the length byte; shorter names end at their own NUL
    }
    delete[] net.pArcs;
    delete[] net.pSymbols;
    net.pArcs = units.release();
    net.nArcNum = count;
    net.pSymbols = names;
    net.nSymbolNum = (int32_t)keys.size();
    return 0;
}

int ResLoader_Filler::load_imp(IRes** plink, const void* data, uint64_t len, const ResSet* set, IRes**, int32_t,
                               int32_t)
{
    const char* type = set ? set->szResType_ : "";
    if (!plink || !*plink || len == 0 || !data) {
        WKX_LOG(ERROR) << "resType " << type << " is NULL" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    const char* bytes = static_cast<const char*>(data);
    if (len < kNetHeadSize || std::memcmp(bytes, kMagic, 8) != 0) {
        WKX_LOG(ERROR) << "load_res | Res " << type << " is InValid" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    if (body_md5(data, len) != std::string(bytes + kNetMd5Offset, strnlen(bytes + kNetMd5Offset, 33))) {
        WKX_LOG(ERROR) << "load_res | Res " << type << " is Destroyed" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    GeneralResourceLink* link = as_link(*plink);
    if (!link) {
        WKX_LOG(ERROR) << "load_res |resource link should not be NULL ERROR: ret = 60005";
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    std::unique_ptr<FillerNet> net(new (std::nothrow) FillerNet);
    if (!net)
        return RES_MGR_ERROR_INVALID_DATA;
    const int r = read_filler_body(bytes + kNetHeadSize, (size_t)(len - kNetHeadSize), *net);
    if (r < 0) {
        WKX_LOG(ERROR) << "load_res | Res is breaken ,type:" << link->resSet_.szResType_
                       << " id=" << link->resSet_.nResID_ << WKX_ERR_RET(RES_MGR_ERROR_FILE);
        return RES_MGR_ERROR_FILE;
    }
    if (r > 0)
        return RES_MGR_ERROR_INVALID_DATA;
    link->pResObj_ = net.release();
    return 0;
}

int ResLoader_Filler::set_parameter(IRes* link, const char* param, const char* value)
{
    return check_param_args(link, param, value);
}

int ResLoader_Filler::get_parameter(IRes* link, const char* param, char* value, uint32_t)
{
    return check_param_args(link, param, value);
}

void ResLoader_Filler::unload(IRes* res)
{
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "unload | resource link should not be NULL";
        return;
    }
    delete static_cast<FillerNet*>(link->pResObj_);
    delete link;
}

} // namespace WKX
