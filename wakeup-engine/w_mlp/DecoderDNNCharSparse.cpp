/*
 * Evaluates a fully connected network with sparse rows in integer arithmetic, several frames at a
 * time in interleaved lanes. Binding does the checking: start_view validates shapes, shifts and
 * every index stream, grows the buffers and prepares per-row and per-layer data, and only then
 * sets bound_. evaluate relies on those checks and makes none of its own. It passes the layers
 * back and forth between bufA_ and bufB_, with bufC_ as extra room for layer 0, and turns the last
 * layer into one row of scores per frame.
 */
#include "DecoderDNNCharSparse.h"

#include "w_mlp.h"
#include "wkx_int.h"
#include "wkx_log.h"

#include <cstdlib>
#include <cstring>

namespace WKX {

namespace {

// Walks the rows of one layer's streams: false when a position lies outside
// the input width or a row runs past the index or weight stream (a stream
// whose end group is missing runs into whatever follows it). For layer 0 (w0
// given) each row's absolute weights summed.
bool walk_rows(const uint8_t* idx, uint64_t idxLen, uint64_t wLen, int32_t rows, int32_t inWidth,
               std::vector<int64_t>* absSum, const int16_t* w0)
{
    // Both positions run on across rows: at counts index bytes, used counts weights. An end group
    // moves only at, as it has no weights.
    uint64_t at = 0, used = 0;
    for (int32_t j = 0; j < rows; ++j) {
        int64_t sum = 0;
        uint64_t pos = 0;
        for (;; at += 4) {
            // Testing idxLen first keeps the unsigned subtraction from wrapping on a stream
            // shorter than one group.
            if (idxLen < 4 || at > idxLen - 4)
                return false;
            // Only a group's first byte can end the row; 255 in the other three places is an
            // ordinary step.
            if (idx[at] == 255)
                break;
            if (wLen < 4 || used > wLen - 4)
                return false;
            // Each byte is a step from the previous position, so 3, 0, 2, 1 at the start of a row
            // addresses inputs 3, 3, 5 and 6. Steps are never negative, so checking the last
            // position covers all four.
            for (int k = 0; k < 4; ++k)
                pos += idx[at + k];
            if (pos >= (uint64_t)inWidth)
                return false;
            // Widened before negation, so -32768 gives 32768 instead of overflowing.
            if (w0)
                for (int k = 0; k < 4; ++k)
                    sum += w0[used + k] < 0 ? -(int64_t)w0[used + k] : w0[used + k];
            used += 4;
        }
        at += 4;
        if (absSum)
            (*absSum)[(size_t)j] = sum;
    }
    return true;
}

} // namespace

DecoderDNNCharSparse::DecoderDNNCharSparse(SparseIsa isa) : k_(sparse_kernels(isa)) {}

DecoderDNNCharSparse::~DecoderDNNCharSparse()
{
    std::free(bufA_);
    std::free(bufB_);
    std::free(bufC_);
}

int DecoderDNNCharSparse::start(const void* network)
{
    SparseNetView view;
    // A refusal here leaves an earlier binding in place, whereas start_view drops it before
    // checking.
    if (!network || !sparse_view_of(network, &view)) {
        WKX_LOG(ERROR) << "start" << " | the network is not a sparse fixed-point network"
                       << WKX_ERR_RET(WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    return start_view(view);
}

// Growing discards the old contents. The size is zeroed before allocating, so after a failure the
// next call tries again rather than trusting freed buffers.
bool DecoderDNNCharSparse::grow_work(size_t bytes)
{
    if (bytes <= workBytes_)
        return true;
    std::free(bufA_);
    std::free(bufB_);
    std::free(bufC_);
    workBytes_ = 0;
    // aligned_alloc wants a size that is a multiple of the alignment: 33 bytes become 64.
    const size_t rounded = (bytes + 31u) & ~(size_t)31u;
    bufA_ = static_cast<uint8_t*>(std::aligned_alloc(32, rounded));
    bufB_ = static_cast<uint8_t*>(std::aligned_alloc(32, rounded));
    bufC_ = static_cast<uint8_t*>(std::aligned_alloc(32, 2 * rounded));
    if (!bufA_ || !bufB_ || !bufC_) {
        std::free(bufA_);
        std::free(bufB_);
        std::free(bufC_);
        // Nulled so that the destructor does not free them a second time.
        bufA_ = bufB_ = bufC_ = nullptr;
        return false;
    }
    workBytes_ = bytes;
    return true;
}

int DecoderDNNCharSparse::start_view(const SparseNetView& net)
{
    // Cleared first, so every failing return leaves the evaluator unbound.
    bound_ = false;
    const int L = net.layers;
    bool ok = L >= 2 && L <= SparseNetView::kMaxLayers && net.nwin > 0 && net.K > 0 && net.D > 0 && net.mean &&
              net.var && net.pri && (int64_t)net.nwin * net.K <= (1 << 24) && net.meanLen >= (uint64_t)net.K &&
              net.varLen >= (uint64_t)net.K && net.priLen >= (uint64_t)net.D;
    // The input width is rounded up to a multiple of 32: 3 windows of 40 values give 120, padded
    // to 128.
    const int64_t P = ok ? (((int64_t)net.nwin * net.K + 31) / 32) * 32 : 0;
    int64_t widest = P;
    for (int l = 0; ok && l < L; ++l) {
        const int d = net.qp[l] - net.qa[l];
        // The last layer needs at least 10 fraction bits because output_row shifts right by qa -
        // 10, which must not be negative.
        ok = net.width[l] > 0 && net.width[l] <= (1 << 20) && net.bias[l] && net.weights[l] && net.index[l] &&
             net.qa[l] >= (l == L - 1 ? 10 : 8) && net.qa[l] < 27 && d > -32 && d < 32 &&
             (l == 0 || (net.qi[l] >= 1 && net.qi[l] <= 15)) && net.biasLen[l] >= (uint64_t)net.width[l];
        if (net.width[l] > widest)
            widest = net.width[l];
    }
    ok = ok && net.width[L - 1] >= net.D;
    if (ok)
        safe0_.resize(std::max(safe0_.size(), (size_t)net.width[0]));
    std::vector<int64_t> sums(ok ? (size_t)net.width[0] : 0u);
    // Layer 0 is checked against the padded width, so its positions may fall in the padding, which
    // evaluate keeps at zero.
    for (int l = 0; ok && l < L; ++l)
        ok = walk_rows(net.index[l], net.indexLen[l], net.weightsLen[l], net.width[l],
                       l == 0 ? (int32_t)P : net.width[l - 1], l == 0 ? &sums : nullptr,
                       l == 0 ? static_cast<const int16_t*>(net.weights[0]) : nullptr);
    if (!ok) {
        WKX_LOG(ERROR) << "start" << " | the sparse network's shape or streams are outside what it can evaluate"
                       << WKX_ERR_RET(WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    // |w| summed times 32768 (the largest input) below 2^31: nothing saturates.
    for (int32_t j = 0; j < net.width[0]; ++j)
        safe0_[(size_t)j] = sums[(size_t)j] * 32768 < ((int64_t)1 << 31);
    // 32 bytes per element hold 8 lanes of 32 bits, so either buffer can take the accumulators of
    // the widest layer.
    if (!grow_work((size_t)widest * 32) || !grow_store(net.D * 32)) {
        WKX_LOG(ERROR) << "start" << " | no memory for the work buffers" << WKX_ERR_RET(WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    // mean and var per input element, for a conversion over whole windows.
    meanE_.resize((size_t)net.nwin * net.K);
    varE_.resize(meanE_.size());
    for (size_t e = 0; e < meanE_.size(); ++e) {
        // With K = 3, element 7 uses entry 1.
        meanE_[e] = net.mean[e % (size_t)net.K];
        varE_[e] = net.var[e % (size_t)net.K];
    }
    // The walks only the AVX2 kernels read.
    const bool walks = k_.l0 == sparse_l0_avx2;
    for (int l = 0; l < L; ++l)
        plan_[l].clear();
    if (walks)
        sparse_plan_l0(static_cast<const int16_t*>(net.weights[0]), net.index[0], net.width[0], safe0_.data(),
                       (int32_t)P, plan_[0]);
    for (int l = 1; walks && l < L; ++l)
        sparse_plan_hid(static_cast<const int8_t*>(net.weights[l]), net.index[l], net.width[l], net.width[l - 1],
                        plan_[l]);
    // Assigned only once nothing can fail any more, with the flag last.
    net_ = net;
    P_ = (int32_t)P;
    bound_ = true;
    return 0;
}

// Buffers and tables stay allocated, so a later start can reuse them.
void DecoderDNNCharSparse::stop() { bound_ = false; }

namespace {
// The activation rule with its table and the inverse of 2^(30 - q) at hand.
inline int16_t activate_with(const int32_t* T, float inv, int32_t x, int qa, int q)
{
    // Subtracting half the range centres the level on 0: with q = 4, levels 0 to 16 become -8 to
    // 8.
    return wkx_low16(sigmoid_level(T, inv, x, qa, q) - (1 << (q - 1)));
}

// Scaling then activation of one layer's held lanes: from the raw sums
// (32- or 16-bit lanes) into 32-bit accumulators, then into 16-bit inputs.
template <class Raw>
void scale_activate(const SparseKernels& k, const SparseNetView& net, int l, int n, const Raw* raw, int32_t* acc,
                    int16_t* next)
{
    // The raw lane type is passed on by which of the two pointers is set. Without a next buffer
    // there is no following layer, so qi[l + 1] is not read and 1 stands in.
    if (k.scale) {
        const bool wide = sizeof(Raw) == 4;
        k.scale(wide ? reinterpret_cast<const int32_t*>(raw) : nullptr,
                wide ? nullptr : reinterpret_cast<const int16_t*>(raw), net.width[l], net.qp[l] - net.qa[l],
                net.bias[l], acc, next, net.qa[l], next ? net.qi[l + 1] : 1);
        return;
    }
    const int d = net.qp[l] - net.qa[l];
    const int32_t* bias = net.bias[l];
    // Raw sums and accumulators may share a buffer, as in layer 0, because each element is read
    // before it is written.
    for (int j = 0; j < net.width[l]; ++j)
        for (int f = 0; f < n; ++f)
            acc[(size_t)j * kLanes + f] = wkx_add32(wkx_shift(raw[(size_t)j * kLanes + f], d), bias[j]);
    if (!next)
        return;
    const int32_t* T = sparse_sigmoid_table();
    const int qa = net.qa[l], q = net.qi[l + 1];
    const float inv = inverse_pow2(q);
    for (int j = 0; j < net.width[l]; ++j)
        for (int f = 0; f < n; ++f)
            next[(size_t)j * kLanes + f] = activate_with(T, inv, acc[(size_t)j * kLanes + f], qa, q);
}
} // namespace

int16_t DecoderDNNCharSparse::activate(int32_t x, int qa, int q)
{
    return activate_with(sparse_sigmoid_table(), inverse_pow2(q), x, qa, q);
}

namespace {
int32_t logadd(int32_t a, int32_t b)
{
    const int32_t g = a >= b ? a : b;
    // Taken in 64 bits, since the difference of two 32-bit values may not fit in 32.
    const int64_t delta = a >= b ? (int64_t)a - b : (int64_t)b - a;
    const int64_t k = delta >> 6;
    // The larger value plus a correction looked up by distance: 1000 and 900 differ by 100, so
    // entry 1 is added to 1000. From a distance of 1024 the index is 16 and the larger value is
    // returned unchanged.
    return k > 15 ? g : wkx_add32(g, kSparseLogAdd[k]);
}
} // namespace

void DecoderDNNCharSparse::output_row(const int32_t* fin, int D, int qaLast, const int16_t* pri, bool softmax,
                                      int16_t* row, int stride)
{
    if (!softmax) {
        for (int j = 0; j < D; ++j)
            row[j] = wkx_add16((int16_t)(pri[j] >> 2), wkx_low16(fin[(size_t)j * stride]));
        return;
    }
    // Brings the final values to 10 fraction bits.
    const int sh = qaLast - 10;
    // The maximum starts at 0, so outputs that are all negative are not shifted up. The log-sum S
    // normalizes them either way.
    int32_t m = 0;
    for (int j = 0; j < D; ++j) {
        const int32_t z = fin[(size_t)j * stride] >> sh;
        if (z > m)
            m = z;
    }
    // Low enough to act as log of zero: the first ordinary value lies far more than 1024 above it
    // and replaces it.
    int32_t S = -2013265920;
    for (int j = 0; j < D; ++j)
        S = logadd(S, wkx_sub32(fin[(size_t)j * stride] >> sh, m));
    for (int j = 0; j < D; ++j) {
        // Dropping two bits leaves 8 fraction bits, so -1024, meaning -1, becomes -256. The prior
        // is shifted by the same two bits before the sum.
        const int32_t score = wkx_sub32(wkx_sub32(fin[(size_t)j * stride] >> sh, m), S) >> 2;
        row[j] = wkx_add16((int16_t)(pri[j] >> 2), wkx_low16(score));
    }
}

void DecoderDNNCharSparse::evaluate(int n, int16_t* rows)
{
    const SparseNetView& net = net_;
    // 1. Input conversion into A: 16-bit lanes, unused lanes and the
    // padding up to P zero.
    int16_t* a16 = reinterpret_cast<int16_t*>(bufA_);
    // Holds kBatch pointers, so n must not exceed that; only the first n are set.
    const int32_t* frames[kBatch];
    for (int f = 0; f < n; ++f)
        frames[f] = batch_[f].data;
    k_.input(frames, n, meanE_.data(), varE_.data(), net.nwin * net.K, P_, a16);
    // 2-4. Layer 0 into B (32-bit lanes), scaled, activated back into A.
    int32_t* b32 = reinterpret_cast<int32_t*>(bufB_);
    k_.l0(static_cast<const int16_t*>(net.weights[0]), net.index[0], plan_[0].data(), net.width[0], safe0_.data(), a16,
          P_, reinterpret_cast<int32_t*>(bufC_), b32);
    scale_activate(k_, net, 0, n, b32, b32, a16);
    // 5-6. Later layers: product from `in` into `other` (16-bit), scaled into
    // `in` (32-bit); hidden layers activate into `other`, which then holds
    // the next input.
    uint8_t* in = bufA_;
    uint8_t* other = bufB_;
    const int L = net.layers;
    for (int l = 1; l < L; ++l) {
        int16_t* prod = reinterpret_cast<int16_t*>(other);
        k_.hid(static_cast<const int8_t*>(net.weights[l]), net.index[l], plan_[l].data(), net.width[l],
               reinterpret_cast<const int16_t*>(in), prod);
        // The accumulators overwrite the layer's input, which is possible only because the product
        // has already consumed it.
        int32_t* acc = reinterpret_cast<int32_t*>(in);
        scale_activate(k_, net, l, n, prod, acc, l == L - 1 ? nullptr : prod);
        if (l == L - 1) {
            // 7. One row per held frame.
            const bool soft = mlp_softmax();
            // Frame f's values start at lane f, and output_row's default stride steps from one
            // output to the next.
            for (int f = 0; f < n; ++f)
                output_row(acc + f, net.D, net.qa[l], net.pri, soft, rows + (size_t)f * net.D);
            return;
        }
        std::swap(in, other);
    }
}

void DecoderDNNCharSparse::process(bool flush) { process_batch(flush, bound_, net_.D); }

} // namespace WKX
