// What the dense evaluators share: the network of their kind bound at start
// (refused when of another kind or outside what the walk reads), two work
// buffers for 8 frames of the widest vector, and the base's batch step.
#pragma once

#include "DecoderBase.h"
#include "WkxMemResBase.h"
#include "dense_kernels.h"
#include "dense_work.h"
#include "w_mlp.h"
#include "wkx_log.h"

#include <algorithm>
#include <cstddef>

namespace WKX {

template <class Net>
class DecoderDense : public DecoderBase {
public:
    void process(bool flush) override { process_batch(flush, net_ != nullptr, net_ ? (int)net_->priDim : 0); }
    void stop() override { net_ = nullptr; }
    bool bound() const { return net_ != nullptr; }

protected:
    // Buffers of at least 1024 values of 4 bytes from construction.
    explicit DecoderDense(DenseIsa isa) : k_(dense_kernels(isa)) { work_.grow(kMinValues * 4); }

    // 0, or 50003 when the object is not a Net that readable() accepts or
    // the buffers cannot be had; kind names the network in the log.
    int bind(const void* network, bool (*readable)(const Net&), const char* kind)
    {
        net_ = nullptr;
        const Net* net = mem_res_cast<Net>(static_cast<WkxMemResBase*>(const_cast<void*>(network)));
        if (!net || !readable(*net)) {
            WKX_LOG(ERROR) << "start" << " | the network is not " << kind << " it can evaluate"
                           << WKX_ERR_RET(WMLP_ERROR_INVALID_PARA_VALUE);
            return WMLP_ERROR_INVALID_PARA_VALUE;
        }
        size_t widest = net->cols[0];
        for (int l = 0; l < net->layerCount; ++l)
            widest = std::max(widest, (size_t)net->rows[l]);
        if (!work_.grow(std::max(kMinValues, (size_t)kBatch * widest) * 4) || !grow_store((int32_t)net->priDim * 32)) {
            WKX_LOG(ERROR) << "start" << " | no memory for the work buffers"
                           << WKX_ERR_RET(WMLP_ERROR_INVALID_PARA_VALUE);
            return WMLP_ERROR_INVALID_PARA_VALUE;
        }
        net_ = net;
        return 0;
    }

    static constexpr size_t kMinValues = 1024;
    const Net* net_ = nullptr;
    DenseWork work_;
    DenseKernels k_;
};

} // namespace WKX
