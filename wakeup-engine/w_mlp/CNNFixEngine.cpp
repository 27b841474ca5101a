/*
 * Runs a fixed-point convolution network block by block over a stream, keeping rows and held maps
 * so that each block continues the one before. bind_network checks the record counts and assigns a
 * step function to each convolution record; size_buffers then runs those steps dry, without data,
 * to check geometry and measure buffers; reset_stream clears the history. After that a block is
 * begin_block followed by run_layer for the records in ascending order, because the steps share
 * cursors into the projection, pooling and rescaling records. Data passes through the caller's in
 * and out, scratch_ and the row rings in states_.
 */
#include "CNNFixEngine.h"

#include "cnnfix_rescale.h"
#include "wkx_int.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <new>

namespace WKX {

namespace {

// Record fields are bytes that hold signed values: 0xFF reads as -1, so a negative padding shows
// up as such in the range checks.
inline int sb(uint8_t v) { return (int8_t)v; }

// (n + 2p - d(k-1) - 1) / s + 1, the division by shift for strides 1 and 2.
int axis_out(int n, int k, int s, int p, int d)
{
    // For n=10, k=3, s=2, p=0, d=1, v is 7 and the result 4. The shift also rounds down below
    // zero: n=2 gives v=-1 and 0 rows, where -1 / 2 + 1 would claim one.
    const int v = n + 2 * p - d * (k - 1) - 1;
    return (s == 1 || s == 2 ? v >> (s - 1) : v / s) + 1;
}

} // namespace

// Makes buf hold at least bytes, and keeps it when it already does. Growing frees the old block
// first, so its contents are lost, and the new one is zeroed. On failure the result is null with
// cap 0 and ok false; success leaves ok alone, so one flag can collect several calls.
uint8_t* cnnfix_grow(uint8_t* buf, uint32_t& cap, uint64_t bytes, bool& ok)
{
    if (bytes <= cap)
        return buf;
    std::free(buf);
    cap = 0;
    const size_t rounded = ((size_t)bytes + 31u) & ~(size_t)31u;
    uint8_t* b = static_cast<uint8_t*>(std::aligned_alloc(32, rounded));
    if (!b) {
        ok = false;
        return nullptr;
    }
    std::memset(b, 0, rounded);
    cap = (uint32_t)bytes;
    return b;
}

namespace {

// Interleaved N x C to planar C x N and back.
template <class T>
void to_planar(const T* in, int N, int C, T* out)
{
    for (int p = 0; p < N; ++p)
        for (int c = 0; c < C; ++c)
            out[(size_t)c * N + p] = in[(size_t)p * C + c];
}
// 16-bit sums by 8 x 8 blocks transposed in registers, the rest as above.
template <>
void to_planar<int16_t>(const int16_t* in, int N, int C, int16_t* out)
{
    // With N=10 and C=12 the register loop covers points 0-7 of channels 0-7; the last loop does
    // channels 8-11 of those points and all 12 channels of points 8 and 9.
    const int N8 = N / 8 * 8, C8 = C / 8 * 8;
    for (int p = 0; p < N8; p += 8)
        for (int c = 0; c < C8; c += 8) {
            __m128i r[8];
            for (int i = 0; i < 8; ++i)
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (size_t)(p + i) * C + c));
            __m128i t[8], u[8];
            // Rows are interleaved in pairs by 16 bits, then in fours by 32, after which u[j]
            // holds channels c+2j and c+2j+1 of rows 0-3 and u[j+4] the same of rows 4-7. Joining
            // their 64-bit halves gives eight points of one channel.
            for (int i = 0; i < 4; ++i) {
                t[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
                t[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
            }
            for (int h = 0; h < 2; ++h) // rows 0-3, then 4-7
                for (int i = 0; i < 2; ++i) {
                    u[4 * h + 2 * i] = _mm_unpacklo_epi32(t[4 * h + i], t[4 * h + i + 2]);
                    u[4 * h + 2 * i + 1] = _mm_unpackhi_epi32(t[4 * h + i], t[4 * h + i + 2]);
                }
            for (int j = 0; j < 4; ++j) {
                int16_t* o = out + (size_t)(c + 2 * j) * N + p;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi64(u[j], u[j + 4]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + N), _mm_unpackhi_epi64(u[j], u[j + 4]));
            }
        }
    for (int p = 0; p < N; ++p)
        for (int c = p < N8 ? C8 : 0; c < C; ++c)
            out[(size_t)c * N + p] = in[(size_t)p * C + c];
}
template <class T>
void to_interleaved(const T* in, int N, int C, T* out)
{
    for (int c = 0; c < C; ++c)
        for (int p = 0; p < N; ++p)
            out[(size_t)p * C + c] = in[(size_t)c * N + p];
}

} // namespace

CNNFixEngine::CNNFixEngine(DenseIsa isa) : k_(cnnfix_kernels(isa)), r_(cnnfix_rescale_forms(isa)) {}

CNNFixEngine::~CNNFixEngine()
{
    for (int i = 0; i < nStates_; ++i)
        std::free(states_[i].buffer);
    delete[] states_;
    for (uint8_t* p : pool_)
        std::free(p);
    std::free(scratch_);
    std::free(phase_);
    std::free(prjOut_);
    delete needs_;
}

void CNNFixEngine::fail(const std::string& why)
{
    // The first reason is kept and later ones are dropped. A non-empty error_ also stops the dry
    // run, so bind_network has to clear it.
    if (error_.empty())
        error_ = why;
}

const char* CNNFixEngine::step_name(int i) const
{
    const struct {
        Step step;
        const char* name;
    } names[] = {{&CNNFixEngine::layer_stem, "stem"},         {&CNNFixEngine::layer_depthwise, "dw"},
                 {&CNNFixEngine::layer_pointwise, "pw"},      {&CNNFixEngine::layer_group, "group"},
                 {&CNNFixEngine::layer_group_pool, "group_pool"}, {&CNNFixEngine::layer_dense, "dense"},
                 {&CNNFixEngine::layer_output, "output"}};
    const Step s = i >= 0 && i < kMaxConv ? steps_[i] : nullptr;
    for (const auto& n : names)
        if (s && n.step == s)
            return n.name;
    return "";
}

bool CNNFixEngine::bind_network(const CNNMemResFix* net)
{
    // Unbound first: a refused network leaves net_ null, which makes run_layer do nothing and
    // size_buffers return false.
    net_ = nullptr;
    error_.clear();
    if (!net || net->conv_count < 1 || net->prj_count < 0 || net->pool_count < 0) {
        fail("no convolution records");
        return false;
    }
    const uint32_t nConv = (uint32_t)net->conv_count, nPrj = (uint32_t)net->prj_count;
    // The step table has one entry per convolution record.
    if (nConv > (uint32_t)kMaxConv) { // the mend: the table would overflow
        fail(std::to_string(nConv) + " convolution records, at most 50");
        return false;
    }
    const uint32_t nPool = (uint32_t)net->pool_count;
    const uint64_t records = (uint64_t)nConv + nPrj + nPool;
    if (records > (uint64_t)kCnnMaxLayers) {
        fail("more layer records than the network holds");
        return false;
    }
    // The table only grows; a network with fewer records keeps the larger one and its buffers.
    // nStates_ is 0 while no table exists, so the loops over it stay in bounds if the allocation
    // fails.
    if ((int)records + 1 > nStates_) {
        for (int i = 0; i < nStates_; ++i)
            std::free(states_[i].buffer);
        delete[] states_;
        nStates_ = 0;
        states_ = new (std::nothrow) State[records + 1];
        if (!states_) {
            fail("no memory for the layer states");
            return false;
        }
        nStates_ = (int)records + 1;
    }
    const int32_t out_channels = net->layers[nConv - 1].num_output;
    if (out_channels < 1 || out_channels > (1 << 16)) {
        fail("an output layer of no or too many channels");
        return false;
    }
    net_ = net;
    nConv_ = nConv;
    nPrj_ = nPrj;
    // Rounded up to a multiple of 8 for the output kernel, 100 channels to 104; layer_output
    // passes the true num_output to the rescaling.
    alignedOut_ = (out_channels + 7) / 8 * 8;
    bind_layers();
    return true;
}

// Which step a record runs follows from its position alone. Nine records give stem, depthwise,
// pointwise, depthwise, group, depthwise, group with pooling, dense, output. An even count from 8
// up puts a plain group step right before the pooling one, and the dry check in group_product
// refuses that.
void CNNFixEngine::bind_layers()
{
    std::fill(steps_, steps_ + kMaxConv, nullptr);
    const int n = (int)nConv_;
    steps_[0] = &CNNFixEngine::layer_stem;
    if (n > 1)
        steps_[1] = &CNNFixEngine::layer_depthwise;
    if (n > 2)
        steps_[2] = &CNNFixEngine::layer_pointwise;
    for (int i = 3; i <= n - 4; ++i)
        steps_[i] = i % 2 ? &CNNFixEngine::layer_depthwise : &CNNFixEngine::layer_group;
    // The tail, written last: with fewer than 6 records it replaces the head.
    if (n - 3 >= 0)
        steps_[n - 3] = &CNNFixEngine::layer_group_pool;
    if (n - 2 >= 0)
        steps_[n - 2] = &CNNFixEngine::layer_dense;
    steps_[n - 1] = &CNNFixEngine::layer_output;
}

// Lets the steps report their needs with dry_ set and null pointers, then grows the buffers, which
// loses the contents of those that grow. largest is raised, never lowered, and takes in the size
// needed for the caller's in and out, since the engine does not allocate those.
bool CNNFixEngine::size_buffers(int32_t& largest)
{
    if (!net_)
        return false;
    if (!needs_ && !(needs_ = new (std::nothrow) Needs)) {
        fail("no memory");
        return false;
    }
    *needs_ = Needs();
    // Two dry blocks, the second with the state the first leaves (a held
    // map joined in a later block, the rings' history).
    std::unique_ptr<State[]> saved(new (std::nothrow) State[nStates_]);
    if (!saved) {
        fail("no memory");
        return false;
    }
    // The dry blocks change the history and the held sizes, so these are put aside and restored
    // afterwards, also when a step has failed.
    std::copy(states_, states_ + nStates_, saved.get());
    const uint32_t keep[3] = {secondPool_, rotation_, heldPool_};
    for (int i = 0; i < nStates_; ++i)
        states_[i].history = 0, states_[i].pos = 0, states_[i].used = 0;
    secondPool_ = heldPool_ = 0;
    dry_ = true;
    for (int b = 0; b < 2 && error_.empty(); ++b) {
        begin_block();
        // The sizes rest on blocks of 10 input rows; a taller block could need more than is
        // reserved here.
        int h = 10, w = (int)net_->get_input_dim();
        for (uint32_t i = 0; i < nConv_ && error_.empty(); ++i) {
            const Step step = steps_[i];
            (this->*step)(nullptr, nullptr, (int)i, h, w);
            if (h < 1 || w < 1)
                break;
        }
    }
    dry_ = false;
    for (int i = 0; i < nStates_; ++i) {
        states_[i].history = saved[i].history;
        states_[i].pos = saved[i].pos;
        states_[i].used = saved[i].used;
    }
    secondPool_ = keep[0];
    rotation_ = keep[1];
    heldPool_ = keep[2];
    if (!error_.empty())
        return false;
    // next_q indexes three parallel arrays without a check of its own, so each must cover the
    // highest index the dry run took.
    if ((uint64_t)needs_->params > net_->q_bias_len || (uint64_t)needs_->params > net_->q_weight_len ||
        (uint64_t)needs_->params > net_->q_bias_out_len) {
        fail("fewer rescaling parameters than steps");
        return false;
    }
    bool ok = true;
    const uint64_t cap32 = (uint64_t)1 << 31;
    for (uint64_t v : {needs_->block, needs_->scratch, needs_->prjOut, needs_->phase, needs_->pool})
        if (v >= cap32 / 2) {
            fail("buffers beyond 1 GiB");
            return false;
        }
    auto raise = [&](uint64_t v) {
        if (v >= cap32)
            ok = false;
        else
            largest = std::max<int32_t>(largest, (int32_t)v);
    };
    for (int i = 0; i < nStates_ && i < kCnnMaxLayers; ++i) {
        State& s = states_[i];
        if (needs_->ring[i] == 0)
            continue;
        if (needs_->ring[i] >= cap32) {
            ok = false;
            break;
        }
        s.buffer = cnnfix_grow(s.buffer, s.capacity, needs_->ring[i], ok);
        s.rows = (uint8_t)std::max<uint32_t>(needs_->ringRows[i], 1);
        if ((uint32_t)i < nConv_)
            raise(needs_->ring[i]);
    }
    uint32_t cap = poolCap_;
    for (uint8_t*& p : pool_) {
        // Each buffer is grown from the old capacity; carrying the new one over would make the
        // later buffers look large enough already.
        cap = poolCap_;
        p = cnnfix_grow(p, cap, needs_->pool, ok);
    }
    poolCap_ = cap;
    raise(needs_->pool);
    prjOut_ = reinterpret_cast<int8_t*>(cnnfix_grow(reinterpret_cast<uint8_t*>(prjOut_), prjOutCap_, needs_->prjOut, ok));
    raise(needs_->prjOut);
    // scratch_ is counted in int32 values but grown in bytes. Rounding up, 33 bytes to 9 values,
    // stays inside the allocation because that is a multiple of 32 bytes.
    uint32_t sb = scratchCap_ * 4;
    scratch_ = reinterpret_cast<int32_t*>(cnnfix_grow(reinterpret_cast<uint8_t*>(scratch_), sb, needs_->scratch, ok));
    scratchCap_ = (sb + 3) / 4;
    raise(2 * (uint64_t)scratchCap_);
    phase_ = reinterpret_cast<int8_t*>(cnnfix_grow(reinterpret_cast<uint8_t*>(phase_), phaseCap_, needs_->phase, ok));
    raise(needs_->block);
    if (!ok)
        fail("no memory for the buffers");
    return ok;
}

// Starts a new stream on the same buffers. The zeros matter: hand_on can count history rows that
// no block has written yet, and zeros stand in for them. used may stay, since layer_projection
// sets it anew when history is 0.
void CNNFixEngine::reset_stream()
{
    for (int i = 0; i < nStates_; ++i) {
        State& s = states_[i];
        s.history = 0;
        s.cleared = 0;
        s.pos = 0;
        if (s.buffer)
            std::memset(s.buffer, 0, s.capacity);
    }
    for (uint8_t* p : pool_)
        if (p)
            std::memset(p, 0, poolCap_);
    if (prjOut_)
        std::memset(prjOut_, 0, prjOutCap_);
    if (scratch_)
        std::memset(scratch_, 0, (size_t)scratchCap_ * 4);
}

// Has to precede layer 0 of every block; otherwise the cursors run on past the records the dry run
// has checked.
void CNNFixEngine::begin_block() { prjIndex_ = poolIndex_ = paramIndex_ = 0; }

// Needs a successful size_buffers first, because the array lengths are checked only in the dry
// run. An unbound engine or an index out of range leaves h, w and the data as they are.
void CNNFixEngine::run_layer(uint8_t* in, uint8_t* out, int i, int& h, int& w)
{
    if (!net_ || i < 0 || (uint32_t)i >= nConv_)
        return;
    const Step step = steps_[i];
    (this->*step)(in, out, i, h, w);
}

// Hands out the rescaling parameters strictly in call order, so a step that takes one more or one
// fewer shifts those of everything after it. Dry calls record the highest count and return zeros.
CnnFixQ CNNFixEngine::next_q()
{
    const int k = paramIndex_++;
    if (dry_) {
        needs_->params = std::max(needs_->params, k + 1);
        return CnnFixQ{0, 0, 0};
    }
    return CnnFixQ{net_->q_weight[k], (int8_t)net_->q_bias[k], net_->q_bias_out[k]};
}

// rec counts through all records, convolutions first, then projections, then poolings, hence the
// nConv_ + nPrj_ + poolIndex_ of the callers.
const CnnPool CNNFixEngine::pool_of(int rec) const
{
    const CnnLayerDesc& d = net_->layers[rec];
    return CnnPool{sb(d.kernel_h), sb(d.kernel_w), sb(d.pad_h), sb(d.pad_w), sb(d.stride_h), sb(d.stride_w)};
}

int CNNFixEngine::time_pad(int i) const
{
    return i > 0 && steps_[i] != &CNNFixEngine::layer_depthwise ? 2 * sb(net_->layers[i].pad_h) : 0;
}

// The rows the next record receives from state i's ring after newRows new
// rows, and the history the ring keeps.
int CNNFixEngine::hand_on(int i, int newRows, bool pooled)
{
    if ((uint32_t)i + 1 >= nConv_)
        return newRows;
    const CnnLayerDesc& n = net_->layers[i + 1];
    const int k = sb(n.kernel_h), s = sb(n.stride_h), start_skip = sb(n.dilation_w_right);
    const int span = pooled ? k - 1 : k - s;
    State& st = states_[i];
    // At the start of a stream history is 0. Kernel 3, stride 1 and skip 0 then count 2 rows of
    // zeros: 3 new rows give 5, and the depthwise step returns 3. With a skip of 2 a pooled first
    // block of 3 rows hands on 3, later ones 5, as history is then 2.
    int kept = std::max((int)st.history, span - start_skip);
    if (!pooled && kept == 0)
        kept = 1;
    const int rows = kept + newRows;
    st.history = (uint16_t)std::max(0, std::min(span, rows));
    return rows;
}

// Writes the map's rows into ring i, widened by the next record's side padding, and returns the
// row count from hand_on. The dry branch reads record i + 1 without a check, so it must exist;
// both callers make sure.
int CNNFixEngine::map_to_ring(int i, const int8_t* map, int C, int H, int W, bool shift)
{
    const int pad = (uint32_t)i + 1 < nConv_ ? sb(net_->layers[i + 1].pad_w) : 0;
    const int Wr = W + 2 * pad;
    State& st = states_[i];
    if (dry_) {
        const CnnLayerDesc& n = net_->layers[i + 1];
        const int k = sb(n.kernel_h), b = sb(n.dilation_w_right);
        // The ring has to hold the overlap and the new rows together, 2 + 8 = 10 for kernel 3 and
        // H=8, or new rows would overwrite history still to be read. A negative skip lengthens the
        // overlap.
        const int span = std::max({k - 1, k - 1 - b, 1});
        needs_->ringRows[i] = std::max<uint32_t>(std::max<uint32_t>(needs_->ringRows[i], 8), (uint32_t)(span + H));
        need(needs_->ring[i], (uint64_t)needs_->ringRows[i] * C * Wr);
    } else if (st.buffer && st.rows > 0) {
        int pos = st.pos;
        cnnfix_map_to_ring(map, C, H, W, shift, reinterpret_cast<int8_t*>(st.buffer), st.rows, &pos, pad);
        st.pos = (uint8_t)pos;
    }
    return hand_on(i, H, false);
}

// Reads in as h rows of w + 2p 16-bit values, side padding included, and writes the int8 map over
// it once the 32-bit sums are in scratch_. The map then feeds the projection and the pooling into
// ring 0; out is not used.
void CNNFixEngine::layer_stem(uint8_t* in, uint8_t*, int i, int& h, int& w)
{
    const CnnLayerDesc& d = net_->layers[i];
    const int p = sb(d.pad_w), C = d.num_output;
    const int Wr = w + 2 * p;
    const int ho = h - 2, wo = Wr - 2;
    if (dry_) {
        if (sb(d.kernel_h) != 3 || sb(d.kernel_w) != 3 || sb(d.stride_h) != 1 || sb(d.stride_w) != 1 || p < 0 ||
            d.in_channels != 1 || C < 1 || d.weight_len < (uint64_t)C * 9 || d.bias_len < (uint64_t)C)
            fail("the first layer is not a 3x3 convolution of one channel within its arrays");
        if (nConv_ > 1 && steps_[1] != &CNNFixEngine::layer_depthwise)
            fail("the first layer hands on to no ring");
    }
    if (h < 1 || w < 1 || ho < 1 || wo < 1) {
        h = ho;
        w = wo;
        return;
    }
    const int N = ho * wo;
    int8_t* map = reinterpret_cast<int8_t*>(in);
    if (dry_) {
        need(needs_->scratch, (uint64_t)C * N * 4);
        need(needs_->block, (uint64_t)C * N);
    } else {
        k_.calc_neon_cnn_kernel3x3_short(reinterpret_cast<const int16_t*>(in), static_cast<const int16_t*>(d.weight), 1,
                                         h, Wr, C, scratch_);
    }
    const CnnFixQ q = next_q();
    if (!dry_)
        r_.s32_to_s8(scratch_, C, N, static_cast<const int32_t*>(d.bias), q, map);
    if (nPrj_ > 0)
        layer_projection(map, C, ho, wo);
    // Pooling into the ring the next layer gathers from.
    const int rec = (int)(nConv_ + nPrj_) + poolIndex_;
    if (poolIndex_ >= net_->pool_count) {
        fail("the first layer has no pooling record");
        h = w = 0;
        return;
    }
    const CnnPool pl = pool_of(rec);
    if (dry_ && (pl.sh < 1 || pl.sw < 1 || pl.kh < 1 || pl.kw < 1 || pl.ph < 0 || pl.pw < 0)) {
        fail("a pooling record of no size");
        h = w = 0;
        return;
    }
    // Advanced to 1, the value by which layer_group recognises the map that goes through pool_.
    ++poolIndex_;
    int OH = cnnfix_pool_size(ho, pl.ph, pl.sh), OW = cnnfix_pool_size(wo, pl.pw, pl.sw);
    if (nConv_ < 2) {
        h = OH;
        w = OW;
        return;
    }
    const CnnLayerDesc& n = net_->layers[1];
    const int pad = sb(n.pad_w);
    State& st = states_[0];
    if (dry_) {
        const int span = std::max({sb(n.kernel_h) - 1, sb(n.kernel_h) - 1 - sb(n.dilation_w_right), 1});
        needs_->ringRows[0] = std::max<uint32_t>(std::max<uint32_t>(needs_->ringRows[0], 8), (uint32_t)(span + OH));
        need(needs_->ring[0], (uint64_t)needs_->ringRows[0] * C * (OW + 2 * std::max(pad, 0)));
    } else {
        int pos = st.pos;
        maxpool_to_ring(map, C, ho, wo, pl, reinterpret_cast<int8_t*>(st.buffer), st.rows, &pos, pad, &OH, &OW);
        st.pos = (uint8_t)pos;
    }
    h = hand_on(0, OH, true);
    w = OW;
}

// Makes a half-size map from the stem's output for a later group step to join to its channels.
// prjIndex_ is not advanced here; the joining step does that. Halving drops an odd last row or
// column: 9 rows give 4.
void CNNFixEngine::layer_projection(const int8_t* map, int C, int h0, int w0)
{
    const int rec = (int)nConv_ + prjIndex_;
    const CnnLayerDesc& d = net_->layers[rec];
    const int Cp = d.num_output, H = h0 / 2, W = w0 / 2, N = H * W;
    if (dry_ && (sb(d.kernel_h) != 2 || sb(d.kernel_w) != 2 || sb(d.stride_h) != 2 || sb(d.stride_w) != 2 || Cp < 1 ||
                 Cp % 2 || d.weight_len < (uint64_t)Cp * C * 4 || d.bias_len < (uint64_t)Cp))
        fail("the projection is not a stride-2 2x2 convolution within its arrays");
    if (N < 1)
        return;
    const CnnFixQ q = next_q();
    State& st = states_[rec];
    if (dry_) {
        need(needs_->phase, (uint64_t)h0 * w0 * C);
        need(needs_->scratch, (uint64_t)Cp * N * 2);
        need(needs_->prjOut, (uint64_t)Cp * N);
        need(needs_->ring[rec], (uint64_t)Cp * N);
        if (st.history == 0) {
            st.used = (uint32_t)(Cp * N);
            st.history = (uint16_t)H;
        }
        return;
    }
    int16_t* acc = reinterpret_cast<int16_t*>(scratch_);
    k_.calc_neon_cnn_kernel2x2_char_general_2(map, static_cast<const int8_t*>(d.weight), C, h0, w0, Cp, phase_, acc);
    r_.s16_to_s8(acc, Cp, N, static_cast<const int32_t*>(d.bias), q, prjOut_);
    // The first block of a stream has no earlier projection, so its own is stored for the join.
    // Afterwards layer_group stores it, which makes the joined map one block old; history serves
    // here as the mark that the first store is done.
    if (st.history == 0) {
        std::memcpy(st.buffer, prjOut_, (size_t)Cp * N);
        st.used = (uint32_t)(Cp * N);
        st.history = (uint16_t)H;
    }
}

// Takes its input from ring i - 1; in only serves as room for the 16-bit sums. h already includes
// the history rows, so there is no vertical padding: h=5, w=20, stride 1 and side padding 1 give 3
// x 20. The result goes to out interleaved, as the pointwise and group steps read it.
void CNNFixEngine::layer_depthwise(uint8_t* in, uint8_t* out, int i, int& h, int& w)
{
    const CnnLayerDesc& d = net_->layers[i];
    const int C = d.num_output, pw = sb(d.pad_w), sh = sb(d.stride_h), sw = sb(d.stride_w);
    if (dry_ && (sb(d.kernel_h) != 3 || sb(d.kernel_w) != 3 || sh < 1 || sw < 1 || pw < 0 || C < 1 ||
                 d.in_channels != C || d.weight_len < (uint64_t)C * 9 || d.bias_len < (uint64_t)C))
        fail("layer " + std::to_string(i) + " is not a 3x3 depthwise convolution within its arrays");
    const int Wr = w + 2 * pw;
    const int ho = axis_out(h, 3, sh, 0, 1), wo = axis_out(w, 3, sw, pw, 1);
    if (h < 1 || w < 1 || ho < 1 || wo < 1 || sh < 1 || sw < 1) {
        h = ho;
        w = wo;
        return;
    }
    const int N = ho * wo;
    const CnnFixQ q = next_q();
    if (dry_) {
        need(needs_->ring[i - 1], (uint64_t)std::max<uint32_t>(needs_->ringRows[i - 1], (uint32_t)h) * C * Wr);
        needs_->ringRows[i - 1] = std::max<uint32_t>(needs_->ringRows[i - 1], (uint32_t)h);
        need(needs_->scratch, (uint64_t)h * Wr * C);
        need(needs_->block, (uint64_t)N * C * 2);
    } else {
        const State& prev = states_[i - 1];
        int8_t* x = reinterpret_cast<int8_t*>(scratch_);
        ring_gather_hwc(reinterpret_cast<const int8_t*>(prev.buffer), prev.pos, prev.rows, x, C, h, Wr);
        int16_t* acc = reinterpret_cast<int16_t*>(in);
        k_.calc_neon_cnn_dw_kernel3x3_char(x, static_cast<const int8_t*>(d.weight), C, sh, sw, Wr, wo, ho, acc);
        r_.s16_to_s8_hwc(acc, C, N, static_cast<const int32_t*>(d.bias), q, reinterpret_cast<int8_t*>(out));
    }
    h = ho;
    w = wo;
}

// A 1x1 layer's map: the rows with the time padding; false (the geometry
// handed on) when it collapses.
bool CNNFixEngine::map_1x1(int i, int& h, int& w, int& N) const
{
    const int ho = h + time_pad(i), wo = w;
    const bool ok = h >= 1 && w >= 1 && ho >= 1;
    h = ho;
    w = wo;
    N = ok ? ho * wo : 0;
    return ok;
}

// The 1x1 layers: a 1x1 kernel of stride 1, no padding, within its arrays.
static bool plain_1x1(const CnnLayerDesc& d)
{
    return sb(d.kernel_h) == 1 && sb(d.kernel_w) == 1 && sb(d.stride_h) == 1 && sb(d.stride_w) == 1 &&
           sb(d.pad_h) == 0 && sb(d.pad_w) == 0 && d.in_channels >= 1 && d.num_output >= 1;
}

// The buffers swap roles: in goes planar into scratch_, which frees in for the 16-bit sums, and
// the rescaled planar map lands in out before it is copied to ring i.
void CNNFixEngine::layer_pointwise(uint8_t* in, uint8_t* out, int i, int& h, int& w)
{
    const CnnLayerDesc& d = net_->layers[i];
    const int K = d.in_channels, C = d.num_output;
    if (dry_ && (!plain_1x1(d) || d.weight_len < (uint64_t)C * K || d.bias_len < (uint64_t)C ||
                 ((uint32_t)i + 1 < nConv_ && steps_[i + 1] != &CNNFixEngine::layer_depthwise)))
        fail("layer " + std::to_string(i) + " is not a pointwise layer before a depthwise one");
    int N = 0;
    if (!map_1x1(i, h, w, N))
        return;
    const int ho = h, wo = w;
    const CnnFixQ q = next_q();
    int8_t* map = reinterpret_cast<int8_t*>(out);
    if (dry_) {
        // in first holds K bytes a point, then 2C for the sums: K=16, C=32 and N=60 need 64 x 60 =
        // 3840 bytes.
        need(needs_->block, (uint64_t)std::max(K, 2 * C) * N);
        need(needs_->scratch, (uint64_t)K * N);
    } else {
        int8_t* x = reinterpret_cast<int8_t*>(scratch_);
        to_planar(reinterpret_cast<const int8_t*>(in), N, K, x);
        int16_t* acc = reinterpret_cast<int16_t*>(in);
        k_.calc_neon_cnn_kernel1x1_char(x, static_cast<const int8_t*>(d.weight), K, N, C, acc);
        r_.s16_to_act(acc, C, N, static_cast<const int32_t*>(d.bias), q, map);
    }
    if ((uint32_t)i + 1 >= nConv_) {
        h = ho;
        w = wo;
        return;
    }
    h = map_to_ring(i, map, C, ho, wo, false);
    w = wo;
}

// The part both group steps share; it leaves the planar int8 map in scratch_. The sums go to
// scratch_ interleaved, are turned planar in in, and are rescaled back into scratch_, so what in
// held is gone. A collapsed map returns false before a rescaling parameter is taken.
bool CNNFixEngine::group_product(uint8_t* in, int i, int& h, int& w, int& C, int& N)
{
    const CnnLayerDesc& d = net_->layers[i];
    C = d.num_output;
    const int G = d.group;
    if (dry_ && (!plain_1x1(d) || d.in_channels != C || G < 1 || C % G ||
                 (steps_[i] == &CNNFixEngine::layer_group && (uint32_t)i + 1 < nConv_ &&
                  steps_[i + 1] != &CNNFixEngine::layer_depthwise) ||
                 d.weight_len < (uint64_t)(C / std::max(G, 1)) * C || d.bias_len < (uint64_t)C))
        fail("layer " + std::to_string(i) + " is not a grouped 1x1 layer within its arrays");
    if (!map_1x1(i, h, w, N))
        return false;
    const CnnFixQ q = next_q();
    if (dry_) {
        need(needs_->scratch, (uint64_t)C * N * 2);
        need(needs_->block, (uint64_t)C * N * 2);
        return true;
    }
    int16_t* acc = reinterpret_cast<int16_t*>(scratch_);
    k_.calc_neon_cnn_group_kernel1x1_char(reinterpret_cast<const int8_t*>(in), static_cast<const int8_t*>(d.weight), C,
                                          std::max(G, 1), N, acc);
    int16_t* planar = reinterpret_cast<int16_t*>(in);
    to_planar(acc, N, C, planar);
    r_.s16_to_s8(planar, C, N, static_cast<const int32_t*>(d.bias), q, reinterpret_cast<int8_t*>(scratch_));
    return true;
}

// Up to three optional stages follow the product: a held map is joined in front, the result is
// pooled and held for a later step, and the channels are shuffled into out and ring i. Projections
// are joined until they run out, then held poolings; a cursor moves when a held map is used, not
// when it is made.
void CNNFixEngine::layer_group(uint8_t* in, uint8_t* out, int i, int& h, int& w)
{
    const CnnLayerDesc& d = net_->layers[i];
    const int h0 = h, w0 = w;
    int C = 0, N = 0;
    if (!group_product(in, i, h, w, C, N))
        return;
    int8_t* map = reinterpret_cast<int8_t*>(scratch_);
    if (d.concat_after) {
        const int8_t* held = nullptr;
        uint64_t L = 0;
        if (prjIndex_ < (int)nPrj_) {
            State& st = states_[nConv_ + prjIndex_];
            L = st.used;
            held = reinterpret_cast<const int8_t*>(st.buffer);
            if (dry_) {
                need(needs_->scratch, L + (uint64_t)C * N);
            } else {
                // The held map goes in front of the layer's own channels, so these move up by L
                // first; the ranges can overlap, hence memmove.
                std::memmove(map + L, map, (size_t)C * N);
                std::memcpy(map, held, (size_t)L);
                std::memcpy(st.buffer, prjOut_, (size_t)L);
            }
            ++prjIndex_;
        } else {
            const bool second = poolIndex_ == 1;
            L = second ? secondPool_ : heldPool_;
            // Pooled maps rotate through three buffers. With rotation_ at 0, a block that pools
            // into pool_[0] and then joins reads pool_[2]; the next block writes pool_[1] and
            // reads pool_[0]. The joined map is thus one block old, and zeros in the first block
            // after a reset.
            held = second ? reinterpret_cast<const int8_t*>(pool_[(int)((rotation_ + 1) % 3)]) : prjOut_;
            if (dry_)
                need(needs_->scratch, L + (uint64_t)C * N);
            else {
                std::memmove(map + L, map, (size_t)C * N);
                std::memcpy(map, held, (size_t)L);
            }
            ++poolIndex_;
        }
        // The joined bytes count as whole channels of N values: L=960 and N=60 add 16.
        C += (int)(L / (uint64_t)N);
    }
    if (d.pool_after && poolIndex_ < net_->pool_count) {
        const CnnPool pl = pool_of((int)(nConv_ + nPrj_) + poolIndex_);
        if (pl.sh < 1 || pl.sw < 1) {
            fail("a pooling record of no size");
        } else {
            const int OH = cnnfix_pool_size(h, pl.ph, pl.sh), OW = cnnfix_pool_size(w, pl.pw, pl.sw);
            const uint64_t bytes = (uint64_t)C * std::max(OH, 0) * std::max(OW, 0);
            int oh, ow;
            if (poolIndex_ == 1) {
                if (dry_)
                    need(needs_->pool, bytes);
                else
                    maxpool_char(map, C, h, w, pl, reinterpret_cast<int8_t*>(pool_[rotation_ % 3]), &oh, &ow);
                if (!dry_)
                    ++rotation_;
                secondPool_ = (uint32_t)bytes;
            } else {
                if (dry_)
                    need(needs_->prjOut, bytes);
                else
                    maxpool_char(map, C, h, w, pl, prjOut_, &oh, &ow);
                // prjOut_ now holds this map in place of the projection, so a projection has to be
                // joined before this point.
                heldPool_ = (uint32_t)bytes;
            }
        }
    }
    if (!d.shuffle_after) {
        h = h0;
        w = w0;
        return;
    }
    int8_t* shuffled = reinterpret_cast<int8_t*>(out);
    if (dry_) {
        if (d.shuffle_len < (uint64_t)C)
            fail("layer " + std::to_string(i) + " shuffles " + std::to_string(C) + " channels, its table holds " +
                 std::to_string(d.shuffle_len));
        need(needs_->block, (uint64_t)C * N);
    } else {
        // Channel k becomes channel shuffle[k].
        for (int k = 0; k < C; ++k) {
            // With C=3 and the table 2, 0, 1, plane 0 goes to 2, plane 1 to 0 and plane 2 to 1. An
            // entry outside the range drops its channel.
            const int to = d.shuffle_table[k];
            if (to >= 0 && to < C)
                std::memcpy(shuffled + (size_t)to * N, map + (size_t)k * N, (size_t)N);
        }
    }
    if ((uint32_t)i + 1 < nConv_)
        h = map_to_ring(i, shuffled, C, h, w, true);
}

// Averages its map with the one held in prjOut_, value by value, so both must have the same C x N
// layout. The shuffled planes are written to in, and the pooling reads them from there into out.
void CNNFixEngine::layer_group_pool(uint8_t* in, uint8_t* out, int i, int& h, int& w)
{
    const CnnLayerDesc& d = net_->layers[i];
    int C = 0, N = 0;
    if (!group_product(in, i, h, w, C, N))
        return;
    int8_t* map = reinterpret_cast<int8_t*>(scratch_);
    if (dry_) {
        need(needs_->prjOut, (uint64_t)C * N);
        need(needs_->block, (uint64_t)C * N);
        if (d.shuffle_after && d.shuffle_len < (uint64_t)C)
            fail("layer " + std::to_string(i) + " shuffles more channels than its table holds");
    } else {
        // The mean with the held projection.
        cnnfix_mean_act(map, prjOut_, (size_t)C * N);
        if (d.shuffle_after) {
            int8_t* planes = reinterpret_cast<int8_t*>(in);
            for (int k = 0; k < C; ++k) {
                const int to = d.shuffle_table[k];
                if (to >= 0 && to < C)
                    std::memcpy(planes + (size_t)to * N, map + (size_t)k * N, (size_t)N);
            }
        }
    }
    // Passes the record of the held map just used; the next one describes this layer's own
    // pooling.
    ++poolIndex_;
    if (poolIndex_ >= net_->pool_count) {
        fail("layer " + std::to_string(i) + " has no pooling record");
        h = w = 0;
        return;
    }
    const CnnPool pl = pool_of((int)(nConv_ + nPrj_) + poolIndex_);
    if (pl.sh < 1 || pl.sw < 1) {
        fail("a pooling record of no size");
        h = w = 0;
        return;
    }
    int OH = cnnfix_pool_size(h, pl.ph, pl.sh), OW = cnnfix_pool_size(w, pl.pw, pl.sw);
    if (dry_)
        need(needs_->block, (uint64_t)C * std::max(OH, 0) * std::max(OW, 0));
    else
        maxpool_char(reinterpret_cast<const int8_t*>(in), C, h, w, pl, reinterpret_cast<int8_t*>(out), &OH, &OW);
    ++poolIndex_;
    h = OH;
    w = OW;
}

// Treats in as one vector of K values and makes all M = C x h x w outputs from it, so h and w stay
// as the pooling left them and describe the output.
void CNNFixEngine::layer_dense(uint8_t* in, uint8_t* out, int i, int& h, int& w)
{
    const CnnLayerDesc& d = net_->layers[i];
    const int K = d.in_channels, C = d.num_output;
    const int64_t M = (int64_t)C * std::max(h, 0) * std::max(w, 0);
    // Weights and sums are laid out for a multiple of 32 outputs: C=16, h=1, w=5 give M=80 and
    // M32=96.
    const int64_t M32 = (M + 31) / 32 * 32;
    if (dry_ && (!plain_1x1(d) || d.weight_len < (uint64_t)M32 * K || d.bias_len < (uint64_t)C || C % 8))
        fail("layer " + std::to_string(i) + " is not a dense layer within its arrays");
    if (M < 1 || M32 > INT32_MAX)
        return;
    const CnnFixQ q = next_q();
    if (dry_) {
        need(needs_->block, std::max<uint64_t>((uint64_t)K, (uint64_t)M));
        need(needs_->scratch, (uint64_t)M32 * 2);
        return;
    }
    int16_t* acc = reinterpret_cast<int16_t*>(scratch_);
    k_.calc_neon_fc_char(reinterpret_cast<const int8_t*>(in), static_cast<const int8_t*>(d.weight), K, (int)M, acc);
    requant_s16_to_s8_shift(acc, C, h * w, static_cast<const int32_t*>(d.bias), q, reinterpret_cast<int8_t*>(out));
}

// The input is planar here, as layer_dense leaves it, and is interleaved into scratch_ for the
// kernel; the sums then reuse in. The kernel computes Co channels, padding included, and the int32
// results go to out.
void CNNFixEngine::layer_output(uint8_t* in, uint8_t* out, int i, int& h, int& w)
{
    const CnnLayerDesc& d = net_->layers[i];
    const int K = d.in_channels, Co = alignedOut_;
    if (dry_ && (!plain_1x1(d) || d.weight_len < (uint64_t)Co * K || d.bias_len < (uint64_t)d.num_output))
        fail("the output layer is not a 1x1 layer within its arrays");
    int N = 0;
    if (!map_1x1(i, h, w, N))
        return;
    const int ho = h, wo = w;
    const CnnFixQ q = next_q();
    if (dry_) {
        need(needs_->block, std::max<uint64_t>((uint64_t)K * N, (uint64_t)Co * 8 * 4));
        need(needs_->scratch, (uint64_t)K * std::max(N, 8));
    } else {
        int8_t* x = reinterpret_cast<int8_t*>(scratch_);
        to_interleaved(reinterpret_cast<const int8_t*>(in), N, K, x);
        int16_t* acc = reinterpret_cast<int16_t*>(in);
        k_.calc_neon_cnn_kernel1x1_char_8rows(x, static_cast<const int8_t*>(d.weight), K, Co, N, acc);
        requant_s16_to_s32(acc, Co, static_cast<const int32_t*>(d.bias), d.num_output, q,
                           reinterpret_cast<int32_t*>(out));
    }
    h = ho;
    w = wo;
}

} // namespace WKX
