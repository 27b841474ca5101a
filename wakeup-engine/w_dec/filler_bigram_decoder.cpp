#include "filler_bigram_decoder.h"

#include "wkx_int.h"
#include "wkx_log.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace WKX {

namespace {
// Node indices are 23 bits wide in the net's arcs.
const uint32_t kMaxWfstNodes = 1u << 23;
inline bool live(int32_t s) { return s > kLowestScore; }
} // namespace

// ---- node pool ----

void FillerActiveNodeMempool::start(const WfstNet* net)
{
    if (!net) {
        WKX_LOG(ERROR) << "filler active node mempool start error, wfst net res is NULL error";
        return;
    }
    net_ = net;
    const int32_t levels = net->maxLevel < 0 ? 0 : net->maxLevel;
    if (levels > nMaxLevel || records_.empty()) {
        nMaxLevel = levels;
        const ActiveNode blank{kLowestScore, -1, -1, 0};
        records_.assign((size_t)(nMaxLevel + 1) * kLevelSlots, blank);
        freeSlots_.assign((size_t)(nMaxLevel + 1) * kLevelSlots, 0);
        freeTop_.assign((size_t)(nMaxLevel + 1), 0);
    }
    if ((int64_t)net->nodeCount > (int64_t)nodeOffset_.size())
        nodeOffset_.resize(net->nodeCount);
    nMaxNode = (int32_t)net->nodeCount;
    for (int32_t l = 0; l <= nMaxLevel; ++l) {
        int32_t* stack = &freeSlots_[(size_t)l * kLevelSlots];
        for (int32_t i = 0; i < kLevelSlots; ++i)
            stack[i] = i;
        freeTop_[(size_t)l] = kLevelSlots;
    }
}

void FillerActiveNodeMempool::initNodeOffsetArr()
{
    if (net_ && net_->nodeCount > kMaxWfstNodes)
        WKX_LOG(ERROR) << "initNodeOffsetArr | must real wfst node num small than defined MAX_WFST_NODE_NUM"
                       << WKX_ERR_RET(30004);
    std::fill(nodeOffset_.begin(), nodeOffset_.end(), -1);
}

ActiveNode* FillerActiveNodeMempool::getActNodePtr(uint32_t node)
{
    if ((int64_t)node >= (int64_t)nMaxNode) {
        WKX_LOG(ERROR) << "getActNodePtr | the iNode must small than defined MAX_WFST_NODE_NUM" << WKX_ERR_RET(0);
        return nullptr;
    }
    const int32_t level = wfst::node_level(*net_, node);
    if (level > nMaxLevel || level < 0) {
        WKX_LOG(ERROR) << "getActNodePtr | the iNode level must small than defined MAX_NODE_LEVEL" << WKX_ERR_RET(0);
        return nullptr;
    }
    const int32_t off = nodeOffset_[node];
    return off < 0 ? nullptr : &records_[(size_t)level * kLevelSlots + (size_t)off];
}

bool FillerActiveNodeMempool::enter(uint32_t node, int32_t score)
{
    if ((int64_t)node >= (int64_t)nMaxNode) {
        WKX_LOG(ERROR) << "getActNodePtr | the iNode must small than defined MAX_WFST_NODE_NUM" << WKX_ERR_RET(0);
        return false;
    }
    const int32_t level = wfst::node_level(*net_, node);
    if (level > nMaxLevel || level < 0) {
        WKX_LOG(ERROR) << "getActNodePtr | the iNode level must small than defined MAX_NODE_LEVEL" << WKX_ERR_RET(0);
        return false;
    }
    const int32_t off = nodeOffset_[node];
    if (off >= 0) {
        ActiveNode& r = records_[(size_t)level * kLevelSlots + (size_t)off];
        r.bExpanded = 0;
        if (score > r.nScore)
            r.nScore = score;
        return true;
    }
    int32_t& top = freeTop_[(size_t)level];
    if (top == 0)
        return false; // the level is full: the search goes on without it
    const int32_t slot = freeSlots_[(size_t)level * kLevelSlots + (size_t)--top];
    nodeOffset_[node] = slot;
    records_[(size_t)level * kLevelSlots + (size_t)slot] = ActiveNode{score, (int32_t)node, -1, 0};
    return true;
}

void FillerActiveNodeMempool::recycleOffsetItem(uint32_t node)
{
    const int32_t level = wfst::node_level(*net_, node);
    const int32_t slot = nodeOffset_[node];
    nodeOffset_[node] = -1;
    int32_t& top = freeTop_[(size_t)level];
    if (top >= kLevelSlots) {
        WKX_LOG(ERROR) << "recycleNodePtr | out free list range, check it";
        return;
    }
    freeSlots_[(size_t)level * kLevelSlots + (size_t)top++] = slot;
}

void FillerActiveNodeMempool::recycleNodePtr(ActiveNode* rec) { recycleOffsetItem((uint32_t)rec->nNodeId); }

// ---- arc pool ----

FillerActiveArcMempool::FillerActiveArcMempool() : arcs_(kArcTokens), free_(kArcTokens) { reset(); }

void FillerActiveArcMempool::reset()
{
    for (ActiveArc& a : arcs_) {
        a.nScore = kLowestScore;
        a.nNext = -1;
        a.pArc = nullptr;
    }
    for (int32_t i = 0; i < kArcTokens; ++i)
        free_[(size_t)i] = i;
    top_ = kArcTokens;
}

int32_t FillerActiveArcMempool::take() { return top_ == 0 ? -1 : free_[(size_t)--top_]; }

void FillerActiveArcMempool::release(int32_t i)
{
    if (top_ < kArcTokens)
        free_[(size_t)top_++] = i;
}

// ---- pruner ----

void FillerHistogramPruner::add(ActiveArc* token, int32_t s, int32_t delta)
{
    const int32_t d = wkx_sub32(nLastBest, s);
    if (s > nBest) {
        nBest = s;
        pBestToken = token;
    }
    if (d < 0)
        ++bins[0];
    else if ((d >> 8) <= kHistogramBins - 1)
        ++bins[d >> 8];
    const int32_t p = wkx_add32(wkx_sub32(s, nBeamWidth), delta);
    if (p > nCurThreshold)
        nCurThreshold = p;
}

void FillerHistogramPruner::end_frame(int32_t beam, int32_t count)
{
    const int32_t best = nBest;
    const int32_t floor = wkx_sub32(best, beam);
    int32_t th = std::max(nLastBest, floor);
    int32_t sum = 0;
    for (int i = 0; i < kHistogramBins; ++i) {
        sum += bins[i];
        if (sum >= count)
            break;
        th = wkx_sub32(th, 256);
        if (th < floor) {
            th = floor;
            break;
        }
    }
    nLastBest = best;
    nThreshold = th;
    nBeamWidth = wkx_sub32(best, th);
    std::fill(bins, bins + kHistogramBins, (uint16_t)0);
    nCurThreshold = kLowestScore;
    nBest = kLowestScore;
}

void FillerHistogramPruner::reset_lowest(int32_t beamWidth)
{
    nBest = nLastBest = nThreshold = nCurThreshold = kLowestScore;
    nBeamWidth = beamWidth;
    pBestToken = nullptr;
    std::fill(bins, bins + kHistogramBins, (uint16_t)0);
}

// ---- decoder ----

FillerBIGramDecoder::FillerBIGramDecoder(DecCfg* cfg)
    : FillerDecoderBase(cfg), pNodePool(new FillerActiveNodeMempool), pArcPool(new FillerActiveArcMempool),
      exitTokens(kExitTokens), levelNodeIds(kLevelSlots), pPruner(new FillerHistogramPruner)
{
    fillerInfo.nScore = kLowestScore;
}

FillerBIGramDecoder::~FillerBIGramDecoder()
{
    delete pNodePool;
    delete pArcPool;
    delete pPruner;
}

void FillerBIGramDecoder::restart_search()
{
    pNodePool->start(pNet);
    pNodePool->initNodeOffsetArr();
    if (levelBits_.size() < ((size_t)pNet->nodeCount + 63) / 64)
        levelBits_.assign(((size_t)pNet->nodeCount + 63) / 64, 0);
    pArcPool->reset();
    pNodePool->enter(0, 0);
    pPruner->reset_lowest(wkx_mul32(pCfg->get_wdec_param_BeamThreshold(), 256));
}

int FillerBIGramDecoder::start_imp(void* const* items, int n)
{
    if (bRunning) {
        WKX_LOG(ERROR) << "FillerBIGramDecoder::start_imp | FillerBIGramDecoder has been running";
        return WDEC_ERROR_INVALID_RES;
    }
    if (!items) {
        WKX_LOG(ERROR) << "FillerBIGramDecoder pRes should should not be NULL";
        return WDEC_ERROR_INVALID_RES;
    }
    if (n < 2) {
        WKX_LOG(ERROR) << "FillerBIGramDecoder nRes count must be equal 2, wfstnet mapping";
        return WDEC_ERROR_INVALID_RES;
    }
    const auto* net = static_cast<const WfstNet*>(items[0]);
    const auto* map = static_cast<const TriPhone2StateIdMap*>(items[1]);
    if (!net || !map || net->nodeCount == 0) {
        WKX_LOG(ERROR) << "FillerBIGramDecoder pRes should should not be NULL";
        return WDEC_ERROR_INVALID_RES;
    }
    pNet = net;
    pStateIds = map->ids;
    nStateIdCount_ = map->ids ? map->count : 0;
    restart_search();
    bRunning = 1;
    return 0;
}

int FillerBIGramDecoder::reset_imp(int)
{
    if (!bRunning) {
        WKX_LOG(ERROR) << "FillerBIGramDecoder::reset_imp | FillerBIGramDecoder must been running, but now not run";
        return WDEC_ERROR_NULL_HANDLE;
    }
    restart_search();
    nFrames = 0;
    return 0;
}

int FillerBIGramDecoder::stop_imp()
{
    if (!bRunning) {
        WKX_LOG(ERROR) << "FillerBIGramDecoder::stop_imp | FillerBIGramDecoder must been running, but now not run";
        return WDEC_ERROR_NULL_HANDLE;
    }
    *pCfg = DecCfg::instance();
    nFrames = 0;
    pNodePool->start(pNet);
    pNodePool->initNodeOffsetArr();
    pArcPool->reset();
    pPruner->reset_lowest(kLowestScore);
    bRunning = 0;
    return 0;
}

FillerResultInfoBase* FillerBIGramDecoder::get_result_info()
{
    int32_t best = kLowestScore;
    if (pNet && pNet->endNodes) {
        for (int32_t i = 0; i < pNet->endNodeCount; ++i) {
            const uint32_t n = pNet->endNodes[i];
            if (!pNodePool->is_active((int32_t)n)) {
                if ((int64_t)n >= (int64_t)pNodePool->nMaxNode)
                    pNodePool->getActNodePtr(n); // logs the bad index
                continue;
            }
            const ActiveNode* r = pNodePool->getActNodePtr(n);
            if (r && live(r->nScore) && r->nScore > best)
                best = r->nScore;
        }
    }
    fillerInfo.nScore = best;
    fillerInfo.nLmScore = fillerInfo.nAcScore = 0;
    return &fillerInfo;
}

// The level's active nodes in ascending order without repeats: a bit per
// net node, set while the records are read and cleared while read back, so
// the order costs one pass over the range found instead of a sort.
int FillerBIGramDecoder::list_level(int32_t level)
{
    const ActiveNode* recs = pNodePool->level_records(level);
    int32_t lo = INT32_MAX, hi = -1;
    for (int32_t i = 0; i < kLevelSlots; ++i) {
        const int32_t id = recs[i].nNodeId;
        if (!pNodePool->is_active(id))
            continue;
        levelBits_[(size_t)id >> 6] |= 1ull << (id & 63);
        lo = std::min(lo, id);
        hi = std::max(hi, id);
    }
    int count = 0;
    if (hi < 0)
        return 0;
    for (size_t w = (size_t)lo >> 6; w <= ((size_t)hi >> 6); ++w) {
        uint64_t bits = levelBits_[w];
        levelBits_[w] = 0;
        while (bits) {
            const int b = __builtin_ctzll(bits);
            bits &= bits - 1;
            levelNodeIds[(size_t)count++] = (int32_t)(w * 64 + (size_t)b);
        }
    }
    return count;
}

// Inlined into its two callers: it runs once per token and frame.
__attribute__((always_inline)) inline bool FillerBIGramDecoder::step(ActiveArc* a, const int16_t* scores)
{
    int32_t best = kLowestScore;
    bool any = false;
    for (int k = 2; k >= 0; --k) {
        const int32_t p = k > 0 ? a->nState[k - 1] : a->nEntry;
        const int32_t c = std::max(a->nState[k], p);
        if (live(c)) {
            a->nState[k] = wkx_add32(c, scores[a->stateIds[k]]);
            if (!any || a->nState[k] > best)
                best = a->nState[k];
            any = true;
        }
    }
    a->nScore = any ? best : kLowestScore;
    a->nEntry = kLowestScore;
    pPruner->add(a, a->nScore, nDelta_);
    return a->nState[2] > pPruner->nCurThreshold;
}

// Walks the tokens from *link on: below t freed, else stepped (and kept as
// exits when they survive).
void FillerBIGramDecoder::walk_tokens(ActiveNode*, int32_t* link, const int16_t* scores, int32_t t)
{
    while (*link != -1) {
        const int32_t idx = *link;
        ActiveArc* a = pArcPool->get_active_arc_ptr(idx);
        if (a->nScore < t) {
            *link = a->nNext;
            a->nNext = -1;
            a->pArc = nullptr;
            pArcPool->release(idx);
            continue;
        }
        if (step(a, scores) && nExit_ < kExitTokens)
            exitTokens[(size_t)nExit_++] = idx;
        link = &a->nNext;
    }
}

void FillerBIGramDecoder::expand(ActiveNode* node, const int16_t* scores)
{
    const int32_t t = pPruner->nThreshold;
    const int32_t s = node->nScore;
    const uint32_t id = (uint32_t)node->nNodeId;
    if (s < t) {
        if (node->nFirstToken == -1)
            node->bExpanded = 1;
        else
            walk_tokens(node, &node->nFirstToken, scores, t);
    } else {
        const uint32_t nEmit = wfst::node_emitting(*pNet, id);
        const uint32_t nNon = wfst::node_nonemitting(*pNet, id);
        const uint8_t* arcs = pNet->arcs + (int64_t)wfst::node_first_arc(*pNet, id) * wfst::kArcBytes;
        int32_t* link = &node->nFirstToken;
        for (uint32_t i = 0; i < nEmit; ++i) {
            const uint8_t* arc = arcs + (size_t)i * wfst::kArcBytes;
            const int32_t s1 = wkx_sub32(s, (int32_t)wfst::arc_cost(arc));
            if (s1 < t)
                break;
            if (*link != -1 && pArcPool->get_active_arc_ptr(*link)->pArc == arc) {
                ActiveArc* a = pArcPool->get_active_arc_ptr(*link);
                a->nEntry = s1;
                if (step(a, scores) && nExit_ < kExitTokens)
                    exitTokens[(size_t)nExit_++] = *link;
                link = &a->nNext;
                continue;
            }
            const uint32_t label = wfst::arc_label(arc);
            // a label outside the mapping, or a negative state id, carries no path
            if (label == 0 || (uint64_t)label * 3 > nStateIdCount_)
                continue;
            const int32_t* ids = pStateIds + (size_t)(label - 1) * 3;
            const int16_t sid0 = (int16_t)ids[0], sid1 = (int16_t)ids[1], sid2 = (int16_t)ids[2];
            if (sid0 < 0 || sid1 < 0 || sid2 < 0)
                continue;
            if (!(t < wkx_add32(scores[sid0], s1)))
                continue;
            const int32_t idx = pArcPool->take();
            if (idx < 0)
                continue;
            ActiveArc* a = pArcPool->get_active_arc_ptr(idx);
            a->pArc = arc;
            a->stateIds[0] = sid0;
            a->stateIds[1] = sid1;
            a->stateIds[2] = sid2;
            a->nState[0] = wkx_add32(scores[sid0], s1);
            a->nState[1] = a->nState[2] = kLowestScore;
            a->nEntry = kLowestScore;
            a->nScore = a->nState[0];
            a->nNext = *link;
            *link = idx;
            link = &a->nNext;
            pPruner->add(a, a->nScore, nDelta_);
        }
        walk_tokens(node, link, scores, t);
        const uint8_t* non = arcs + (size_t)nEmit * wfst::kArcBytes;
        const int32_t floor = wkx_add32(t, nDelta_);
        for (uint32_t i = 0; i < nNon; ++i) {
            const uint8_t* arc = non + (size_t)i * wfst::kArcBytes;
            const int32_t s1 = wkx_sub32(s, (int32_t)wfst::arc_cost(arc));
            if (s1 < floor)
                break;
            pNodePool->enter(wfst::arc_target(arc), s1);
        }
    }
    node->nScore = kLowestScore;
    if (node->nFirstToken == -1)
        node->bExpanded = 1;
}

void FillerBIGramDecoder::flush_level_node(ActiveNode* node)
{
    const int32_t th = pPruner->nThreshold;
    if (node->nScore < th)
        return;
    const uint32_t id = (uint32_t)node->nNodeId;
    const uint32_t nEmit = wfst::node_emitting(*pNet, id);
    const uint8_t* arcs = pNet->arcs + (int64_t)wfst::node_first_arc(*pNet, id) * wfst::kArcBytes;
    const int32_t floor = wkx_add32(th, nDelta_);
    for (uint32_t i = 0; i < nEmit; ++i) {
        const uint8_t* arc = arcs + (size_t)i * wfst::kArcBytes;
        const int32_t s1 = wkx_sub32(node->nScore, (int32_t)wfst::arc_cost(arc));
        if (s1 < floor)
            break;
        pNodePool->enter(wfst::arc_target(arc), s1);
    }
}

int FillerBIGramDecoder::decoder_one_frame_imp(const int16_t* scores, int)
{
    if (!bRunning) {
        WKX_LOG(ERROR) << "FillerBIGramDecoder::decoder_one_frame_imp | FillerBIGramDecoder must been running, but now "
                          "not run"
                       << WKX_ERR_RET(WDEC_ERROR_NULL_HANDLE);
        return WDEC_ERROR_NULL_HANDLE;
    }
    nDelta_ = wkx_mul32(pCfg->get_wdec_param_nPredictScoreDelta(), 256);
    if (scores) {
        FillerHistogramPruner& pr = *pPruner;
        if (pr.pBestToken) {
            const ActiveArc* b = pr.pBestToken;
            const int32_t s = wkx_add32(scores[b->stateIds[0]], b->nScore);
            pr.nCurThreshold = wkx_add32(wkx_sub32(live(s) ? s : kLowestScore, pr.nBeamWidth), nDelta_);
            pr.pBestToken = nullptr;
        }
    }
    nExit_ = 0;
    for (int32_t level = pNodePool->nMaxLevel; level >= 0; --level) {
        const int count = list_level(level);
        for (int i = 0; i < count; ++i) {
            const uint32_t id = (uint32_t)levelNodeIds[(size_t)i];
            ActiveNode* node = pNodePool->level_node(level, id);
            if (!node)
                continue;
            if (node->nNodeId != (int32_t)id)
                std::printf("error pCurActNode->iNodeID_ != iNodeID error \n");
            if (node->bExpanded)
                pNodePool->recycleNodePtr(node);
            else if (scores)
                expand(node, scores);
            else
                flush_level_node(node);
        }
    }
    if (!scores)
        return 0;
    pPruner->end_frame(wkx_mul32(pCfg->get_wdec_param_BeamThreshold(), 256), pCfg->get_wdec_param_HistogramThreshold());
    const int32_t exitFloor = wkx_add32(pPruner->nThreshold, nDelta_);
    for (int32_t i = 0; i < nExit_; ++i) {
        const ActiveArc* a = pArcPool->get_active_arc_ptr(exitTokens[(size_t)i]);
        if (a->nState[2] > exitFloor)
            pNodePool->enter(wfst::arc_target(a->pArc), a->nState[2]);
    }
    ++nFrames;
    return 0;
}

} // namespace WKX
