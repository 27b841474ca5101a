// The sparse network object of the model loader, read as the evaluator's
// view; an object of any other kind is refused.
#include "DNNMemResWkxSparseFix.h"
#include "sparse_net_view.h"

namespace WKX {

bool sparse_view_of(const void* network, SparseNetView* view)
{
    // The resource links hold their networks as WkxMemResBase pointers.
    const DNNMemResWkxSparseFix* net =
        mem_res_cast<DNNMemResWkxSparseFix>(static_cast<WkxMemResBase*>(const_cast<void*>(network)));
    if (!net || net->layerCount < 0 || net->layerCount > SparseNetView::kMaxLayers)
        return false;
    SparseNetView v;
    v.nwin = net->winSize;
    v.K = (int32_t)net->meanDim;
    v.D = (int32_t)net->priDim;
    v.layers = net->layerCount;
    v.mean = net->mean;
    v.var = net->var;
    v.pri = net->pri;
    v.meanLen = net->meanLen;
    v.varLen = net->varLen;
    v.priLen = net->priLen;
    for (int l = 0; l < net->layerCount; ++l) {
        v.bias[l] = net->bias[l];
        v.weights[l] = net->weights[l];
        v.index[l] = reinterpret_cast<const uint8_t*>(net->index[l]);
        v.width[l] = (int32_t)net->outDim[l];
        v.biasLen[l] = net->biasLen[l];
        v.weightsLen[l] = net->weightsLen[l];
        v.indexLen[l] = net->indexLen[l];
        // weightsQ: (not read, input fraction bits); biasQ: (accumulator,
        // product) fraction bits.
        v.qi[l] = (int32_t)net->weightsQ[l].hi;
        v.qa[l] = (int32_t)net->biasQ[l].lo;
        v.qp[l] = (int32_t)net->biasQ[l].hi;
    }
    *view = v;
    return true;
}

} // namespace WKX
