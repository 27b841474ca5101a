/*
 * Runs enrolment audio through a temporary wake-up instance and gathers the texts it yields.
 * process() creates and configures the instance, then calls processAudio() for the original audio
 * and, where enabled, for each copy made by convertAudio(). The runs share the out record: each
 * text is appended at pCur, which process() sets back to the buffer's start on entry and on exit.
 * AutoClean objects stop and destroy the instance on the error paths.
 */
#include "resUpdateHelper.h"

#include "AutoClean.h"
#include "WkxCfg.h"
#include "wkx_log.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Percentages of tempo: negative copies are slower and longer, positive ones faster and shorter.
// With the original this makes up to seven runs.
const int kTempoChanges[] = {-15, -10, -5, 5, 10, 15};

} // namespace

std::vector<int16_t> resUpdateHelper::convertAudio(const int16_t* samples, uint32_t n, int sampleRate, int percent)
{
    // The library's samples are floats: scale in, and back with rounding
    // and clipping.
    std::vector<float> in(n);
    for (uint32_t i = 0; i < n; ++i)
        in[i] = samples[i] / 32768.0f;
    soundtouch::SoundTouch st;
    st.setChannels(1);
    st.setSampleRate((uint)sampleRate);
    st.setTempoChange(percent);
    st.putSamples(in.data(), n);
    // Pushes out what the library still holds in its pipeline; without it the end of the audio
    // would be missing.
    st.flush();

    // The slowest copy, at -15 percent, needs about n / 0.85 samples: 16000 become roughly 18800,
    // well inside 32000.
    const size_t cap = (size_t)n * 2;
    std::vector<float> outF(cap);
    size_t got = 0;
    // Samples arrive in portions of at most 4096; a portion of zero means the library has no more.
    while (got < cap) {
        const uint r = st.receiveSamples(outF.data() + got, (uint)std::min<size_t>(cap - got, 4096));
        if (r == 0)
            break;
        got += r;
    }
    if (got == cap && st.numSamples() > 0)
        WKX_LOG(WARNING) << " | converted audio data buff not enough";
    std::vector<int16_t> out(got);
    for (size_t i = 0; i < got; ++i) {
        // A full-scale 1.0 gives 32768, one above what int16_t holds, so it is clipped to 32767.
        const float v = std::round(outF[i] * 32768.0f);
        out[i] = (int16_t)std::max(-32768.0f, std::min(32767.0f, v));
    }
    return out;
}

int resUpdateHelper::processAudio(WkxUpdateRlt* out, WkxInstBase* inst, const ResSet* resSet, const void* audio,
                                  uint32_t nBytes, int* partLen, const ResSet* deps, uint32_t nDeps)
{
    WKX::FuncTraceScope trace("processAudio");
    *partLen = 0;
    int ret = inst->wWkxSetParameter("wwkx_param_sid", "register_wav");
    if (ret != 0) {
        WKX_LOG(ERROR) << " | pWkxInst->wWkxSetParameter error, ret= " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    std::vector<ResSet> sets;
    // Copies only the id and at most 15 characters of the type; the rest of the key stays zero.
    auto addSet = [&](const ResSet& s) {
        ResSet c{};
        c.nResID_ = s.nResID_;
        std::snprintf(c.szResType_, sizeof c.szResType_, "%.15s", s.szResType_);
        sets.push_back(c);
    };
    addSet(*resSet);
    for (uint32_t i = 0; deps && i < nDeps; ++i)
        addSet(deps[i]);
    ret = inst->wWkxStart(sets.data(), (int)sets.size());
    if (ret != 0) {
        WKX_LOG(ERROR) << " | wWkxStart_ error, ret= " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    // Pushed only after a successful start, so that each error return below stops the instance and
    // a failed start does not.
    spWkx::AutoClean undo;
    undo.push(new spWkx::AutoClean::Destroy0([inst] { return inst->wWkxStop(); }));

    // Counted in bytes: at 16000 Hz a piece is 320 bytes, or 160 samples, which is 10 ms. The
    // minimum of 2 keeps the loop below advancing when the rate is under 50.
    const uint32_t piece = (uint32_t)std::max(2, WkxCfg::instance().get_wwkx_param_sampleRate() / 50);
    const char* bytes = static_cast<const char*>(audio);
    // Codes are OR-ed and the loop runs on after a failure, so a nonzero value says that some
    // write failed and may mix several codes.
    int wr = 0;
    for (uint32_t off = 0; off < nBytes; off += piece)
        wr |= inst->wWkxWrite(bytes + off, (int)std::min(piece, nBytes - off), 0);
    // An empty write with the last argument 1 closes the audio; 1000 bytes at 16000 Hz go in as
    // 320, 320, 320 and 40, then this one.
    wr |= inst->wWkxWrite(bytes, 0, 1);
    if (wr != 0) {
        WKX_LOG(ERROR) << " | pWkxInst->wWkxWrite fail." << WKX_ERR_RET(wr);
        return wr;
    }

    std::vector<char> text(kResultCap, '\0');
    int len = 0;
    ret = inst->wWkxGetResult(out->szRltType, text.data(), kResultCap, &len);
    // A successful call that yields no text counts as a failure too.
    if (ret != 0 || len <= 0) {
        ret = ret != 0 ? ret : WWKX_ERROR_NO_RESULT;
        WKX_LOG(ERROR) << " | pWkxInst->wWkxGetResult fail." << WKX_ERR_RET(ret);
        return ret;
    }
    *partLen = len;
    // The length is reported even when the text does not fit, which is how process() notices the
    // overflow.
    if (len <= kResultCap - (out->pCur - out->pBuf)) {
        std::memcpy(out->pCur, text.data(), (size_t)len);
        out->pCur += len;
    }

    // Committed first, so the stop runs once, here, where its code can be returned.
    undo.commit();
    ret = inst->wWkxStop();
    if (ret != 0) {
        WKX_LOG(ERROR) << " | pWkxInst->wWkxStop fail, ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    return 0;
}

int resUpdateHelper::process(WkxUpdateRlt* out, WkxInterface* mgr, const std::map<std::string, std::string>& params,
                             const ResSet* resSet, const void* audio, uint32_t nBytes, const void** outData,
                             uint32_t* outLen, const ResSet* deps, uint32_t nDeps)
{
    WKX::FuncTraceScope trace("process");
    const char* missing = !mgr ? "pHandle!=NULL" : !audio ? "data!=NULL" : nBytes == 0 ? "len > 0" : nullptr;
    if (!missing && (!out || !resSet || !outData || !outLen))
        missing = !out ? "out!=NULL" : !resSet ? "resSet!=NULL" : "outData!=NULL";
    if (missing) {
        WKX_LOG_NULL_PARA(missing, "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    *outLen = 0;
    *outData = nullptr;
    // Whatever happens, the manager's write position ends at its start.
    struct Rewind {
        WkxUpdateRlt* o;
        // Only the cursor moves; the bytes stay, so *outData and *outLen remain good until the
        // buffer is next written.
        ~Rewind() { o->pCur = o->pBuf; }
    } rewind{out};
    out->pCur = out->pBuf;

    WkxInstBase* inst = nullptr;
    int ret = mgr->wWkxCreate(&inst);
    if (ret != 0 || !inst) {
        ret = ret != 0 ? ret : WWKX_ERROR_NULL_HANDLE;
        WKX_LOG(ERROR) << " | Create WKX instance fail, ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    spWkx::AutoClean undo;
    undo.push(new spWkx::AutoClean::Destroy0([mgr, inst] { return mgr->wWkxDestroy(inst); }));

    // All parameters are tried before the combined code is checked.
    ret = 0;
    for (const auto& p : params)
        ret |= inst->wWkxSetParameter(p.first.c_str(), p.second.c_str());
    if (ret != 0) {
        WKX_LOG(ERROR) << " | pWkxInst->wWkxSetParameter error, ret= " << ret << WKX_ERR_RET(ret);
        return ret;
    }

    int part = 0;
    ret = processAudio(out, inst, resSet, audio, nBytes, &part, deps, nDeps);
    uint32_t total = (uint32_t)part;
    // Tempo copies are made only for this result kind. They reuse the instance, which
    // processAudio() has stopped and can start again.
    if (ret == 0 && WkxCfg::instance().get_wwkx_param_bUseRegisSimulation() &&
        std::strcmp(out->szRltType, "rlt_vpr_ivec") == 0) {
        const int rate = WkxCfg::instance().get_wwkx_param_sampleRate();
        for (int t : kTempoChanges) {
            const std::vector<int16_t> copy =
                convertAudio(static_cast<const int16_t*>(audio), nBytes / 2, rate, t);
            ret = processAudio(out, inst, resSet, copy.data(), (uint32_t)(copy.size() * 2), &part, deps, nDeps);
            if (ret != 0)
                break;
            // Same limit as in processAudio(): with 8000 bytes collected and a text of 300,
            // nothing was appended, so total stays 8000, the remaining copies are skipped and the
            // call still succeeds.
            if (total + (uint32_t)part > (uint32_t)kResultCap) {
                WKX_LOG(WARNING) << " | need to expand buffer. rltLen + resLen = " << total + (uint32_t)part;
                break;
            }
            total += (uint32_t)part;
        }
    }
    // One failed copy fails the whole call, and the outputs stay null and zero.
    if (ret != 0) {
        WKX_LOG(ERROR) << " | processAudio fail, ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    *outLen = total;
    *outData = out->pBuf;

    // As with the stop above, the undo is dropped so that the destroy runs once and its failure
    // can be reported.
    undo.commit();
    ret = mgr->wWkxDestroy(inst);
    if (ret != 0) {
        WKX_LOG(ERROR) << " | Destroy WKX instance fail, ret = " << ret << WKX_ERR_RET(ret);
        *outLen = 0;
        *outData = nullptr;
        return ret;
    }
    return 0;
}
