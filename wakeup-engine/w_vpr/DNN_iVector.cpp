/*
 * Computes a keyword's speaker vector from frame statistics weighted by posteriors. start ties the
 * model's components to the keywords' distinct state ids and gives each id a column; push turns a
 * network score row into posteriors over those columns and keeps them in a ring. flush pairs the
 * ring with the PLP frames of the span, sums them per component, solves a linear system of size
 * t_rows_per_dim and empties the ring. Ring frames come from pool_, so they go back before the
 * pool is replaced or reset. push and flush refuse to work until start has succeeded.
 */
#include "DNN_iVector.h"

#include "VprLPCC.h"
#include "spd_inverse.h"
#include "wkx_log.h"
#include "wkx_vpr_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace WKX {

namespace {

int32_t invalid_res(const char* why)
{
    WKX_LOG(ERROR) << why << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
    return WVPR_ERROR_RES_INVALID;
}

// A model the statistics can be gathered for: PLP frames hold 39 values.
bool model_runs(const VprModelRes& m)
{
    if (m.model_count < 0 || m.model_count > VprModelRes::kMaxModels)
        return false;
    if (m.fea_dim < 1 || m.fea_dim > VprLPCC::kPlpDim || m.t_rows_per_dim < 1 || m.t_rows_per_dim > 4096)
        return false;
    // A model with weight_dim 0 needs no arrays, as the loops over its components do not run.
    for (int32_t k = 0; k < m.model_count; ++k)
        if (m.weight_dim[k] > 0 && (!m.weight[k] || !m.mean[k] || !m.t_var[k] || !m.t_var_t_trans[k]))
            return false;
    return true;
}

} // namespace

DNN_iVector::DNN_iVector(VprCfg* pParam) : pParam_(pParam), ring_(kRing)
{
    vpr_keyword_net_clear(keywords_);
    vpr_refill(pParam_);
}

DNN_iVector::~DNN_iVector()
{
    vpr_keyword_net_clear(keywords_);
    try_free_mem();
    delete pool_;
}

// Component c of a model belongs to the c-th smallest distinct id, so start and calculate_ivector
// both come here for the same order. States 9, 5, 9, 12 give 5, 9, 12 and a count of 3. Sorting is
// unsigned: 40000 is stored in ids as -25536 but still comes after 5.
int32_t DNN_iVector::distinct_states(const KeyWord_Arc& rec, int16_t* ids)
{
    const int32_t n = std::min<int32_t>(std::max<int32_t>(rec.nState, 0), kMaxKeywordStates);
    uint16_t sorted[kMaxKeywordStates];
    std::copy(rec.stateIds, rec.stateIds + n, sorted);
    std::sort(sorted, sorted + n);
    const int32_t m = (int32_t)(std::unique(sorted, sorted + n) - sorted);
    for (int32_t i = 0; i < m; ++i)
        ids[i] = (int16_t)sorted[i];
    return m;
}

int32_t DNN_iVector::start(const WkxResItem* pResSet, int32_t nRes)
{
    FuncTraceScope trace("start");
    const VprModelRes* model = nullptr;
    const WkxMemResBase* mlp = nullptr;
    for (int32_t e = 0; pResSet && e < nRes; ++e) {
        const WkxResItem& it = pResSet[e];
        const bool isMlp = std::strncmp(it.strType, "WKX_MLP", sizeof it.strType) == 0;
        const bool isVid = std::strncmp(it.strType, "WKX_VID", sizeof it.strType) == 0;
        if ((isMlp || isVid) && !it.pData)
            return invalid_res(isMlp ? "MLP Res is NULL" : "VID Res is NULL");
        if (isMlp)
            mlp = static_cast<const WkxMemResBase*>(it.pData);
        if (isVid)
            model = static_cast<const VprModelRes*>(it.pData);
    }
    if (!mlp)
        return invalid_res("MLP Res is NULL");
    if (!model)
        return invalid_res("VID Res is NULL");
    const int32_t K = model->model_count;
    // Besides the network and the model at least one more entry has to be there for the keywords.
    if (nRes - 2 < 1 || K < 1 || !model_runs(*model))
        return invalid_res("Invalid VPR_RES");
    // Every state id indexes the network's score row and its offsets.
    const int16_t* pri = static_cast<const int16_t*>(mlp->get_prior());
    const uint32_t outputs = mlp->get_output_count();
    if (!pri || outputs == 0 || outputs == ~0u)
        return invalid_res("MLP Res has no output offsets");

    pModel_ = model;
    pMlp_ = mlp;
    pri_ = pri;
    stateMap_.clear();
    std::map<int16_t, int16_t> states;
    int32_t ret = vpr_collect_keywords(
        keywords_, pResSet, nRes, model->name, K, [&](const KeyWord_Arc& rec, int32_t k) -> int32_t {
            int16_t ids[kMaxKeywordStates];
            const int32_t n = distinct_states(rec, ids);
            const int32_t C = model->weight_dim[k];
            // Components and states are matched by position alone, so unequal counts would pair
            // means with the wrong states.
            if (n != C) {
                WKX_LOG(ERROR) << "Unmatched VPR-RES and KEYWORD-RES" << WKX_ERR_RET(WVPR_ERROR_RES_UNMATCHED);
                return WVPR_ERROR_RES_UNMATCHED;
            }
            for (int32_t i = 0; i < n; ++i)
                if ((uint16_t)ids[i] >= outputs) {
                    WKX_LOG(ERROR) << "start" << " | state id " << (uint16_t)ids[i] << " outside the network's "
                                   << outputs << " outputs" << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
                    return WVPR_ERROR_RES_INVALID;
                }
            for (int32_t i = 0; i < n; ++i)
                states[ids[i]] = 0;
            return 0;
        });
    if (ret == 0 && states.empty())
        ret = invalid_res("Invalid VPR_RES");
    // With these null, push and flush refuse to run after a failed start.
    if (ret != 0) {
        pModel_ = nullptr;
        pMlp_ = nullptr;
        pri_ = nullptr;
        return ret;
    }
    // Columns in ascending order of the ids as the score row is indexed.
    std::vector<uint16_t> order;
    for (const auto& s : states)
        order.push_back((uint16_t)s.first);
    // The map puts ids above 32767 first, as its keys are signed, so they are sorted again as
    // unsigned: 3, 17 and 40000 get columns 0, 1 and 2.
    std::sort(order.begin(), order.end());
    int16_t j = 0;
    for (uint16_t id : order)
        stateMap_[(int16_t)id] = j++;
    nPostDim_ = (uint32_t)order.size();
    // Frames of an earlier run go back to their own pool before try_malloc_mem deletes it.
    // nPostDim_ is set above because it sizes the new one.
    empty_ring();
    try_malloc_mem();
    reset();
    return 0;
}

void DNN_iVector::try_malloc_mem()
{
    FuncTraceScope trace("try_malloc_mem");
    int32_t G = 0;
    for (int32_t k = 0; k < pModel_->model_count; ++k)
        G = std::max(G, pModel_->weight_dim[k]);
    const int32_t D = pModel_->fea_dim, R = pModel_->t_rows_per_dim;
    // F_ spans both capacities, so N_ and F_ grow together. Holding 10 x 39 and asked for 12 x 20,
    // they become 12 x 39.
    if (G > gCap_ || D > dCap_) {
        delete[] N_;
        delete[] F_;
        N_ = F_ = nullptr;
        gCap_ = std::max(G, gCap_);
        dCap_ = std::max(D, dCap_);
        N_ = new float[(size_t)gCap_];
        F_ = new float[(size_t)gCap_ * (size_t)dCap_];
    }
    if (R > rCap_) {
        delete[] L_;
        delete[] Linv_;
        delete[] b_;
        delete[] rowScratch_;
        L_ = Linv_ = b_ = rowScratch_ = nullptr;
        rCap_ = R;
        L_ = new float[(size_t)R * R];
        Linv_ = new float[(size_t)R * R];
        b_ = new float[(size_t)R];
        rowScratch_ = new float[(size_t)R];
    }
    // scratch_ serves push with nPostDim_ values and calculate_ivector with fea_dim, so it takes
    // the larger. It and the pool are rebuilt on each start, as the number of columns may change.
    delete[] scratch_;
    scratch_ = nullptr;
    scratch_ = new float[std::max<size_t>(nPostDim_, (size_t)dCap_)];
    delete pool_;
    pool_ = nullptr;
    pool_ = new framePool<float>((uint64_t)kRing * nPostDim_, nPostDim_);
}

// The capacities keep their values, so try_malloc_mem might not allocate again after this; it
// belongs at the end of the object's life.
void DNN_iVector::try_free_mem()
{
    FuncTraceScope trace("try_free_mem");
    delete[] N_;
    delete[] F_;
    delete[] L_;
    delete[] Linv_;
    delete[] b_;
    delete[] rowScratch_;
    delete[] scratch_;
    N_ = F_ = L_ = Linv_ = b_ = rowScratch_ = scratch_ = nullptr;
}

// A frame is returned to the pool before its pointer leaves the ring, otherwise its slot would be
// lost.
void DNN_iVector::empty_ring()
{
    while (!ring_.empty()) {
        if (pool_)
            pool_->free(ring_.front());
        ring_.pop_front();
    }
    ring_.clear();
}

// Clears the accumulators, not the ring or the model. calculate_ivector sets up what it uses by
// itself, so spans do not depend on a reset in between.
int32_t DNN_iVector::reset()
{
    FuncTraceScope trace("reset");
    if (N_)
        std::memset(N_, 0, sizeof(float) * (size_t)gCap_);
    if (F_)
        std::memset(F_, 0, sizeof(float) * (size_t)gCap_ * (size_t)dCap_);
    if (L_) {
        std::memset(L_, 0, sizeof(float) * (size_t)rCap_ * rCap_);
        std::memset(Linv_, 0, sizeof(float) * (size_t)rCap_ * rCap_);
        std::memset(b_, 0, sizeof(float) * (size_t)rCap_);
    }
    return 0;
}

int32_t DNN_iVector::stop()
{
    FuncTraceScope trace("stop");
    vpr_keyword_net_clear(keywords_);
    pModel_ = nullptr;
    pMlp_ = nullptr;
    pri_ = nullptr;
    stateMap_.clear();
    // Emptied before the pool resets, so the ring holds no pointer to a slot that may be handed
    // out again.
    empty_ring();
    if (pool_)
        pool_->reset();
    vpr_refill(pParam_);
    return 0;
}

int32_t DNN_iVector::push(const void* pPosterior)
{
    FuncTraceScope trace("push");
    if (!pPosterior) {
        WKX_LOG_NULL_PARA("pPosterior", "WVPR_ERROR_INVALID_PARA_VALUE", WVPR_ERROR_INVALID_PARA_VALUE);
        return WVPR_ERROR_INVALID_PARA_VALUE;
    }
    if (!pModel_ || !pool_)
        return WVPR_ERROR_NOT_START;
    // At kRing frames the oldest is given back first, since the pool is sized for kRing frames and
    // alloc below needs a free one.
    if (ring_.size() > kRing - 1) {
        pool_->free(ring_.front());
        ring_.pop_front();
    }
    const int16_t* score = static_cast<const int16_t*>(pPosterior);
    float S = 0.0f;
    for (const auto& s : stateMap_) {
        const uint16_t id = (uint16_t)s.first;
        // The score less a quarter of the state's offset, in steps of 1/256: score 512 with offset
        // 1024 gives (512 - 256) / 256 = 1, so e is about 2.718.
        const float e = std::exp(((float)score[id] - 0.25f * (float)pri_[id]) * 0.00390625f);
        scratch_[s.second] = e;
        S += e;
    }
    // If every exponential underflows to 0, dividing by 1 leaves a frame of zeros instead of NaNs.
    if (!(S > 0.0f))
        S = 1.0f;
    float* frame = pool_->alloc();
    // Shares are taken over the keywords' states, not the whole score row: 1 and 3 become 0.25 and
    // 0.75.
    for (uint32_t j = 0; j < nPostDim_; ++j)
        frame[j] = scratch_[j] / S;
    ring_.push_back(frame);
    return 0;
}

int32_t DNN_iVector::flush(VprLPCC* pFeaInput, const char* szKeyword, int32_t nKeywordLen, int32_t iBegin,
                           int32_t iEnd, int32_t* pKwIdx, float* pIvec)
{
    FuncTraceScope trace("flush");
    if (!pModel_ || !pFeaInput || !pKwIdx || !pIvec) {
        // The frames are dropped on this path too, so a refused flush leaves none behind for the
        // next.
        empty_ring();
        WKX_LOG(ERROR) << "flush" << " | not started or a null argument" << WKX_ERR_RET(WVPR_ERROR_INVALID_PARA);
        return WVPR_ERROR_INVALID_PARA;
    }
    const int32_t K = pModel_->model_count;
    int32_t ret = 0;
    // A named keyword needs both a model and a keyword record. If either is missing the call
    // returns 0 with pKwIdx at -1 and pIvec untouched, so a caller has to check the index as well
    // as the result.
    if (vpr_names_keyword(szKeyword, nKeywordLen)) {
        *pKwIdx = -1;
        int32_t k = 0;
        while (k < K && !(pModel_->name[k] && std::strcmp(pModel_->name[k], szKeyword) == 0))
            ++k;
        const int32_t r = k < K ? vpr_keyword_record(keywords_, szKeyword) : -1;
        if (k == K) {
            WKX_LOG(INFO) << "WARNING: VPR RES is NOT found for " << "\"" << szKeyword << "\"" << " INFO: ret = " << 0;
        } else if (r < 0) {
            WKX_LOG(INFO) << "WARNING: KEYWORD RES is NOT found for " << "\"" << szKeyword << "\""
                          << " INFO: ret = " << 0;
        } else {
            *pKwIdx = k;
            ret = calculate_ivector(pFeaInput, iBegin, iEnd, k, r, pIvec);
            if (ret != 0)
                WKX_LOG(ERROR) << "calculate i-vector fail, keyword = " << szKeyword << WKX_ERR_RET(ret);
        }
    } else {
        // Without a name the models are tried in turn; those with no keyword record are skipped
        // and the first failure ends the loop.
        for (int32_t k = 0; k < K && ret == 0; ++k) {
            const int32_t r = pModel_->name[k] ? vpr_keyword_record(keywords_, pModel_->name[k]) : -1;
            if (r < 0)
                continue;
            ret = calculate_ivector(pFeaInput, iBegin, iEnd, k, r, pIvec);
            if (ret != 0)
                WKX_LOG(ERROR) << "calculate i-vector fail, keyword = " << pModel_->name[k] << WKX_ERR_RET(ret);
        }
        if (ret == 0)
            *pKwIdx = K - 1;
    }
    empty_ring();
    return ret;
}

// The result is the inverse of L_ times b_. L_ is the identity plus N_[c] * tvt, and b_ the sum of
// tv times F_, over the components. pIvec needs room for t_rows_per_dim floats and is written only
// on success. An empty span leaves N_ and b_ at 0 and so gives a zero vector.
int32_t DNN_iVector::calculate_ivector(VprLPCC* pFeaInput, int32_t iBegin, int32_t iEnd, int32_t k, int32_t r,
                                       float* pIvec)
{
    FuncTraceScope trace("calculate_ivector");
    if (r < 0) {
        WKX_LOG(ERROR) << "calculate_ivector" << " | iDecKeyword invalid. iDecKeyword = " << r
                       << WKX_ERR_RET(WVPR_ERROR_INVALID_PARA_VALUE);
        return WVPR_ERROR_INVALID_PARA_VALUE;
    }
    // The rings' indexed reads clamp within the frames held; a span reaching
    // outside them, or frames never built, would read slots that hold none.
    if (iEnd > iBegin && (iBegin < ring_.head() || iEnd > ring_.tail() || pFeaInput->plp_end() <= pFeaInput->plp_begin())) {
        WKX_LOG(ERROR) << "calculate_ivector" << " | span [" << iBegin << ", " << iEnd << ") outside the posterior frames ["
                       << ring_.head() << ", " << ring_.tail() << ") or no PLP frames"
                       << WKX_ERR_RET(WVPR_ERROR_INVALID_PARA);
        return WVPR_ERROR_INVALID_PARA;
    }
    const int32_t D = pModel_->fea_dim, R = pModel_->t_rows_per_dim, C = pModel_->weight_dim[k];
    int16_t ids[kMaxKeywordStates];
    const int32_t n = distinct_states(keywords_.pArcs[r], ids);
    if (n != C) {
        WKX_LOG(ERROR) << "Gauss number is unmatched" << WKX_ERR_RET(WVPR_ERROR_RES_UNMATCHED);
        return WVPR_ERROR_RES_UNMATCHED;
    }
    int16_t col[kMaxKeywordStates];
    // start entered these ids, so the lookup finds them; for an unknown id operator[] would insert
    // column 0.
    for (int32_t c = 0; c < C; ++c)
        col[c] = stateMap_[ids[c]];

    // N_[c] is the component's share of the span in frames: posteriors 0.5, 1 and 0.25 sum to
    // 1.75.
    std::memset(N_, 0, sizeof(float) * (size_t)C);
    for (int32_t t = iBegin; t < iEnd; ++t) {
        const float* post = ring_.at(t);
        for (int32_t c = 0; c < C; ++c)
            N_[c] += post[col[c]];
    }
    const float* weight = pModel_->weight[k];
    const float* mean = pModel_->mean[k];
    // Starting at minus N_ times the mean spares centring each frame. With N_ 1.75, mean 2 and x 3
    // throughout, F_ goes from -3.5 by 5.25 to 1.75, the same as 1.75 * (3 - 2).
    for (int32_t d = 0; d < D; ++d)
        for (int32_t c = 0; c < C; ++c)
            F_[(size_t)d * C + c] = -N_[c] * mean[(size_t)c * D + d];
    // PLP frames are read from 0 and posteriors from iBegin, so the same i pairs them.
    for (int32_t i = 0; i < iEnd - iBegin; ++i) {
        const float* x = pFeaInput->plp_frame(i);
        const float* post = ring_.at(iBegin + i);
        for (int32_t c = 0; c < C; ++c) {
            const float g = post[col[c]];
            for (int32_t d = 0; d < D; ++d)
                F_[(size_t)d * C + c] += x[d] * g;
        }
    }

    const size_t RR = (size_t)R * R;
    std::memset(L_, 0, sizeof(float) * RR);
    // The identity keeps L_ invertible even when the components add nothing.
    for (int32_t q = 0; q < R; ++q)
        L_[(size_t)q * R + q] = 1.0f;
    std::memset(b_, 0, sizeof(float) * (size_t)R);
    for (int32_t c = 0; c < C; ++c) {
        // The negated test skips a NaN weight too. A skipped component adds to neither L_ nor b_.
        if (!(weight[c] > 1e-5f))
            continue;
        const float Nc = N_[c];
        const float* tvt = pModel_->t_var_t_trans[k] + (size_t)c * RR;
        for (size_t i = 0; i < RR; ++i)
            L_[i] += Nc * tvt[i];
        // Values of one component lie C apart in F_; copying them gives the products below
        // adjacent memory.
        for (int32_t d = 0; d < D; ++d)
            scratch_[d] = F_[(size_t)d * C + c];
        const float* tv = pModel_->t_var[k] + (size_t)c * R * D;
        for (int32_t q = 0; q < R; ++q) {
            float s = 0.0f;
            for (int32_t d = 0; d < D; ++d)
                s += tv[(size_t)q * D + d] * scratch_[d];
            b_[q] += s;
        }
    }
    if (!spd_inverse(L_, Linv_, rowScratch_, R)) {
        WKX_LOG(ERROR) << "Invert_matrix fail" << WKX_ERR_RET(WVPR_ERROR_INVERT);
        return WVPR_ERROR_INVERT;
    }
    for (int32_t i = 0; i < R; ++i) {
        const float* row = Linv_ + (size_t)i * R;
        float s = 0.0f;
        for (int32_t j = 0; j < R; ++j)
            s += b_[j] * row[j];
        pIvec[i] = s;
    }
    return 0;
}

int32_t DNN_iVector::get_ivector_dim() { return pModel_ ? pModel_->t_rows_per_dim : 0; }

// The result points into the model resource, so it is good only as long as that memory is.
int32_t DNN_iVector::get_plda_res(const WkxPldaRes** pRes, int32_t kwIdx)
{
    if (!pModel_ || !pRes || kwIdx < 0 || kwIdx >= pModel_->model_count)
        return WVPR_ERROR_INVALID_PARA;
    *pRes = &pModel_->plda[kwIdx];
    return 0;
}

// The name may come back null, as a model entry need not have one; flush tests for that too.
int32_t DNN_iVector::get_keyword_info(int32_t kwIdx, const char** pName, float* pThreshold)
{
    if (!pModel_ || kwIdx < 0 || kwIdx >= pModel_->model_count || !pName || !pThreshold)
        return WVPR_ERROR_INVALID_PARA;
    *pName = pModel_->name[kwIdx];
    *pThreshold = pModel_->threshold[kwIdx];
    return 0;
}

} // namespace WKX
