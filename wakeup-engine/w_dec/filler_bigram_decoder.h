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

    int32_t nMaxLevel = -1;
    int32_t nMaxNode = 0;

private:
    const WfstNet* net_ = nullptr;
    std::vector<ActiveNode> records_;
    std::vector<int32_t> nodeOffset_;
    std::vector<int32_t> freeSlots_;
    std::vector<int32_t> freeTop_;
};

class FillerActiveArcMempool {
public:
    FillerActiveArcMempool();
    int32_t take();
    void release(int32_t i);
    void reset();
    ActiveArc* get_active_arc_ptr(int32_t i) { return &arcs_[(size_t)i]; }
    int32_t in_use() const { return kArcTokens - top_; }

private:
    std::vector<ActiveArc> arcs_;
    std::vector<int32_t> free_;
    int32_t top_ = 0;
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
    std::vector<int32_t> exitTokens;
    std::vector<int32_t> levelNodeIds;
    int32_t bRunning = 0;
    const WfstNet* pNet = nullptr;
    const int32_t* pStateIds = nullptr;
    int32_t nFrames = 0;
    FillerResultInfo fillerInfo;
    FillerHistogramPruner* pPruner;

private:
    void restart_search();
    int list_level(int32_t level);
    void expand(ActiveNode* node, const int16_t* scores);
    void walk_tokens(ActiveNode* node, int32_t* link, const int16_t* scores, int32_t t);
    bool step(ActiveArc* a, const int16_t* scores);
    void flush_level_node(ActiveNode* node);

    std::vector<uint64_t> levelBits_;
    uint64_t nStateIdCount_ = 0;
    int32_t nExit_ = 0;
    int32_t nDelta_ = 0;
};

} // namespace WKX
