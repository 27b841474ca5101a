/*
 * Runs a two-stage wake-word decoder over acoustic score frames: a filler decoder processes each
 * frame first, and its result is handed to a keyword decoder. An instance is configured while
 * idle, then started with resources, fed frames, flushed by the decode call that takes no
 * arguments, and stopped. Results are polled between frames, and polling can itself reset the
 * decoders. The decoders are built around one per-instance configuration copied from the global
 * DecCfg, so global setup has to come before instance creation.
 */
#include "wDecDecoder.h"

#include "KeyWordLinesDecoder.h"
#include "filler_0gram_decoder.h"
#include "filler_bigram_decoder.h"
#include "res_loader/dec_res_parser_singleton.h"
#include "wkx_log.h"
#include "wkx_testhook.h"

#include <cstring>
#include <new>

namespace WKX {

namespace {
// Copied with sizeof, so the terminator goes along: 9 bytes in all, which szSid must be able to
// hold.
const char kNoSid[] = "undefine";
enum { kMaxItems = 17, kMaxKeywordItems = 16 };
} // namespace

// The filler decoder is picked once here and not replaced later, whereas both keyword decoders are
// built up front so that wDecStart can switch between them.
wDecDecoder::wDecDecoder()
{
    FuncTraceScope trace("wDecDecoder");
    // A private copy, so wDecSetParameter changes this instance and leaves the global defaults
    // alone.
    pCfg = new DecCfg(DecCfg::instance());
    const std::string& type = DecCfg::instance().get_wdec_param_filler_decoder_type();
    if (type == "bigrame") {
        pFillerDecoder = new FillerBIGramDecoder(pCfg);
    } else {
        // An unknown type is logged but not fatal; it falls back to the same decoder as "0grame".
        if (type != "0grame")
            WKX_LOG(ERROR) << "wdec_param_filler_decoder_type param set error, type = " << type;
        pFillerDecoder = new FillerNoneGramDecoder(pCfg);
    }
    pKeyWordLinesDecoder = new KeyWordLinesDecoder(pCfg);
    pKeyWordNoneDecoder = new KeyWordNoneDecoder(pCfg);
    pKeyWordDecoder = pKeyWordLinesDecoder;
    std::memcpy(szSid, kNoSid, sizeof kNoSid);
}

wDecDecoder::~wDecDecoder()
{
    FuncTraceScope trace("~wDecDecoder");
    // pKeyWordDecoder is not deleted because it only aliases one of the two keyword decoders. The
    // configuration goes last, since the decoders were constructed with a pointer to it.
    delete pFillerDecoder;
    delete pKeyWordLinesDecoder;
    delete pKeyWordNoneDecoder;
    delete pCfg;
}

// Sorts the resources by type, then starts the filler decoder followed by the keyword decoder.
// Validation finishes before either decoder is touched, so a rejected call leaves the previous
// state as it was. At least one filler-side resource is required, while the keyword list may be
// empty: two filler items pass.
int wDecDecoder::wDecStart(const WkxResItem* items, int n)
{
    FuncTraceScope trace("wDecStart");
    if (n < 2 || !items) {
        WKX_LOG(ERROR) << "wDecStart | Keyword & filler res num = " << n << WKX_ERR_RET(WDEC_ERROR_INVALID_PARA);
        return WDEC_ERROR_INVALID_PARA;
    }
    // Both arrays live on this stack frame, so start_imp must not keep pointers to the arrays
    // themselves after returning.
    void* fillers[kMaxItems];
    WkxResItem keywords[kMaxItems];
    int nFiller = 0, nKeyword = 0;
    // Bounds the loop to the array size: with n = 20, the first 17 items are read and the rest are
    // ignored.
    const int take = n < kMaxItems ? n : kMaxItems;
    for (int i = 0; i < take; ++i) {
        // The extra byte guarantees termination even when strType is filled to its full width.
        char name[sizeof items[i].strType + 1];
        std::memcpy(name, items[i].strType, sizeof items[i].strType);
        name[sizeof items[i].strType] = 0;
        switch (parser(name)) {
        case WKX_FILLER_T:
        case WFST_NET:
        case RES_MAP:
            fillers[nFiller++] = items[i].pData;
            break;
        case WKX_KEYWORD_T:
        case WKX_SPEECH_T:
        case WKX_CONTENT_T:
            keywords[nKeyword++] = items[i];
            break;
        default:
            WKX_LOG(ERROR) << "wDecStart | wDecStart err res type  " << name << WKX_ERR_RET(WDEC_ERROR_INVALID_RES);
            return WDEC_ERROR_INVALID_RES;
        }
    }
    if (nFiller == 0) {
        WKX_LOG(ERROR) << "wDecStart | wDecStart err no wfst res " << WKX_ERR_RET(WDEC_ERROR_INVALID_RES);
        return WDEC_ERROR_INVALID_RES;
    }
    if (nKeyword > kMaxKeywordItems) {
        WKX_LOG(ERROR) << "wDecStart | nKeywordNum err. too more keyword res" << nKeyword
                       << WKX_ERR_RET(WDEC_ERROR_INVALID_RES);
        return WDEC_ERROR_INVALID_RES;
    }
    // The filler decoder has to start first because its unit count is read for the keyword decoder
    // just below.
    pFillerDecoder->nFrameDecoded = 0;
    pFillerDecoder->start_imp(fillers, nFiller);
    pKeyWordDecoder = pCfg->get_wdec_param_bFillerDec() ? pKeyWordNoneDecoder : pKeyWordLinesDecoder;
    pKeyWordDecoder->nFillerUnitNum = pFillerDecoder->get_filler_unit_num();
    // Passes the address of the member buffer rather than a copy, so later changes to szSid are
    // visible through it.
    pKeyWordDecoder->pSid = szSid;
    pKeyWordDecoder->nFrameDecoded = 0;
    pKeyWordDecoder->start_imp(keywords, nKeyword);
    bStarted = 1;
    bFlushed = 0;
    nFrameSinceReset = 0;
    return 0;
}

int wDecDecoder::wDecStop()
{
    FuncTraceScope trace("wDecStop");
    // A missing flush is only logged; the stop still goes through and returns 0.
    if (!bFlushed)
        WKX_LOG(ERROR) << "wDecDecoder::wDecStop | not Flush";
    // After both decoders stop, the configuration is overwritten in place, which keeps the pointer
    // they hold valid. Parameters set on this instance are thereby lost and must be set again
    // before the next start.
    pFillerDecoder->stop_imp();
    pKeyWordDecoder->stop_imp();
    *pCfg = DecCfg::instance();
    std::memcpy(szSid, kNoSid, sizeof kNoSid);
    bStarted = 0;
    return 0;
}

int wDecDecoder::wDecSetParameter(const char* name, const char* value)
{
    FuncTraceScope trace("wDecSetParameter");
    if (!name) {
        WKX_LOG_NULL_PARA("param", "WDEC_ERROR_INVALID_PARA", WDEC_ERROR_INVALID_PARA);
        return WDEC_ERROR_INVALID_PARA;
    }
    if (!value) {
        WKX_LOG_NULL_PARA("value", "WDEC_ERROR_INVALID_PARA", WDEC_ERROR_INVALID_PARA);
        return WDEC_ERROR_INVALID_PARA;
    }
    // Parameters are frozen between start and stop, so the bFillerDec value that selected the
    // keyword decoder still holds in frame_step.
    if (bStarted) {
        WKX_LOG(ERROR) << "Engine hasn't init. WDEC_ERROR_ALREADY_START=" << WDEC_ERROR_ALREADY_START;
        return WDEC_ERROR_ALREADY_START;
    }
    if (DecCfg::has_para(name))
        return pCfg->set_para_value(name, value) ? 0 : WDEC_ERROR_INVALID_PARA;
    if (std::strcmp(name, "wdec_param_sid") == 0) {
        // Longer values are cut to fit; strncpy does not terminate in that case, hence the
        // explicit zero.
        std::strncpy(szSid, value, sizeof szSid - 1);
        szSid[sizeof szSid - 1] = 0;
        return 0;
    }
    if (std::strcmp(name, "wdec_param_special_none") == 0 || std::strcmp(name, "wdec_param_keyword_score") == 0) {
        WKX_LOG(ERROR) << "wDecSetParameter | invalid para , param = " << name << ", value = " << value;
        return WDEC_ERROR_INVALID_PARA;
    }
    WKX_LOG(ERROR) << "wDecSetParameter | invalid para , param = " << name << ", value = " << value
                   << WKX_ERR_RET(WDEC_ERROR_INVALID_PARA);
    return WDEC_ERROR_INVALID_PARA;
}

int wDecDecoder::wDecGetParameter(const char* name, char* value, int len)
{
    FuncTraceScope trace("wDecGetParameter");
    if (!value) {
        WKX_LOG_NULL_HANDLE("value", "WDEC_ERROR_NULL_HANDLE", WDEC_ERROR_NULL_HANDLE);
        return WDEC_ERROR_NULL_HANDLE;
    }
    if (!name) {
        WKX_LOG_NULL_PARA("param", "WDEC_ERROR_NULL_HANDLE", WDEC_ERROR_NULL_HANDLE);
        return WDEC_ERROR_NULL_HANDLE;
    }
    // A length of 0 or less names no buffer: nothing to clear or fill.
    if (len <= 0) {
        WKX_LOG(ERROR) << "wDecGetParameter | err, param = " << name << ", len = " << len
                       << WKX_ERR_RET(WDEC_ERROR_NULL_HANDLE);
        return WDEC_ERROR_NULL_HANDLE;
    }
    // Clearing first means the failure paths that do not write to the buffer leave an empty
    // string.
    std::memset(value, 0, (size_t)len);
    if (DecCfg::has_para(name))
        return pCfg->get_para_value(name, value, len) ? 0 : WDEC_ERROR_BUFFER_SMALL;
    std::string text;
    const bool isSid = std::strcmp(name, "wdec_param_sid") == 0;
    if (isSid || std::strcmp(name, "wdec_param_keyword_score") == 0) {
        if (isSid)
            text = szSid;
        else
            text = pKeyWordDecoder->get_keyword_score();
        // The terminator counts: "undefine" needs len 9, and len 8 is refused rather than
        // truncated. Widening to 64 bits avoids a signed/unsigned comparison.
        if ((int64_t)len < (int64_t)text.size() + 1) {
            WKX_LOG(ERROR) << "wDecGetParameter | err, param = " << name << ", need buff = " << text.size() + 1
                           << WKX_ERR_RET(WDEC_ERROR_BUFFER_SMALL);
            return WDEC_ERROR_BUFFER_SMALL;
        }
        std::memcpy(value, text.c_str(), text.size() + 1);
        return 0;
    }
    if (std::strcmp(name, "wdec_param_special_none") == 0) {
        WKX_LOG(ERROR) << "wDecGetParameter | invalid para , param = " << name << ", paramValue = ";
        return WDEC_ERROR_INVALID_PARA;
    }
    WKX_LOG(ERROR) << "wDecGetParameter | invalid para , param = " << name << ", paramValue = " << value
                   << WKX_ERR_RET(WDEC_ERROR_INVALID_PARA);
    return WDEC_ERROR_INVALID_PARA;
}

// Advances both decoders by one frame. The filler decoder must go first, as the keyword decoder
// consumes its result for the same frame.
void wDecDecoder::frame_step(const short* scores, int flag)
{
    pFillerDecoder->decoder_one_frame_imp(scores, flag);
    ++pFillerDecoder->nFrameDecoded;
    WKX_LOG(INFO) << "decode_single_frame | TimeCursor FrameDecoded : " << pFillerDecoder->nFrameDecoded;
    FillerResultInfoBase* info = pFillerDecoder->get_result_info();
    // With bFillerDec off, the active decoder is pKeyWordLinesDecoder, which gets the filler score
    // before it decodes the frame.
    if (!pCfg->get_wdec_param_bFillerDec())
        pKeyWordDecoder->nFillerScore = static_cast<FillerResultInfo*>(info)->nScore;
    pKeyWordDecoder->decode_frame(scores, flag, info);
    ++pKeyWordDecoder->nFrameDecoded;
    WKX_LOG(INFO) << "decode_single_frame | TimeCursor FrameDecoded : " << pKeyWordDecoder->nFrameDecoded;
}

int wDecDecoder::decode_single_frame(const short* scores, int flag)
{
    frame_step(scores, flag);
    // With a setting of 100, the 100th frame is decoded and then triggers a reset, which zeroes
    // the counter. A setting of 0 does not match, because the counter is already 1 at the first
    // comparison.
    if (++nFrameSinceReset == pCfg->get_wdec_param_reset_frame_num())
        wDecReset(0);
    return 0;
}

// Flushes by pushing a null-score frame through both decoders. It does not count towards the
// periodic reset, and bFlushed stays set until the next wDecStart.
int wDecDecoder::decode_single_frame()
{
    frame_step(nullptr, 0);
    bFlushed = 1;
    return 0;
}

// Returns 0 for no result, which also covers an unusable buffer and an unknown type. The wakeup
// case passes the decoder's own return value through; the others reduce it to 1 or 0.
int wDecDecoder::wDecGetCallBackResult(int frame, int type, char* buf, int len)
{
    FuncTraceScope trace("wDecGetCallBackResult");
    if (!buf || len <= 0)
        return 0;
    switch (type) {
    case DEC_RESULT_WARMUP: {
        const int got = pKeyWordDecoder->get_warmup(frame, buf, len, bFlushed);
        // The reset waits until the result has been fetched, since it resets the decoders that
        // produced it.
        if (got && pCfg->get_wdec_param_bWarmup())
            wDecReset(0);
        return got ? 1 : 0;
    }
    case DEC_RESULT_WAKEUP: {
        buf[0] = 0;
        const int got = pKeyWordDecoder->get_is_wakeup(frame, buf, len, bFlushed);
        // Asked after get_is_wakeup and regardless of its result, so a reset can happen even when
        // nothing is reported.
        if (pKeyWordDecoder->need_reset())
            wDecReset(0);
        return got;
    }
    case DEC_RESULT_LOG_PCM: {
        FuncTraceScope scope("wDecGetLogPcm");
        buf[0] = 0;
        return pKeyWordDecoder->get_log_pcm(frame, buf, len, bFlushed) ? 1 : 0;
    }
    case DEC_RESULT_PRE_WAKEUP: {
        FuncTraceScope scope("wDecGetPreWakeUp");
        buf[0] = 0;
        return pKeyWordDecoder->get_pre_wakeup(frame, buf, len, bFlushed) ? 1 : 0;
    }
    default:
        WKX_LOG(ERROR) << "wDecGetCallBackResult" << "CallBack Type Error, type = " << type;
        return 0;
    }
}

// The filler frame count restarts on every reset, but the keyword count is zeroed here only for a
// nonzero flag. The automatic resets pass 0: with a period of 100 and no other reset, 250 frames
// leave the filler count at 50, while this method does not touch the keyword count.
int wDecDecoder::wDecReset(int flag)
{
    pFillerDecoder->nFrameDecoded = 0;
    pFillerDecoder->reset_imp(flag);
    pKeyWordDecoder->reset();
    if (flag)
        pKeyWordDecoder->nFrameDecoded = 0;
    nFrameSinceReset = 0;
    return 0;
}

int wDecDecoder::wDecGetDecState(char* buf, int len)
{
    if (!buf)
        return WDEC_ERROR_NO_RESULT;
    return pFillerDecoder->get_result_info()->to_string(buf, len, pCfg->get_wdec_param_speech_door());
}

// Construction allocates with throwing new, so exceptions are turned into an error code here and
// the caller sees a null *out.
int wDecInterfaceMgr::wDecCreate(DecInst** out)
{
    if (!out)
        return WDEC_ERROR_INVALID_PARA;
    *out = nullptr;
    try {
        *out = new wDecDecoder;
    } catch (...) {
        return WDEC_ERROR_NULL_HANDLE;
    }
    return 0;
}

int wDecInterfaceMgr::wDecDestroy(DecInst* inst)
{
    delete inst;
    return 0;
}

} // namespace WKX

int wWkxDecInitialize(DecInterface** out, const char* cfgPath)
{
    WKX::FuncTraceScope trace("wWkxDecInitialize");
    if (!out)
        return WDEC_ERROR_INVALID_PARA;
    if (const int fault = wkx_test_init_fault("dec", 30001))
        return fault;
    // Loads the global configuration that each later wDecDecoder copies in its constructor, and
    // that wDecStop restores.
    DecCfg::instance().init(cfgPath);
    WKX::dec_res_type_map_init();
    *out = new (std::nothrow) WKX::wDecInterfaceMgr;
    if (!*out)
        return WDEC_ERROR_NULL_HANDLE;
    WKX_LOG(INFO) << "wWkxDecInitialize" << " | Success, param:" << DecCfg::instance().to_string();
    return 0;
}

int wWkxDecUninitialize(DecInterface* mgr)
{
    WKX::FuncTraceScope trace("wWkxDecUninitialize");
    delete mgr;
    WKX::dec_res_type_map_clear();
    return 0;
}
