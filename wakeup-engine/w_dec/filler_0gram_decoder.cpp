/*
 * Keeps a running path score by adding the best unit score of one filler net in each scored frame.
 * start_imp has to come first, since it binds the net and clears the search; decoder_one_frame_imp
 * then updates curPath, and get_result_info copies that path into fillerInfo. The bFillerDec
 * setting picks one of two modes: the plain one reports scores, while the sequence one also runs a
 * three-state chain over the highest state ids and collects the winning units in decResult.
 */
#include "filler_0gram_decoder.h"

#include "wkx_int.h"
#include "wkx_log.h"

#include <cstdio>
#include <cstring>

namespace WKX {

int FillerResultInfo::to_string(char*, int, int) { return WDEC_ERROR_NO_RESULT; }

int DecResultInfo::to_string(char* buf, int len, int nSpeechDoor)
{
    std::string text;
    char num[64];
    for (const auto& p : seq) {
        std::snprintf(num, sizeof num, "%d ", (int)p.first);
        text += num;
    }
    if (text.empty())
        return WDEC_ERROR_BUFFER_SMALL;
    std::snprintf(num, sizeof num, ",%d,%p,%d", nSpeechDoor, (void*)this, 0);
    text += num;
    // The closing NUL needs room as well: a text of 20 characters is refused unless len is at
    // least 21.
    if (!buf || len <= (int64_t)text.size())
        return WDEC_ERROR_BUFFER_SMALL;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 0;
}

static const FillerPath kLowestPath{kLowestScore, kLowestScore, kLowestScore};

void FillerNoneGramDecoder::reset_search()
{
    if (pCfg->get_wdec_param_bFillerDec()) {
        for (FillerPath& s : chainState)
            s = kLowestPath;
        curPath = kLowestPath;
    } else {
        curPath = FillerPath{0, 0, 0};
        decResult.seq.clear();
    }
    bestPath = kLowestPath;
}

int FillerNoneGramDecoder::start_imp(void* const* items, int n)
{
    if (!items) {
        WKX_LOG(ERROR) << "FillerNoneGramDecoder pRes should should not be NULL";
        return WDEC_ERROR_INVALID_RES;
    }
    if (n < 1) {
        WKX_LOG(ERROR) << "FillerNoneGramDecoder nRes count must be equal 1, WKX_FILLER res";
        return WDEC_ERROR_INVALID_RES;
    }
    pNet = static_cast<const FillerNet*>(items[0]);
    nMaxStateId = -1;
    // Finds the largest state id, reading at most two ids per arc. A null net leaves it at -1, and
    // decoder_one_frame_imp then returns without touching the path.
    for (int32_t u = 0; pNet && u < pNet->nArcNum; ++u) {
        const Filler_Arc& a = pNet->pArcs[u];
        for (int k = 0; k < a.nStateNum && k < 2; ++k)
            if ((int32_t)a.stateId[k] > nMaxStateId)
                nMaxStateId = a.stateId[k];
    }
    reset_search();
    return 0;
}

int FillerNoneGramDecoder::reset_imp(int)
{
    reset_search();
    return 0;
}

FillerResultInfoBase* FillerNoneGramDecoder::get_result_info()
{
    // The returned object is a member of the decoder, so later calls change it in place under a
    // caller that keeps the pointer.
    fillerInfo.nAcScore = curPath.nAcScore;
    fillerInfo.nLmScore = curPath.nLmScore;
    fillerInfo.nScore = curPath.nScore;
    if (pCfg->get_wdec_param_bFillerDec())
        return &decResult;
    return &fillerInfo;
}

int FillerNoneGramDecoder::decoder_one_frame_imp(const int16_t* scores, int)
{
    if (!scores || !pNet || pNet->nArcNum < 1)
        return 0;
    const bool seqMode = pCfg->get_wdec_param_bFillerDec();
    // The chain reads the three outputs that end the units' ids; a net with
    // fewer ids gives no chain.
    if (seqMode && nMaxStateId >= 2) {
        // Runs from the last state back, so a state takes its predecessor's value from the frame
        // before. A path thus moves one state per frame and reaches state 2 in its third frame at
        // the earliest. With nMaxStateId 9, states 0, 1 and 2 read scores 7, 8 and 9.
        for (int k = 2; k >= 1; --k) {
            FillerPath& to = chainState[k];
            const FillerPath& from = chainState[k - 1];
            if (from.nScore > to.nScore)
                to = from;
            if (to.nScore > kLowestScore) {
                const int32_t s = scores[nMaxStateId - (2 - k)];
                to.nAcScore = wkx_add32(to.nAcScore, s);
                to.nScore = wkx_add32(to.nScore, s);
            }
        }
        FillerPath& s0 = chainState[0];
        // A start state that fell below zero begins again at zero, so an old weak stretch does not
        // weigh on a new path.
        if (s0.nScore < 0)
            s0 = FillerPath{0, 0, 0};
        const int32_t s = scores[nMaxStateId - 2];
        s0.nAcScore = wkx_add32(s0.nAcScore, s);
        s0.nScore = wkx_add32(s0.nScore, s);
        if (chainState[2].nScore > curPath.nScore)
            curPath = chainState[2];
    }

    const int32_t units = pNet->nArcNum;
    int32_t m = scores[0];
    // Stays -1 when unit 0 wins, in which case sequence mode records nothing for the frame. Ties
    // keep the lower unit.
    int32_t idx = -1;
    for (int32_t i = 1; i < units; ++i) {
        if (scores[i] > m) {
            m = scores[i];
            idx = i;
        }
    }
    const int32_t w = pNet->pArcs[0].nValue;
    int32_t lm, extra;
    if (seqMode) {
        lm = 0;
        extra = wkx_neg32(w);
    } else {
        extra = 0;
        const int32_t pen = pCfg->get_wdec_param_nLMPenalty();
        lm = pen == -1 ? wkx_neg32(w) : pen;
    }
    // In plain mode with nValue 5, a penalty setting of -1 and a best unit score of 20, a path at
    // 0 rises to 15. A following best score of 3 gives 13, and the path stays at 15, because
    // bestPath is kept across frames and gives way to higher scores only.
    const int32_t cand = wkx_add32(wkx_add32(wkx_add32(curPath.nScore, lm), m), extra);
    if (cand > bestPath.nScore)
        bestPath = FillerPath{curPath.nAcScore, wkx_add32(curPath.nLmScore, extra), cand};
    // A run of the same unit is stored once, with the frame it began in: best units 4, 4, 7, 4
    // become 4, 7, 4.
    if (seqMode && idx != -1 && (decResult.seq.empty() || decResult.seq.back().first != idx))
        decResult.seq.emplace_back(idx, nFrameDecoded);
    if (bestPath.nScore > curPath.nScore)
        curPath = bestPath;
    return 0;
}

} // namespace WKX
