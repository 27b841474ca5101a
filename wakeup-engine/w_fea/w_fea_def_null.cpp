/*
 * Serves only filterbank frames: audio goes straight to the front, and readSArnFb fetches what it
 * has ready. start accepts no model resources and only type 7, and stop keeps the parameters set
 * earlier. The front is given the address of the settings copy held here, so the two belong
 * together.
 */
#include "w_fea_def_null.h"

#include "fea_front.h"
#include "wkx_log.h"

#include <cstring>

namespace WKX {

FeaInstNull::FeaInstNull() : cfg_(FeaCfg::instance()), front_(new FeaFront(&cfg_)) { sid_[0] = 0; }

FeaInstNull::~FeaInstNull() { delete front_; }

int FeaInstNull::start(const WkxResItem*, int n)
{
    if (bStart_) {
        WKX_LOG_NULL_PARA("!bStart_", "WFEA_ERROR_ALREADY_START", WFEA_ERROR_ALREADY_START);
        return WFEA_ERROR_ALREADY_START;
    }
    if (n != 0) {
        WKX_LOG_NULL_PARA("0==nRes", "WFEA_ERROR_INVALID_PARA_VALUE", WFEA_ERROR_INVALID_PARA_VALUE);
        return WFEA_ERROR_INVALID_PARA_VALUE;
    }
    curType_ = cfg_.get_wfea_param_feaType();
    if (curType_ != 7) {
        WKX_LOG(ERROR) << "start err fail." << WKX_ERR_RET(WFEA_ERROR_INVALID_PARA_VALUE);
        return WFEA_ERROR_INVALID_PARA_VALUE;
    }
    front_->start();
    bStart_ = 1;
    return 0;
}

int FeaInstNull::stop()
{
    if (!bStart_)
        return WFEA_ERROR_ALREADY_START;
    front_->stop();
    bStart_ = 0;
    return 0;
}

int FeaInstNull::flush()
{
    // Only marks the end of the audio; nothing is drained here, and remaining frames wait for
    // readSArnFb.
    front_->push_audio(nullptr, 0, 1);
    return 0;
}

int FeaInstNull::reset()
{
    front_->reset();
    return 0;
}

int FeaInstNull::audioWrite(const int16_t* samples, int bytes)
{
    if (bytes > 0)
        front_->push_audio(samples, bytes, 0);
    return 0;
}

int FeaInstNull::featureRead(const int16_t**, int) { return 0; }

int FeaInstNull::readSArnFb(const float** frame, const char*)
{
    float* f = nullptr;
    // The requested name is ignored, as there is one kind of frame; *frame is null whenever 0 is
    // returned.
    const int r = front_->read_sarn_fb(&f);
    *frame = r == 1 ? f : nullptr;
    return r == 1 ? 1 : 0;
}

int FeaInstNull::setParam(const char* name, const char* value)
{
    // false skips the missing-model refusal, which would otherwise reject each name.
    const int r = fea_set_common(cfg_, sid_, bStart_ != 0, false, name, value);
    if (r != kFeaSetOther)
        return r;
    // fea_set_common has already stored the sid, so nothing is left to do.
    if (std::strcmp(name, "wfea_param_sid") == 0)
        return 0;
    // No acoustic model to hand the network names to.
    WKX_LOG(ERROR) << "setParam" << " | invalid para , param = " << name << ", value = " << value;
    return WFEA_ERROR_INVALID_PARA;
}

int FeaInstNull::getParm(const char* name, char* buf, int len) { return fea_get_param(cfg_, sid_, name, buf, len); }

} // namespace WKX
