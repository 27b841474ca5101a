// An instance's resource-set parser: resolves the keys of a start into
// links, each with a reference, read-locks the links updates may change
// while instances run, and checks the mode's minimum resources.
#pragma once

#include "IRes_mgr.h"
#include "wkx_rwlock.h"
#include "wkx_types.h"

#include <cstdint>
#include <vector>

class IRes;

namespace WKX {

class WkxResParser {
public:
    enum { kMaxLinks = 128 };
    // mode: the instance's wwkx_param_mode.
    WkxResParser(IRes_mgr* mgr, int32_t mode) : resMgr_(mgr), mode_(mode) {}
    ~WkxResParser() { release(); }
    WkxResParser(const WkxResParser&) = delete;
    WkxResParser& operator=(const WkxResParser&) = delete;

    int parse(const ResSet* entries, int n);
    int release();
    IRes* find_res(const char* type, int n) const;
    int count_res(const char* type) const;
    int count() const { return count_; }
    IRes* link(int i) const { return links_[i]; }
    size_t read_locks() const { return readLocks_.size(); }
    void set_mode(int32_t mode) { mode_ = mode; }

private:
    IRes* links_[kMaxLinks] = {};
    int32_t count_ = 0;
    IRes_mgr* resMgr_;
    std::vector<RwLock*> readLocks_;
    int32_t mode_;
};

} // namespace WKX
