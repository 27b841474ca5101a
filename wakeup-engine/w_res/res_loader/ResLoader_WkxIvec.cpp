/*
 * Keeps a speaker's i-vectors in a fixed ring of slots and moves them between memory and a section
 * file. load_imp either attaches an empty resource or decodes a file, checks its MD5 and pushes
 * its sections one by one; update pushes a single raw vector; save hands the kept ones to
 * ivec_file. The first vector fixes the dimension and later ones must match it. Loading a file and
 * updating both end by refreshing the mean, so it follows the ring's contents.
 */
#include "ResCfg.h"
#include "ResLoader_WkxVpr.h"

#include "ModelFile.h"
#include "wkx_log.h"
#include "wkx_subst_tables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace WKX {

namespace {

// A file holds five sections of at most this many floats each: far beyond
// any i-vector, and its length stays within the u32 of save.
constexpr uint64_t kMaxIvecDim = (uint64_t)1 << 24;

// mean: the element-wise mean of the kept i-vectors when the resource
// takes plain vectors, else zero (the voiceprint reads it either way).
void refresh_mean(IvecRes& r)
{
    // Read anew from the configuration on each refresh, so a changed setting takes effect at the
    // next load or update.
    r.convert_wav_num = ResCfg::instance().get_wres_param_convert_wav_num();
    std::fill(r.mean, r.mean + r.dim, 0.0f);
    // Leaves the zeros in place, and keeps the division below from seeing a zero count.
    if (r.convert_wav_num != 0 || r.count == 0)
        return;
    // Slots fill from 0 upwards, so the first count of them hold vectors. Vectors (1, 3) and (3,
    // 5) sum to (4, 8) and average to (2, 4).
    for (int s = 0; s < r.count; ++s)
        for (int32_t i = 0; i < r.dim; ++i)
            r.mean[i] += r.ivec[s][i];
    for (int32_t i = 0; i < r.dim; ++i)
        r.mean[i] /= (float)r.count;
}

// Copies one i-vector into the next slot of the ring.
bool push_ivec(IvecRes& r, const void* data)
{
    // The running total picks the slot, so a full ring overwrites its oldest vector: with five
    // slots, the sixth push (total 5) lands in slot 0 again.
    float*& slot = r.ivec[r.total % IvecRes::kSlots];
    // A slot is allocated at its first use and reused afterwards, which is why dim must be set
    // before the first push and stay fixed. A failed allocation returns before total moves.
    if (!slot && !(slot = new (std::nothrow) float[r.dim]))
        return false;
    // A byte copy, because a section body need not be aligned for float.
    std::memcpy(slot, data, (size_t)r.dim * 4);
    ++r.total;
    // count stops at the ring size while total goes on, since total also selects the next slot.
    r.count = std::min(r.total, (int32_t)IvecRes::kSlots);
    return true;
}

IvecRes* ivec_of(IRes* res)
{
    GeneralResourceLink* link = as_link(res);
    return link ? static_cast<IvecRes*>(link->pResObj_) : nullptr;
}

} // namespace

// Slots that were not reached are null, which delete[] accepts, so a partly filled resource can be
// released as well.
void free_ivec_res(IvecRes* res)
{
    if (!res)
        return;
    delete[] res->mean;
    for (float* v : res->ivec)
        delete[] v;
    delete res;
}

// Builds a top head followed by one head and dim floats per vector. Two vectors of dimension 100
// take three heads plus 800 bytes.
std::string ivec_file(const std::vector<const float*>& vectors, int32_t dim)
{
    const uint64_t body = (uint64_t)dim * 4;
    std::string out(kSectionHeadSize + vectors.size() * (kSectionHeadSize + body), '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(&out[0]);
    uint8_t* at = p + kSectionHeadSize;
    for (const float* v : vectors) {
        write_section_head(at, "NULL", 1, nullptr, body, "NULL", 0);
        std::memcpy(at + kSectionHeadSize, v, (size_t)body);
        at += kSectionHeadSize + body;
    }
    // The MD5 is taken over the plain bytes, before the substitution below; load_imp undoes the
    // substitution first and then compares. Swapping the two steps on one side would make saved
    // files fail to load.
    const std::string md5 = md5_hex(p + kSectionHeadSize, out.size() - kSectionHeadSize);
    write_section_head(p, "NULL", (uint16_t)vectors.size(), md5.c_str(), out.size() - kSectionHeadSize, "NULL", 0);
    // The top head stays unsubstituted, because load_imp needs its length fields to know where
    // decoding starts.
    for (size_t i = kSectionHeadSize; i < out.size(); ++i)
        p[i] = kWkxSaveTable[p[i]];
    return out;
}

int ResLoader_WkxIvec::load_imp(IRes** plink, const void* data, uint64_t len, const ResSet*, IRes**, int32_t,
                                int32_t)
{
    GeneralResourceLink* link = plink ? as_link(*plink) : nullptr;
    // Zero length with a valid link asks for an empty resource; data is not looked at. Neither
    // dimension nor mean is set up here, update does that with the first vector.
    if (len == 0 && link) {
        // An enrolment starts from nothing.
        IvecRes* res = new (std::nothrow) IvecRes;
        if (!res)
            return RES_MGR_ERROR_INVALID_DATA;
        link->pResObj_ = res;
        return 0;
    }
    if (!link || !data) {
        WKX_LOG(ERROR) << "load_imp" << " | load link should not be NULL" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    ResSectionHead top;
    // headLen is compared with len before the subtraction, which would otherwise wrap. The stored
    // length must match the rest exactly, so trailing bytes are refused.
    if (!read_section_head(in, len, top) || top.headLen < kSectionHeadSize || top.headLen > len ||
        top.storedLen != len - top.headLen) {
        WKX_LOG(ERROR) << "load_imp" << " | load link should not be NULL" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    // Decoding happens in place and the caller's data is const, hence the copy.
    std::vector<uint8_t> copy(in, in + len);
    for (uint64_t i = top.headLen; i < len; ++i)
        copy[i] = kWkxLoadTable[copy[i]];
    if (top.sectionCount == 0) {
        WKX_LOG(ERROR) << "Invalid RES." << WKX_ERR_RET(0);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    const char* fp = reinterpret_cast<const char*>(copy.data() + kSectionMd5At);
    if (md5_hex(copy.data() + top.headLen, len - top.headLen) != std::string(fp, strnlen(fp, 33))) {
        WKX_LOG(ERROR) << "Res " << top.typeName << " is InValid" << WKX_ERR_RET(0);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    // The custom deleter frees the vectors already pushed when a later check returns early;
    // release() at the end passes ownership to the link.
    std::unique_ptr<IvecRes, void (*)(IvecRes*)> res(new (std::nothrow) IvecRes, free_ivec_res);
    if (!res)
        return RES_MGR_ERROR_INVALID_DATA;
    // The callback cannot stop the walk, so ok carries a failure out and makes the remaining
    // sections no-ops.
    bool ok = true;
    const bool whole = walk_sections(copy.data(), len, [&](const std::string&, const uint8_t* body, uint64_t n) {
        if (!ok)
            return;
        // The dimension comes from the byte length: 1600 bytes give 400, while 1602 is refused by
        // the remainder test. After the first section the others must agree with it.
        const uint64_t dim = n / 4;
        if (dim == 0 || n % 4 != 0 || dim > kMaxIvecDim || (res->dim != 0 && (uint64_t)res->dim != dim)) {
            WKX_LOG(ERROR) << "Invalid input i-vector dim." << WKX_ERR_RET(0);
            ok = false;
            return;
        }
        res->dim = (int32_t)dim;
        ok = push_ivec(*res, body);
    });
    if (!whole || !ok)
        return RES_MGR_ERROR_INVALID_DATA;
    if (!(res->mean = new (std::nothrow) float[res->dim]))
        return RES_MGR_ERROR_INVALID_DATA;
    refresh_mean(*res);
    link->pResObj_ = res.release();
    return 0;
}

// Takes one bare vector of floats with no section head around it. Both allocations come before the
// resource is altered beyond a spare slot buffer, so running out of memory leaves count, dimension
// and mean as they were.
int ResLoader_WkxIvec::update(IRes* res, const void* data, uint64_t len, IRes**, int32_t)
{
    GeneralResourceLink* link = as_link(res);
    IvecRes* r = ivec_of(res);
    if (!link || !r) {
        WKX_LOG(ERROR) << " | Resource link should not be NULL." << WKX_ERR_RET(RES_MGR_ERROR_NULL_HANDLE);
        return RES_MGR_ERROR_NULL_HANDLE;
    }
    // Checked before anything changes: a refused update leaves the
    // speaker as it was.
    const uint64_t dim = r->dim != 0 ? (uint64_t)r->dim : len / 4;
    // On an empty resource the length decides the dimension: 1602 bytes give 400, and 400 * 4
    // differs from 1602, so the call is refused.
    if (!data || dim == 0 || dim > kMaxIvecDim || len != dim * 4) {
        WKX_LOG(ERROR) << " | Invalid RES len." << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    std::unique_ptr<float[]> mean;
    // Held in a local owner until the slot is allocated too; if that fails, the mean buffer is
    // freed on return.
    if (r->dim == 0 && !(mean.reset(new (std::nothrow) float[dim]), mean))
        return RES_MGR_ERROR_INVALID_DATA;
    // This is the slot push_ivec will pick, as total has not moved yet. Filling it here means the
    // push below has nothing left to allocate, so its result needs no check.
    float*& slot = r->ivec[r->total % IvecRes::kSlots];
    if (!slot && !(slot = new (std::nothrow) float[dim]))
        return RES_MGR_ERROR_INVALID_DATA;
    // Dimension and mean buffer appear together, before push_ivec and refresh_mean, which both
    // work by dim.
    if (mean) {
        r->mean = mean.release();
        r->dim = (int32_t)dim;
    }
    push_ivec(*r, data);
    refresh_mean(*r);
    return 0;
}

// Meant for two calls: a null buffer asks for the size, the second call passes a buffer of that
// size. Vectors go out in slot order, which is no longer arrival order once the ring has wrapped.
int ResLoader_WkxIvec::save(IRes* res, void* buf, uint64_t bufLen, uint32_t* outLen)
{
    GeneralResourceLink* link = as_link(res);
    if (!link || !outLen) {
        WKX_LOG(ERROR) << "save" << " | Resource link should not be NULL, ret = " << RES_MGR_ERROR_INVALID_PARA_VALUE
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    *outLen = 0;
    const IvecRes* r = static_cast<IvecRes*>(link->pResObj_);
    if (!r || r->count == 0) {
        WKX_LOG(ERROR) << " | Invalid RES, ret = " << RES_MGR_ERROR_NOT_LOADED << WKX_ERR_RET(RES_MGR_ERROR_NOT_LOADED);
        return RES_MGR_ERROR_NOT_LOADED;
    }
    const uint64_t fileLen = kSectionHeadSize + (uint64_t)r->count * (kSectionHeadSize + (uint64_t)r->dim * 4);
    *outLen = (uint32_t)fileLen;
    if (!buf) {
        *outLen = (uint32_t)(fileLen + 1);
        return 0;
    }
    // A buffer of exactly fileLen is refused too, which is why the size query answers fileLen + 1.
    // On refusal outLen already holds the file length.
    if (bufLen <= fileLen) {
        WKX_LOG(ERROR) << "save" << " | Input buffer length is not enough" << WKX_ERR_RET(RES_MGR_ERROR_BUFFER_SMALL);
        return RES_MGR_ERROR_BUFFER_SMALL;
    }
    const std::string file = ivec_file(std::vector<const float*>(r->ivec, r->ivec + r->count), r->dim);
    std::memcpy(buf, file.data(), file.size());
    return 0;
}

void ResLoader_WkxIvec::unload(IRes* res)
{
    unload_link(res, [](void* o) { free_ivec_res(static_cast<IvecRes*>(o)); });
}

} // namespace WKX
