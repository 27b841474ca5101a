// The symbol tables of the WFST family: triphone symbols (phone names and
// the phone-triple directory) and word symbols with their hash index; the
// hash both use, which the grammars and the content compiler share.
#pragma once

#include "ResLoader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace WKX {

// A text view into a table's own copy of its names.
typedef std::string_view StringPiece;

uint64_t MurmurHash64A(const void* key, uint64_t len, uint64_t seed);

// Hashes in bucket order behind a table of 4n buckets (low 24 bits: first
// position, high 8: count).
class WordHashIndex {
public:
    // False when a bucket would hold more than 255 hashes or the positions
    // pass 24 bits.
    bool build(const std::vector<uint64_t>& hashes);
    int contains(const char* text, uint64_t len) const { return find(text, len) >= 0 ? 1 : 0; }
    int64_t find(const char* text, uint64_t len) const;
    int64_t find_hash(uint64_t h) const;
    uint64_t size() const { return hashes_.size(); }

    std::vector<uint64_t> hashes_;
    std::vector<uint32_t> buckets_;
    uint64_t bucketCount_ = 0;
    uint32_t maxLen_ = 0;
};

// A pool of fixed-size items taken in chunks of 512; a run longer than a
// chunk gets a chunk of its own. Freed with the pool.
class ItemPool {
public:
    explicit ItemPool(size_t itemSize) : size_(itemSize) {}
    ~ItemPool();
    ItemPool(const ItemPool&) = delete;
    ItemPool& operator=(const ItemPool&) = delete;
    void* take(size_t count);

private:
    size_t size_;
    std::vector<char*> chunks_;
    size_t used_ = 0, room_ = 0;
};

class TriphoneSymsBase {
public:
    virtual ~TriphoneSymsBase() {}
    // 0, or 60001 for an image whose counts or runs pass its bounds.
    virtual int load(const uint8_t* image, uint64_t len) = 0;
    virtual int triphone_id(int a, int b, int c) const = 0;
    virtual int sil_triphone_id() const = 0;
    virtual int reserved_value() const = 0;
    virtual int phone_id(const char* text, uint64_t len) const = 0;
    virtual int phone_id(const char* text) const = 0;
    virtual const char* phone_name(int id) const = 0;
};

class TriphsymsChineseRes : public TriphoneSymsBase {
public:
    int load(const uint8_t* image, uint64_t len) override;
    int triphone_id(int a, int b, int c) const override;
    int sil_triphone_id() const override { return (int)silTriphone_; }
    int reserved_value() const override { return (int)reserved_; }
    int phone_id(const char* text, uint64_t len) const override;
    int phone_id(const char* text) const override;
    const char* phone_name(int id) const override;
    uint32_t phone_count() const { return phoneCount_; }

private:
    struct PieceHash {
        size_t operator()(StringPiece s) const { return (size_t)MurmurHash64A(s.data(), s.size(), 0); }
    };
    std::vector<uint32_t> table_;
    std::string names_;
    std::unordered_map<StringPiece, uint32_t, PieceHash> map_{11};
    std::vector<const char*> byId_;
    uint32_t phoneCount_ = 0;
    uint32_t silTriphone_ = 0;
    uint32_t silPhone_ = 0;
    uint32_t reserved_ = 0;
};

struct WordEntry {
    const uint8_t* bytes;
    int32_t value;
};

struct WordLists {
    const uint8_t* counts; // k + 1 bytes: k, then the lengths of the k lists
    const uint32_t** lists;
};

class WordSyms {
public:
    WordSyms() : countPool_(1), listPtrPool_(sizeof(void*)), listPool_(4) {}
    // 0, or 60001 for offsets, lengths or lists beyond the image.
    int parse(const uint8_t* image, uint64_t len);

    WordHashIndex index;
    int32_t wordCount = 0;
    std::string text;
    std::vector<const char*> words;
    std::vector<uint64_t> u64s;
    std::string byteArea;
    std::vector<WordEntry> entries;
    std::string listNames;
    std::vector<const char*> listNamePtrs;
    std::vector<WordLists> lists;
    bool indexBuilt = false;

private:
    ItemPool countPool_, listPtrPool_, listPool_;
};

class ResLoader_Triphone : public ResLoader {
public:
    int set_parameter(IRes* link, const char* param, const char* value) override;
    int get_parameter(IRes* link, const char* param, char* value, uint32_t len) override;
    void unload(IRes* link) override;
    int update(IRes*, const void*, uint64_t, IRes**, int32_t) override { return 0; }
    int save(IRes*, void*, uint64_t, uint32_t*) override { return 0; }
    int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                 int32_t offset) override;
};

class SubResLoader_WordSyms : public ResLoader {
public:
    int set_parameter(IRes* link, const char* param, const char* value) override;
    int get_parameter(IRes* link, const char* param, char* value, uint32_t len) override;
    void unload(IRes* link) override;
    int update(IRes*, const void*, uint64_t, IRes**, int32_t) override { return 0; }
    int save(IRes*, void*, uint64_t, uint32_t*) override { return 0; }
    int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                 int32_t offset) override;
};

} // namespace WKX
