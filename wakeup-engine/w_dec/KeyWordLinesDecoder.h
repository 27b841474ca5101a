// The keyword-line decoder: one left-to-right chain of states per keyword
// record, entered from the filler path and walked frame by frame; it decides
// on hits and writes the result texts.
#pragma once

#include "KeyWordDecoderBase.h"
#include "res_loader/DNNMemResDecConfidence.h"
#include "res_loader/StateArcNet.h"

#include <cstdint>
#include <vector>

namespace WKX {

struct LineState {
    int32_t nScore;
    int32_t nAcScore;
    int32_t nLmScore;
    int32_t nStateSum;
    int32_t nPrevMeanSum;
    int32_t nEntryFrame;
    int32_t nStateFrames;
    int32_t* wordSums; // nWordBound entries, or null when the record has no checks
};

struct KeywordLine {
    const KeyWord_Arc* pArc = nullptr;
    std::vector<LineState> states;
    std::vector<int32_t> wordSumStore;
    int32_t nResID = -1;
    int32_t nResIndex = -1;
    const char* pKeyword = "";
    FillerResultInfo fillerInfo;
    const DecCfg* pCfg = nullptr;
    int32_t nPass2Count = -1;
    int32_t bPass2Active = 0;
    int32_t nPass2StartFrame = -1;
    int32_t bPass2Held = 0;
    // Filled by each frame's update so the four queries do not walk the states.
    int32_t nKeywordScore = kLowestScore;
    int32_t nPreScore = kLowestScore;
    bool bWords = false;      // the record has words and checks
    bool bVersionForm = false; // the text is the version phrase
};

struct WakeupCandidate {
    int32_t nStart = -1;
    int32_t nDuration = -1;
    int32_t nFillerScore = -1;
    int32_t nKeywordScore = kLowestScore;
    int32_t nCmThresh = -1;
    int32_t nCM = kLowestScore;
    int32_t nResID = -1;
    int32_t nResIndex = -1;
    const char* pKeyword = nullptr;
    uint8_t bAbsord = 0;
    bool bVersionForm = false;
};

class KeyWordLinesDecoder : public KeyWordDecoderBase {
public:
    explicit KeyWordLinesDecoder(DecCfg* cfg);
    ~KeyWordLinesDecoder() override;
    KeyWordLinesDecoder(const KeyWordLinesDecoder&) = delete;
    KeyWordLinesDecoder& operator=(const KeyWordLinesDecoder&) = delete;

    int get_is_wakeup(int frame, char* buf, int len, int bFlushed) override;
    int get_warmup(int frame, char* buf, int len, int bFlushed) override;
    int get_log_pcm(int frame, char* buf, int len, int bFlushed) override;
    int get_pre_wakeup(int frame, char* buf, int len, int bFlushed) override;
    int need_reset() override { return bNeedReset; }
    std::string get_keyword_score() override;
    int start_imp(const WkxResItem* items, int n) override;
    int stop_imp() override;
    int reset() override;
    int decode_frame(const int16_t* scores, int flag, FillerResultInfoBase* fillerInfo) override;

    // 1 when the candidate is judged a false wake-up.
    int is_false_wakeup(const WakeupCandidate& k);

    WakeupCandidate best;
    int32_t nFirstHitFrame = -1;
    std::vector<KeywordLine*> lines;
    std::vector<const DNNMemResDecConfidenceFix*> confidenceNets;
    std::vector<const KeywordNet*> keywordNets;
    char warmupText[64] = {};
    int32_t nWarmupBestMargin = -1;
    int32_t nWarmupFrame = -1;
    int32_t nLastLogPcmFrame = -1;
    int32_t nLastPreWakeupFrame = -1;
    int32_t bNeedReset = 0;
    std::vector<int16_t> confidenceRing; // 256 rows of nFillerUnitNum
    int32_t nRingPos = 0;               // the row the next frame writes

private:
    int check_hit(KeywordLine& line, WakeupCandidate& k, int f);
    int check_log_hit(const KeywordLine& line, WakeupCandidate& k, int f) const;
    int check_pre_wakeup_hit(const KeywordLine& line, WakeupCandidate& k, int f) const;
    int paused_result(int frame, char* buf, int len, bool pre);
    void clear_lines();
    // Working rows of the confidence network, sized at start.
    std::vector<int32_t> features_;
    std::vector<int32_t> acc_;
    std::vector<int8_t> q_;
    std::vector<int32_t> y_;
    std::vector<float> p_;
    bool bBigram_ = false; // the process-wide filler decoder type, read at start
};

// The decoder-confidence network's integer forward pass and table softmax:
// the outputs into y (outDim of the last layer values), the probabilities
// into p. q and acc hold at least the widest layer; in the input width.
void dec_confidence_forward(const DNNMemResDecConfidenceFix& net, const int32_t* features, int32_t in,
                            int8_t* q, int32_t* acc, int32_t* y);
void dec_confidence_softmax(const int32_t* y, int32_t n, float* p);
// The widest row the network's pass needs, 0 when the network cannot be run
// on `in` features (no layer, an absent layer, fewer than two outputs).
int32_t dec_confidence_width(const DNNMemResDecConfidenceFix& net, int32_t in);

} // namespace WKX
