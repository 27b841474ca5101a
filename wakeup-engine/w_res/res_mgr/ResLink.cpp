/*
 * Builds a link with empty identity fields and a count of zero, and owns its mutex and read/write
 * lock. The count is changed and read under the mutex alone, so taking a reference does not wait
 * for a reader or writer.
 */
#include "IRes.h"

#include "wkx_log.h"

#include <cstring>

namespace WKX {

Res::Res() : pMutex_(new RecursiveMutex), refCount_(0), pRwLock_(new RwLock)
{
    std::memset(&resSet_, 0, sizeof resSet_);
    std::memset(szResURI_, 0, sizeof szResURI_);
    std::memset(szMd5_, 0, sizeof szMd5_);
}

Res::~Res()
{
    delete pRwLock_;
    delete pMutex_;
}

void Res::set_res_md5(const char* md5)
{
    // 32 bytes; the 33rd stays the terminator. A shorter text ends at its NUL.
    std::strncpy(szMd5_, md5, 32);
}

int32_t Res::add_ref_count()
{
    ScopedLock<RecursiveMutex> guard(*pMutex_);
    return ++refCount_;
}

int32_t Res::dec_ref_count()
{
    ScopedLock<RecursiveMutex> guard(*pMutex_);
    // An unmatched release is logged and leaves the count at zero.
    if (refCount_ <= 0) {
        WKX_LOG(ERROR) << "dec_ref_count" << " | refCount number should not be negative";
        refCount_ = 0;
        return 0;
    }
    return --refCount_;
}

int32_t Res::get_ref_count()
{
    ScopedLock<RecursiveMutex> guard(*pMutex_);
    return refCount_;
}

} // namespace WKX
