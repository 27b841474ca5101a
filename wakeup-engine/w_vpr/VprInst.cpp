/*
 * Carries one voiceprint session from start() through push() and flush() to get_result(). start()
 * sorts the resources into age and gender scorers, kept in mapVprMlp_, and a list for one
 * wVidInst, then derives bVidOn_ and nVidMode_, which steer the later calls. push() buffers
 * filterbank frames in plp_; flush() turns a wake-up span of them into features and hands these to
 * the scorers and the wVidInst. get_result() joins the sid, the comparison's text and the scorers'
 * shares in one JSON text. After stop() or reset() these calls are refused until the next start().
 */
#include "VprInst.h"

#include "AutoClean.h"
#include "VprLPCC.h"
#include "vpr_wakeup_text.h"
#include "wVidInst.h"
#include "wVprMlpBase.h"
#include "wkx_log.h"
#include "wkx_text_out.h"
#include "wkx_vpr_api.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace WKX {

namespace {

struct ScorerNames {
    const char* kind;
    const char* outputs[3];
};
// Indexed by the key of mapVprMlp_: start() stores an age scorer under 0 and a gender scorer under
// 1, so table and keys must change together. The inner order is that of the scorer's output
// vector.
const ScorerNames kScorerNames[2] = {{"age", {"middle", "child", "old"}}, {"gender", {"female", "male", ""}}};

// Logs the failed condition and hands the code back, so a guard can log and return in one
// statement.
int32_t refused(const char* name, const char* codeName, int32_t code)
{
    WKX_LOG_NULL_PARA(name, codeName, code);
    return code;
}

// A sid longer than 1023 bytes is cut; the stored text is terminated either way.
void set_sid(char* sid, const char* v) { std::snprintf(sid, VprInst::kSidLen, "%s", v); }

} // namespace

VprInst::VprInst()
{
    FuncTraceScope trace("VprInst");
    pcfg_vpr = new VprCfg(vpr_module_cfg());
    // The frame width is fixed here for the life of the instance: 40 channels for a nonzero
    // feature kind, 24 for kind 0.
    plp_ = new VprLPCC(vpr_feature_kind() != 0 ? 40 : 24);
    set_sid(sid_, "undefined");
}

VprInst::~VprInst()
{
    FuncTraceScope trace("~VprInst");
    delete pcfg_vpr;
    delete plp_;
    delete pVprInst_;
    for (auto& s : mapVprMlp_)
        delete s.second;
    mapVprMlp_.clear();
}

// Frees the comparison instance and the scorers and goes back to mode 2, in which flush() and
// stop() leave pVprInst_ alone. start() needs it as well as stop(), because reset() keeps these
// objects alive.
void VprInst::clear_comparison()
{
    delete pVprInst_;
    pVprInst_ = nullptr;
    for (auto& s : mapVprMlp_)
        delete s.second;
    mapVprMlp_.clear();
    nVidMode_ = 2;
}

// Sorts the resources by type, derives the modes from the counts, then starts the comparison
// instance unless the mode is 2. Scorers are started during the sorting, so one that fails ends
// the call at once.
int32_t VprInst::start(const WkxResItem* pResSet, int32_t nRes)
{
    FuncTraceScope trace("start");
    if (bStart_)
        return refused("!bStart_", "WVPR_ERROR_ALREADY_START", WVPR_ERROR_ALREADY_START);
    if (!pResSet)
        return refused("pResSet", "WVPR_ERROR_NULL_HANDLE", WVPR_ERROR_NULL_HANDLE);
    if (nRes <= 0)
        return refused("nRes", "WVPR_ERROR_INVALID_PARA_VALUE", WVPR_ERROR_INVALID_PARA_VALUE);
    clear_comparison();
    // Set before any resource is read, so a start() that fails further down still counts as
    // started: stop() or reset() must come before another try.
    bStart_ = 1;
    nVprRes_ = 0;

    std::vector<WkxResItem> vidList, ivecList;
    int32_t nMlp = 0, nKeyword = 0;
    for (int32_t i = 0; i < nRes; ++i) {
        const WkxResItem& r = pResSet[i];
        const char* t = r.strType;
        if (std::strcmp(t, "WKX_MLP") == 0) {
            ++nMlp;
            vidList.push_back(r);
        } else if (!std::strcmp(t, "WKX_GENDER_MLP") || !std::strcmp(t, "WKX_VPR_MLP") || !std::strcmp(t, "WKX_CNN_AGE") ||
                   !std::strcmp(t, "WKX_VID")) {
            ++nVprRes_;
            vidList.push_back(r);
        } else if (std::strcmp(t, "WKX_KEYWORD") == 0) {
            ++nKeyword;
            vidList.push_back(r);
        } else if (std::strcmp(t, "WKX_IVECTOR") == 0) {
            // Enrolled vectors past the tenth are dropped with a warning and the start goes on.
            if ((int32_t)ivecList.size() >= kMaxEnrolled)
                WKX_LOG(WARNING) << "Number of WKX_IVECTOR is out bound(" << (int)kMaxEnrolled << ").";
            else
                ivecList.push_back(r);
        } else if (!std::strcmp(t, "WKX_AGE") || !std::strcmp(t, "WKX_GENDER")) {
            const int32_t kind = std::strcmp(t, "WKX_AGE") == 0 ? 0 : 1;
            wVprMlpBase* s = new wVprMlpBase();
            if (s->start(&r, 1) != 0) {
                delete s;
                WKX_LOG(ERROR) << "RES parser fail, res_type = " << t << WKX_ERR_RET(WVPR_ERROR_INVALID_RES);
                return WVPR_ERROR_INVALID_RES;
            }
            // A second scorer of the same kind does not replace the first: emplace() fails and the
            // new one is freed.
            if (!mapVprMlp_.emplace(kind, s).second)
                delete s;
        } else {
            WKX_LOG(WARNING) << "Useless RES in pResSet: " << std::string(t, strnlen(t, sizeof r.strType));
        }
    }
    // Needs exactly one WKX_MLP, so a second one turns this off. A value of 1 implies a mode other
    // than 2, which is why code guarded by bVidOn_ can use pVprInst_ without a null check.
    bVidOn_ = nMlp == 1 && nVprRes_ >= 1 && nKeyword >= 1 ? 1 : 0;
    // Mode 2 means no voiceprint resource, mode 0 exactly one with bVidOn_ set, mode 1 the rest.
    // One WKX_MLP, one WKX_KEYWORD and one WKX_VID give mode 0; a second WKX_VID gives mode 1 with
    // bVidOn_ still 1, and get_result() then calls both get_rlt() and is_wakeup().
    nVidMode_ = nVprRes_ == 0 ? 2 : (bVidOn_ && nVprRes_ == 1) ? 0 : 1;
    // Keywords, a WKX_MLP or enrolled vectors alone give nothing to run, so such a set is refused.
    if (mapVprMlp_.empty() && nVprRes_ == 0) {
        WKX_LOG(ERROR) << "VID instance start fail." << WKX_ERR_RET(WVPR_ERROR_INVALID_RES);
        return WVPR_ERROR_INVALID_RES;
    }
    WKX_LOG(INFO) << "nVidResSet= " << vidList.size() << ", mapVprMlp_.size= " << mapVprMlp_.size();

    spWkx::AutoClean undo;
    if (nVidMode_ != 2) {
        pVprInst_ = new wVidInst(pcfg_vpr, this);
        wVidInst* vid = pVprInst_;
        const int32_t ret = vid->start(vidList.data(), (int32_t)vidList.size());
        undo.push(new spWkx::AutoClean::Destroy0([vid] { return vid->stop(); }));
        if (ret != 0) {
            WKX_LOG(ERROR) << "VID start fail." << WKX_ERR_RET(ret);
            return ret;
        }
        if (!ivecList.empty())
            vid->enroll_ivector(ivecList.data(), (int32_t)ivecList.size());
    }
    undo.commit();
    WKX_LOG(INFO) << "start" << " | Success, Inst param: " << pcfg_vpr->to_string();
    return 0;
}

// The frame enters the ring first, so it is kept even when the comparison instance then returns an
// error. The posterior is used only while bVidOn_ is set.
int32_t VprInst::push(const void* pfFb, const void* posterior)
{
    FuncTraceScope trace("push");
    if (!bStart_)
        return refused("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
    if (!pfFb)
        return refused("pfFb", "WVPR_ERROR_NULL_HANDLE", WVPR_ERROR_NULL_HANDLE);
    plp_->push(pfFb);
    if (bVidOn_) {
        const int32_t ret = pVprInst_->push(posterior);
        if (ret != 0) {
            WKX_LOG(ERROR) << "VID push fail." << WKX_ERR_RET(ret);
            return ret;
        }
    }
    return 0;
}

// Finds the frames a flush covers. Without a text these are all frames held; with one they are the
// newest iDuration frames, since the parsed iStart is only logged.
int32_t VprInst::parser_wakeup_info(const char* text, WakeupInfo* info)
{
    FuncTraceScope trace("parser_wakeup_info");
    if (!text) {
        info->iBegin = plp_->fb_begin();
        info->iEnd = plp_->fb_end();
    } else {
        VprWakeupFields f;
        f.keyword = info->keyword;
        vpr_parse_wakeup_text(text, &f);
        if (f.keyword.empty() || f.iDuration == 0) {
            WKX_LOG(ERROR) << "Invalid input DEC result." << WKX_ERR_RET(WVPR_ERROR_INVALID_DEC_RESULT);
            return WVPR_ERROR_INVALID_DEC_RESULT;
        }
        std::snprintf(info->keyword, sizeof info->keyword, "%s", f.keyword.c_str());
        WKX_LOG(INFO) << "keyword: " << info->keyword << ", iStartFrame= " << f.iStart
                      << ", iDuration= " << f.iDuration;
        info->iEnd = plp_->fb_end();
        // Counted back from the newest frame, in 64 bits so that a large duration cannot wrap.
        // With fb_end() at 300 and a duration of 80 the span starts at 220; if the ring begins at
        // 250, it starts there.
        const int64_t b = (int64_t)info->iEnd - f.iDuration;
        info->iBegin = b > plp_->fb_begin() ? (int32_t)b : plp_->fb_begin();
    }
    WKX_LOG(INFO) << "pWakeupInfo.iBegin= " << info->iBegin << ", pWakeupInfo.iEnd= " << info->iEnd;
    return 0;
}

// Takes each coefficient's mean over the built frames off in place. Only the first 13 values are
// touched: the time differences behind them do not change when a constant is subtracted. No frames
// are refused, as the mean would divide by zero.
int32_t VprInst::normalize_plp()
{
    const int32_t b = plp_->plp_begin(), e = plp_->plp_end();
    if (e <= b)
        return refused("vFeaInput.size()>0", "WVPR_ERROR_INVALID_PARA", WVPR_ERROR_INVALID_PARA);
    const int32_t dim = plp_->plp_dim() < 13 ? plp_->plp_dim() : 13;
    for (int32_t d = 0; d < dim; ++d) {
        double sum = 0;
        for (int32_t i = b; i < e; ++i)
            sum += plp_->plp_frame(i)[d];
        const float mean = (float)(sum / (e - b));
        for (int32_t i = b; i < e; ++i)
            plp_->plp_frame(i)[d] -= mean;
    }
    return 0;
}

int32_t VprInst::flush(const char* text)
{
    FuncTraceScope trace("flush");
    if (!bStart_)
        return refused("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
    WakeupInfo info;
    int32_t ret = parser_wakeup_info(text, &info);
    if (ret != 0) {
        WKX_LOG(ERROR) << "parser DEC rlt fail." << WKX_ERR_RET(ret);
        return ret;
    }
    // An empty span is not an error: nothing is scored and the buffers stay as they are.
    if (info.iBegin >= info.iEnd) {
        WKX_LOG(INFO) << "PLP Builder is empty.";
        return 0;
    }
    ret = plp_->build_plp(info.iBegin, info.iEnd);
    if (ret != 0) {
        WKX_LOG(ERROR) << "build PLP fail." << WKX_ERR_RET(ret);
        return ret;
    }
    int32_t result = 0;
    // The scorers must run before normalize_plp(), which rewrites the shared frames in place; they
    // get the features with their means still in.
    for (auto& s : mapVprMlp_) {
        result = s.second->flush(plp_);
        if (result != 0)
            WKX_LOG(WARNING) << "VPR MLP flush fail, type = " << s.first << ", err = " << result;
    }
    if (nVidMode_ != 2) {
        if (vpr_module_cfg().get_wvpr_param_cmn()) {
            ret = normalize_plp();
            if (ret != 0) {
                WKX_LOG(ERROR) << "normalize PLP fail." << WKX_ERR_RET(ret);
                return ret;
            }
        }
        result = pVprInst_->flush(plp_, info.keyword, (int32_t)std::strlen(info.keyword), info.iBegin, info.iEnd);
        if (result != 0)
            WKX_LOG(WARNING) << "VID instance flush fail for keyword \"" << info.keyword << "\", err = " << result;
    }
    // Drops the filterbank frames along with the features, so the next flush covers only frames
    // pushed after this one.
    plp_->stop();
    if (result != 0) {
        WKX_LOG(ERROR) << "pVprInst_ flush fail for keyword \"" << info.keyword << "\"." << WKX_ERR_RET(result);
        return result;
    }
    return 0;
}

int32_t VprInst::read_ivector(char* pValue, int32_t nLen, int32_t* pOutLen)
{
    FuncTraceScope trace("read_ivector");
    // Zeroed ahead of the guards, so the caller reads a length of 0 after a refusal and also when
    // bVidOn_ is off, which returns success without data.
    if (pOutLen)
        *pOutLen = 0;
    if (!bStart_)
        return refused("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
    if (!pValue)
        return refused("pValue", "WVPR_ERROR_INVALID_PARA", WVPR_ERROR_INVALID_PARA);
    if (!bVidOn_)
        return 0;
    const int32_t ret = pVprInst_->read_ivector(pValue, nLen, pOutLen);
    if (ret != 0)
        WKX_LOG(ERROR) << "VID MLP read i-vector fail, " << WKX_ERR_RET(ret);
    return ret;
}

// Builds the text in stages: the sid object, whatever the comparison instance writes into pRlt,
// one object per scorer, and the closing brackets. The scorer map is ordered by key, so age comes
// before gender.
int32_t VprInst::get_result(char* pRlt, int32_t nLen)
{
    FuncTraceScope trace("get_result");
    if (!bStart_)
        return refused("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
    if (!pRlt)
        return refused("pRlt", "WVPR_ERROR_INVALID_PARA", WVPR_ERROR_INVALID_PARA);
    if (nLen <= 0)
        return refused("nLen", "WVPR_ERROR_INVALID_PARA_VALUE", WVPR_ERROR_INVALID_PARA_VALUE);
    pRlt[0] = 0;
    {
        // At most nLen - 1 bytes with the NUL; the sid escaped as one value.
        TextOut head(pRlt, nLen - 1, nLen - 2);
        head.str("{\"rlt\":[{\"sid\":");
        head.quoted(sid_);
        head.ch('}');
        head.end();
    }
    if (nVidMode_ == 1)
        pVprInst_->get_rlt(pRlt, nLen);
    if (bVidOn_)
        pVprInst_->is_wakeup(pRlt, nLen);
    // Measured only now, since the comparison calls above may have changed the length of the text.
    const int32_t L = (int32_t)strnlen(pRlt, (size_t)nLen);

    // Gathered apart from pRlt, so the scorers' part is added whole or not at all.
    std::string S;
    char piece[64];
    for (auto& s : mapVprMlp_) {
        const ScorerNames& names = kScorerNames[s.first];
        std::snprintf(piece, 63, ",{\"%s\":[{", names.kind);
        S += piece;
        const int32_t n = s.second->get_out_dim();
        const float* v = s.second->get_out_fea();
        float sum = 0;
        // Sums all n outputs although at most three are printed, so the printed shares of a wider
        // scorer can add up to less than 1.
        for (int32_t i = 0; i < n; ++i)
            sum += v[i];
        float best = -1.0f;
        int32_t bestIdx = -1;
        // Before any frame the outputs are all 0: shares of 0, no type,
        // rather than NaN texts.
        const bool shares = sum > 0.0f && std::isfinite(sum);
        for (int32_t i = 0; i < n && i < 3; ++i) {
            const float p = shares ? v[i] / sum : 0.0f;
            std::snprintf(piece, 63, "\"%s\":\"%.4f\",", names.outputs[i], p);
            S += piece;
            // Strictly greater, so the lower index wins a tie. Gender outputs of 1 and 3 print as
            // 0.2500 and 0.7500 with gender_type 1.
            if (shares && p > best) {
                best = p;
                bestIdx = i;
            }
        }
        std::snprintf(piece, 63, "\"%s_type\":\"%d\"}]}", names.kind, bestIdx);
        S += piece;
    }
    // With L = 27 and no scorers, the text ends at 29 characters plus the NUL, so nLen must be at
    // least 30.
    if ((int64_t)L + (int64_t)S.size() + 2 < nLen) {
        // The whole rest of the buffer: the test above leaves room for the
        // closing and the NUL, so nothing is cut from a text reported whole.
        std::snprintf(pRlt + L, (size_t)(nLen - L), "%s]}", S.c_str());
        return 0;
    }
    // Here pRlt keeps its first L characters without the closing brackets, so it is not complete
    // JSON.
    WKX_LOG(ERROR) << "Result buffer is NOT enough." << WKX_ERR_RET(WVPR_ERROR_BUFFER_TOO_SMALL);
    return WVPR_ERROR_BUFFER_TOO_SMALL;
}

// Works without start(). A known name changes this instance's copy only; start() keeps the value,
// while a successful stop() or reset() refills the copy and loses it.
int32_t VprInst::set_param(const char* name, const char* value)
{
    FuncTraceScope trace("set_param");
    if (!name)
        return refused("param", "WVPR_ERROR_INVALID_PARA", WVPR_ERROR_INVALID_PARA);
    if (!value)
        return refused("value", "WVPR_ERROR_INVALID_PARA_VALUE", WVPR_ERROR_INVALID_PARA_VALUE);
    if (VprCfg::has_para(name)) {
        if (pcfg_vpr->set_para_value(name, value))
            return 0;
        // A text that does not convert leaves the block as it was.
        WKX_LOG(ERROR) << "set_param" << " | value does not convert, param = " << name << ", value = " << value
                       << WKX_ERR_RET(WVPR_ERROR_INVALID_PARA_VALUE);
        return WVPR_ERROR_INVALID_PARA_VALUE;
    }
    // Of the names outside the block, only wvpr_param_special_none is refused. Any other name but
    // the sid is logged, changes nothing and returns 0.
    WKX_LOG(INFO) << "set_para_value" << " | para not suitable for normal operation, param = " << name;
    if (std::strcmp(name, "wvpr_param_special_none") == 0) {
        WKX_LOG(WARNING) << "set_param" << " | Unmatched param: " << name;
        return WVPR_ERROR_INVALID_PARA;
    }
    if (std::strcmp(name, "wvpr_param_sid") == 0)
        set_sid(sid_, value);
    return 0;
}

int32_t VprInst::get_param(const char* name, char* value, int32_t len)
{
    FuncTraceScope trace("get_param");
    if (!name)
        return refused("param", "WVPR_ERROR_INVALID_PARA", WVPR_ERROR_INVALID_PARA);
    if (!value)
        return refused("value", "WVPR_ERROR_INVALID_PARA_VALUE", WVPR_ERROR_INVALID_PARA_VALUE);
    if (len <= 6)
        return refused("len>6", "WVPR_ERROR_INVALID_PARA_VALUE", WVPR_ERROR_INVALID_PARA_VALUE);
    if (VprCfg::has_para(name) && pcfg_vpr->get_para_value(name, value, len))
        return 0;
    if (std::strcmp(name, "wvpr_param_sid") == 0) {
        // The default "undefined" takes 10 bytes with its NUL, so a len of 7 to 9 passes the check
        // above and is refused here.
        const size_t n = std::strlen(sid_);
        if ((size_t)len < n + 1) {
            WKX_LOG(ERROR) << " err, param = " << name << ", need buff = " << n + 1
                           << WKX_ERR_RET(WVPR_ERROR_BUFFER_TOO_SMALL);
            return WVPR_ERROR_BUFFER_TOO_SMALL;
        }
        std::memcpy(value, sid_, n + 1);
        return 0;
    }
    WKX_LOG(ERROR) << " invalid para , param = " << name << ", value = " << std::string(value, strnlen(value, (size_t)len))
                   << WKX_ERR_RET(WVPR_ERROR_INVALID_PARA);
    return WVPR_ERROR_INVALID_PARA;
}

int32_t VprInst::stop()
{
    FuncTraceScope trace("stop");
    if (!bStart_)
        return refused("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
    vpr_refill(pcfg_vpr);
    plp_->stop();
    if (nVidMode_ != 2 && pVprInst_)
        pVprInst_->stop();
    // Stopped while they still exist; clear_comparison() below frees them.
    for (auto& s : mapVprMlp_)
        s.second->stop();
    clear_comparison();
    set_sid(sid_, "undefined");
    bVidOn_ = 0;
    bStart_ = 0;
    return 0;
}

// Ends the session as stop() does, but keeps the comparison instance, the scorers and the buffered
// filterbank frames. The next start() frees the objects and builds new ones.
int32_t VprInst::reset()
{
    FuncTraceScope trace("reset");
    if (!bStart_)
        return refused("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
    vpr_refill(pcfg_vpr);
    plp_->reset();
    if (bVidOn_)
        pVprInst_->reset();
    for (auto& s : mapVprMlp_)
        s.second->reset();
    bVidOn_ = 0;
    bStart_ = 0;
    set_sid(sid_, "undefined");
    return 0;
}

} // namespace WKX
