/*
 * Runs one evaluator on behalf of one handle. init picks the evaluator's class from the configured
 * network type, start hands it the first resource's network, write passes a frame on and evaluates
 * at once, and read fetches the rows. Each instance works on its own copy of the parameter block,
 * which stop sets back to the process-wide values. The other methods use the evaluator pointer
 * without a test, so init must have succeeded before they are called.
 */
#include "w_mlp_def.h"

#include "DecoderCNNFix.h"
#include "DecoderCNNFloat.h"
#include "DecoderCNNFloatShuffle.h"
#include "DecoderDNNChar.h"
#include "DecoderDNNCharSparse.h"
#include "DecoderDNNFloat.h"
#include "wkx_ini.h"
#include "wkx_log.h"

#include <cstring>
#include <new>
#include <string>

// Takes a snapshot of the process-wide block; later changes there do not reach this instance until
// stop copies it again. The evaluator stays null until init.
MlpInst::MlpInst() : cfg_(MlpCfg::instance())
{
    std::strcpy(sid_, "undefined");
    std::memset(res_, 0, sizeof res_);
}

// The instance is the evaluator's owner. After a failed init the pointer is null, which delete
// accepts.
MlpInst::~MlpInst() { delete dec_; }

int MlpInst::init()
{
    const int type = cfg_.get_wmlp_param_mlp_type();
    if (type == 0)
        dec_ = new (std::nothrow) WKX::DecoderDNNFloat();
    else if (type == 2)
        dec_ = new (std::nothrow) WKX::DecoderDNNChar();
    else if (type == 3)
        dec_ = new (std::nothrow) WKX::DecoderDNNCharSparse();
    else if (type == 4)
        dec_ = new (std::nothrow) WKX::DecoderCNNFloat();
    else if (type == 5)
        dec_ = new (std::nothrow) WKX::DecoderCNNFix();
    else if (type == 6)
        dec_ = new (std::nothrow) WKX::DecoderCNNFloatShuffle();
    // Null here means either a type with no branch above, such as 1 or 7, or a failed allocation.
    // Both return the same code.
    if (!dec_) {
        WKX_LOG(ERROR) << "init" << ": mlp_type = " << type << " not support!\n"
                       << WKX_ERR_RET(WMLP_ERROR_INVALID_PARA);
        return WMLP_ERROR_INVALID_PARA;
    }
    return 0;
}

int MlpInst::start(const MlpResEntry* entries, int n)
{
    // A second start reports success but ignores its entries. To switch networks, call stop first.
    if (bStart_) {
        WKX_LOG(ERROR) << "start" << " | Already Start! ";
        return 0;
    }
    const int kept = n > kMaxRes ? kMaxRes : n;
    if (n > kMaxRes)
        WKX_LOG(ERROR) << "start" << " | " << n << " resources, the first " << kMaxRes << " kept";
    dec_->clear_counters();
    // Only the first entry's network reaches the evaluator. A refusal returns before bStart_ is
    // set, so start can be tried again.
    const int ret = dec_->start(entries[0].pRes);
    if (ret != 0)
        return ret;
    serial_ = 0;
    bStart_ = 1;
    // Copies pointers and ids, not the networks behind them. With 10 entries, kept is 8, which is
    // what res_ can hold.
    std::memcpy(res_, entries, sizeof(MlpResEntry) * (size_t)kept);
    nRes_ = kept;
    WKX_LOG(INFO) << "start" << " | Success, Inst param: " << cfg_.to_string();
    return 0;
}

void MlpInst::write(const MlpFrame& rec)
{
    dec_->write_frame(rec);
    dec_->process(false);
}

int MlpInst::read(const int16_t** rows, int capacity)
{
    // A capacity of 0 or less gives no rows and does not reach the evaluator.
    return capacity < 1 ? 0 : dec_->read_rows(rows, capacity);
}

void MlpInst::flush() { dec_->process(true); }

// Touches the evaluator alone: the started flag, serial counter, parameters and sid stay, unlike
// after stop.
void MlpInst::reset() { dec_->reset(); }

void MlpInst::stop()
{
    bStart_ = 0;
    // Drops what set_param changed on this instance. The evaluator chosen by init is kept, so the
    // next start uses the same class.
    cfg_ = MlpCfg::instance();
    dec_->clear_queue();
    dec_->clear_counters();
    dec_->stop();
    std::strcpy(sid_, "undefined");
}

int MlpInst::set_param(const char* name, const char* value)
{
    // These three live in the instance's parameter copy. Setting the network type here changes
    // that field but does not replace the evaluator, which is chosen in init.
    if (std::strcmp(name, "wmlp_param_mlp_type") == 0 || std::strcmp(name, "wmlp_param_nframe_stride") == 0 ||
        std::strcmp(name, "wmlp_param_do_softmax") == 0) {
        // A text that does not convert leaves the field as it was.
        return cfg_.set_para_value(name, value) ? 0 : WMLP_ERROR_INVALID_PARA;
    }
    WKX_LOG(INFO) << "set_para_value" << " | para not suitable for normal operation, param = " << name;
    if (std::strcmp(name, "wmlp_param_special_none") == 0)
        return WMLP_ERROR_INVALID_PARA;
    if (std::strcmp(name, "wmlp_param_sid") == 0) {
        // strncpy leaves no terminator when the text fills its limit, so the last byte is set by
        // hand. A sid longer than 63 characters is cut to 63.
        std::strncpy(sid_, value, sizeof sid_ - 1);
        sid_[sizeof sid_ - 1] = 0;
        return 0;
    }
    WKX_LOG(ERROR) << "set_param" << " | invalid param , param = " << name << ", value = " << value
                   << WKX_ERR_RET(WMLP_ERROR_INVALID_PARA);
    return WMLP_ERROR_INVALID_PARA;
}

int MlpInst::get_parrm(const char* name, char* buf, int len)
{
    if (std::strcmp(name, "wmlp_param_mlp_type") == 0 || std::strcmp(name, "wmlp_param_nframe_stride") == 0 ||
        std::strcmp(name, "wmlp_param_do_softmax") == 0) {
        if (cfg_.get_para_value(name, buf, len))
            return 0;
        // Too short (logged by the block): on to the refusal below.
    } else {
        WKX_LOG(INFO) << "get_para_value" << " | para not suitable for normal operation, param = " << name;
        if (std::strcmp(name, "wmlp_param_sid") == 0) {
            // The terminator counts: the initial "undefined" needs a buffer of 10 bytes.
            const size_t need = std::strlen(sid_) + 1;
            // Compared as signed 64-bit values, so a negative len stays below need instead of
            // turning into a huge unsigned size.
            if ((int64_t)need <= (int64_t)len) {
                std::memcpy(buf, sid_, need);
                return 0;
            }
            WKX_LOG(ERROR) << "get_parrm" << " | err, param = " << name << ", need buff = " << need
                           << WKX_ERR_RET(WMLP_ERROR_BUFFER_SMALL);
            return WMLP_ERROR_BUFFER_SMALL;
        }
        // With room for at least one byte this name goes on to the general refusal below, so it
        // ends in an error either way; len only decides which code.
        if (std::strcmp(name, "wmlp_param_special_none") == 0 && len < 1) {
            WKX_LOG(ERROR) << "get_parrm" << " | err, param = " << name << ", need buff = " << 1
                           << WKX_ERR_RET(WMLP_ERROR_BUFFER_SMALL);
            return WMLP_ERROR_BUFFER_SMALL;
        }
    }
    // Logs what the caller's buffer holds. It may have no terminator, so strnlen stops at len, and
    // a len of 0 or less logs an empty text.
    WKX_LOG(ERROR) << "get_parrm" << " | invalid para , param = " << name << ", value = "
                   << std::string(buf, len > 0 ? strnlen(buf, (size_t)len) : 0) << WKX_ERR_RET(WMLP_ERROR_INVALID_PARA);
    return WMLP_ERROR_INVALID_PARA;
}
