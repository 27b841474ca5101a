/*
 * Scores keyword lines against a filler score and turns the good ones into wake-up, log-audio,
 * pre-wake-up and warm-up results. start_imp builds a line per usable keyword record, and
 * decode_frame moves every line on by a frame and stores the raw scores in a ring when the
 * confidence check needs them. The get_ methods then read the line states for the newest frame,
 * each with its own threshold and waiting rule. A wake-up may also pass through a small confidence
 * network fed from the ring. After a reported wake-up, reset is what clears the first-hit frame
 * and the stored best candidate.
 */
#include "KeyWordLinesDecoder.h"

#include "wkx_text_out.h"
#include "wkx_gbk.h"
#include "wkx_int.h"
#include "wkx_log.h"
#include "wkx_str.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace WKX {

namespace {

// A line state may hold a path for at most 20 frames. The ring's 256 rows also set the longest
// keyword that is_false_wakeup accepts.
enum { kRingRows = 256, kMaxStateFrames = 20, kVersion = 1566, kWarmupWait = 40 };

// Copying this over a state wipes its wordSums pointer too, so reset_line_states has to put the
// pointer back.
const LineState kResetState{kLowestScore, kLowestScore, kLowestScore, kLowestScore, kLowestScore, 0, 0, nullptr};

inline bool live(int32_t s) { return s > kLowestScore; }

// A state's mean frame score (its frame count is at least 1 once it is live).
inline int32_t state_mean(const LineState& s) { return s.nStateFrames > 0 ? s.nStateSum / s.nStateFrames : 0; }

// Float results truncated toward zero into int32, saturating.
inline int32_t trunc32(float v)
{
    // A NaN is the one value unequal to itself. The range tests must come before the cast, which
    // is undefined for values outside int32.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return (int32_t)v;
}

// Widened to 64 bits because the difference of two int32 scores may not fit in 32.
inline int64_t margin(int32_t a, int32_t b) { return (int64_t)a - (int64_t)b; }

void reset_line_states(KeywordLine& ln)
{
    const int nw = ln.bWords ? ln.pArc->nWordBound : 0;
    for (size_t i = 0; i < ln.states.size(); ++i) {
        // State i owns row i of the shared store: with 3 words, state 4 starts at entry 12. The
        // pointers go stale if the store is resized, so it must have its final size before this
        // call.
        int32_t* ws = ln.bWords ? ln.wordSumStore.data() + i * (size_t)nw : nullptr;
        ln.states[i] = kResetState;
        ln.states[i].wordSums = ws;
        for (int k = 0; k < nw; ++k)
            ws[k] = 0;
    }
    ln.nKeywordScore = kLowestScore;
    ln.nPreScore = kLowestScore;
}

// (sum / frames + prev) / m over the first m states, L the state m - 1.
int32_t chain_cm(const LineState& last, int32_t m)
{
    // A state that has counted no frame gets kLowestScore, which also avoids dividing by zero.
    // Otherwise a last state with sum 60 over 4 frames and earlier means adding up to 39 gives (15
    // + 39) / 3 = 18 for three states.
    if (m < 1 || last.nStateFrames < 1)
        return kLowestScore;
    return wkx_add32(last.nStateSum / last.nStateFrames, last.nPrevMeanSum) / m;
}

int32_t line_cm(const KeywordLine& ln) { return chain_cm(ln.states.back(), (int32_t)ln.states.size()); }

inline void add_frame(LineState& q, int32_t s)
{
    q.nAcScore = wkx_add32(q.nAcScore, s);
    q.nStateSum = wkx_add32(q.nStateSum, s);
    q.nScore = wkx_add32(q.nScore, s);
    // The 21st frame in a state kills the path there, so a keyword cannot be stretched without
    // limit. The state comes back when a better path enters it.
    if (++q.nStateFrames > kMaxStateFrames)
        q.nScore = kLowestScore;
}

// The state count the pre-wake-up test reads: n - (n >> scale); 0 leaves none.
int32_t pre_states(int32_t n, int32_t scale)
{
    if (scale <= 0)
        return 0;
    // With 10 states, scale 1 leaves 5 and scale 2 leaves 8. From 31 on the shift would give 0 or
    // be undefined, so the full count is returned directly.
    return scale >= 31 ? n : n - (n >> scale);
}

void update_line(KeywordLine& ln, const int16_t* x, const FillerResultInfo& r, int32_t g)
{
    // The filler scores are stored even in a frame without scores, since the hit tests compare
    // against this copy.
    ln.fillerInfo.nScore = r.nScore;
    ln.fillerInfo.nLmScore = r.nLmScore;
    ln.fillerInfo.nAcScore = r.nAcScore;
    if (!x)
        return;
    const KeyWord_Arc& a = *ln.pArc;
    const int n = (int)ln.states.size();
    LineState* st = ln.states.data();
    const int nw = ln.bWords ? a.nWordBound : 0;
    // The keyword score and the pre-wake-up score are a state's score when
    // no state before it on the line is greater: the maxima of the states
    // before the last and before the pre-wake-up state, taken on the way.
    const int32_t m = pre_states(n, ln.pCfg->get_wdec_param_nPreWakeupAdvanceScale());
    int32_t mxAll = kLowestScore, mxPre = kLowestScore;
    // Going from the last state to the first lets a state read its predecessor as it was in the
    // frame before; the other direction would carry a path through several states in one frame.
    for (int i = n - 1; i >= 1; --i) {
        const LineState& p = st[i - 1];
        LineState& q = st[i];
        // On a tie the path stays where it is. A path that moves on closes its old state: that
        // state's mean joins nPrevMeanSum, and the sum and frame count start again at zero.
        if (p.nScore > q.nScore) {
            const int32_t pm = state_mean(p);
            q.nScore = p.nScore;
            q.nAcScore = p.nAcScore;
            q.nLmScore = p.nLmScore;
            q.nPrevMeanSum = wkx_add32(pm, p.nPrevMeanSum);
            q.nStateSum = 0;
            q.nStateFrames = 0;
            q.nEntryFrame = p.nEntryFrame;
            // wordSums[k] adds up the means of the finished states from the start of word k. With
            // words starting at states 0 and 3, entering state 3 sets sum 1 to zero, and entering
            // state 4 sets it to the mean of state 3.
            for (int k = 0; k < nw; ++k) {
                if (a.wordBounds[k] == i)
                    q.wordSums[k] = 0;
                else if (a.wordBounds[k] < i)
                    q.wordSums[k] = wkx_add32(pm, p.wordSums[k]);
            }
        }
        // A dead state must not collect frame scores, or it would rise above kLowestScore without
        // a path.
        if (live(q.nScore))
            add_frame(q, x[a.stateIds[i]]);
        if (i < n - 1 && q.nScore > mxAll)
            mxAll = q.nScore;
        if (i < m - 1 && q.nScore > mxPre)
            mxPre = q.nScore;
    }
    LineState& s0 = st[0];
    // A line begins again whenever the filler path scores higher than state 0. Taking over the
    // filler's score as the starting value is what makes the later keyword and filler scores
    // comparable.
    if (r.nScore > s0.nScore) {
        s0.nScore = r.nScore;
        s0.nAcScore = r.nAcScore;
        s0.nLmScore = r.nLmScore;
        s0.nPrevMeanSum = 0;
        s0.nStateSum = 0;
        s0.nStateFrames = 0;
        s0.nEntryFrame = g;
        if (nw > 0)
            s0.wordSums[0] = 0;
    }
    if (live(s0.nScore))
        add_frame(s0, x[a.stateIds[0]]);
    if (n > 1 && s0.nScore > mxAll)
        mxAll = s0.nScore;
    if (m > 1 && s0.nScore > mxPre)
        mxPre = s0.nScore;
    const int32_t last = st[n - 1].nScore;
    // State scores 40, 55, 50 give no keyword score, since the best path is still in the middle;
    // 40, 50, 50 give 50, as a tie counts for the last state.
    ln.nKeywordScore = last >= mxAll ? last : kLowestScore;
    ln.nPreScore = m >= 1 && st[m - 1].nScore >= mxPre ? st[m - 1].nScore : kLowestScore;
}

bool word_test(const KeywordLine& ln, int i)
{
    const KeyWord_Arc& a = *ln.pArc;
    const int p = a.subCM[i].word, h = a.subCM[i].threshold;
    // A check that names a word the record does not have fails, and so does the whole hit, because
    // check_hit needs every check to pass.
    if (!ln.bWords || p < 0 || p >= a.nWordBound)
        return false;
    const LineState& l = ln.states.back();
    if (l.wordSums[p] == 0)
        return false;
    int32_t v = wkx_add32(l.nStateFrames > 0 ? l.nStateSum / l.nStateFrames : 0, l.wordSums[p]);
    const int n = a.nState;
    // The last word runs to the end of the line: with words starting at states 0 and 4 in a line
    // of 6, word 1 covers two states and its sum is divided by 2.
    if (p == a.nWordBound - 1)
        v = v / (n - a.wordBounds[p]);
    else
        v = wkx_sub32(v, l.wordSums[p + 1]) / (a.wordBounds[p + 1] - a.wordBounds[p]);
    return v > h;
}

// Why a record cannot be searched, or null: the search divides by word
// lengths and indexes by the counts.
const char* record_fault(const KeyWord_Arc& a)
{
    if (a.nState < 1 || a.nState > kMaxKeywordStates)
        return "state count";
    if (a.nWordBound < 0 || a.nWordBound > kMaxWordBounds || a.nSubCM < 0 || a.nSubCM > kMaxSubCM)
        return "word or check count";
    // Word bounds matter just for lines that get word sums, and this is the same condition that
    // sets bWords. Starting at 0 and rising strictly gives each word at least one state, so bounds
    // 0, 3, 3 are refused and word_test cannot divide by zero.
    if (a.nSubCM > 0 && a.nWordBound > 0) {
        if (a.wordBounds[0] != 0)
            return "first word bound";
        for (int k = 0; k < a.nWordBound; ++k)
            if (a.wordBounds[k] >= a.nState || (k > 0 && a.wordBounds[k] <= a.wordBounds[k - 1]))
                return "word without states";
    }
    return nullptr;
}

bool is_dir(const char* p)
{
    struct stat st;
    return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

// The candidate of a log-audio or pre-wake-up hit, `l` the state it ends in.
int paused_hit(const KeywordLine& ln, const LineState& l, WakeupCandidate& k, int f, int32_t s, int32_t thresh,
               int32_t cm)
{
    k.nFillerScore = ln.fillerInfo.nScore;
    // With an entry frame of 99 and the current frame at 160, the candidate starts at 100 and
    // lasts 60.
    k.nStart = l.nEntryFrame + 1;
    k.nDuration = f - k.nStart;
    k.nKeywordScore = s;
    k.nCmThresh = thresh;
    k.nCM = cm;
    k.bAbsord = ln.pArc->bAbsord;
    return 1;
}

const char kDumpDir[] = "./posterior_probability";

// The GBK form of the version phrase, NUL included.
const std::string& version_phrase()
{
    // Converted once and then reused. Keywords go through the same conversion before they are
    // compared with it in start_lines.
    static const std::string gbk = utf8_to_gbk("萨诺瓦语音唤醒版本号");
    return gbk;
}

} // namespace

KeyWordLinesDecoder::KeyWordLinesDecoder(DecCfg* cfg) : KeyWordDecoderBase(cfg)
{
    nFrameDecoded = 0;
    nFillerScore = -1;
}

KeyWordLinesDecoder::~KeyWordLinesDecoder() { clear_lines(); }

// The lines are owned here through plain pointers. The nets and records they point to are not, and
// must stay loaded until stop_imp or the destructor has run.
void KeyWordLinesDecoder::clear_lines()
{
    for (KeywordLine* ln : lines)
        delete ln;
    lines.clear();
}

int KeyWordLinesDecoder::start_imp(const WkxResItem* items, int n)
{
    // No exception leaves the engine: without memory the lines made so far
    // are kept and the start goes on.
    try {
        start_lines(items, n);
    } catch (...) {
        // The start still returns 0, so after this log entry the decoder runs with the lines it
        // has, possibly none.
        WKX_LOG(ERROR) << "start_imp" << " | out of memory, lines = " << lines.size();
    }
    warmupText[0] = 0;
    nWarmupBestMargin = kLowestScore;
    nWarmupFrame = -1;
    best = WakeupCandidate();
    nFirstHitFrame = nLastLogPcmFrame = nLastPreWakeupFrame = -1;
    return 0;
}

void KeyWordLinesDecoder::start_lines(const WkxResItem* items, int n)
{
    bBigram_ = DecCfg::instance().get_wdec_param_filler_decoder_type() == "bigrame";
    size_t width = 0;
    for (int it = 0; items && it < n; ++it) {
        const WkxResItem& item = items[it];
        if (!item.pData) {
            if (std::strncmp(item.strType, "WKX_SPEECH", sizeof item.strType) == 0)
                WKX_LOG(WARNING) << "start_imp" << " | WKX_SPEECH with pRes = NULL";
            continue;
        }
        const KeywordNet* net = static_cast<const KeywordNet*>(item.pData);
        // Kept as a borrowed pointer. The lines made below point into its records and symbols as
        // well.
        keywordNets.push_back(net);
        for (int32_t k = 0; k < net->nArcNum; ++k) {
            const KeyWord_Arc& a = net->pArcs[k];
            if (const char* fault = record_fault(a)) {
                // A bad record costs just its own line; the rest of the net is still used.
                WKX_LOG(ERROR) << "start_imp" << " | keyword record " << k << " of res " << item.nId
                               << " skipped: " << fault;
                continue;
            }
            // Holds the line until the vector has taken its pointer, so a failed push_back does
            // not leak it.
            std::unique_ptr<KeywordLine> ln(new KeywordLine);
            ln->pArc = &a;
            ln->nResID = item.nId;
            ln->nResIndex = k;
            const int32_t ti = a.keywordIndex;
            // A symbol is used when its index is in range and a NUL lies within its fixed array,
            // as the text is later read as a C string.
            if (ti >= 0 && ti < net->nSymbolNum && std::memchr(net->pSymbols[ti], 0, sizeof net->pSymbols[ti]))
                ln->pKeyword = net->pSymbols[ti];
            ln->pCfg = pCfg;
            ln->bWords = a.nSubCM > 0 && a.nWordBound > 0;
            // The states and the word store get their final size before reset_line_states, which
            // stores pointers from one into the other.
            ln->states.resize((size_t)a.nState);
            if (ln->bWords)
                ln->wordSumStore.assign((size_t)a.nState * (size_t)a.nWordBound, 0);
            reset_line_states(*ln);
            ln->bVersionForm = utf8_to_gbk(ln->pKeyword) == version_phrase();
            lines.push_back(ln.get());
            ln.release();
        }
        if (net->pDecConfidence) {
            // Only the fixed-point network can be run, and only on as many
            // features as the filler decoder has units.
            const DNNMemResDecConfidenceFix* c = mem_res_cast<DNNMemResDecConfidenceFix>(net->pDecConfidence);
            const int32_t w = c ? dec_confidence_width(*c, nFillerUnitNum) : 0;
            if (!c) {
                WKX_LOG(ERROR) << "start_imp" << " | decConfidence res of res " << item.nId
                               << " is not fixed point, skipped";
            } else if ((int64_t)c->get_input_dim() != (int64_t)nFillerUnitNum || w == 0) {
                WKX_LOG(ERROR) << "start_imp" << " | decConfidence res of res " << item.nId << " input width "
                               << c->get_input_dim() << " does not fit " << nFillerUnitNum << " filler units, skipped";
            } else {
                confidenceNets.push_back(c);
                // The working buffers are shared by all confidence nets, so the widest one sets
                // their size.
                if ((size_t)w > width)
                    width = (size_t)w;
            }
        }
    }
    if (pCfg->get_wdec_param_decConfidenceType() == 2) {
        // One row per frame with a score per filler unit. nRingPos names the row to be written
        // next.
        confidenceRing.assign((size_t)kRingRows * (size_t)(nFillerUnitNum > 0 ? nFillerUnitNum : 0), 0);
        nRingPos = 0;
    }
    if (width > 0) {
        // Made at the start so the check itself has its room ready. If this failed or no net
        // fitted, is_false_wakeup finds the buffers empty and lets the wake-up pass.
        features_.assign((size_t)nFillerUnitNum, 0);
        q_.assign(width, 0);
        acc_.assign(width, 0);
        y_.assign(width, 0);
        p_.assign(width, 0.0f);
    }
}

int KeyWordLinesDecoder::stop_imp()
{
    // While a warm-up text waits to be fetched, the stop leaves everything in place. Delivering it
    // through get_warmup, or calling reset, sets the frame back to -1.
    if (nWarmupFrame != -1) {
        WKX_LOG(ERROR) << "stop_imp" << " | error";
        return 0;
    }
    clear_lines();
    keywordNets.clear();
    confidenceNets.clear();
    best = WakeupCandidate();
    nFirstHitFrame = nLastLogPcmFrame = nLastPreWakeupFrame = -1;
    // Swapping with an empty vector gives the memory back, which clear would not do.
    if (pCfg->get_wdec_param_decConfidenceType() == 2)
        std::vector<int16_t>().swap(confidenceRing);
    return 0;
}

// Drops the search progress and pending results but keeps the lines and nets, so decoding can go
// on without another start.
int KeyWordLinesDecoder::reset()
{
    for (KeywordLine* ln : lines)
        reset_line_states(*ln);
    warmupText[0] = 0;
    nWarmupBestMargin = kLowestScore;
    best = WakeupCandidate();
    nFirstHitFrame = nWarmupFrame = nLastLogPcmFrame = nLastPreWakeupFrame = -1;
    return 0;
}

int KeyWordLinesDecoder::decode_frame(const int16_t* scores, int, FillerResultInfoBase* info)
{
    // Stands in when the caller has no filler result, so the lines can be updated in the same way.
    static const FillerResultInfo kNone;
    const FillerResultInfo& r = info ? *static_cast<const FillerResultInfo*>(info) : kNone;
    for (KeywordLine* ln : lines)
        update_line(*ln, scores, r, nFrameDecoded);
    if (scores && !confidenceRing.empty() && pCfg->get_wdec_param_decConfidenceType() == 2) {
        std::memcpy(confidenceRing.data() + (size_t)nRingPos * (size_t)nFillerUnitNum, scores,
                    sizeof(int16_t) * (size_t)nFillerUnitNum);
        // After row 255 the position returns to row 0 and the oldest row is overwritten.
        nRingPos = (nRingPos + 1) % kRingRows;
    }
    return 0;
}

int KeyWordLinesDecoder::check_hit(KeywordLine& ln, WakeupCandidate& k, int f)
{
    const KeyWord_Arc& a = *ln.pArc;
    ln.bPass2Held = 0;
    // A positive threshold in the record takes precedence over the general setting.
    const int32_t t = a.nCM > 0 ? a.nCM : pCfg->get_wdec_param_nCmThreshold();
    const int32_t p2 = a.nPass2CM;
    int32_t s = ln.nKeywordScore;
    if (bBigram_)
        s = trunc32((float)s - (float)a.nWordBound * pCfg->get_wdec_param_keyword_weight() * 256.0f * 13.0f);
    const int32_t cm = line_cm(ln);
    const int32_t fs = ln.fillerInfo.nScore;
    int hit = 0;
    // The keyword must be strictly better than the filler, and the first word check that fails
    // ends the test.
    bool checks = s > fs;
    for (int i = 0; checks && i < a.nSubCM; ++i)
        checks = word_test(ln, i);
    if (checks) {
        if (cm > t) {
            hit = 1;
        } else if ((int64_t)t - p2 < cm) {
            const int64_t restart = (int64_t)pCfg->get_wdec_param_nContinueFrame() + pCfg->get_wdec_param_nMaxIntervalFrame();
            // The first near miss, or one that comes too long after the last start, opens a new
            // run and is no hit itself.
            if (!ln.bPass2Active || ln.nPass2Count > restart) {
                ln.bPass2Active = 1;
                ln.nPass2Count = 0;
                ln.nPass2StartFrame = f;
            } else {
                if (margin(f, ln.nPass2StartFrame) == pCfg->get_wdec_param_nLThreshContinueFrame())
                    ln.bPass2Held = 1;
                // Both limits are exclusive: with a minimum of 10 and a maximum of 50, the second
                // near miss counts from 11 to 49 calls after the first.
                hit = pCfg->get_wdec_param_nMinIntervalFrame() < ln.nPass2Count &&
                      ln.nPass2Count < pCfg->get_wdec_param_nMaxIntervalFrame();
            }
        }
    }
    // Counts calls rather than near misses, so the gap grows even while the line scores badly.
    if (ln.bPass2Active)
        ++ln.nPass2Count;
    const LineState& l = ln.states.back();
    // Filled without a hit too, because get_is_wakeup also tracks the line with the highest mean
    // among those that did not hit.
    k.nStart = l.nEntryFrame + 1;
    k.nDuration = f - k.nStart;
    k.nCM = cm;
    if (hit) {
        k.nKeywordScore = s;
        k.nFillerScore = fs;
        k.nCmThresh = t;
        k.bAbsord = a.bAbsord;
    }
    return hit;
}

int KeyWordLinesDecoder::get_is_wakeup(int frame, char* buf, int len, int bFlushed)
{
    const int f = nFrameDecoded - 1;
    bNeedReset = 0;
    // nBest is the strongest hit of this frame, while m is the line with the highest mean whether
    // it hit or not.
    WakeupCandidate nBest, m;
    for (KeywordLine* ln : lines) {
        WakeupCandidate k;
        if (check_hit(*ln, k, f)) {
            if (nFirstHitFrame < 0)
                nFirstHitFrame = f;
            // Strictly greater, so among equal hits the earlier line wins.
            if (k.nCM > nBest.nCM) {
                nBest = k;
                nBest.nResID = ln->nResID;
                nBest.nResIndex = ln->nResIndex;
                nBest.pKeyword = ln->pKeyword;
                nBest.bVersionForm = ln->bVersionForm;
            }
        }
        if (k.nCM > m.nCM) {
            m.nCM = k.nCM;
            m.nStart = k.nStart;
            m.nDuration = k.nDuration;
            m.nResID = ln->nResID;
            m.nResIndex = ln->nResIndex;
            m.pKeyword = ln->pKeyword;
        }
        if (ln->bPass2Held)
            bNeedReset = 1;
    }
    // best holds the strongest hit since the first one. If this frame brings nothing better, the
    // confidence check below is given that stored hit; otherwise it looks at this frame's leading
    // line.
    if (best.nCM >= nBest.nCM)
        m = best;
    else
        best = nBest;
    // Only -1 means no hit: a hit in frame 0 is judged like any other.
    if (nFirstHitFrame < 0)
        return 0;
    // Waits for a stronger hit to show up. With a first hit in frame 100 and nContinueFrame 30,
    // frames up to 129 return 0 and frame 130 decides; a flush decides at once.
    if ((int64_t)f < (int64_t)nFirstHitFrame + pCfg->get_wdec_param_nContinueFrame() && !bFlushed)
        return 0;
    // Set before the result is judged, so the caller is asked for a reset even when the hit is
    // then rejected.
    bNeedReset = 1;
    for (KeywordLine* ln : lines) {
        ln->bPass2Active = 0;
        ln->nPass2Count = 0;
    }
    if (pCfg->get_wdec_param_decConfidenceType() != 0) {
        const int r = is_false_wakeup(m);
        WKX_LOG(INFO) << "bFalseWakeup = " << (r ? 1 : 0);
        // A rejected or absorbed hit returns 0 without writing to buf.
        if (best.bAbsord == 1 || r == 1)
            return 0;
    } else if (best.bAbsord == 1) {
        return 0;
    }
    // The wake-up result (WkxWakeUpResult) the host's callback gets.
    TextOut o(buf, len, len - 2);
    o.str("{\"rlt\":[{");
    o.key("sid", true);
    o.quoted(pSid);
    // Candidate frames count from the decoder's own start; frame shifts them to the caller's
    // numbering.
    o.field("istart", wkx_add32(frame, best.nStart));
    o.field("iresid", best.nResID);
    o.field("iresIndex", best.nResIndex);
    o.field("iduration", best.nDuration);
    o.field("nfillerscore", best.nFillerScore);
    o.field("nkeywordscore", best.nKeywordScore);
    o.field("ncm", best.nCM);
    o.field("ncmThresh", best.nCmThresh);
    o.key("keyword");
    // A keyword equal to the version phrase is answered with the engine's version number in place
    // of its text.
    if (best.bVersionForm)
        o.str("\"1566\"");
    else
        o.quoted(best.pKeyword);
    o.str("}]}");
    o.end();
    WKX_LOG(INFO) << "get_is_wakeup" << " | Timecursor FrameWakeUpSt : " << best.nStart
                  << " FrameWakeUpEd : " << best.nStart + best.nDuration + 1;
    return 1;
}

// Returns 1 to reject the hit. Whenever the check cannot be made, it logs the reason and returns
// 0, so a missing or unfit network does not block a wake-up.
int KeyWordLinesDecoder::is_false_wakeup(const WakeupCandidate& k)
{
    if (confidenceNets.empty()) {
        WKX_LOG(ERROR) << "is_false_wakeup" << " | have not dec confidenceRes" << WKX_ERR_RET(0);
        return 0;
    }
    // The check reads one row more than the duration, so 255 is the most that fits in the 256
    // rows.
    if (k.nDuration > 255) {
        WKX_LOG(ERROR) << "is_false_wakeup" << " | duration too big, is " << k.nDuration << WKX_ERR_RET(0);
        return 0;
    }
    bool known = false;
    for (const DNNMemResDecConfidenceFix* c : confidenceNets)
        for (int32_t i = 0; !known && i < c->keywordCount && i < DNNMemResDecConfidenceFix::kMaxKeywords; ++i)
            known = k.pKeyword && std::strcmp(c->keywords[i], k.pKeyword) == 0;
    // The network can judge just the keywords it lists; a line without a keyword text also ends
    // here.
    if (!known) {
        WKX_LOG(ERROR) << "keyword not in decConfidence res" << WKX_ERR_RET(0);
        return 0;
    }
    if (pCfg->get_wdec_param_decConfidenceType() != 2) {
        WKX_LOG(ERROR) << "is_false_wakeup" << " | dec confidence type err" << WKX_ERR_RET(0);
        return 0;
    }
    if (confidenceRing.empty() || features_.size() < (size_t)nFillerUnitNum || q_.empty()) {
        WKX_LOG(ERROR) << "is_false_wakeup" << " | no room for the network" << WKX_ERR_RET(0);
        return 0;
    }
    // The maxima of the newest rows; the rows are consumed.
    const int32_t units = nFillerUnitNum;
    const int rows = k.nDuration < 0 ? 1 : k.nDuration + 1;
    // The newest row lies just before the write position. Adding 256 first keeps the value from
    // going negative: position 0 gives row 255.
    const int newest = (nRingPos + kRingRows - 1) % kRingRows;
    for (int32_t u = 0; u < units; ++u)
        features_[(size_t)u] = INT32_MIN;
    for (int r = 0; r < rows; ++r) {
        // Steps back from the newest row and wraps at the start of the ring. A duration of 60
        // reads 61 rows.
        const int16_t* row = confidenceRing.data() + (size_t)((newest - r + kRingRows) % kRingRows) * (size_t)units;
        for (int32_t u = 0; u < units; ++u)
            if (row[u] > features_[(size_t)u])
                features_[(size_t)u] = row[u];
    }
    int16_t* out = confidenceRing.data() + (size_t)newest * (size_t)units;
    for (int32_t u = 0; u < units; ++u)
        out[u] = (int16_t)features_[(size_t)u];
    // Moves the write position back by the rows just used. The remainder can be negative in C++,
    // hence the second step: position 10 less 61 rows is -51, which becomes 205.
    nRingPos = ((nRingPos - rows) % kRingRows + kRingRows) % kRingRows;

    if (pCfg->get_wdec_param_bDumpDecStateMeanMaxScore())
        dump_features(k);
    const DNNMemResDecConfidenceFix& net = *confidenceNets.front();
    dec_confidence_forward(net, features_.data(), units, q_.data(), acc_.data(), y_.data());
    const int32_t outs = (int32_t)net.outDim[net.layerCount - 1];
    // The softmax turns the last layer's outputs into probabilities. The second one has to be
    // above the net's own threshold for the wake-up to stand; an equal value rejects it.
    dec_confidence_softmax(y_.data(), outs, p_.data());
    return p_[1] <= net.thresh ? 1 : 0;
}

void KeyWordLinesDecoder::dump_features(const WakeupCandidate& k)
{
    const int32_t units = nFillerUnitNum;
    // Building the name can run out of memory. Any failure is logged here and does not change the
    // wake-up decision.
    try {
        if (!is_dir(kDumpDir))
            create_directories(kDumpDir, 0, true);
        const std::string name = std::string(kDumpDir) + "/" + path_file_stem(pSid) + "_start" +
                                 std::to_string(best.nStart) + "_duration" + std::to_string(k.nDuration) + "_resId" +
                                 std::to_string(k.nResID) + "_resIndex" + std::to_string(k.nResIndex) +
                                 "_max_fea_state.txt";
        // Opened for appending, so a second hit that gives the same name adds to the file.
        if (FILE* fp = std::fopen(name.c_str(), "a")) {
            for (int32_t u = 0; u < units; ++u)
                std::fprintf(fp, u ? " %d" : "%d", (int)features_[(size_t)u]);
            std::fclose(fp);
        } else {
            WKX_LOG(ERROR) << "is_false_wakeup" << " | cannot open " << name;
        }
    } catch (...) {
        WKX_LOG(ERROR) << "is_false_wakeup" << " | dump failed";
    }
}

int KeyWordLinesDecoder::check_log_hit(const KeywordLine& ln, WakeupCandidate& k, int f) const
{
    const int32_t s = ln.nKeywordScore;
    // A margin of at least 1 means strictly better than the filler, as in check_hit, but this path
    // makes no word checks and takes no per-word charge.
    if (margin(s, ln.fillerInfo.nScore) < 1)
        return 0;
    const int32_t t = ln.pArc->nCM > 0 ? ln.pArc->nCM : pCfg->get_wdec_param_nCmThreshold();
    // Scales the wake-up threshold by nLogCM, so a factor below 1 also lets near misses through:
    // 100 at factor 0.5 becomes 50, and the mean must exceed that.
    const int32_t tl = trunc32((float)t * pCfg->get_wdec_param_nLogCM());
    const int32_t cm = line_cm(ln);
    if (tl >= cm)
        return 0;
    return paused_hit(ln, ln.states.back(), k, f, s, tl, cm);
}

int KeyWordLinesDecoder::check_pre_wakeup_hit(const KeywordLine& ln, WakeupCandidate& k, int f) const
{
    // Has to give the same state count as in update_line, which stored nPreScore for that state;
    // both read the scale from the settings.
    const int32_t m = pre_states((int32_t)ln.states.size(), pCfg->get_wdec_param_nPreWakeupAdvanceScale());
    if (m < 1)
        return 0;
    const int32_t s = ln.nPreScore;
    if (margin(s, ln.fillerInfo.nScore) < 1)
        return 0;
    const LineState& l = ln.states[(size_t)m - 1];
    // Averages over the shortened line alone: with 10 states and scale 2 this is the mean of
    // states 0 to 7.
    const int32_t cm = chain_cm(l, m);
    if (pCfg->get_wdec_param_nPreWakeupThresh() >= cm)
        return 0;
    return paused_hit(ln, l, k, f, s, pCfg->get_wdec_param_nPreWakeupThresh(), cm);
}

int KeyWordLinesDecoder::paused_result(int frame, char* buf, int len, bool pre)
{
    const int f = nFrameDecoded - 1;
    // Each kind of result has its own pause, so a log-audio result does not hold back a
    // pre-wake-up one.
    int32_t& last = pre ? nLastPreWakeupFrame : nLastLogPcmFrame;
    // Only -1 means no earlier result: one in frame 0 pauses like any other.
    const bool paused = last >= 0 && margin(f, last) <= pCfg->get_wdec_param_nLogContinueResetFrame();
    WakeupCandidate b;
    bool found = false;
    for (const KeywordLine* ln : lines) {
        WakeupCandidate k;
        const int hit = pre ? check_pre_wakeup_hit(*ln, k, f) : check_log_hit(*ln, k, f);
        if (!paused && hit && k.nCM > b.nCM) {
            b = k;
            b.nResID = ln->nResID;
            b.pKeyword = ln->pKeyword;
            found = true;
        }
    }
    if (!found)
        return 0;
    // Updated just when a result is found, so hits during a pause do not make it longer.
    last = f;
    int32_t istart, iduration;
    if (pre) {
        istart = wkx_add32(frame, b.nStart);
        iduration = b.nDuration;
    } else if (b.nDuration > 200) {
        istart = wkx_add32(wkx_add32(frame, b.nStart), b.nDuration - 200);
        iduration = 230;
    } else {
        // A shorter hit gets 30 frames on both sides: start 100 and duration 80 become start 70
        // and length 140. A start that would fall before frame 0 is moved to 0.
        istart = wkx_sub32(wkx_add32(frame, b.nStart), 30);
        if (istart < 0)
            istart = 0;
        iduration = wkx_add32(b.nDuration, 60);
    }
    TextOut o(buf, len, len - 2);
    o.str("{\"rlt\":[{");
    o.key("sid", true);
    o.quoted(pSid);
    o.field("version", kVersion);
    o.field("istart", istart);
    o.field("iresid", b.nResID);
    o.field("iduration", iduration);
    o.field("nfillerscore", b.nFillerScore);
    o.field("nkeywordscore", b.nKeywordScore);
    o.field("ncm", b.nCM);
    o.key("keyword");
    o.quoted(b.pKeyword);
    o.str("}]}");
    o.end();
    return 1;
}

int KeyWordLinesDecoder::get_log_pcm(int frame, char* buf, int len, int) { return paused_result(frame, buf, len, false); }

int KeyWordLinesDecoder::get_pre_wakeup(int frame, char* buf, int len, int)
{
    return paused_result(frame, buf, len, true);
}

int KeyWordLinesDecoder::get_warmup(int frame, char* buf, int len, int bFlushed)
{
    const int f = nFrameDecoded - 1;
    for (const KeywordLine* ln : lines) {
        const int32_t s = ln->nKeywordScore;
        if (margin(s, ln->fillerInfo.nScore) < 1)
            continue;
        const int64_t mg = margin(s, nFillerScore);
        // A better margin replaces the text and starts the wait again, so the strongest moment so
        // far is the one reported.
        if (mg > nWarmupBestMargin) {
            // The 64-bit margin is saturated to fit the int32 field.
            nWarmupBestMargin = wkx_sat32(mg);
            std::snprintf(warmupText, sizeof warmupText, "warmup=iframestart:%d,iframecur:%d",
                          (int)wkx_add32(frame, ln->states.back().nEntryFrame), (int)nFrameDecoded);
            nWarmupFrame = f;
        }
    }
    // Gives a rising score time to reach its peak: with the best margin in frame 100, the text is
    // handed out from frame 141 on, or at once when flushing.
    if ((int64_t)f <= (int64_t)nWarmupFrame + kWarmupWait && !bFlushed)
        return 0;
    if (!warmupText[0])
        return 0;
    if (len > 0) {
        // The text is cut to fit, and the last byte of buf is set to NUL as well. With len 1
        // snprintf writes nothing and the line below still ends the string.
        std::snprintf(buf, (size_t)(len - 1 > 0 ? len - 1 : 0), "%s", warmupText);
        buf[len - 1] = 0;
    }
    warmupText[0] = 0;
    // Back to -1 so that the same text is not sent twice and stop_imp is no longer held up.
    nWarmupFrame = -1;
    nWarmupBestMargin = kLowestScore;
    return 1;
}

std::string KeyWordLinesDecoder::get_keyword_score()
{
    // Building the text can run out of memory; the caller then gets an empty string instead of an
    // exception.
    try {
        return keyword_score_text();
    } catch (...) {
        WKX_LOG(ERROR) << "get_keyword_score" << " | out of memory";
        return std::string();
    }
}

std::string KeyWordLinesDecoder::keyword_score_text() const
{
    std::string text = "{\"rlt\":[";
    char obj[1023];
    for (size_t i = 0; i < lines.size(); ++i) {
        const KeywordLine& ln = *lines[i];
        TextOut o(obj, (int)sizeof obj, (int)sizeof obj - 1);
        o.ch('{');
        o.key("iresid", true);
        o.num(ln.nResID);
        o.field("iresIndex", ln.nResIndex);
        // The current mean of the line, whether or not it would count as a hit. A line whose last
        // state has not been reached yet shows kLowestScore.
        o.field("ncm", line_cm(ln));
        o.key("keyword");
        o.quoted(ln.pKeyword);
        o.ch('}');
        o.end();
        // The comma goes in front of every object but the first, so the list needs no trimming at
        // its end; without lines it is an empty array.
        if (i)
            text += ',';
        text += obj;
    }
    text += "]}";
    return text;
}

} // namespace WKX
