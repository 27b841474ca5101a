/*
 * Runs one feature stream: audio pushed into the front comes out as network-input frames, which
 * are queued in the ring and, on the scoring path, also handed to the acoustic model. start
 * readies front and pool, audioWrite and flush drain the front, and featureRead or readSArnFb take
 * results and return frame buffers to the pool. stop drops what is left and restores the shared
 * settings, so parameters are to be set between a stop and the next start. The parameter helpers
 * serve the type 7 instance as well.
 */
#include "w_fea_def.h"

#include "fea_front.h"
#include "wkx_log.h"
#include "wkx_str.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace WKX {

namespace {

// The position decides how setParam treats a name: 0 to 9 go to the settings copy, 16 and up are
// the special ones, so the order must hold.
const char* const kInstNames[] = {
#define WKX_FEA_INST_NAME(name, kind, def) #name,
    WKX_FEA_FIELDS(WKX_FEA_INST_NAME)
#undef WKX_FEA_INST_NAME
        "wfea_param_special_none",
    "wfea_param_sid", "wmlp_param_special_none", "wmlp_param_sid", "wmlp_param_special_count"};
static_assert(sizeof(kInstNames) / sizeof(kInstNames[0]) == 21, "an instance knows 21 names");

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Cells per frame of the pool: the builder's frame, at least 800 for the
// spliced types (825 with the pitch layout).
uint64_t frame_cells(int type, const FeaFront& front)
{
    const int w = front.frame_width();
    if (type == 1 || type == 2)
        return (uint64_t)(w > 800 ? w : 800);
    return (uint64_t)(w > 0 ? w : 1);
}

// strnlen stops at len, so a caller's buffer without a terminator is not read past its end.
std::string bounded(const char* buf, int len) { return std::string(buf, len > 0 ? strnlen(buf, (size_t)len) : 0); }

} // namespace

int fea_inst_name_index(const char* name)
{
    for (int i = 0; i < 21; ++i)
        if (is(kInstNames[i], name))
            return i;
    return -1;
}

static int fea_get_special(const char* name, const char* sid, char* buf, int len)
{
    if (is(name, "wfea_param_sid")) {
        const size_t need = std::strlen(sid) + 1;
        // The terminator counts: a sid of 3 characters needs 4 bytes. The signed comparison makes
        // a negative len too small rather than huge.
        if ((int64_t)need <= (int64_t)len) {
            std::memcpy(buf, sid, need);
            return 0;
        }
        WKX_LOG(ERROR) << "getParm" << " | err, param = " << name << ", need buff = " << need
                       << WKX_ERR_RET(WFEA_ERROR_BUFFER_SMALL);
        return WFEA_ERROR_BUFFER_SMALL;
    }
    const int i = fea_inst_name_index(name);
    if (i >= 16)
        return len < 1 ? WFEA_ERROR_BUFFER_SMALL : WFEA_ERROR_INVALID_PARA;
    WKX_LOG(ERROR) << "getParm" << " | invalid para , param = " << name << ", value = " << bounded(buf, len)
                   << WKX_ERR_RET(WFEA_ERROR_INVALID_PARA);
    return WFEA_ERROR_INVALID_PARA;
}

int fea_get_param(FeaCfg& cfg, const char* sid, const char* name, char* buf, int len)
{
    if (cfg.get_para_value(name, buf, len))
        return 0;
    return fea_get_special(name, sid, buf, len);
}

int fea_set_common(FeaCfg& cfg, char (&sid)[1024], bool started, bool noModel, const char* name, const char* value)
{
    if (started) {
        WKX_LOG_NULL_PARA("!bStart_", "WFEA_ERROR_ALREADY_START", WFEA_ERROR_ALREADY_START);
        return WFEA_ERROR_ALREADY_START;
    }
    if (noModel) {
        WKX_LOG_NULL_PARA("mlpHandle_", "WFEA_ERROR_INVALID_PARA_VALUE", WFEA_ERROR_INVALID_PARA_VALUE);
        return WFEA_ERROR_INVALID_PARA_VALUE;
    }
    const int i = fea_inst_name_index(name);
    // A field the copy refuses falls through with its index still valid, so the caller gets
    // kFeaSetOther and answers for it.
    if (i >= 0 && i <= 9 && cfg.set_para_value(name, value))
        return 0;
    if (i < 0) {
        WKX_LOG(ERROR) << "setParam" << " | invalid param , param = " << name << ", value = " << value
                       << WKX_ERR_RET(WFEA_ERROR_INVALID_PARA);
        return WFEA_ERROR_INVALID_PARA;
    }
    if (is(name, "wfea_param_sid")) {
        // Keeps at most 1023 bytes; strncpy writes no terminator for a longer value, hence the
        // next line. The name still returns kFeaSetOther, so FeaInst can pass the sid on to the
        // model.
        std::strncpy(sid, value, sizeof sid - 1);
        sid[sizeof sid - 1] = 0;
    }
    return kFeaSetOther;
}

// cfg_ is this instance's own copy of the shared settings. A failed create leaves a null handle,
// which setParam, featureRead, reset and the destructor test for.
FeaInst::FeaInst() : ring_(kRingSlots), cfg_(FeaCfg::instance())
{
    std::memset(res_, 0, sizeof res_);
    sid_[0] = 0;
    const int r = wWkxMLPCreate(&mlpHandle_);
    if (r != 0) {
        mlpHandle_ = nullptr;
        WKX_LOG(ERROR) << "FeaInst" << " | wMLPCreate_ err ret = " << r;
    }
}

FeaInst::~FeaInst()
{
    if (mlpHandle_)
        wWkxMLPDestroy(mlpHandle_);
    delete front_;
    delete pool_;
}

bool FeaInst::scoring() const { return nRes_ >= 1 && curType_ != 7 && !cfg_.get_wfea_param_isLogFb(); }

int FeaInst::start(const WkxResItem* items, int n)
{
    if (bStart_) {
        WKX_LOG_NULL_PARA("!bStart_", "WFEA_ERROR_ALREADY_START", WFEA_ERROR_ALREADY_START);
        return WFEA_ERROR_ALREADY_START;
    }
    // res_ has 32 entries, so a longer list must be refused before the copy below.
    if (n > MAX_DEEP_RES_NUM) {
        WKX_LOG_NULL_PARA("nRes <= MAX_DEEP_RES_NUM", "WFEA_ERROR_INVALID_PARA_VALUE", WFEA_ERROR_INVALID_PARA_VALUE);
        return WFEA_ERROR_INVALID_PARA_VALUE;
    }
    const int T = cfg_.get_wfea_param_feaType();
    // Types 0, 3, 6 and above 7 give a front without parts: nothing to run.
    if (T != 1 && T != 2 && T != 4 && T != 5 && T != 7) {
        WKX_LOG(ERROR) << "start" << " | wfea_param_feaType = " << T << " builds no front"
                       << WKX_ERR_RET(WFEA_ERROR_INVALID_PARA_VALUE);
        return WFEA_ERROR_INVALID_PARA_VALUE;
    }
    const int count = n < 0 ? 0 : n;
    // The model starts before nRes_, curType_ and bStart_ change, so a failure here leaves the
    // instance unstarted with its earlier front and pool.
    if (count >= 1 && T != 7) {
        for (int i = 0; i < count; ++i) {
            res_[i].pRes = items[i].pData;
            res_[i].nId = items[i].nId;
        }
        const int r = wWkxMLPStart(mlpHandle_, res_, count);
        if (r != 0) {
            WKX_LOG(ERROR) << "wMLPStart_ err ret = " << r << WKX_ERR_RET(r);
            return r;
        }
    }
    nRes_ = count;
    // Front and pool are kept between starts of the same type; curType_ begins at -1, so the first
    // start builds them.
    if (T != curType_) {
        curType_ = T;
        delete pool_;
        pool_ = nullptr;
        delete front_;
        front_ = new FeaFront(&cfg_);
        // The width comes from the new front, which must therefore exist first. For type 1 and a
        // front width of 792, w is 800 and the pool gets 64 x 800 = 51200 cells.
        const uint64_t w = frame_cells(T, *front_);
        pool_ = new framePool<int32_t>(64 * w, w);
    }
    front_->start();
    bStart_ = 1;
    WKX_LOG(INFO) << "start" << " | Success, Inst param: " << cfg_.to_string();
    return 0;
}

int FeaInst::stop()
{
    if (!bStart_) {
        WKX_LOG_NULL_PARA("bStart_", "WFEA_ERROR_ALREADY_START", WFEA_ERROR_ALREADY_START);
        return WFEA_ERROR_ALREADY_START;
    }
    front_->stop();
    // Tests what start tested rather than scoring(), because start opens the model even when
    // isLogFb is set.
    if (nRes_ >= 1 && curType_ != 7) {
        const int r = wWkxMLPStop(mlpHandle_);
        if (r != 0) {
            WKX_LOG(ERROR) << "stop" << " | wMLPStop err ret = " << r << WKX_ERR_RET(r);
            return r;
        }
    }
    cfg_ = FeaCfg::instance();
    bStart_ = 0;
    // Ring entries point into the pool, so both are emptied together.
    pool_->reset();
    ring_.clear();
    return 0;
}

void FeaInst::dump_frame(const int32_t* frame)
{
    const std::string name = path_file_stem(sid_) + "_ftr.txt";
    FILE* f = std::fopen(name.c_str(), "a");
    if (!f)
        return;
    for (int i = 0; i < 40; ++i)
        std::fprintf(f, "%d ", (int)frame[i]);
    std::fputc('\n', f);
    std::fclose(f);
}

// Takes every network-input frame the front has ready into the ring, and on
// the scoring path into the acoustic model.
void FeaInst::drain_front(int isLast)
{
    const bool score = scoring();
    // One spare buffer is held throughout: filled, handed over, replaced, and the last unfilled
    // one goes back to the pool.
    int32_t* buf = pool_->alloc();
    while (front_->read_fea(buf, isLast) == 1) {
        if (score) {
            if (cfg_.get_wfea_param_isDumpFtr() && (curType_ == 4 || curType_ == 5))
                dump_frame(buf);
            ring_.push_back(buf);
            // A frame the full ring refused is still scored; its buffer stays
            // out of the pool, since the batch may point at it.
            wWkxMLPwrite(mlpHandle_, buf);
            buf = pool_->alloc();
        } else if (ring_.push_back(buf)) {
            // When the ring refuses the frame this is skipped, and the next read overwrites the
            // same buffer.
            buf = pool_->alloc();
        }
    }
    pool_->free(buf);
}

int FeaInst::audioWrite(const int16_t* samples, int bytes)
{
    // Audio outside start and stop has nowhere to go.
    if (!bStart_ || bytes <= 0)
        return 0;
    front_->push_audio(samples, bytes, 0);
    drain_front(0);
    return 0;
}

int FeaInst::flush()
{
    if (!bStart_)
        return 0;
    // The empty last block marks the end of the audio; draining with isLast then brings out the
    // frames held back for context, and these must reach the model before its flush.
    front_->push_audio(nullptr, 0, 1);
    drain_front(1);
    if (scoring())
        wWkxMLPFlushTask(mlpHandle_);
    return 0;
}

int FeaInst::reset()
{
    if (!front_)
        return 0;
    front_->reset();
    if (nRes_ >= 1 && curType_ != 7 && mlpHandle_)
        wWkxMLPReset(mlpHandle_);
    return 0;
}

int FeaInst::featureRead(const int16_t** rows, int capacity)
{
    if (!pool_ || !mlpHandle_ || nRes_ < 1 || curType_ == 7)
        return 0;
    const int n = wWkxMLPReadMlpFea(mlpHandle_, rows, capacity);
    // Each row stands for one scored frame, so reading 3 rows frees the 3 oldest ring buffers.
    if (!cfg_.get_wfea_param_isLogFb()) {
        for (int i = 0; i < n && !ring_.empty(); ++i) {
            pool_->free(ring_.front());
            ring_.pop_front();
        }
    }
    return n;
}

int FeaInst::readSArnFb(const float** frame, const char* name)
{
    if (is(name, "qh_fb24")) {
        if (!front_) {
            *frame = nullptr;
            return 0;
        }
        float* f = nullptr;
        const int r = front_->read_sarn_fb(&f);
        *frame = r == 1 ? f : nullptr;
        return r == 1 ? 1 : 0;
    }
    if (is(name, "fb_40")) {
        // *frame is left as it was here, so callers must go by the return value.
        if (!pool_ || ring_.empty())
            return 0;
        int32_t* f = ring_.front();
        // The voiceprint reads the 32-bit cells through the float pointer of
        // the interface; the buffer stays valid until the pool hands it out.
        *frame = reinterpret_cast<const float*>(f);
        pool_->free(f);
        ring_.pop_front();
        return 1;
    }
    WKX_LOG(ERROR) << "readSArnFb" << " | pFrontFeatype " << name << " not Found" << WKX_ERR_RET(0);
    return 0;
}

int FeaInst::setParam(const char* name, const char* value)
{
    const int r0 = fea_set_common(cfg_, sid_, bStart_ != 0, mlpHandle_ == nullptr, name, value);
    if (r0 != kFeaSetOther)
        return r0;
    const char* forward = nullptr;
    // The feature sid is also given to the model under its own name; setting wmlp_param_sid
    // directly leaves sid_, and so the dump file's name, unchanged.
    if (is(name, "wfea_param_sid"))
        forward = "wmlp_param_sid";
    else if (is(name, "wmlp_param_mlp_type") || is(name, "wmlp_param_do_softmax") ||
             is(name, "wmlp_param_nframe_stride") || is(name, "wmlp_param_sid"))
        forward = name;
    if (!forward) {
        WKX_LOG(ERROR) << "setParam" << " | invalid para , param = " << name << ", value = " << value;
        return WFEA_ERROR_INVALID_PARA;
    }
    const int r = wWkxMLPParameterSet(mlpHandle_, forward, value);
    if (r != 0)
        WKX_LOG(ERROR) << "wFeaSetParameter err, param = " << name << ", ret = " << r << WKX_ERR_RET(r);
    return r;
}

int FeaInst::getParm(const char* name, char* buf, int len) { return fea_get_param(cfg_, sid_, name, buf, len); }

} // namespace WKX
