/*
 * Helper steps for extractors that run one network per wake-up keyword: collecting the matching
 * keyword records at start, choosing which networks a flush runs, and turning class scores into
 * shares. The functions keep no state of their own; the caller's KeywordNet carries the result of
 * vpr_collect_keywords to vpr_flush_keywords, which looks names up in it through
 * vpr_keyword_record. Scores go through vpr_exp_index into kVprExpTable, and such entries can be
 * normalised by vpr_shares.
 */
#include "IVectorBase.h"

#include "VprLPCC.h"
#include "wkx_log.h"
#include "wkx_vpr_api.h"

#include <cmath>
#include <cstring>

namespace WKX {

bool vpr_names_keyword(const char* szKeyword, int32_t nKeywordLen)
{
    return szKeyword && nKeywordLen >= 1 && std::strcmp(szKeyword, "undefine") != 0;
}

void vpr_keyword_net_clear(KeywordNet& net)
{
    // The net owns both arrays, so its pointers must be null or come from new[] before this runs;
    // a second clear is harmless because the pointers are nulled.
    delete[] net.pArcs;
    delete[] net.pSymbols;
    net.pArcs = nullptr;
    net.pSymbols = nullptr;
    net.nArcNum = -1;
    net.nSymbolNum = -1;
}

int32_t vpr_collect_keywords(KeywordNet& net, const WkxResItem* pResSet, int32_t nRes, char* const* names,
                             int32_t K, const std::function<int32_t(const KeyWord_Arc&, int32_t)>& take)
{
    vpr_keyword_net_clear(net);
    net.pArcs = new KeyWord_Arc[K > 0 ? K : 1];
    net.pSymbols = new char[K > 0 ? K : 1][192];
    int32_t filled = 0, seen = 0;
    // Entries with null data also count as seen. With nRes = 5 at most three keyword entries are
    // looked at, and with nRes of 2 or less none are.
    for (int32_t e = 0; e < nRes && seen < nRes - 2 && filled < K; ++e) {
        const WkxResItem& item = pResSet[e];
        if (std::strncmp(item.strType, "WKX_KEYWORD", sizeof item.strType) != 0)
            continue;
        ++seen;
        const KeywordNet* kw = static_cast<const KeywordNet*>(item.pData);
        if (!kw) {
            WKX_LOG(WARNING) << "Keyword Res is NULL, strType: " << item.strType << ", nId: " << item.nId;
            continue;
        }
        for (int32_t r = 0; r < kw->nArcNum && filled < K; ++r) {
            const KeyWord_Arc& rec = kw->pArcs[r];
            // A name index outside the net's names names nothing.
            if (rec.keywordIndex < 0 || rec.keywordIndex >= kw->nSymbolNum)
                continue;
            const char* recName = kw->pSymbols[rec.keywordIndex];
            for (int32_t k = 0; k < K && filled < K; ++k) {
                if (!names[k] || std::strncmp(names[k], recName, 192) != 0)
                    continue;
                // A refusal keeps the records copied so far, and the counts are set to match
                // before the code is returned.
                if (const int32_t ret = take(rec, k)) {
                    net.nArcNum = net.nSymbolNum = filled;
                    return ret;
                }
                net.pArcs[filled] = rec;
                std::strncpy(net.pSymbols[filled], names[k], 191);
                net.pSymbols[filled][191] = '\0';
                // The copied index still refers to the source net's names, so it is rewritten to
                // the slot just filled; record i of the result then uses name i.
                net.pArcs[filled].keywordIndex = (int16_t)filled;
                ++filled;
            }
        }
    }
    net.nArcNum = net.nSymbolNum = filled;
    return 0;
}

int32_t vpr_keyword_record(const KeywordNet& net, const char* name)
{
    // A cleared net has a count of -1, so the loop is skipped and its null arrays are not read.
    for (int32_t r = 0; r < net.nArcNum; ++r)
        if (std::strncmp(net.pSymbols[net.pArcs[r].keywordIndex], name, 192) == 0)
            return r;
    return -1;
}

int32_t vpr_check_span(const VprLPCC* pFeaInput, int32_t iBegin, int32_t iEnd, int32_t dim)
{
    if (iBegin >= iEnd) {
        WKX_LOG(ERROR) << "calculate_ivector" << "| Fea Stack is Null" << WKX_ERR_RET(WVPR_ERROR_FEA_EMPTY);
        return WVPR_ERROR_FEA_EMPTY;
    }
    if (pFeaInput->fb_dim() != dim || pFeaInput->fb_begin() == pFeaInput->fb_end()) {
        WKX_LOG(ERROR) << "calculate_ivector" << " | frames of " << pFeaInput->fb_dim() << " values, "
                       << pFeaInput->fb_end() - pFeaInput->fb_begin() << " held" << WKX_ERR_RET(WVPR_ERROR_INVALID_PARA);
        return WVPR_ERROR_INVALID_PARA;
    }
    return 0;
}

int32_t vpr_keyword_info(char* const* names, const float* thresh, int32_t count, int32_t kwIdx, const char** pName,
                         float* pThreshold)
{
    if (!names || kwIdx < 0 || kwIdx >= count || !pName || !pThreshold)
        return WVPR_ERROR_INVALID_PARA;
    *pName = names[kwIdx];
    *pThreshold = thresh[kwIdx];
    return 0;
}

int32_t vpr_last_plda(const WkxPldaRes* records, int32_t idx, const WkxPldaRes** pRes)
{
    if (!pRes || idx < 0)
        return WVPR_ERROR_INVALID_PARA;
    *pRes = &records[idx];
    return 0;
}

int32_t vpr_flush_keywords(const KeywordNet& keywords, char* const* names, int32_t K, const char* szKeyword,
                           int32_t nKeywordLen, int32_t* pKwIdx, const std::function<int32_t(int32_t)>& run)
{
    if (vpr_names_keyword(szKeyword, nKeywordLen)) {
        *pKwIdx = -1;
        // The first network with this name is run and ends the search. An unknown name also
        // returns 0, so the caller has to look at the index, not the return value, to see that no
        // vector was computed.
        for (int32_t k = 0; k < K; ++k) {
            if (!names[k] || std::strcmp(names[k], szKeyword) != 0)
                continue;
            *pKwIdx = k;
            const int32_t ret = run(k);
            if (ret != 0)
                WKX_LOG(ERROR) << "calculate i-vector fail, keyword = " << szKeyword << WKX_ERR_RET(ret);
            return ret;
        }
        WKX_LOG(INFO) << "WARNING: VPR RES is NOT found for " << "\"" << szKeyword << "\"" << " INFO: ret = " << 0;
        return 0;
    }
    // A failing network ends the loop early and leaves *pKwIdx as the caller had it.
    for (int32_t k = 0; k < K; ++k) {
        if (!names[k] || vpr_keyword_record(keywords, names[k]) < 0)
            continue;
        const int32_t ret = run(k);
        if (ret != 0) {
            WKX_LOG(ERROR) << "calculate i-vector fail, keyword = " << names[k] << WKX_ERR_RET(ret);
            return ret;
        }
    }
    *pKwIdx = K - 1;
    return 0;
}

const float kVprExpTable[21] = {0.0f,     0.0f,     0.0f,     0.0f,      0.0025f,   0.0067f,  0.0183f,
                                0.0498f,  0.1353f,  0.3679f,  1.0f,      2.7183f,   7.3891f,  20.0855f,
                                54.5982f, 148.4132f, 403.4288f, 1096.6f, 2981.0f, 8103.1f, 22026.0f};

int32_t vpr_exp_index(double s)
{
    // A score of -0.5 gives 10 and picks 1.0; 0.3 gives 11 and picks 2.7183. The clamp is done in
    // double because converting an out-of-range double to int32_t is undefined.
    const double x = std::trunc(s + 11.0);
    if (!(x > 0.0))
        return 0; // also NaN
    return x > 20.0 ? 20 : (int32_t)x;
}

void vpr_shares(const float* e, int32_t n, float* out)
{
    // The sum is complete before the first write, so out may be the same array as e. Entries 1.0
    // and 2.7183 give about 0.269 and 0.731.
    float sum = 0.0f;
    for (int32_t k = 0; k < n; ++k)
        sum += e[k];
    for (int32_t k = 0; k < n; ++k)
        out[k] = sum > 0.0f ? e[k] / sum : 0.0f;
}

uint64_t vpr_class_rows_span(uint64_t D, uint64_t n)
{
    // The last row needs no padding: D = 40 and n = 3 give 2 * 64 + 40 = 168. Zero rows are
    // handled first because n - 1 would wrap.
    return n == 0 ? 0 : (n - 1) * ((D + 31) / 32 * 32) + D;
}

} // namespace WKX
