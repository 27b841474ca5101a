/*
 * Compares the speaker vector that an extractor yields at a flush with the enrolled vectors and
 * holds the best match until it is reported. start must come first, because feeding, enrolling and
 * scoring are refused before it; enroll_ivector then supplies the vectors to compare with, push
 * feeds the extractor, and flush extracts and scores. is_wakeup writes the match into the result
 * text and clears it, while read_ivector hands back the raw vector. The two halves of pIvecBuf_
 * link these steps: the first is the vector kept for reading, the second the one just extracted.
 */
#include "wVidInst.h"

#include "Cnn_iVector.h"
#include "DNN_iVector.h"
#include "FulllyCnn_iVector.h"
#include "FulllyCnnFix_iVector.h"
#include "IvecRes.h"
#include "wkx_log.h"
#include "wkx_text_out.h"
#include "wkx_vpr_api.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace WKX {

namespace {

// An unknown kind gives a null extractor instead of failing here; start then reports it as
// WVPR_ERROR_RES_INVALID.
IVectorBase* make_extractor(VprCfg* pParam)
{
    switch (vpr_feature_kind()) {
    case 0:
        return new DNN_iVector(pParam);
    case 1:
        return new Cnn_iVector(pParam);
    case 2:
        return new FulllyCnn_iVector(pParam);
    case 3:
        return new FulllyCnnFix_iVector(pParam);
    default:
        return nullptr;
    }
}

// Dot product over the product of the two lengths, so the vectors need no scaling beforehand: (3,
// 4) against (6, 8) gives 50 / (5 * 10) = 1. A null vector scores -1, the value of exactly
// opposite vectors.
float cosine_similary(const float* pfVec1, const float* pfVec2, int32_t dim)
{
    if (!pfVec1 || !pfVec2) {
        WKX_LOG_NULL_PARA(pfVec1 ? "pfVec2" : "pfVec1", "-1.0", -1);
        return -1.0f;
    }
    float xy = 0, xx = 0, yy = 0;
    for (int32_t i = 0; i < dim; ++i) {
        xy += pfVec1[i] * pfVec2[i];
        xx += pfVec1[i] * pfVec1[i];
        yy += pfVec2[i] * pfVec2[i];
    }
    return xy / (std::sqrt(xx) * std::sqrt(yy));
}

// Centres x on mu, projects it through the rows of vv, scales the result to unit length and then
// subtracts pldamean. With projections 3 and 4, n is 5 and y becomes 0.6 and 0.8, less the two
// means. x and y must not overlap, since all of x is read again for each row after y[i] is
// written.
void calcplda(const WkxPldaRes& res, const float* x, float* y, int32_t dim)
{
    float n = 0;
    for (int32_t i = 0; i < dim; ++i) {
        float s = 0;
        const float* row = res.vv + (size_t)i * dim;
        for (int32_t j = 0; j < dim; ++j)
            s += (x[j] - res.mu[j]) * row[j];
        y[i] = s;
        n += s * s;
    }
    n = std::sqrt(n);
    for (int32_t i = 0; i < dim; ++i)
        y[i] = y[i] / n - res.pldamean[i];
}

// Computes a'Qa + b'Qb + 2 b'Pa, with Q and P stored row by row as dim x dim matrices. For dim 1,
// Q = -1, P = 2 and a = b = 1 this is -1 - 1 + 4 = 2. Unlike the cosine, the score is not confined
// to -1..1.
float get_llr_distance(const WkxPldaRes& res, const float* a, const float* b, int32_t dim)
{
    if (dim <= 0)
        return 0.0f;
    std::vector<float> qa(dim), qb(dim), pa(dim);
    for (int32_t i = 0; i < dim; ++i) {
        const float* q = res.Q + (size_t)i * dim;
        const float* p = res.P + (size_t)i * dim;
        for (int32_t j = 0; j < dim; ++j) {
            qa[i] += q[j] * a[j];
            qb[i] += q[j] * b[j];
            pa[i] += p[j] * a[j];
        }
    }
    float s = 0;
    for (int32_t i = 0; i < dim; ++i)
        s += qa[i] * a[i] + qb[i] * b[i] + 2 * pa[i] * b[i];
    return s;
}

} // namespace

// Session state of one comparison. It owns the extractor and pIvecBuf_, whereas the enrolled
// entries and the PLDA record point to data held elsewhere.
struct wVidInst::Impl {
    explicit Impl(VprCfg* cfg, IVectorBase* x) : pIVector_(x), pParam_(cfg) { std::memset(ivecRes_, 0, sizeof ivecRes_); }
    ~Impl()
    {
        delete pIVector_;
        try_free_mem();
    }
    void clear_match();
    void try_malloc_mem();
    void try_free_mem();
    void cal_similary(const float* v, int32_t k, int32_t dim);
    const WkxPldaRes* plda_record(int32_t k);
    void score_ivector(const WkxPldaRes* plda, const float* e, const float* v, int32_t k, int32_t dim, int32_t i,
                       int32_t w, int32_t j);

    IVectorBase* pIVector_ = nullptr;
    // Copies of the caller's items, whose pData still points at the caller's data; that data has
    // to outlive the flushes that score it.
    WkxResItem ivecRes_[kMaxEnrolled];
    int32_t nIvecRes_ = 0;
    const WkxPldaRes* pPldaRes_ = nullptr;
    // The dimension pIvecBuf_ was allocated for, in floats; the buffer itself is twice as long.
    int32_t nVecDim_ = 0;
    VprCfg* pParam_;
    int32_t bStart_ = 0;
    float* pIvecBuf_ = nullptr;
    // Starting value below any cosine, so the first valid cosine score replaces it. A PLDA score
    // has to exceed -500 to count as a match.
    float fScore_ = -500.0f;
    // The match: keyword index, index into ivecRes_, recording counted from 1 and converted vector
    // counted from 0. -1 in iIvec_ means no match yet; -1 in the last two means the match was
    // against a mean vector.
    int32_t iVid_ = -1, iIvec_ = -1, iRegWav_ = -1, iConvertWav_ = -1;
};

wVidInst::wVidInst(VprCfg* cfg, VprInst* owner) : wVidInst(cfg, owner, make_extractor(cfg)) {}

// Takes ownership of the extractor, which may be null; ~Impl deletes it.
wVidInst::wVidInst(VprCfg* cfg, VprInst*, IVectorBase* extractor) : d_(new Impl(cfg, extractor))
{
    vpr_refill(cfg);
}

wVidInst::~wVidInst() { delete d_; }

void wVidInst::Impl::clear_match()
{
    fScore_ = -500.0f;
    iVid_ = iIvec_ = iRegWav_ = iConvertWav_ = -1;
}

// Runs after the extractor has started, as the dimension is asked of it here. For 256 dimensions
// 512 floats are allocated: 0..255 for the kept vector, 256..511 for the fresh one. The zero fill
// makes a read before the first flush return zeros. If the first dimension is 0 the buffer stays
// null, which flush and read_ivector refuse.
void wVidInst::Impl::try_malloc_mem()
{
    const int32_t dim = pIVector_->get_ivector_dim();
    if (dim > nVecDim_) {
        try_free_mem();
        nVecDim_ = dim;
        pIvecBuf_ = new float[2 * (size_t)nVecDim_]();
    }
}

void wVidInst::Impl::try_free_mem()
{
    delete[] pIvecBuf_;
    pIvecBuf_ = nullptr;
}

// A failure past the first two checks leaves the instance marked as started, so stop is needed
// before another start is accepted.
int32_t wVidInst::start(const WkxResItem* pVidResSet, int32_t nVidResSet)
{
    FuncTraceScope trace("start");
    if (d_->bStart_) {
        WKX_LOG_NULL_PARA("bStart_==false", "WVPR_ERROR_ALREADY_START", WVPR_ERROR_ALREADY_START);
        return WVPR_ERROR_ALREADY_START;
    }
    if (!pVidResSet) {
        WKX_LOG_NULL_PARA("pVidResSet", "WVPR_ERROR_NULL_HANDLE", WVPR_ERROR_NULL_HANDLE);
        return WVPR_ERROR_NULL_HANDLE;
    }
    // Marked started whatever follows, so that the caller's rollback stops it.
    d_->bStart_ = 1;
    if (!d_->pIVector_) {
        WKX_LOG(ERROR) << "start" << " | no speaker-vector extractor of kind " << vpr_feature_kind()
                       << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
        return WVPR_ERROR_RES_INVALID;
    }
    const int32_t ret = d_->pIVector_->start(pVidResSet, nVidResSet);
    if (ret == 0) {
        d_->try_malloc_mem();
        // Works only because bStart_ is already set; reset refuses otherwise.
        reset();
    }
    return ret;
}

// Replaces the enrolled set rather than adding to it. The count is clamped to 0..kMaxEnrolled: 12
// items keep the first 10, and -3 keeps none. Dropping the surplus is logged but still answers 0.
int32_t wVidInst::enroll_ivector(const WkxResItem* pIvecRes, int32_t nIvecRes)
{
    FuncTraceScope trace("enroll_ivector");
    if (!d_->bStart_) {
        WKX_LOG_NULL_PARA("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
        return WVPR_ERROR_NOT_START;
    }
    if (!pIvecRes) {
        WKX_LOG_NULL_PARA("pIvecRes", "WVPR_ERROR_INVALID_PARA", WVPR_ERROR_INVALID_PARA);
        return WVPR_ERROR_INVALID_PARA;
    }
    d_->nIvecRes_ = nIvecRes < kMaxEnrolled ? (nIvecRes > 0 ? nIvecRes : 0) : kMaxEnrolled;
    WKX_LOG(INFO) << "nIvecRes= " << nIvecRes << ", nIvecRes_" << d_->nIvecRes_;
    for (int32_t i = 0; i < d_->nIvecRes_; ++i)
        d_->ivecRes_[i] = pIvecRes[i];
    if (nIvecRes > kMaxEnrolled)
        WKX_LOG(WARNING) << "Count of WKX_IVECTOR exceeds upper limit " << kMaxEnrolled;
    return 0;
}

int32_t wVidInst::push(const void* data)
{
    if (!d_->bStart_) {
        WKX_LOG_NULL_PARA("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
        return WVPR_ERROR_NOT_START;
    }
    // Can be reached after a start that failed for want of an extractor, since that start still
    // sets bStart_.
    if (!d_->pIVector_)
        return WVPR_ERROR_RES_INVALID;
    return d_->pIVector_->push(data);
}

// The extractor writes its vector into the second half of the buffer and the keyword index into k.
// Scoring happens only if it succeeded and named a keyword. Several flushes may run before
// is_wakeup, and the best match among them is the one kept.
int32_t wVidInst::flush(VprLPCC* pFeaInput, const char* szKeyword, int32_t nKeywordLen, int32_t iBegin, int32_t iEnd)
{
    FuncTraceScope trace("flush");
    if (!d_->bStart_) {
        WKX_LOG_NULL_PARA("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
        return WVPR_ERROR_NOT_START;
    }
    if (!d_->pIVector_ || !d_->pIvecBuf_) {
        WKX_LOG_NULL_PARA("pIvecBuf_", "WVPR_ERROR_RES_INVALID", WVPR_ERROR_RES_INVALID);
        return WVPR_ERROR_RES_INVALID;
    }
    int32_t k = -1;
    float* utter = d_->pIvecBuf_ + d_->nVecDim_;
    const int32_t ret = d_->pIVector_->flush(pFeaInput, szKeyword, nKeywordLen, iBegin, iEnd, &k, utter);
    if (ret == 0 && k != -1)
        d_->cal_similary(utter, k, d_->nVecDim_);
    // Without a match the newest vector is kept for read_ivector, so it can be read with nobody
    // enrolled. Once a match exists, the first half holds the vector that scored best, and a
    // weaker later flush does not replace it.
    if (d_->iIvec_ == -1)
        std::memcpy(d_->pIvecBuf_, utter, sizeof(float) * d_->nVecDim_);
    return ret;
}

void wVidInst::Impl::cal_similary(const float* v, int32_t k, int32_t dim)
{
    // Looked up once per flush because it depends only on the keyword. With nothing enrolled the
    // lookup is skipped, and with it the warning about a missing record.
    const WkxPldaRes* plda = nIvecRes_ > 0 ? plda_record(k) : nullptr;
    for (int32_t i = 0; i < nIvecRes_; ++i) {
        const auto* d = static_cast<const WkxIvecData*>(ivecRes_[i].pData);
        if (!d)
            continue;
        // Nonzero means separate vectors per recording, stored end to end in each slot: 3
        // converted vectors of 256 floats need d->dim = 768. The product is taken in 64 bits so
        // that a large count cannot wrap into a false match. A mismatch ends the pass, keeping
        // what earlier entries scored.
        if (d->convert_wav_num != 0) {
            if ((int64_t)d->convert_wav_num * dim != d->dim) {
                WKX_LOG(ERROR) << "cal_similary" << " | registerWavNum*nVecDim != nIvecDim, regisWav = "
                               << d->convert_wav_num << " nVecDim = " << dim << " nIvecDim = " << d->dim;
                return;
            }
            const int32_t nWav = d->count < WkxIvecData::kSlots ? d->count : WkxIvecData::kSlots;
            // w counts from 1 because it is reported as regWavId, hence the w - 1 for the slot.
            for (int32_t w = 1; w <= nWav; ++w) {
                const float* wav = d->ivec[w - 1];
                if (!wav)
                    continue;
                for (int32_t j = 0; j < d->convert_wav_num; ++j)
                    score_ivector(plda, wav + (size_t)j * dim, v, k, dim, i, w, j);
            }
        } else if (d->mean) {
            // The mean holds nIvecDim floats; a shorter one cannot be scored.
            if (d->dim < dim)
                continue;
            score_ivector(plda, d->mean, v, k, dim, i, -1, -1);
        }
    }
}

// Scores one pair and records it if it beats the best so far. v is the fresh vector and e the
// enrolled one; plda null means cosine.
void wVidInst::Impl::score_ivector(const WkxPldaRes* plda, const float* e, const float* v, int32_t k, int32_t dim,
                                   int32_t i, int32_t w, int32_t j)
{
    float score;
    if (plda) {
        std::vector<float> a(dim), b(dim);
        calcplda(*plda, v, a.data(), dim);
        calcplda(*plda, e, b.data(), dim);
        score = get_llr_distance(*plda, a.data(), b.data(), dim);
    } else {
        score = cosine_similary(e, v, dim);
    }
    // Strictly greater, so on a tie the earlier entry stays. A NaN score, as a zero vector gives,
    // compares false and is passed over.
    if (score > fScore_) {
        fScore_ = score;
        iVid_ = k;
        iIvec_ = i;
        iRegWav_ = w;
        iConvertWav_ = j;
        std::memcpy(pIvecBuf_, v, sizeof(float) * dim);
    }
}

// With PLDA on, the extractor's record for keyword k; an extractor that has
// none (or a record with an array missing) leaves cosine scoring.
const WkxPldaRes* wVidInst::Impl::plda_record(int32_t k)
{
    pPldaRes_ = nullptr;
    if (!vpr_module_cfg().get_wvpr_param_plda())
        return nullptr;
    const WkxPldaRes* r = nullptr;
    if (pIVector_->get_plda_res(&r, k) != 0 || !r || !r->mu || !r->vv || !r->pldamean || !r->P || !r->Q) {
        WKX_LOG(WARNING) << "score_ivector" << " | no PLDA record for keyword " << k << ", scoring by cosine";
        return nullptr;
    }
    pPldaRes_ = r;
    return r;
}

// A match is reported at most once, because the comparison is reset on the way out whether or not
// a fragment was written. A call refused by the first check leaves the match in place.
bool wVidInst::is_wakeup(char* pRlt, int32_t nLen)
{
    FuncTraceScope trace("is_wakeup");
    if (!d_->bStart_ || !pRlt || nLen <= 0) {
        WKX_LOG_NULL_PARA(!d_->bStart_ ? "bStart_" : !pRlt ? "pRlt" : "nLen", "false", 0);
        return false;
    }
    WKX_LOG(INFO) << "iVid_= " << d_->iVid_ << ", iIvec_= " << d_->iIvec_;
    bool written = false;
    // The existing text is measured within nLen. If no NUL is found, L equals nLen and nothing is
    // appended.
    const int32_t L = (int32_t)strnlen(pRlt, (size_t)nLen);
    // The upper bound matters when a smaller set was enrolled after the flush: the stored index
    // could then lie past the valid entries.
    if (d_->iIvec_ >= 0 && d_->iIvec_ < d_->nIvecRes_ && L < nLen) {
        const char* name = nullptr;
        float threshold = 0.0f;
        d_->pIVector_->get_keyword_info(d_->iVid_, &name, &threshold);
        const int32_t id = d_->ivecRes_[d_->iIvec_].nId;
        // At most room - 2 characters and the NUL, as the other fragments.
        TextOut out(pRlt + L, nLen - L, nLen - L - 2);
        char num[64];
        // The leading comma continues a list already begun in pRlt. A mean match reads like
        // ,{"vid":[{"keyword":"abc","ivectorId":"7","score":"0.8123","suggest_threshold":"0.5000"}]}.
        out.str(",{\"vid\":[{\"keyword\":");
        out.quoted(name ? name : "");
        out.str(",\"ivectorId\":\"");
        out.num(id);
        std::snprintf(num, sizeof num, "\",\"score\":\"%.4f\",\"suggest_threshold\":\"%.4f\"", d_->fScore_, threshold);
        out.str(num);
        if (d_->iConvertWav_ != -1) {
            std::snprintf(num, sizeof num, ",\"regWavId\":\"%d\",\"convertWavId\":\"%d\"", d_->iRegWav_,
                          d_->iConvertWav_);
            out.str(num);
        }
        out.str("}]}");
        out.end();
        WKX_LOG(INFO) << "keyword: " << (name ? name : "") << ", ivectorId: " << id << ", score: " << d_->fScore_;
        written = true;
    }
    reset();
    return written;
}

// Gender and age come straight from the extractor, independent of any speaker match, and is_wakeup
// need not have found one.
void wVidInst::get_rlt(char* pRlt, int32_t nLen)
{
    FuncTraceScope trace("get_rlt");
    if (!d_->pIVector_ || !pRlt || nLen <= 0)
        return;
    float g[2];
    int32_t L = (int32_t)strnlen(pRlt, (size_t)nLen);
    if (nLen - L >= 2 && d_->pIVector_->get_gender(g) == 0)
        std::snprintf(pRlt + L, (size_t)(nLen - L - 1), ",{\"gender\":[{\"female\":\"%.4f\",\"male\":\"%.4f\"}]}",
                      g[0], g[1]);
    // Measured again, since the gender fragment may have moved the end of the text.
    L = (int32_t)strnlen(pRlt, (size_t)nLen);
    float a[3];
    if (nLen - L >= 2 && d_->pIVector_->get_age(a) == 0)
        std::snprintf(pRlt + L, (size_t)(nLen - L - 1),
                      ",{\"age\":[{\"child\":\"%.4f\",\"middle\":\"%.4f\",\"old\":\"%.4f\"}]}", a[0], a[1], a[2]);
}

int32_t wVidInst::read_ivector(char* pValue, int32_t nLen, int32_t* pOutLen)
{
    FuncTraceScope trace("read_ivector");
    // The module's read answers 0 whatever happens: the length is the
    // caller's only sign, so it counts only bytes actually written.
    if (pOutLen)
        *pOutLen = 0;
    if (!d_->bStart_) {
        WKX_LOG_NULL_PARA("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
        return WVPR_ERROR_NOT_START;
    }
    if (!pValue) {
        WKX_LOG_NULL_PARA("pValue", "WVPR_ERROR_INVALID_PARA", WVPR_ERROR_INVALID_PARA);
        return WVPR_ERROR_INVALID_PARA;
    }
    if (!d_->pIvecBuf_) {
        WKX_LOG_NULL_PARA("pIvecBuf_", "WVPR_ERROR_RES_INVALID", WVPR_ERROR_RES_INVALID);
        return WVPR_ERROR_RES_INVALID;
    }
    // The vector is copied as raw floats, not text: 256 dimensions take 1024 bytes. The NUL added
    // when there is room is not part of the reported length.
    const int32_t bytes = d_->nVecDim_ * 4;
    if (nLen < bytes) {
        WKX_LOG(ERROR) << "read_ivector" << " | need buff = " << bytes << ", nLen = " << nLen
                       << WKX_ERR_RET(WVPR_ERROR_BUFFER_TOO_SMALL);
        return WVPR_ERROR_BUFFER_TOO_SMALL;
    }
    std::memcpy(pValue, d_->pIvecBuf_, (size_t)bytes);
    if (nLen > bytes)
        pValue[bytes] = '\0';
    if (pOutLen)
        *pOutLen = bytes;
    return 0;
}

// Forgets the match but keeps the session and the enrolled set, so more audio can follow at once.
// The kept vector also stays readable until the next flush.
int32_t wVidInst::reset()
{
    if (!d_->bStart_) {
        WKX_LOG_NULL_PARA("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
        return WVPR_ERROR_NOT_START;
    }
    d_->clear_match();
    if (d_->pIVector_)
        d_->pIVector_->reset();
    return 0;
}

// Ends the session and drops the enrolled set, so a new start needs a new enroll_ivector. The
// state is cleared even if the extractor reports an error, which is passed back.
int32_t wVidInst::stop()
{
    FuncTraceScope trace("stop");
    if (!d_->bStart_) {
        WKX_LOG_NULL_PARA("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
        return WVPR_ERROR_NOT_START;
    }
    d_->clear_match();
    d_->nIvecRes_ = 0;
    const int32_t ret = d_->pIVector_ ? d_->pIVector_->stop() : 0;
    vpr_refill(d_->pParam_);
    d_->bStart_ = 0;
    return ret;
}

} // namespace WKX
