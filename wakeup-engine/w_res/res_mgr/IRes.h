// A resource link: the key, name and fingerprint of a loaded resource, its
// reference count and read/write lock, the data object its loader built and
// the sections it registered.
#pragma once

#include "wkx_mutex.h"
#include "wkx_rwlock.h"
#include "wkx_types.h"

#include <cstdint>

class IRes {
public:
    virtual ~IRes() {}
    virtual const char* get_res_uri() = 0;
    virtual ResSet* get_res_set() = 0;
    virtual const char* get_res_md5() = 0;
    virtual void set_res_md5(const char* md5) = 0;
    virtual int32_t add_ref_count() = 0;
    virtual int32_t dec_ref_count() = 0;
    virtual int32_t get_ref_count() = 0;
};

namespace WKX {

class Res : public IRes {
public:
    Res();
    ~Res() override;
    Res(const Res&) = delete;
    Res& operator=(const Res&) = delete;
    const char* get_res_uri() override { return szResURI_; }
    ResSet* get_res_set() override { return &resSet_; }
    const char* get_res_md5() override { return szMd5_; }
    void set_res_md5(const char* md5) override;
    int32_t add_ref_count() override;
    int32_t dec_ref_count() override;
    int32_t get_ref_count() override;

    int try_read_lock() { return pRwLock_->try_read_lock(); }
    int try_write_lock() { return pRwLock_->try_write_lock(); }
    void unlock_read() { pRwLock_->unlock_read(); }
    void unlock_write() { pRwLock_->unlock_write(); }
    RwLock* rw_lock() { return pRwLock_; }

    ResSet resSet_;
    char szResURI_[1024];
    char szMd5_[33];
    RecursiveMutex* pMutex_;
    int32_t refCount_;
    RwLock* pRwLock_;
};

class GeneralResourceLink : public Res {
public:
    void* pResObj_ = nullptr;
    IRes* subResLinks_[16] = {};
    int32_t nSubRes_ = 0;
};

// The checked downcast every loader makes; null for a null or foreign link.
inline GeneralResourceLink* as_link(IRes* res) { return dynamic_cast<GeneralResourceLink*>(res); }

} // namespace WKX
