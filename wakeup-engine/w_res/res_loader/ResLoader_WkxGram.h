// The grammar resource: one snappy unit of a head and eight sections (phone
// list, syllable and word dictionaries, three mappings, the G2P model and the
// words' readings), each section parsed into a sub-resource of its kind.
#pragma once

#include "G2p.h"
#include "ResLoader.h"
#include "SymbolTables.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace WKX {

// Each value is an index into GramRes::slots, and the accessors there cast by it, so whatever
// fills a slot must put the matching loader kind in it. kGramSlots stays last: it comes out as 8
// and sizes the array.
enum GramSlot {
    kGramPhoneSyms,
    kGramPingySyms,
    kGramPhoneSeq,
    kGramLog2Phy,
    kGramPhy2State,
    kGramG2pModel,
    kGramWordSyms,
    kGramAlphaSyms,
    kGramSlots
};

// GramRes deletes its sub-resources through this type, so the virtual destructor is what lets a
// derived loader release its own members.
class GramSubResBase {
public:
    virtual ~GramSubResBase() {}
    virtual int load_mem_res(const uint8_t* data, uint64_t len) = 0;
    virtual int entry_count() const = 0;

protected:
    std::vector<char> buffer_;
};

class GramListLoader : public GramSubResBase {
public:
    int load_mem_res(const uint8_t* data, uint64_t len) override;
    int entry_count() const override { return (int)lineCount_; }

private:
    // The string_view keys own no characters, so the text they point into has to outlive this map.
    std::unordered_map<std::string_view, std::vector<int>> lines_;
    uint32_t lineCount_ = 0;
};

class GramDictLoader : public GramSubResBase {
public:
    int load_mem_res(const uint8_t* data, uint64_t len) override;
    int entry_count() const override { return (int)lineCount_; }
    // Positions found in this index are the k that lines_of and count_of take; neither of them
    // checks the range.
    const WordHashIndex& index() const { return index_; }
    // The line numbers of the key at position k of the index.
    const uint64_t* lines_of(int64_t k) const { return lineNumbers_.data() + starts_[(size_t)k]; }
    uint32_t count_of(int64_t k) const { return counts_[(size_t)k]; }

private:
    std::vector<uint64_t> lineNumbers_;
    // Offset in lineNumbers_ of the first line of a key. With starts_[2] = 5 and counts_[2] = 3,
    // key position 2 owns lineNumbers_[5] to lineNumbers_[7].
    std::vector<uint64_t> starts_;
    // One byte per key, so a key can list at most 255 lines.
    std::vector<uint8_t> counts_;
    uint32_t lineCount_ = 0;
    WordHashIndex index_;
};

// Maps an entry number to a run of T values in one of two layouts: a positive fixed_ gives the
// entries one common size, otherwise counts_ and starts_ describe them one by one.
template <class T>
class GramMappingLoader : public GramSubResBase {
public:
    int load_mem_res(const uint8_t* data, uint64_t len) override;
    int entry_count() const override { return (int)entryCount_; }
    // The count is stored signed but read unsigned: a stored -56 means 200 values. Without the
    // inner cast it would widen to a huge 64-bit number.
    uint64_t size_of(uint64_t i) const { return fixed_ > 0 ? (uint64_t)fixed_ : (uint64_t)(uint8_t)counts_[i]; }
    // With fixed_ = 3, entry 4 begins at value 12; in the other layout the start is looked up,
    // since the sizes before it may differ. The index is not range-checked.
    const T* entry(uint64_t i) const { return values_.data() + (fixed_ > 0 ? (uint64_t)fixed_ * i : starts_[i]); }
    int8_t fixed_size() const { return fixed_; }

private:
    std::vector<int8_t> counts_;
    std::vector<T> values_;
    std::vector<uint64_t> starts_; // s = 0: where each entry's values begin
    int8_t fixed_ = 0;
    uint64_t entryCount_ = 0;
};

class GramG2pLoader : public GramSubResBase {
public:
    int load_mem_res(const uint8_t* data, uint64_t len) override;
    // The model has no lines to count, so 0 here says nothing about whether it loaded.
    int entry_count() const override { return 0; }
    const G2pModel& model() const { return model_; }

private:
    G2pModel model_;
};

class GramAlphaLoader : public GramSubResBase {
public:
    int load_mem_res(const uint8_t* data, uint64_t len) override;
    int entry_count() const override { return (int)lines_.size(); }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

struct GramRes {
    GramRes() = default;
    // The slots are owning raw pointers; a copy would delete the same sub-resources twice.
    GramRes(const GramRes&) = delete;
    GramRes& operator=(const GramRes&) = delete;
    ~GramRes()
    {
        // Deleting null does nothing, so a grammar with some slots still empty can be destroyed
        // too.
        for (GramSubResBase* s : slots)
            delete s;
    }
    // This and the accessors below dereference their slot without a null test and cast without a
    // type test, so they are for a grammar whose slots are filled.
    const GramListLoader& phones() const { return *static_cast<const GramListLoader*>(slots[kGramPhoneSyms]); }
    const GramDictLoader& pingy() const { return *static_cast<const GramDictLoader*>(slots[kGramPingySyms]); }
    const GramMappingLoader<uint8_t>& phone_seq() const
    {
        return *static_cast<const GramMappingLoader<uint8_t>*>(slots[kGramPhoneSeq]);
    }
    const GramMappingLoader<uint16_t>& log2phy() const
    {
        return *static_cast<const GramMappingLoader<uint16_t>*>(slots[kGramLog2Phy]);
    }
    const GramMappingLoader<uint16_t>& phy2state() const
    {
        return *static_cast<const GramMappingLoader<uint16_t>*>(slots[kGramPhy2State]);
    }
    const G2pModel& g2p() const { return static_cast<const GramG2pLoader*>(slots[kGramG2pModel])->model(); }
    const GramDictLoader& words() const { return *static_cast<const GramDictLoader*>(slots[kGramWordSyms]); }
    const std::vector<std::string>& alpha() const
    {
        return static_cast<const GramAlphaLoader*>(slots[kGramAlphaSyms])->lines();
    }

    // Starts as nulls, which the destructor relies on when filling stops halfway.
    GramSubResBase* slots[kGramSlots] = {};
};

// The grammar of a decompressed unit, or null ("InValid GRAM RES.").
std::unique_ptr<GramRes> parse_gram(const uint8_t* image, uint64_t len);

// Parameters are refused, while update and save report 0 without touching their arguments; a
// grammar changes by being loaded again.
class ResLoader_WkxGram : public ResLoader {
public:
    int set_parameter(IRes*, const char*, const char*) override { return RES_MGR_ERROR_INVALID_PARA_VALUE; }
    int get_parameter(IRes*, const char*, char*, uint32_t) override { return RES_MGR_ERROR_INVALID_PARA_VALUE; }
    void unload(IRes* link) override;
    int update(IRes*, const void*, uint64_t, IRes**, int32_t) override { return 0; }
    int save(IRes*, void*, uint64_t, uint32_t*) override { return 0; }
    int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                 int32_t offset) override;
};

} // namespace WKX
