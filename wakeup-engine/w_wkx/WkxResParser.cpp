/*
 * Turns the keys an instance starts with into held references on loaded resources, and gives them
 * back. parse() matches each key against a category table, resolves it through the resource
 * manager, read-locks it where the category asks for that, and then compares the totals per group
 * with the mode's minimum. Links taken before a failure stay held until release(), which the
 * destructor also calls. The lookups by type work on the links held at that moment.
 */
#include "WkxResParser.h"

#include "IRes.h"
#include "wkx_log.h"

#include <cstring>

namespace WKX {

namespace {

// The first six values index the columns of kMinimum and kLabels, so their order must match. WFST
// has a counter but no column; it only stands in for a missing filler.
enum Group { FILLER, HMM, KEYWORD, VID, IVECTOR, AGESEX, WFST, NGROUPS };

struct Category {
    const char* name;
    int group; // -1: refused
    // True makes parse() keep a read lock on the resource until release().
    bool readLocked;
};

// Types of one group add up: one WKX_AGE and one WKX_GENDER give AGESEX a count of 2.
const Category kCategories[] = {
    {"WKX_FILLER", FILLER, false},     {"WKX_MLP", HMM, false},          {"WKX_KEYWORD", KEYWORD, false},
    {"WKX_SPEECH", KEYWORD, true},     {"WKX_CONTENT", KEYWORD, true},   {"WKX_VID", VID, false},
    {"WKX_VPR_MLP", VID, false},       {"WKX_IVECTOR", IVECTOR, true},   {"WKX_AGE", AGESEX, false},
    {"WKX_GENDER", AGESEX, false},     {"WKX_GENDER_MLP", AGESEX, false}, {"WKX_CNN_AGE", AGESEX, false},
    {"WFST", WFST, false},             {"WKX_GRAM", -1, false},
};

// Minimum counts per mode: filler, acoustic model, keyword, voiceprint,
// i-vector, age and gender.
const int kMinimum[4][6] = {{1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 0}, {0, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 1}};
const char* const kLabels[6] = {", nFillerRes= ", ", nHMMRes= ",    ", nKeyWordRes= ",
                                ", nVidRes= ",    ", nIvectorRes= ", ", nAgeSexRes= "};

} // namespace

// Returns 0 or the first error. Null entries or n of 0 leave the counts at zero, which each mode's
// minimum rejects.
int WkxResParser::parse(const ResSet* entries, int n)
{
    int counts[NGROUPS] = {0};
    for (int i = 0; entries && i < n; ++i) {
        ResSet key;
        key.nResID_ = entries[i].nResID_;
        // The caller's type may fill its field without a terminator, so 15 bytes are copied and
        // the sixteenth is set to zero.
        std::memcpy(key.szResType_, entries[i].szResType_, 15);
        key.szResType_[15] = '\0';
        const Category* cat = nullptr;
        // The limit of 16 takes in the terminator of the table names, so WKX_GENDER does not match
        // WKX_GENDER_MLP.
        for (const Category& c : kCategories)
            if (std::strncmp(entries[i].szResType_, c.name, 16) == 0)
                cat = &c;
        // An unknown or refused type is only logged and skipped; the start fails later if the
        // mode's minimum is then not met.
        if (!cat || cat->group < 0) {
            WKX_LOG(ERROR) << "Parse RES fail, ResType: " << key.szResType_ << ", ResId: " << key.nResID_;
            continue;
        }
        ++counts[cat->group];
        // Resolved with its reference taken under the manager's lock, so a
        // delete cannot free it before the parser holds it.
        IRes* res = resMgr_ ? resMgr_->Res_query_ref(&key) : nullptr;
        if (!res) {
            WKX_LOG(ERROR) << "szResType_ = " << key.szResType_ << " can't found." << WKX_ERR_RET(10005);
            return 10005;
        }
        Res* link = dynamic_cast<Res*>(res);
        if (cat->readLocked) {
            if (!link || link->try_read_lock() != 0) {
                // The reference is not in links_ yet, so release() would not return it.
                res->dec_ref_count();
                WKX_LOG(ERROR) << "pResLink->try_read_lock error." << WKX_ERR_RET(10011);
                return 10011;
            }
            readLocks_.push_back(link->rw_lock());
        }
        // With 128 links held, a further key gives back its own lock and reference here; the
        // earlier ones wait for release().
        if (count_ >= kMaxLinks) {
            if (cat->readLocked) {
                readLocks_.back()->unlock_read();
                readLocks_.pop_back();
            }
            res->dec_ref_count();
            WKX_LOG(ERROR) << "GeneralRes Number exceed the limit num(" << (int)kMaxLinks << ")"
                           << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
            return WWKX_ERROR_INVALID_PARA;
        }
        links_[count_++] = res;
    }
    // A mode outside the table would read past it.
    if (mode_ < 0 || mode_ > 3) {
        WKX_LOG(ERROR) << "Mode: " << mode_ << " is not supported" << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    const int* min = kMinimum[mode_];
    for (int g = 0; g < 6; ++g) {
        // Filler is short only when WFST is short too: in mode 0, one WFST, one WKX_MLP and one
        // WKX_KEYWORD pass without any WKX_FILLER.
        const bool short_ = g == FILLER ? counts[FILLER] < min[g] && counts[WFST] < min[g] : counts[g] < min[g];
        if (short_) {
            WKX_LOG(ERROR) << "Mode: " << mode_ << kLabels[g] << counts[g] << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
            return WWKX_ERROR_INVALID_PARA;
        }
    }
    return 0;
}

// Locks go first, while the references still keep the resources that own them alive. A second call
// finds both lists empty and does nothing.
int WkxResParser::release()
{
    for (RwLock* l : readLocks_)
        l->unlock_read();
    readLocks_.clear();
    while (count_ > 0) {
        --count_;
        if (links_[count_]->dec_ref_count() < 0)
            WKX_LOG(ERROR) << "decRefCount ret = " << 10005;
        links_[count_] = nullptr;
    }
    return 0;
}

// n counts from zero among links of this type only: with links filler, keyword, keyword, n = 1 for
// the keyword type gives the third link. The pointer is borrowed and needs no release by the
// caller, but must not outlive release().
IRes* WkxResParser::find_res(const char* type, int n) const
{
    for (int i = 0; i < count_; ++i)
        if (std::strcmp(links_[i]->get_res_set()->szResType_, type) == 0 && n-- == 0)
            return links_[i];
    return nullptr;
}

int WkxResParser::count_res(const char* type) const
{
    int c = 0;
    for (int i = 0; i < count_; ++i)
        c += std::strcmp(links_[i]->get_res_set()->szResType_, type) == 0;
    return c;
}

} // namespace WKX
