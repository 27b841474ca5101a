// The bigram filler decoder: a token-passing Viterbi beam search over a WFST
// net of three-state triphone arcs, with histogram pruning. All storage is
// made at construction or at the first start for a net.
#pragma once

#include "FillerDecoderBase.h"
#include "WfstNet.h"

#include <vector>

namespace WKX {

enum { kLevelSlots = 10240, kArcTokens = 65536, kExitTokens = 65536, kHistogramBins = 2048 };

struct ActiveNode {
    int32_t nScore;
    int32_t nNodeId;
    int32_t nFirstToken;
    uint8_t bExpanded;
};

struct ActiveArc {
    int32_t nScore;
    int32_t nNext;
    const uint8_t* pArc;
    int16_t stateIds[3];
    int32_t nEntry;
    int32_t nState[3];
};

class FillerActiveNodeMempool {
public:
    void start(const WfstNet* net);
    void initNodeOffsetArr();
    ActiveNode* getActNodePtr(uint32_t node);
    // Enters a node with a score; false when it was not entered.
    bool enter(uint32_t node, int32_t score);
    void recycleNodePtr(ActiveNode* rec);
    void recycleOffsetItem(uint32_t node);
    ActiveNode* level_records(int32_t level) { return &records_[(size_t)level * kLevelSlots]; }
    // The record of a node listed from the level's records (so in range and
    // of that level), or null once it has been recycled.
    ActiveNode* level_node(int32_t level, uint32_t node)
    {
        const int32_t off = nodeOffset_[node];
        return off < 0 ? nullptr : &records_[(size_t)level * kLevelSlots + (size_t)off];
    }
    bool is_active(int32_t node) const { return node >= 0 && node < nMaxNode && nodeOffset_[(size_t)node] != -1; }
    // Asks for what entering the node reads, ahead of the enter.
    void prefetch_node(uint32_t node) const
    {
        if ((int64_t)node < (int64_t)nMaxNode) {
            __builtin_prefetch(&nodeOffset_[node]);
            __builtin_prefetch(net_->nodes + (size_t)node * wfst::kNodeBytes);
        }
    }
    // The level's active nodes into ids, in ascending order; their count.
    int list_level(int32_t level, int32_t* ids) const;

    int32_t nMaxLevel = -1;
    int32_t nMaxNode = 0;

private:
    const WfstNet* net_ = nullptr;
    std::vector<ActiveNode> records_;
    std::vector<int32_t> nodeOffset_;
    // A bit per net node and level, set while the node has a record there,
    // so listing a level reads its bits instead of its 10240 slots.
    std::vector<uint64_t> activeBits_;
    size_t bitWords_ = 0;
    std::vector<int32_t> freeSlots_;
    std::vector<int32_t> freeTop_;
};

// The tokens live in two buffers: a frame reads the tokens in the order of
// the search from one and writes those it keeps, and those it makes, in the
// same order into the other, so both are walked front to back. Between frames
// the tokens are [0, in_use()) of the current buffer; a slot past them has
// no arc.
class FillerActiveArcMempool {
public:
    FillerActiveArcMempool();
    void reset();
    // The current buffer (between frames).
    ActiveArc* get_active_arc_ptr(int32_t i) { return &cur_[(size_t)i]; }
    int32_t in_use() const { return inUse_; }

    // Within a frame: tokens are read by index from the current buffer and
    // kept or made at the next index of the other one.
    void begin_frame() { out_ = 0; }
    ActiveArc* next_ptr(int32_t i) { return &next_[(size_t)i]; }
    // A copy of current token i at the next index; that index.
    int32_t keep(int32_t i)
    {
        next_[(size_t)out_] = cur_[(size_t)i];
        return out_++;
    }
    // A fresh token at the next index, or -1 when all are in use.
    int32_t take()
    {
        if (inUse_ == kArcTokens)
            return -1;
        ++inUse_;
        return out_++;
    }
    void release() { --inUse_; }
    void end_frame();

private:
    std::vector<ActiveArc> arcs_[2];
    ActiveArc* cur_;
    ActiveArc* next_;
    // the highest index ever written in each buffer since its last clear
    int32_t high_[2] = {0, 0};
    int32_t curIdx_ = 0;
    int32_t inUse_ = 0;
    int32_t out_ = 0;
};

class FillerHistogramPruner {
public:
    void add(ActiveArc* token, int32_t score, int32_t delta);
    void end_frame(int32_t beam, int32_t count);
    void reset_lowest(int32_t beamWidth);

    int32_t nBest = kLowestScore;
    int32_t nLastBest = kLowestScore;
    uint16_t bins[kHistogramBins] = {};
    ActiveArc* pBestToken = nullptr;
    int32_t nCurThreshold = kLowestScore;
    int32_t nBeamWidth = kLowestScore;
    int32_t nThreshold = kLowestScore;
};

class FillerBIGramDecoder : public FillerDecoderBase {
public:
    explicit FillerBIGramDecoder(DecCfg* cfg);
    ~FillerBIGramDecoder() override;
    FillerResultInfoBase* get_result_info() override;
    int decoder_one_frame_imp(const int16_t* scores, int flag) override;
    int start_imp(void* const* items, int n) override;
    int stop_imp() override;
    int reset_imp(int flag) override;
    int32_t get_filler_unit_num() override { return 0; }

    FillerActiveNodeMempool* pNodePool;
    FillerActiveArcMempool* pArcPool;
    std::vector<int32_t> exitTokens; // one spare slot for add_exit
    std::vector<int32_t> levelNodeIds;
    int32_t bRunning = 0;
    const WfstNet* pNet = nullptr;
    const int32_t* pStateIds = nullptr;
    int32_t nFrames = 0;
    FillerResultInfo fillerInfo;
    FillerHistogramPruner* pPruner;

private:
    void restart_search();
    void expand(ActiveNode* node, const int16_t* scores);
    int32_t* walk_tokens(int32_t cur, int32_t* link, const int16_t* scores, int32_t t);
    bool step(ActiveArc* a, const int16_t* scores);
    // Keeps a surviving token as an exit (the first 65536 of a frame). The
    // slot is written either way, so the test costs no branch: whether a
    // token survives is as good as random.
    void add_exit(int32_t idx, bool survives)
    {
        exitTokens[(size_t)nExit_] = idx;
        nExit_ += (int32_t)(survives & (nExit_ < kExitTokens));
    }
    void flush_level_node(ActiveNode* node);

    uint64_t nStateIdCount_ = 0;
    int32_t nExit_ = 0;
    int32_t nDelta_ = 0;
};

} // namespace WKX
