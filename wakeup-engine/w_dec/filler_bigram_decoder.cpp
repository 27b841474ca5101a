/*
 * Searches a weighted net frame by frame and reports the best score found on its end nodes. Nodes
 * hold entry scores and lists of tokens, and a token carries three state scores along one arc. A
 * scored frame walks the active nodes from the highest level down, steps or drops their tokens,
 * starts new ones on affordable arcs, and afterwards enters the target nodes of tokens whose last
 * state survived. The pruner gathers the token scores on the way and turns them into the threshold
 * for the next frame. start_imp must run before frames, and stop_imp before another start.
 */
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
// kLowestScore marks a score that no path has reached; adding a frame score to it would make a
// dead path look alive.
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
    // The level storage grows but does not shrink, so a smaller net reuses it. A net with maxLevel
    // 2 needs 3 * 10240 = 30720 records.
    if (levels > nMaxLevel || records_.empty()) {
        nMaxLevel = levels;
        const ActiveNode blank{kLowestScore, -1, -1, 0};
        records_.assign((size_t)(nMaxLevel + 1) * kLevelSlots, blank);
        freeSlots_.assign((size_t)(nMaxLevel + 1) * kLevelSlots, 0);
        freeTop_.assign((size_t)(nMaxLevel + 1), 0);
    }
    if ((int64_t)net->nodeCount > (int64_t)nodeOffset_.size())
        nodeOffset_.resize(net->nodeCount);
    // One bit per node, rounded up to whole words: 100 nodes take 2 words. The row width bitWords_
    // keeps its largest value, so list_level has to step by bitWords_ rather than by the words of
    // the current net.
    const size_t words = ((size_t)net->nodeCount + 63) / 64;
    if (words > bitWords_ || activeBits_.size() < (size_t)(nMaxLevel + 1) * words) {
        bitWords_ = std::max(words, bitWords_);
        activeBits_.assign((size_t)(nMaxLevel + 1) * bitWords_, 0);
    }
    nMaxNode = (int32_t)net->nodeCount;
    // Marks every slot as free. Offsets from an earlier search still point into these slots until
    // initNodeOffsetArr clears them, so the two calls belong together, in this order.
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
    std::fill(activeBits_.begin(), activeBits_.end(), 0);
}

ActiveNode* FillerActiveNodeMempool::getActNodePtr(uint32_t node)
{
    // Null stands for three cases: an index outside the net, a level outside the storage, and a
    // node that has no record at the moment. The first two are logged.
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
    // The node already has a record, so its score can only rise. Clearing bExpanded saves a record
    // that was due to be recycled at its next visit, and its token list is left as it is.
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
    // Slots are taken from the top of the stack, so a full stack of 10240 hands out slot 10239
    // first.
    const int32_t slot = freeSlots_[(size_t)level * kLevelSlots + (size_t)--top];
    nodeOffset_[node] = slot;
    // Node 70 is bit 6 of word 1. The offset and this bit must change together, since list_level
    // finds nodes by the bits and level_node finds their records by the offsets.
    activeBits_[(size_t)level * bitWords_ + (node >> 6)] |= 1ull << (node & 63);
    records_[(size_t)level * kLevelSlots + (size_t)slot] = ActiveNode{score, (int32_t)node, -1, 0};
    return true;
}

void FillerActiveNodeMempool::recycleOffsetItem(uint32_t node)
{
    // The node must have a record: its slot is pushed back without a check for -1. The record's
    // contents stay until enter reuses the slot.
    const int32_t level = wfst::node_level(*net_, node);
    const int32_t slot = nodeOffset_[node];
    nodeOffset_[node] = -1;
    activeBits_[(size_t)level * bitWords_ + (node >> 6)] &= ~(1ull << (node & 63));
    int32_t& top = freeTop_[(size_t)level];
    if (top >= kLevelSlots) {
        WKX_LOG(ERROR) << "recycleNodePtr | out free list range, check it";
        return;
    }
    freeSlots_[(size_t)level * kLevelSlots + (size_t)top++] = slot;
}

void FillerActiveNodeMempool::recycleNodePtr(ActiveNode* rec) { recycleOffsetItem((uint32_t)rec->nNodeId); }

// The ids buffer needs room for 10240 entries, the most records a level can hold. The list is a
// snapshot, so a node entered on this level after the call is missing from it.
int FillerActiveNodeMempool::list_level(int32_t level, int32_t* ids) const
{
    const size_t words = ((size_t)nMaxNode + 63) / 64;
    const uint64_t* bits = activeBits_.data() + (size_t)level * bitWords_;
    int count = 0;
    for (size_t w = 0; w < words; ++w) {
        // Each round clears the lowest set bit, so the work follows the number of active nodes:
        // bits 1 and 3 take two rounds.
        for (uint64_t b = bits[w]; b; b &= b - 1)
            ids[count++] = (int32_t)(w * 64 + (size_t)__builtin_ctzll(b));
    }
    return count;
}

// ---- arc pool ----

FillerActiveArcMempool::FillerActiveArcMempool()
{
    arcs_[0].resize(kArcTokens);
    arcs_[1].resize(kArcTokens);
    // Claims both buffers as fully written, so that the first reset clears every slot; later
    // resets clear just the part that was used.
    high_[0] = high_[1] = kArcTokens;
    reset();
}

void FillerActiveArcMempool::reset()
{
    for (int b = 0; b < 2; ++b) {
        for (int32_t i = 0; i < high_[b]; ++i) {
            ActiveArc& a = arcs_[b][(size_t)i];
            a.nScore = kLowestScore;
            a.nNext = -1;
            a.pArc = nullptr;
        }
        high_[b] = 0;
    }
    curIdx_ = 0;
    cur_ = arcs_[0].data();
    next_ = arcs_[1].data();
    inUse_ = out_ = 0;
}

void FillerActiveArcMempool::end_frame()
{
    const int32_t n = curIdx_ ^ 1;
    // Drops the arcs of stale slots behind the new tokens. If this buffer held 100 tokens two
    // frames ago and now gets 60, slots 60 to 99 are cleared.
    for (int32_t i = out_; i < high_[n]; ++i)
        next_[(size_t)i].pArc = nullptr;
    high_[n] = out_;
    curIdx_ = n;
    // Exchanges the pointers and leaves the storage in place, so a token address noted during the
    // frame, such as pBestToken, is still good in the next one.
    std::swap(cur_, next_);
}

// ---- pruner ----

void FillerHistogramPruner::add(ActiveArc* token, int32_t s, int32_t delta)
{
    // Bins are 256 wide and count down from the last frame's best: a token 600 below it falls in
    // bin 2. Better tokens go to bin 0, and those beyond the last bin are not counted.
    const int32_t d = wkx_sub32(nLastBest, s);
    if (s > nBest) {
        nBest = s;
        pBestToken = token;
    }
    if (d < 0)
        ++bins[0];
    else if ((d >> 8) <= kHistogramBins - 1)
        ++bins[d >> 8];
    // Raises the running threshold while the frame is still being walked. A score of 5000 with
    // beam width 3000 and delta 256 lifts it to at least 2256.
    const int32_t p = wkx_add32(wkx_sub32(s, nBeamWidth), delta);
    if (p > nCurThreshold)
        nCurThreshold = p;
}

void FillerHistogramPruner::end_frame(int32_t beam, int32_t count)
{
    const int32_t best = nBest;
    const int32_t floor = wkx_sub32(best, beam);
    // Lowers the threshold bin by bin until enough tokens are counted or the beam's floor is
    // reached. With both bests at 10000, beam 1024, count 50 and 30 tokens in each of the first
    // two bins, it passes bin 0, stops at bin 1 and gives 9744.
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
    // The width really used in this frame, which may be narrower than the beam, is what the next
    // frame's running threshold starts from.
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
      exitTokens(kExitTokens + 1), levelNodeIds(kLevelSlots), pPruner(new FillerHistogramPruner)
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
    // The order matters: node 0 is entered with score 0 after the offsets and free slots are
    // cleared, because clearing them later would lose the search's one starting point. The beam
    // setting is scaled by 256, so 12 becomes 3072.
    pNodePool->start(pNet);
    pNodePool->initNodeOffsetArr();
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
    // The two resources are told apart by position alone: the net first, the label mapping second.
    // Both are kept as pointers and must outlive the search.
    const auto* net = static_cast<const WfstNet*>(items[0]);
    const auto* map = static_cast<const TriPhone2StateIdMap*>(items[1]);
    if (!net || !map || net->nodeCount == 0) {
        WKX_LOG(ERROR) << "FillerBIGramDecoder pRes should should not be NULL";
        return WDEC_ERROR_INVALID_RES;
    }
    pNet = net;
    pStateIds = map->ids;
    // Without an id table the count is 0, so expand finds a label outside the mapping on each arc
    // and makes no tokens.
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
    // Frees the node slots and tokens so nothing of the old search is left; node 0 is not entered
    // until restart_search runs again.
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
            // expand sets a node's score back to kLowestScore, so a live score here was entered
            // after the node's last expansion. With no live end node the result is kLowestScore.
            if (r && live(r->nScore) && r->nScore > best)
                best = r->nScore;
        }
    }
    fillerInfo.nScore = best;
    fillerInfo.nLmScore = fillerInfo.nAcScore = 0;
    return &fillerInfo;
}

// Inlined into its two callers: it runs once per token and frame. The three
// states are stepped from their old values without branches, as the
// liveness of each is as good as random.
__attribute__((always_inline)) inline bool FillerBIGramDecoder::step(ActiveArc* a, const int16_t* scores)
{
    // A state keeps its own path or takes its predecessor's, whichever is higher, then adds its
    // frame score. With state 1 at -100, state 2 at -120 and a frame score of 30, state 2 becomes
    // -70.
    const int32_t e = a->nEntry, s0 = a->nState[0], s1 = a->nState[1], s2 = a->nState[2];
    const int32_t c2 = std::max(s2, s1), c1 = std::max(s1, s0), c0 = std::max(s0, e);
    const bool l2 = live(c2), l1 = live(c1), l0 = live(c0);
    // These scores are read for dead states too, so all three ids must be valid indices even while
    // just state 0 is live.
    const int32_t n2 = wkx_add32(c2, scores[a->stateIds[2]]);
    const int32_t n1 = wkx_add32(c1, scores[a->stateIds[1]]);
    const int32_t n0 = wkx_add32(c0, scores[a->stateIds[0]]);
    a->nState[2] = l2 ? n2 : s2;
    a->nState[1] = l1 ? n1 : s1;
    a->nState[0] = l0 ? n0 : s0;
    // the highest updated state; INT32_MIN is neutral for max
    const int32_t best = std::max(std::max(l2 ? n2 : INT32_MIN, l1 ? n1 : INT32_MIN), l0 ? n0 : INT32_MIN);
    a->nScore = (l0 | l1 | l2) ? best : kLowestScore;
    a->nEntry = kLowestScore;
    // Goes before the return, because this token may itself raise the running threshold that its
    // last state is compared with.
    pPruner->add(a, a->nScore, nDelta_);
    return a->nState[2] > pPruner->nCurThreshold;
}

// Walks the current tokens from cur on: below t freed, else kept, stepped
// (and kept as exits when they survive) and linked at *link; the last link.
// It and the expansion are inlined into the frame's walk: a call per node
// costs more than the node's own work on a wide net.
__attribute__((always_inline)) inline int32_t* FillerBIGramDecoder::walk_tokens(int32_t cur, int32_t* link,
                                                                               const int16_t* scores, int32_t t)
{
    FillerActiveArcMempool& pool = *pArcPool;
    while (cur != -1) {
        const ActiveArc* from = pool.get_active_arc_ptr(cur);
        const int32_t next = from->nNext;
        if (from->nScore < t) {
            // Leaving a token out of the other buffer removes it; the release gives its place back
            // to take.
            pool.release();
        } else {
            const int32_t idx = pool.keep(cur);
            ActiveArc* a = pool.next_ptr(idx);
            *link = idx;
            link = &a->nNext;
            add_exit(idx, step(a, scores));
        }
        cur = next;
    }
    // Hands back the open end of the list, so a caller can append more tokens or close it with -1.
    return link;
}

__attribute__((always_inline)) inline void FillerBIGramDecoder::expand(ActiveNode* node, const int16_t* scores)
{
    FillerActiveArcMempool& pool = *pArcPool;
    const int32_t t = pPruner->nThreshold;
    const int32_t s = node->nScore;
    const uint32_t id = (uint32_t)node->nNodeId;
    int32_t* link = &node->nFirstToken;
    // The node's own score is too low to start anything, so just its tokens move on. With none
    // left, the node is marked for recycling at its next visit.
    if (s < t) {
        if (node->nFirstToken == -1)
            node->bExpanded = 1;
        else
            *walk_tokens(node->nFirstToken, link, scores, t) = -1;
    } else {
        const uint64_t nw = wfst::node_word(*pNet, id);
        const uint32_t nEmit = wfst::word_emitting(nw);
        const uint32_t nNon = wfst::word_nonemitting(nw);
        const uint8_t* arcs = pNet->arcs + (int64_t)wfst::word_first_arc(nw) * wfst::kArcBytes;
        int32_t cur = node->nFirstToken;
        for (uint32_t i = 0; i < nEmit; ++i) {
            const uint8_t* arc = arcs + (size_t)i * wfst::kArcBytes;
            const uint64_t aw = wfst::load_le64(arc);
            const int32_t s1 = wkx_sub32(s, (int32_t)wfst::word_cost(aw));
            // Stopping at the first arc that costs too much loses no path only if arcs are stored
            // by rising cost; the non-emitting loop below depends on the same order.
            if (s1 < t)
                break;
            // The token list follows the order of the arcs, so looking at its head is enough to
            // find the token of this arc. A match is kept even when its own score is below the
            // threshold, since the entry score s1 is good enough to renew it.
            if (cur != -1 && pool.get_active_arc_ptr(cur)->pArc == arc) {
                const int32_t next = pool.get_active_arc_ptr(cur)->nNext;
                const int32_t idx = pool.keep(cur);
                ActiveArc* a = pool.next_ptr(idx);
                *link = idx;
                link = &a->nNext;
                a->nEntry = s1;
                add_exit(idx, step(a, scores));
                cur = next;
                continue;
            }
            const uint32_t label = wfst::word_label(aw);
            // a label outside the mapping, or a negative state id, carries no path
            if (label == 0 || (uint64_t)label * 3 > nStateIdCount_)
                continue;
            // Labels count from 1 and own three ids: label 4 uses entries 9 to 11, so the mapping
            // must hold at least 12.
            const int32_t* ids = pStateIds + (size_t)(label - 1) * 3;
            const int16_t sid0 = (int16_t)ids[0], sid1 = (int16_t)ids[1], sid2 = (int16_t)ids[2];
            if (sid0 < 0 || sid1 < 0 || sid2 < 0)
                continue;
            if (!(t < wkx_add32(scores[sid0], s1)))
                continue;
            // take counts the current tokens not yet read against the limit as well, so a new
            // token cannot use up the room that keep will need later in the frame.
            const int32_t idx = pool.take();
            if (idx < 0)
                continue;
            ActiveArc* a = pool.next_ptr(idx);
            a->pArc = arc;
            a->stateIds[0] = sid0;
            a->stateIds[1] = sid1;
            a->stateIds[2] = sid2;
            // The entry has already been used for this frame's score, so nEntry is dead and the
            // other two states can be reached from the next frame on.
            a->nState[0] = wkx_add32(scores[sid0], s1);
            a->nState[1] = a->nState[2] = kLowestScore;
            a->nEntry = kLowestScore;
            a->nScore = a->nState[0];
            *link = idx;
            link = &a->nNext;
            pPruner->add(a, a->nScore, nDelta_);
        }
        *walk_tokens(cur, link, scores, t) = -1;
        const uint8_t* non = arcs + (size_t)nEmit * wfst::kArcBytes;
        const int32_t floor = wkx_add32(t, nDelta_);
        for (uint32_t i = 0; i < nNon; ++i) {
            const uint64_t aw = wfst::load_le64(non + (size_t)i * wfst::kArcBytes);
            const int32_t s1 = wkx_sub32(s, (int32_t)wfst::word_cost(aw));
            if (s1 < floor)
                break;
            // A target on a lower level is still expanded in this frame, as that level has not
            // been listed yet. enter does not resize the records, so node stays valid.
            pNodePool->enter(wfst::word_target(aw), s1);
        }
    }
    // Spends the score, so the same entry is not expanded twice; another enter is needed to make
    // it live again.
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
    // With no frame scores, the node's score passes straight to the targets of its emitting arcs,
    // less the arc cost, and no token is made. The delta makes the floor stricter than the plain
    // threshold.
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
        // Sets a first threshold by guessing how last frame's best token will do. With its score
        // at 4000, a first-state score of 120, beam width 3000 and delta 256, tokens compete
        // against 1376 before any has been stepped.
        if (pr.pBestToken) {
            const ActiveArc* b = pr.pBestToken;
            const int32_t s = wkx_add32(scores[b->stateIds[0]], b->nScore);
            pr.nCurThreshold = wkx_add32(wkx_sub32(live(s) ? s : kLowestScore, pr.nBeamWidth), nDelta_);
            pr.pBestToken = nullptr;
        }
    }
    nExit_ = 0;
    if (scores)
        pArcPool->begin_frame();
    for (int32_t level = pNodePool->nMaxLevel; level >= 0; --level) {
        const int count = pNodePool->list_level(level, levelNodeIds.data());
        for (int i = 0; i < count; ++i) {
            // Records lie where the free stacks put them: ask for those of
            // the nodes ahead (tokens are read in order and need no help).
            if (i + 16 < count)
                if (const ActiveNode* ahead = pNodePool->level_node(level, (uint32_t)levelNodeIds[(size_t)i + 16]))
                    __builtin_prefetch(ahead);
            const uint32_t id = (uint32_t)levelNodeIds[(size_t)i];
            ActiveNode* node = pNodePool->level_node(level, id);
            if (!node)
                continue;
            if (node->nNodeId != (int32_t)id)
                std::printf("error pCurActNode->iNodeID_ != iNodeID error \n");
            // Recycling waits until the visit after the node went idle; an enter in between clears
            // the flag and keeps the record.
            if (node->bExpanded)
                pNodePool->recycleNodePtr(node);
            else if (scores)
                expand(node, scores);
            else
                flush_level_node(node);
        }
    }
    // Without scores no token was moved, so the buffers are not exchanged and the frame is not
    // counted.
    if (!scores)
        return 0;
    // The final threshold has to be known before the exits are judged: step compared them with a
    // running value that may have risen since.
    pPruner->end_frame(wkx_mul32(pCfg->get_wdec_param_BeamThreshold(), 256), pCfg->get_wdec_param_HistogramThreshold());
    const int32_t exitFloor = wkx_add32(pPruner->nThreshold, nDelta_);
    for (int32_t i = 0; i < nExit_; ++i) {
        if (i + 8 < nExit_)
            pNodePool->prefetch_node(wfst::arc_target(pArcPool->next_ptr(exitTokens[(size_t)i + 8])->pArc));
        const ActiveArc* a = pArcPool->next_ptr(exitTokens[(size_t)i]);
        // These entries come after the walk, so their nodes are expanded in the next frame. The
        // exits are indices into the buffer being written, which is why the buffers are exchanged
        // after this loop.
        if (a->nState[2] > exitFloor)
            pNodePool->enter(wfst::arc_target(a->pArc), a->nState[2]);
    }
    pArcPool->end_frame();
    ++nFrames;
    return 0;
}

} // namespace WKX
