/*
 * Unpacks a compressed grammar image and turns its sections into the in-memory tables that make up
 * one GramRes. The load entry point checks the image's head and MD5, then a walk over the sections
 * picks a loader by section name, undoes the byte substitution where a section is marked for it,
 * and lets the loader fill its table. The result is all or nothing: each slot must be filled and
 * the tables must fit each other before the GramRes is hung on the caller's link. From then on the
 * link owns it, until unload frees both.
 */
#include "ResLoader_WkxGram.h"

#include "ModelFile.h"
#include "res_helpers.h"
#include "wkx_log.h"
#include "wkx_subst_tables.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace WKX {

namespace {

// Table loaders return kBad, but parse_gram only counts successes, so load_imp reports a broken
// table to its caller as kInvalid.
const int kBad = RES_MGR_ERROR_BAD_DATA;
const int kInvalid = RES_MGR_ERROR_INVALID_DATA;

// The non-empty lines that a delimiter ends; a last line without one does
// not count.
std::vector<std::string_view> ended_lines(const uint8_t* data, uint64_t len, const char* delims, size_t nDelims)
{
    // The views point into data and live no longer than it does. With "\r\n" as delimiters,
    // "a\r\nb\nc" gives "a" and "b": the empty piece between \r and \n is skipped, and "c" has no
    // end. Positions in the result therefore count non-empty lines only.
    std::vector<std::string_view> out;
    const char* p = reinterpret_cast<const char*>(data);
    uint64_t from = 0;
    for (uint64_t i = 0; i < len; ++i) {
        if (!std::memchr(delims, p[i], nDelims))
            continue;
        if (i > from)
            out.emplace_back(p + from, (size_t)(i - from));
        from = i + 1;
    }
    return out;
}

// Indexed by slot number, so the order must follow the slot constants; parse_gram uses the index
// of the matching name as the slot.
const char* const kKinds[kGramSlots] = {"phone.syms", "pingy.syms", "phone.seq",  "log2phy",
                                        "phy2state",  "g2pmodel",   "word.syms", "alpha.syms"};

// The caller owns the returned loader. The default branch serves the alpha.syms slot.
GramSubResBase* make_kind(int slot)
{
    switch (slot) {
    case kGramPhoneSyms:
        return new GramListLoader;
    case kGramPingySyms:
    case kGramWordSyms:
        return new GramDictLoader;
    case kGramPhoneSeq:
        return new GramMappingLoader<uint8_t>;
    case kGramLog2Phy:
    case kGramPhy2State:
        return new GramMappingLoader<uint16_t>;
    case kGramG2pModel:
        return new GramG2pLoader;
    default:
        return new GramAlphaLoader;
    }
}

// What the compiler reads across the tables must lie inside them.
bool tables_agree(const GramRes& g)
{
    const uint64_t phones = (uint64_t)g.phones().entry_count();
    const auto& seq = g.phone_seq();
    // An entry number of the pingy table must also be a usable index into phone.seq, so phone.seq
    // may be longer but not shorter.
    if ((uint64_t)seq.entry_count() < (uint64_t)g.pingy().entry_count())
        return false;
    for (uint64_t i = 0; i < (uint64_t)seq.entry_count(); ++i)
        for (uint64_t k = 0; k < seq.size_of(i); ++k)
            if (seq.entry(i)[k] >= phones)
                return false;
    // Each value in log2phy is an index into phy2state, so it must be below that table's entry
    // count.
    const auto& l2p = g.log2phy();
    const uint64_t units = (uint64_t)g.phy2state().entry_count();
    for (uint64_t i = 0; i < (uint64_t)l2p.entry_count(); ++i)
        for (uint64_t k = 0; k < l2p.size_of(i); ++k)
            if (l2p.entry(i)[k] >= units)
                return false;
    return g.alpha().size() >= (size_t)g.words().entry_count();
}

} // namespace

int GramListLoader::load_mem_res(const uint8_t* data, uint64_t len)
{
    FuncTraceScope trace("load_mem_res");
    const std::vector<std::string_view> lines = ended_lines(data, len, "\r\n", 2);
    // Sizes are summed first so that buffer_ gets its final size before any view is taken. The
    // keys of lines_ point into buffer_, and a later reallocation would leave them dangling.
    size_t total = 0;
    for (const auto& l : lines)
        total += l.size();
    buffer_.resize(total ? total : 1);
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::memcpy(buffer_.data() + at, lines[i].data(), lines[i].size());
        // A repeated line keeps one key and collects each of its line numbers, in ascending order.
        lines_[std::string_view(buffer_.data() + at, lines[i].size())].push_back((int)i);
        at += lines[i].size();
    }
    lineCount_ = (uint32_t)lines.size();
    return 0;
}

int GramDictLoader::load_mem_res(const uint8_t* data, uint64_t len)
{
    FuncTraceScope trace("load_mem_res");
    std::vector<uint64_t> hashes;
    // The explicit length 2 makes the NUL byte a delimiter as well as the newline. The key is the
    // part of the line before the first blank or tab.
    for (const std::string_view& line : ended_lines(data, len, "\n\0", 2)) {
        const size_t n = line.find_first_of(" \t");
        const std::string_view k = line.substr(0, n);
        if (k.empty())
            continue;
        if (k.size() > 63) {
            WKX_LOG(ERROR) << "WARN: " << std::string(k) << " is longer than 63 bytes." << WKX_ERR_RET(kBad);
            return kBad;
        }
        hashes.push_back(MurmurHash64A(k.data(), k.size(), 0));
        index_.maxLen_ = std::max<uint32_t>(index_.maxLen_, (uint32_t)k.size());
    }
    if (!index_.build(hashes))
        return kBad;
    const std::vector<std::string_view> lines = ended_lines(data, len, "\r\n", 2);
    lineCount_ = (uint32_t)lines.size();
    lineNumbers_.assign(lines.size(), 0);
    starts_.assign(hashes.size(), 0);
    counts_.assign(hashes.size(), 0);
    // Remembers the key of each line so that the fill pass below needs no second lookup. One line
    // without a key fails the whole table.
    std::vector<int64_t> keyOf(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        keyOf[i] = index_.find(lines[i].data(), lines[i].size());
        if (keyOf[i] < 0) {
            WKX_LOG(ERROR) << "WARN: " << std::string(lines[i]) << " is NOT find." << WKX_ERR_RET(kBad);
            return kBad;
        }
        // Tested before the increment, so a count stops at 255 and a 256th line for the same key
        // fails the load.
        if (counts_[(size_t)keyOf[i]] == 255) {
            WKX_LOG(ERROR) << "WARN: " << std::string(lines[i]) << " has more than 255 lines." << WKX_ERR_RET(kBad);
            return kBad;
        }
        ++counts_[(size_t)keyOf[i]];
    }
    // Groups line numbers by key as a counting sort does: starts_ takes the running sum of the
    // counts, then counts_ is zeroed and serves as the write cursor, ending at its old values. If
    // three lines have keys 1, 0, 1, the counts are 1 and 2, the starts 0 and 1, and lineNumbers_
    // becomes 1, 0, 2.
    uint64_t total = 0;
    for (size_t k = 0; k < counts_.size(); ++k) {
        starts_[k] = total;
        total += counts_[k];
        counts_[k] = 0;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t k = (size_t)keyOf[i];
        lineNumbers_[starts_[k] + counts_[k]++] = i;
    }
    return 0;
}

template <class T>
int GramMappingLoader<T>::load_mem_res(const uint8_t* data, uint64_t len)
{
    FuncTraceScope trace("load_mem_res");
    // The first byte of a 16-byte head selects the layout: above 0 it is the number of values in
    // every entry, 0 means each entry carries its own count, and a negative value is refused.
    if (len < 16 || (int8_t)data[0] < 0)
        return kBad;
    fixed_ = (int8_t)data[0];
    auto value = [data](uint64_t at) { return (T)read_le(data + at, (int)sizeof(T)); };
    if (fixed_ > 0) {
        // The division drops an incomplete last entry. For two-byte values, fixed_ = 3 and len =
        // 30, the 14 bytes after the head give 14 / 6 = 2 entries.
        entryCount_ = (len - 16) / ((uint64_t)fixed_ * sizeof(T));
        values_.resize((size_t)(entryCount_ * (uint64_t)fixed_));
        for (size_t i = 0; i < values_.size(); ++i)
            values_[i] = value(16 + i * sizeof(T));
        return 0;
    }
    for (uint64_t at = 16; at < len;) {
        const int8_t c = (int8_t)data[at];
        // at is below len, so len - at - 1 cannot wrap. With two-byte values and 5 bytes left
        // after the count there is room for 2, so a count of 3 is refused. A count of 0 is a valid
        // empty entry that takes one byte.
        if (c < 0 || (len - at - 1) / sizeof(T) < (uint64_t)c)
            return kBad; // a count past the section's end
        counts_.push_back(c);
        starts_.push_back(values_.size());
        for (int k = 0; k < c; ++k)
            values_.push_back(value(at + 1 + (uint64_t)k * sizeof(T)));
        at += 1 + (uint64_t)c * sizeof(T);
    }
    entryCount_ = counts_.size();
    return 0;
}

int GramG2pLoader::load_mem_res(const uint8_t* data, uint64_t len)
{
    FuncTraceScope trace("load_mem_res");
    // The model section holds a head of its own in front of the model bytes. The digest covers
    // exactly storedLen bytes after that head and is compared before the model parser sees them.
    ResSectionHead h;
    if (!read_section_head(data, len, h) || h.storedLen > len - kSectionHeadSize ||
        std::memcmp(md5_hex(data + kSectionHeadSize, h.storedLen).data(), h.fingerprint, 32) != 0) {
        WKX_LOG(ERROR) << "err, load g2p model_data failed,md5 err" << WKX_ERR_RET(kBad);
        return kBad;
    }
    return g2p_load_model(model_, data + kSectionHeadSize, h.storedLen) == 0 ? 0 : kBad;
}

int GramAlphaLoader::load_mem_res(const uint8_t* data, uint64_t len)
{
    FuncTraceScope trace("load_mem_res");
    // Does not fail by itself; tables_agree later requires at least as many lines here as
    // word.syms has entries.
    str_split(std::string(reinterpret_cast<const char*>(data), (size_t)len), lines_, "\n\r");
    return 0;
}

// Expects an image whose top head load_imp has already read and bounded, which is why the result
// of reading it again is not tested. Returns null unless every table loaded and they agree.
std::unique_ptr<GramRes> parse_gram(const uint8_t* b, uint64_t n)
{
    std::unique_ptr<GramRes> g(new GramRes);
    ResSectionHead top;
    read_section_head(b, n, top);
    uint64_t pos = top.headLen, loaded = 0;
    bool complete = true;
    for (uint32_t s = 0; s < top.sectionCount && complete; ++s) {
        ResSectionHead h;
        // pos can lie past n because of the padding added after the previous section, so it is
        // tested before n - pos is computed. Each later subtraction relies on the test before it.
        if (pos > n || !read_section_head(b + pos, n - pos, h) || h.headLen < kSectionHeadSize ||
            h.headLen > n - pos || h.storedLen > n - pos - h.headLen) {
            complete = false; // the unit ends before the sections it announces
            break;
        }
        const uint64_t at = pos + h.headLen, L = h.storedLen;
        // Sections start on 16-byte steps counted from the previous section's data: a length of 20
        // advances by 32, a length of 32 by exactly 32.
        pos = at + ((L + 15) & ~(uint64_t)15);
        int slot = -1;
        for (int k = 0; k < kGramSlots; ++k)
            if (std::strcmp(h.typeName, kKinds[k]) == 0)
                slot = k;
        // An unknown section is skipped with a warning and does not make the image invalid.
        if (slot < 0) {
            WKX_LOG(WARNING) << "Invalid GRAM RES type: " << h.typeName;
            continue;
        }
        delete g->slots[slot];
        g->slots[slot] = make_kind(slot);
        const uint8_t* data = b + at;
        std::vector<uint8_t> plain;
        // Comparing 8 bytes includes the terminating NUL, so only the exact word matches. The
        // image is const, so decoding works on a copy that lasts for this pass of the loop; a
        // loader must copy whatever it keeps.
        if (std::memcmp(h.cipher, "encrypt", 8) == 0) {
            plain.assign(data, data + L);
            for (uint8_t& c : plain)
                c = kWkxLoadTable[c];
            data = plain.data();
        }
        if (g->slots[slot]->load_mem_res(data, L) == 0)
            ++loaded;
    }
    // The count catches a loader that failed, while the slot test catches a repeated section
    // standing in for a missing one: seven kinds with one sent twice also give eight successes.
    bool filled = complete && loaded == kGramSlots;
    for (GramSubResBase* s : g->slots)
        filled = filled && s;
    if (!filled || !tables_agree(*g)) {
        WKX_LOG(ERROR) << "InValid GRAM RES." << WKX_ERR_RET(0);
        return nullptr;
    }
    return g;
}

int ResLoader_WkxGram::load_imp(IRes** plink, const void* data, uint64_t len, const ResSet* set, IRes**, int32_t,
                                int32_t)
{
    FuncTraceScope trace("load_imp");
    GeneralResourceLink* link = plink ? as_link(*plink) : nullptr;
    const char* type = set ? set->szResType_ : "";
    const int32_t id = set ? set->nResID_ : 0;
    if (!link) {
        WKX_LOG(ERROR) << "load link should not be NULL. szResType_=" << type << ", nResID_=" << id
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    if (len == 0 || !data) {
        WKX_LOG(ERROR) << "RES len must longer than 0. szResType_=" << type << ", nResID_=" << id
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    char* raw = nullptr;
    const int32_t n = MySARN_ESR::snappy::UnzipAlloc(data, len, &raw);
    // Takes ownership at once, so every return below frees the unpacked image. The tables must not
    // refer to it after this call.
    std::unique_ptr<char[]> b(raw);
    const uint8_t* image = reinterpret_cast<const uint8_t*>(b.get());
    ResSectionHead top;
    bool valid = read_section_head(image, (uint64_t)n, top) && top.headLen <= (uint64_t)n &&
                 top.storedLen <= (uint64_t)n - top.headLen;
    if (valid) {
        // Compared as text: byte 94 ends it.
        const char* stored = reinterpret_cast<const char*>(image + kSectionMd5At);
        // Reading at most 33 characters keeps the scan bounded, and a text that runs on past 32
        // digits cannot equal the digest.
        valid = md5_hex(image + top.headLen, top.storedLen) == std::string(stored, strnlen(stored, 33));
    }
    if (!valid) {
        WKX_LOG(ERROR) << "Res " << type << " is InValid" << WKX_ERR_RET(kInvalid);
        return kInvalid;
    }
    std::unique_ptr<GramRes> g = parse_gram(image, (uint64_t)n);
    if (!g)
        return kInvalid;
    // The link is changed only here, after all checks, so a failed load leaves it as it was.
    link->pResObj_ = g.release();
    return 0;
}

void ResLoader_WkxGram::unload(IRes* res)
{
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "unload" << " | pReslink should not be null";
        return;
    }
    // pResObj_ is cast without a check, so the link must come from this loader or hold null. The
    // link itself is deleted too, and the caller must not use res afterwards.
    delete static_cast<GramRes*>(link->pResObj_);
    link->pResObj_ = nullptr;
    delete link;
}

} // namespace WKX
