/*
 * Turns unpacked images of the triphone and word symbol tables into objects that look up phones,
 * triphones and words. A loader's load_imp unpacks the unit, lets a fresh table object parse it,
 * and hangs that object on the caller's link only once parsing succeeds; unload deletes both
 * together. Parsing copies what it keeps, because the image is released when load_imp returns, and
 * checks the runs up front so that lookups need not.
 */
#include "SymbolTables.h"

#include "ModelFile.h"
#include "ResLoader_Wfst.h"
#include "wkx_log.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace WKX {

namespace {
const int kFailed = RES_MGR_ERROR_FILE_READ;

int32_t i32_at(const uint8_t* p, uint64_t at) { return (int32_t)read_le(p + at, 4); }
} // namespace

// Mixes eight bytes at a time, then the remaining one to seven. Bytes are taken as little-endian
// on any host, so equal text gives equal hashes everywhere.
uint64_t MurmurHash64A(const void* key, uint64_t len, uint64_t seed)
{
    const uint64_t m = 0xc6a4a7935bd1e995ull;
    const int r = 47;
    uint64_t h = seed ^ (len * m);
    const uint8_t* p = static_cast<const uint8_t*>(key);
    const uint8_t* end = p + (len / 8) * 8;
    for (; p != end; p += 8) {
        uint64_t k = read_le(p, 8);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const int tail = (int)(len & 7);
    if (tail) {
        for (int i = tail - 1; i >= 0; --i)
            h ^= (uint64_t)p[i] << (8 * i);
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

// A counting sort by h % 4n: count per bucket, turn counts into start positions, place. Hashes 5,
// 17 and 2 give 12 buckets; 2 falls in bucket 2, the others in bucket 5, so hashes_ becomes 2, 5,
// 17 and bucket 5 ends with start 1 and count 2. Equal hashes each take a slot.
bool WordHashIndex::build(const std::vector<uint64_t>& hashes)
{
    const uint64_t n = hashes.size();
    hashes_.assign(n, 0);
    bucketCount_ = 4 * n;
    buckets_.assign(bucketCount_, 0);
    if (n == 0)
        return true;
    if (n > 0xFFFFFF)
        return false;
    for (uint64_t h : hashes) {
        uint32_t& b = buckets_[h % bucketCount_];
        if ((b >> 24) == 255)
            return false;
        b += 1u << 24;
    }
    uint32_t total = 0;
    // The running total replaces the count and leaves the high bits zero for the last pass, which
    // counts again; total must fit in 24 bits, hence the size limit above.
    for (uint32_t& b : buckets_) {
        const uint32_t c = b >> 24;
        b = total;
        total += c;
    }
    for (uint64_t h : hashes) {
        uint32_t& b = buckets_[h % bucketCount_];
        hashes_[(b & 0xFFFFFF) + (b >> 24)] = h;
        b += 1u << 24;
    }
    return true;
}

// The result is a position in hashes_, so in bucket order and not the order given to build; -1
// means absent. Only hashes are compared, not text.
int64_t WordHashIndex::find_hash(uint64_t h) const
{
    if (!bucketCount_)
        return -1;
    const uint32_t b = buckets_[h % bucketCount_];
    for (uint32_t i = 0; i < (b >> 24); ++i)
        if (hashes_[(b & 0xFFFFFF) + i] == h)
            return (int64_t)(b & 0xFFFFFF) + i;
    return -1;
}

int64_t WordHashIndex::find(const char* text, uint64_t len) const { return find_hash(MurmurHash64A(text, len, 0)); }

ItemPool::~ItemPool()
{
    for (char* c : chunks_)
        delete[] c;
}

void* ItemPool::take(size_t count)
{
    // A run of zero still gets a non-null pointer, as for a word with no lists.
    if (count == 0)
        count = 1;
    // A run is not split across chunks: with 500 of 512 items used, asking for 20 opens a new
    // chunk and leaves 12 unused. Earlier pointers stay valid.
    if (count > room_ - used_) {
        const size_t items = count > 512 ? count : 512;
        chunks_.push_back(new char[items * size_]);
        used_ = 0;
        room_ = items;
    }
    void* p = chunks_.back() + used_ * size_;
    used_ += count;
    return p;
}

// The image is a section head, the table, a second head and the phone names. Call it once per
// object, since map_ and byId_ are not cleared.
int TriphsymsChineseRes::load(const uint8_t* image, uint64_t len)
{
    ResSectionHead h1, h2;
    if (!read_section_head(image, len, h1) || h1.storedLen > len - kSectionHeadSize)
        return kFailed;
    const uint64_t tableAt = kSectionHeadSize, namesHeadAt = tableAt + h1.storedLen;
    if (!read_section_head(image + namesHeadAt, len - namesHeadAt, h2))
        return kFailed;
    const int32_t l2 = (int32_t)h2.storedLen;
    const uint64_t namesAt = namesHeadAt + kSectionHeadSize;
    if (l2 < 0 || (uint64_t)l2 > len - namesAt)
        return kFailed;
    table_.resize(h1.storedLen / 4);
    for (size_t i = 0; i < table_.size(); ++i)
        table_[i] = (uint32_t)read_le(image + tableAt + 4 * i, 4);
    names_.assign(reinterpret_cast<const char*>(image + namesAt), (size_t)l2);
    names_.push_back('\0'); // a last name without its NUL still ends
    // Ids follow the order of the names. A repeated name keeps its first id in map_, yet still
    // takes an id of its own in byId_.
    for (size_t at = 0; at < (size_t)l2;) {
        const char* name = names_.c_str() + at;
        const size_t n = std::strlen(name);
        map_.emplace(StringPiece(name, n), (uint32_t)byId_.size());
        byId_.push_back(name);
        at += n + 1;
    }
    phoneCount_ = (uint32_t)byId_.size();
    // Every directory entry and every run must lie inside the table.
    const uint64_t p = phoneCount_;
    if (p * p > table_.size())
        return kFailed;
    for (uint64_t d = 0; d < p * p; ++d) {
        // A directory word packs a signed 23-bit start and, above it, a signed 9-bit count:
        // 25165924 is 3 * 2^23 + 100, so a run of 3 at word 100.
        const int32_t s = (int32_t)(table_[d] << 9) >> 9, k = (int32_t)table_[d] >> 23;
        if (k == 0)
            continue;
        if (s < 0 || k < 0 || (uint64_t)s + (uint64_t)k > table_.size())
            return kFailed;
    }
    // Without a phone named sil both values read back as -1, and loading still succeeds.
    silPhone_ = (uint32_t)phone_id("sil");
    silTriphone_ = (uint32_t)triphone_id((int)silPhone_, (int)silPhone_, (int)silPhone_);
    return 0;
}

// The word at a * phoneCount_ + b gives the run for the first two phones, and a binary search
// finds c there, so the run must be sorted by its signed low 10 bits.
int TriphsymsChineseRes::triphone_id(int a, int b, int c) const
{
    if (a < 0 || b < 0 || (uint32_t)a >= phoneCount_ || (uint32_t)b >= phoneCount_)
        return -1;
    const uint32_t d = table_[(uint64_t)a * phoneCount_ + (uint64_t)b];
    const int32_t s = (int32_t)(d << 9) >> 9, k = (int32_t)d >> 23;
    // An empty run sets hi to s - 1, so its start, which load does not check, is not used.
    int32_t lo = s, hi = s + k - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int32_t e = (int32_t)table_[(size_t)mid];
        // An entry holds the third phone in its low 10 bits and the triphone id above: 78853 is 77
        // * 1024 + 5, so c = 5 yields 77.
        const int32_t third = (int32_t)((uint32_t)e << 22) >> 22;
        if (third == c)
            return e >> 10;
        if (third < c)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int TriphsymsChineseRes::phone_id(const char* text, uint64_t len) const
{
    const auto it = map_.find(StringPiece(text, (size_t)len));
    return it == map_.end() ? -1 : (int)it->second;
}

int TriphsymsChineseRes::phone_id(const char* text) const { return phone_id(text, std::strlen(text)); }

const char* TriphsymsChineseRes::phone_name(int id) const
{
    return id >= 0 && (uint32_t)id < phoneCount_ ? byId_[(size_t)id] : nullptr;
}

// The 64-byte header holds counts and region offsets; per-word lengths then cut up the text and
// byte regions. A failure leaves the object partly filled, to be dropped.
int WordSyms::parse(const uint8_t* p, uint64_t len)
{
    if (len < 64)
        return kFailed;
    const int32_t type = (int32_t)read_le(p + 4, 2);
    const int32_t W = i32_at(p, 44), nU64 = i32_at(p, 48), textLen = i32_at(p, 52), areaLen = i32_at(p, 56);
    const int32_t namesLen = i32_at(p, 60);
    // A region: offset and length inside the image.
    auto region = [&](int at, int64_t n) {
        const int32_t off = i32_at(p, (uint64_t)at);
        return off >= 0 && n >= 0 && (uint64_t)off <= len && (uint64_t)n <= len - (uint64_t)off;
    };
    if (W < 0 || !region(8, textLen) || !region(12, W) || !region(16, (int64_t)nU64 * 8) || !region(20, areaLen) ||
        !region(24, W) || !region(28, W))
        return kFailed;
    const uint8_t* lens = p + i32_at(p, 12);
    const uint8_t* vals = p + i32_at(p, 24);
    const uint8_t* areaLens = p + i32_at(p, 28);
    text.assign(reinterpret_cast<const char*>(p + i32_at(p, 8)), (size_t)textLen);
    text.push_back('\0');
    u64s.resize((size_t)nU64);
    for (int32_t i = 0; i < nU64; ++i)
        u64s[(size_t)i] = read_le(p + i32_at(p, 16) + 8 * (uint64_t)i, 8);
    byteArea.assign(reinterpret_cast<const char*>(p + i32_at(p, 20)), (size_t)areaLen);
    words.resize((size_t)W);
    entries.resize((size_t)W);
    uint64_t textAt = 0, areaAt = 0;
    for (int32_t i = 0; i < W; ++i) {
        const int8_t n = (int8_t)lens[i], a = (int8_t)areaLens[i];
        // text has one NUL beyond textLen, so a last word without its separator passes: with
        // textLen 4 and lengths 2 and 1, the words start at 0 and 3, and 3 + 1 is below 5. Length
        // bytes above 127 turn negative and fail.
        if (n < 0 || a < 0 || textAt + (uint64_t)n >= text.size() || areaAt + (uint64_t)a > byteArea.size())
            return kFailed;
        words[(size_t)i] = text.c_str() + textAt;
        entries[(size_t)i] = WordEntry{reinterpret_cast<const uint8_t*>(byteArea.data()) + areaAt, (int8_t)vals[i]};
        textAt += (uint64_t)n + 1;
        areaAt += (uint64_t)a;
    }
    wordCount = W;
    if (type == 3) {
        // The lists have no stored total, so only their start is checked here, and each record in
        // the loop.
        if (!region(36, W) || !region(40, namesLen) || !region(32, 0))
            return kFailed;
        listNames.assign(reinterpret_cast<const char*>(p + i32_at(p, 40)), (size_t)namesLen);
        listNames.push_back('\0');
        listNamePtrs.reserve(256);
        for (size_t at = 0; at < (size_t)namesLen; at += std::strlen(listNames.c_str() + at) + 1)
            listNamePtrs.push_back(listNames.c_str() + at);
        const uint8_t* counts = p + i32_at(p, 36);
        uint64_t at = (uint64_t)i32_at(p, 32);
        lists.resize((size_t)W);
        // A record is k + 1 count bytes followed by the lists. With k = 2 and bytes 2, 3, 1 the
        // lists hold 3 and 1 values of 4 bytes, so at moves by 3 + 16 = 19.
        for (int32_t i = 0; i < W; ++i) {
            const int8_t k = (int8_t)counts[i];
            if (k < 0 || len - at < (uint64_t)k + 1)
                return kFailed;
            uint8_t* cs = static_cast<uint8_t*>(countPool_.take((size_t)k + 1));
            std::memcpy(cs, p + at, (size_t)k + 1);
            at += (uint64_t)k + 1;
            const uint32_t** ls = static_cast<const uint32_t**>(listPtrPool_.take((size_t)k));
            for (int j = 1; j <= k; ++j) {
                const uint64_t m = cs[j];
                if (len - at < 4 * m)
                    return kFailed;
                uint32_t* l = static_cast<uint32_t*>(listPool_.take((size_t)m));
                for (uint64_t v = 0; v < m; ++v)
                    l[v] = (uint32_t)read_le(p + at + 4 * v, 4);
                at += 4 * m;
                ls[j - 1] = l;
            }
            lists[(size_t)i] = WordLists{cs, ls};
        }
    }
    if (indexBuilt) {
        std::vector<uint64_t> hashes;
        for (int32_t i = 0; i < W; ++i) {
            const size_t n = std::strlen(words[(size_t)i]);
            if (n == 0)
                continue; // keeps its index, absent from the hash
            // Same hash and seed as WordHashIndex::find, or lookups would not match.
            hashes.push_back(MurmurHash64A(words[(size_t)i], n, 0));
            index.maxLen_ = std::max<uint32_t>(index.maxLen_, (uint32_t)n);
        }
        if (!index.build(hashes))
            return kFailed;
    }
    return 0;
}

int ResLoader_Triphone::set_parameter(IRes* link, const char* param, const char* value)
{
    return check_param_args(link, param, value);
}

int ResLoader_Triphone::get_parameter(IRes* link, const char* param, char* value, uint32_t)
{
    return check_param_args(link, param, value);
}

// The link must already exist; a failure leaves its pResObj_ as it was.
int ResLoader_Triphone::load_imp(IRes** plink, const void* data, uint64_t len, const ResSet*, IRes**, int32_t,
                                 int32_t offset)
{
    FuncTraceScope trace("load_imp");
    GeneralResourceLink* link = plink ? as_link(*plink) : nullptr;
    if (!link) {
        WKX_LOG(ERROR) << "ResLoader_Triphone::load | triphResource link should not be NULL" << WKX_ERR_RET(kFailed);
        return kFailed;
    }
    std::unique_ptr<uint8_t[]> image;
    uint64_t n = 0;
    if (!unzip_family_unit(data, len, offset, image, &n))
        return kFailed;
    std::unique_ptr<TriphsymsChineseRes> res(new (std::nothrow) TriphsymsChineseRes);
    if (!res)
        return kFailed;
    if (res->load(image.get(), n) != 0) {
        WKX_LOG(ERROR) << "ResLoader_Triphone::load | triphone table beyond its image" << WKX_ERR_RET(kFailed);
        return kFailed;
    }
    // Converted to the base first, because unload casts the void pointer back to that same type.
    link->pResObj_ = static_cast<TriphoneSymsBase*>(res.release());
    return 0;
}

// Deletes the link as well, so the caller's pointer is dead afterwards.
void ResLoader_Triphone::unload(IRes* res)
{
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "ResLoader_Str::load | StrRes link should not be NULL";
        return;
    }
    delete static_cast<TriphoneSymsBase*>(link->pResObj_);
    link->pResObj_ = nullptr;
    delete link;
}

int SubResLoader_WordSyms::set_parameter(IRes* link, const char* param, const char* value)
{
    return check_param_args(link, param, value);
}

int SubResLoader_WordSyms::get_parameter(IRes* link, const char* param, char* value, uint32_t)
{
    return check_param_args(link, param, value);
}

int SubResLoader_WordSyms::load_imp(IRes** plink, const void* data, uint64_t len, const ResSet*, IRes**, int32_t,
                                    int32_t offset)
{
    FuncTraceScope trace("load_imp");
    GeneralResourceLink* link = plink ? as_link(*plink) : nullptr;
    if (!link) {
        WKX_LOG(ERROR) << "SubResLoader_WordSyms::load | wordSyms link should not be NULL" << WKX_ERR_RET(kFailed);
        return kFailed;
    }
    std::unique_ptr<uint8_t[]> image;
    uint64_t n = 0;
    if (!unzip_family_unit(data, len, offset, image, &n))
        return kFailed;
    std::unique_ptr<WordSyms> words(new (std::nothrow) WordSyms);
    if (!words)
        return kFailed;
    // Must precede parse, which builds the hash index only when this is set.
    words->indexBuilt = true;
    if (words->parse(image.get(), n) != 0) {
        WKX_LOG(ERROR) << "SubResLoader_WordSyms::load | word table beyond its image" << WKX_ERR_RET(kFailed);
        return kFailed;
    }
    link->pResObj_ = words.release();
    return 0;
}

void SubResLoader_WordSyms::unload(IRes* res)
{
    if (!res) {
        WKX_LOG(ERROR) << "SubResLoader_WordSyms::unload | wordSymLink should not be NULL";
        return;
    }
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "SubResLoader_WordSyms::unload function | pWordSymsLink is NULL err";
        return;
    }
    delete static_cast<WordSyms*>(link->pResObj_);
    link->pResObj_ = nullptr;
    delete link;
}

} // namespace WKX
