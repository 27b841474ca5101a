/*
 * Runs a float convolutional network over a stream of integer feature frames and writes 16-bit
 * score rows. start checks the network, prepares its weights and calls run three times in dry
 * mode, where the layers work out shapes and grow buffers without touching map values; real runs
 * depend on those sizes. process normalises frames into a ring and calls run, which lays the ring
 * out as a map, sends it through run_layers and hands the result to emit. slots_ carries past
 * frames and shortcuts between runs, while t_ and R_ count frames placed and rows produced. A
 * successful start must come before process, and stop clears the stream state.
 */
#include "DecoderCNNFloat.h"

#include "DecoderDNNFloat.h"
#include "w_mlp.h"
#include "wkx_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace WKX {

namespace {
constexpr uint64_t kMaxValues = (uint64_t)1 << 26; // per buffer
constexpr int kMaxWidth = 1 << 16;

// Reads a geometry byte as signed: 255 becomes -1, which the below-1 checks catch instead of
// taking it for a huge kernel.
inline int sb(uint8_t v) { return (int8_t)v; }
inline float leaky(float x) { return x < 0.0f ? 0.1f * x : x; }

// Runs of a few values: copies unrolled by their length rather than called.
template <int N>
inline void copy_n(float* __restrict d, const float* __restrict s)
{
    for (int k = 0; k < N; ++k)
        d[k] = s[k];
}
} // namespace

DecoderCNNFloat::DecoderCNNFloat(DenseIsa isa) : k_(dense_kernels(isa)) {}

DecoderCNNFloat::~DecoderCNNFloat() = default;

// Keeps the first reason, as later ones may be mere consequences. A non-empty error_ is also the
// flag that makes start refuse the network and run return early.
void DecoderCNNFloat::fail(const std::string& why)
{
    if (error_.empty())
        error_ = why;
}

// Grows but never shrinks; new cells are zero. Growth may move the storage, so a map pointer taken
// earlier goes stale, which is why dry runs must not read or write map values. Beyond the limit
// the buffer stays as it was and the error is recorded.
void DecoderCNNFloat::need(std::vector<float>& b, uint64_t n)
{
    if (n > kMaxValues) {
        fail("a buffer beyond 256 MiB");
        return;
    }
    if (b.size() < n)
        b.resize((size_t)n, 0.0f);
}

int DecoderCNNFloat::start(const void* network)
{
    // Cleared first, so a failed start leaves process idle instead of running on the previous
    // network.
    net_ = nullptr;
    error_.clear();
    const CNNMemResFloat* net = mem_res_cast<CNNMemResFloat>(static_cast<WkxMemResBase*>(const_cast<void*>(network)));
    if (!net)
        fail("the network is not a float convolutional network");
    else if (net->input_dim < 1 || net->input_dim > kMaxWidth || net->output_count < 1 || !net->mean || !net->var ||
             !net->prior || net->mean_len < (uint64_t)net->input_dim || net->var_len < (uint64_t)net->input_dim ||
             net->prior_len < (uint64_t)net->output_count)
        fail("the network's input or output vectors are short");
    else if (net->conv_count < 1 || net->prj_count < 0 || net->pool_count < 0 ||
             (int64_t)net->conv_count + net->prj_count + net->pool_count > kCnnMaxLayers)
        fail("the network's layer counts are outside its records");
    if (error_.empty()) {
        net_ = net;
        // Indexed by record: the convolutions come first, then the projections.
        plans_.assign((size_t)net->conv_count + net->prj_count, ColPlan{});
        // The plain products' weights, padded for the four-lane product.
        padded_.assign((size_t)net->conv_count + net->prj_count, {});
        for (int r = 0; r < net->conv_count + net->prj_count && error_.empty(); ++r) {
            const CnnLayerDesc& d = net->layers[r];
            // Values under one kernel position over all input channels: 3 high, 16 channels and 3
            // wide give 144.
            const int64_t Kc = (int64_t)sb(d.kernel_h) * d.in_channels * sb(d.kernel_w);
            if (Kc < 1 || Kc > kMaxWidth || d.num_output < 1 || d.num_output > kMaxWidth || !d.weight ||
                d.bias_len < (uint64_t)d.num_output)
                fail("layer " + std::to_string(r) + " has no weights or bias of its shape");
            else if (r == net->conv_count - 2) {
                // The expansion's weights, [Cin][rows] transposed to [rows][Cin].
                const uint64_t rows = (uint64_t)d.num_output * sb(d.kernel_h) * sb(d.kernel_w);
                // Weights that are too short leave padded_[r] empty here; the dry run of expand
                // makes the same length test and refuses the network before the array is read.
                if (sb(d.kernel_h) >= 1 && sb(d.kernel_w) >= 1 && d.weight_len >= rows * d.in_channels) {
                    const float* w = static_cast<const float*>(d.weight);
                    padded_[r].resize((size_t)(rows * d.in_channels));
                    for (uint64_t n = 0; n < rows; ++n)
                        for (int c = 0; c < d.in_channels; ++c)
                            padded_[r][n * d.in_channels + c] = w[(size_t)c * rows + n];
                }
            } else if (d.weight_dim_b == Kc) {
                if (d.weight_len < (uint64_t)d.num_output * Kc) {
                    fail("layer " + std::to_string(r) + " holds fewer weights than its product reads");
                    break;
                }
                // Rounded up to a multiple of 4: 9 weights take 12 cells, and the three extra
                // zeros meet zero cells in the column matrix.
                const int64_t K4 = (Kc + 3) / 4 * 4;
                padded_[r].assign((size_t)(d.num_output * K4), 0.0f);
                const float* w = static_cast<const float*>(d.weight);
                for (int o = 0; o < d.num_output; ++o)
                    std::copy(w + o * Kc, w + (o + 1) * Kc, padded_[r].begin() + o * K4);
            }
        }
    }
    if (error_.empty()) {
        need(ring_, (uint64_t)kWindow * net_->input_dim);
        // The first conv_count slots hold layer histories, the later ones shortcuts. hist is
        // cleared so that the dry runs decide it anew for this network's kernels.
        slots_.resize((size_t)slot_count());
        for (Slot& sl : slots_)
            sl.hist = false;
        // Dry runs: the first ones of a stream and the steady state.
        std::vector<uint16_t> cols(slots_.size());
        // Dry runs advance cols as real ones do, which lets the second and third see the map
        // widths of a running stream. The counts are saved here and put back afterwards, so the
        // stream does not inherit them.
        for (size_t i = 0; i < slots_.size(); ++i)
            cols[i] = slots_[i].cols;
        dry_ = true;
        for (int r = 0; r < 3 && error_.empty(); ++r)
            run(kBlock);
        dry_ = false;
        for (size_t i = 0; i < slots_.size(); ++i)
            slots_[i].cols = cols[i];
    }
    // grow_store is reached only without an error, so net_ is set by then. If it fails, error_ is
    // still empty and the log says "no memory".
    if (!error_.empty() || !grow_store(net_ ? net_->output_count * 2 * store_rows() : 0)) {
        WKX_LOG(ERROR) << "start" << " | " << (error_.empty() ? std::string("no memory") : error_)
                       << WKX_ERR_RET(WMLP_ERROR_INVALID_PARA_VALUE);
        net_ = nullptr;
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    return 0;
}

void DecoderCNNFloat::stop()
{
    // The zeros matter, not just the counts: widen can read held frames while cols is 0. A zero
    // cols also tells run_layers that a shortcut slot has not been filled yet.
    for (Slot& s : slots_) {
        std::fill(s.buf.begin(), s.buf.end(), 0.0f);
        s.cols = 0;
    }
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    t_ = R_ = 0;
    net_ = nullptr;
}

// The mean is subtracted and var multiplies, so var holds scale factors rather than divisors. A
// null x writes zeros after normalisation, the same as a frame equal to the mean.
void DecoderCNNFloat::convert(const int32_t* x)
{
    const int K = net_->input_dim;
    // Counting frames from 1, frame t lands in ring row t % kWindow: frame 1 in row 1, frame 6 in
    // row 0. run relies on this placement.
    float* slot = ring_.data() + (size_t)((t_ + 1) % kWindow) * K;
    for (int k = 0; k < K; ++k)
        slot[k] = x ? ((float)x[k] * (1.0f / 16384.0f) - net_->mean[k]) * net_->var[k] : 0.0f;
    ++t_;
}

void DecoderCNNFloat::push_zero() { convert(nullptr); }

void DecoderCNNFloat::process(bool flush)
{
    if (!net_) {
        nBatch_ = 0;
        return;
    }
    const int b = nBatch_;
    // A batch of kBlock frames is placed and run. A shorter one is taken only while t_ is 0, where
    // it primes the ring without a run: 2 frames give t_ = 2, then 4 more fill the window of 6 and
    // produce 4 rows, so output stays 2 behind. Any other short batch is left in batch_.
    if (b > 0 && b % kBlock == 0) {
        for (int f = 0; f < b; ++f)
            convert(batch_[f].data);
        run(kBlock);
        nBatch_ = 0;
    } else if (t_ == 0) {
        for (int f = 0; f < b; ++f)
            convert(batch_[f].data);
        nBatch_ = 0;
    }
    if (flush && t_ > R_) {
        // Rows still owed. With p = 2 the loop is skipped, four zero frames go in and run(2) emits
        // the two rows. With p = 6 a full zero block comes first. R_ ends equal to the t_ from
        // before the flush, although t_ itself has moved on with the zeros.
        const uint64_t p = t_ - R_;
        for (uint64_t i = 0; i < p / kBlock; ++i) {
            for (int z = 0; z < kBlock; ++z)
                push_zero();
            run(kBlock);
        }
        for (int z = 0; z < kBlock; ++z)
            push_zero();
        run((int)(p % kBlock));
        nBatch_ = 0;
    }
}

void DecoderCNNFloat::run(int n)
{
    const int K = net_->input_dim;
    need(a_, (uint64_t)kWindow * K);
    need(b_, (uint64_t)kWindow * K);
    if (!error_.empty())
        return;
    Map m{a_.data(), 1, K, kWindow};
    if (!dry_)
        for (int i = 0; i < kWindow; ++i) {
            // Picks frames t_ - 5 to t_, oldest first: at t_ = 6, i = 0 gives 13 % 6 = 1, frame 1,
            // and i = 5 gives 18 % 6 = 0, frame 6. The two added windows keep the unsigned sum
            // from wrapping below zero for small t_.
            const float* f = ring_.data() + (size_t)((t_ + kWindow * 2 - 5 + i) % kWindow) * K;
            for (int k = 0; k < K; ++k)
                a_[(size_t)k * kWindow + i] = f[k];
        }
    // a_ and b_ take turns as input and output of the layers, so the final map may lie in either;
    // emit must go through m.v.
    float* other = b_.data();
    run_layers(m, other);
    if (m.H < 1 || m.W < 1 || !error_.empty())
        return;
    emit(m, n);
}

void DecoderCNNFloat::emit(const Map& m, int n)
{
    const int D = net_->output_count;
    const int P = m.H * m.W;
    if (dry_) {
        // A real run reads D channels and up to kBlock positions from the last map, so a smaller
        // one is refused at start.
        if (m.C < D || P < kBlock)
            fail("the last layer leaves fewer outputs than the network's rows");
        need(out_, (uint64_t)D);
        return;
    }
    if (n < 1)
        return;
    const int s = mlp_stride();
    int16_t* rows = place_rows(n, D, s);
    const bool soft = mlp_softmax();
    for (int f = 0; f < n; ++f) {
        for (int j = 0; j < D; ++j)
            out_[j] = m.v[(size_t)j * P + f];
        // Without a place for the rows nothing is scored, yet R_ still advances, which keeps the
        // count a flush works from in step.
        if (rows) {
            int16_t* row = rows + (size_t)f * D;
            if (soft) {
                DecoderDNNFloat::log_softmax(out_.data(), D);
                // The prior is added in the log domain before scaling: a log value of -3.0 with a
                // prior of 1.0 passes -512 to to_score. The branch without softmax leaves the
                // prior out.
                for (int j = 0; j < D; ++j)
                    row[j] = DecoderDNNFloat::to_score((out_[j] + net_->prior[j]) * 256.0f);
            } else {
                for (int j = 0; j < D; ++j)
                    row[j] = DecoderDNNFloat::to_score(out_[j] * 256.0f);
            }
            queue_row(row, s);
        }
        ++R_;
    }
}

// Gathers the inputs of each output position into a column matrix, multiplies it by the weights
// and adds the bias. A collapsed shape returns false with res still set, so the caller can pass
// the shape on. A dry run stops after sizing the buffers and building the plan.
bool DecoderCNNFloat::convolve(int rec, const Map& in, int padW, float* out, Map& res)
{
    const CnnLayerDesc& d = net_->layers[rec];
    const int kh = sb(d.kernel_h), kw = sb(d.kernel_w), sh = sb(d.stride_h), sw = sb(d.stride_w);
    const int dh = sb(d.dilation_h), dw = sb(d.dilation_w), ph = sb(d.pad_h), pw = padW;
    if (dry_ && (kh < 1 || kw < 1 || sh < 1 || sw < 1 || dh < 1 || dw < 1 || ph < 0 || pw < 0))
        fail("layer " + std::to_string(rec) + " has a kernel, stride or dilation below 1");
    if (kh < 1 || kw < 1 || sh < 1 || sw < 1 || dh < 1 || dw < 1) {
        res = Map{out, d.num_output, 0, 0};
        return false;
    }
    const int Ho = (in.H + 2 * ph - dh * (kh - 1) - 1) / sh + 1;
    // A window of 6 frames under a kernel 3 wide, with stride and dilation 1 and no padding, gives
    // (6 - 2 - 1) / 1 + 1 = 4 columns, one per new frame.
    const int Wo = (in.W + 2 * pw - dw * (kw - 1) - 1) / sw + 1;
    res = Map{out, d.num_output, Ho, Wo};
    if (in.H < 1 || in.W < 1 || Ho < 1 || Wo < 1)
        return false;
    const int num_input = d.in_channels, Cin = num_input, Co = d.num_output, P = Ho * Wo;
    const int Kc = kh * num_input * kw, K4 = (Kc + 3) / 4 * 4;
    const int weights_per_output = d.weight_dim_b;
    // Plain means each output has a weight for the whole kernel volume; otherwise an output reads
    // just a slice of the column.
    const bool plain = weights_per_output == Kc;
    if (dry_) {
        if (groups_ && !plain && !d.depthwise && (d.group < 1 || Co % d.group))
            fail("layer " + std::to_string(rec) + " has a group count that does not divide its outputs");
        // Each output reads its Kg weights: Kc in all for the depthwise
        // product, Kc per group member for the grouped one.
        const bool grouped = groups_ && !d.depthwise;
        // For example, Kc = 24 with 8 depthwise outputs reads 8 * 3 weights, and Kc = 24 in 2
        // groups with 4 outputs reads 4 * 12.
        const uint64_t reads = grouped ? (uint64_t)Co * (Kc / std::max<int>(d.group, 1)) : (uint64_t)Co * (Kc / Co);
        if (!plain && d.weight_len < std::max<uint64_t>(reads, (uint64_t)Kc))
            fail("layer " + std::to_string(rec) + " holds fewer weights than its grouped product reads");
        need(col_, (uint64_t)P * K4 + (uint64_t)P * Co);
        // The map it reads: Cin channels of in.H x in.W.
        need(a_, (uint64_t)Cin * in.H * in.W);
        need(b_, (uint64_t)Cin * in.H * in.W);
        need(a_, (uint64_t)Co * P);
        need(b_, (uint64_t)Co * P);
        need(prj_, (uint64_t)Co * P);
        if (!error_.empty())
            return true;
    }
    // The column matrix value-major (value k of position p at k * P + p),
    // so products run across positions, or position-major for the plain
    // product of fewer than 4 positions.
    const bool byValue = !plain || P >= 4;
    if ((size_t)rec >= plans_.size())
        plans_.resize((size_t)rec + 1);
    // Built by the dry runs for each shape a stream meets, so rebuilding it
    // in a real run stays within its capacity.
    ColPlan& pl = plans_[rec];
    // A plan holds a single shape, so a changed map size or padding rebuilds it, while repeated
    // shapes go straight to the copies.
    if (dry_ || pl.H != in.H || pl.W != in.W || pl.pw != pw)
        plan_columns(pl, d, in, pw, Ho, Wo, byValue);
    if (dry_)
        return true;
    float* c = pl.col.data();
    for (const ColGroup& g : pl.groups) {
        const ColRun* r = pl.runs.data() + g.begin;
        const ColRun* e = pl.runs.data() + g.end;
        if (g.st == 1 && g.n == 4)
            for (; r != e; ++r)
                copy_n<4>(c + r->dst, in.v + r->src);
        else if (g.st == 1 && g.n == 8)
            for (; r != e; ++r)
                copy_n<8>(c + r->dst, in.v + r->src);
        else
            for (; r != e; ++r)
                for (uint32_t k = 0; k < g.n; ++k)
                    c[r->dst + k] = in.v[r->src + (size_t)k * g.st];
    }
    const float* bias = static_cast<const float*>(d.bias);
    if (plain && byValue) {
        k_.planar(padded_[rec].data(), Co, K4, c, P, out);
        for (int o = 0; o < Co; ++o)
            for (int p = 0; p < P; ++p)
                out[(size_t)o * P + p] += bias[o];
    } else if (plain) {
        // Uses the cells after the P * K4 column values, which plan_columns reserves for this. The
        // loop below then turns the products channel-major and adds the bias.
        float* pm = c + (size_t)P * K4; // position-major products
        k_.product(padded_[rec].data(), Co, K4, c, P, pm);
        for (int o = 0; o < Co; ++o)
            for (int p = 0; p < P; ++p)
                out[(size_t)o * P + p] = pm[(size_t)p * Co + o] + bias[o];
    } else {
        // Grouped and depthwise sums run in order of k, each position alone.
        const bool grouped = groups_ && !d.depthwise;
        const int G = grouped ? std::max(d.group, 1) : Co, Cg = Co / G, Kg = Kc / G;
        const float* w = static_cast<const float*>(d.weight);
        for (int g = 0; g < G; ++g)
            for (int o = 0; o < Cg; ++o) {
                const int oc = g * Cg + o;
                float* y = out + (size_t)oc * P;
                // Outputs of a group share its column slice; a depthwise output has its own. With
                // Kc = 24, G = 2 and Co = 4, outputs 0 and 1 read values 0 to 11, outputs 2 and 3
                // read 12 to 23. With 8 depthwise outputs, output o reads the 3 values from 3 * o.
                dense_planar_ordered(w + (size_t)oc * Kg, Kg, c + (size_t)(grouped ? g * Kg : oc * Kg) * P, P, y);
                for (int p = 0; p < P; ++p)
                    y[p] += bias[oc];
            }
    }
    return true;
}

void DecoderCNNFloat::plan_columns(ColPlan& pl, const CnnLayerDesc& d, const Map& in, int pw, int Ho, int Wo,
                                   bool byValue)
{
    const int kh = sb(d.kernel_h), kw = sb(d.kernel_w), sh = sb(d.stride_h), sw = sb(d.stride_w);
    const int dh = sb(d.dilation_h), dw = sb(d.dilation_w), ph = sb(d.pad_h), Cin = d.in_channels;
    const int P = Ho * Wo, Kc = kh * Cin * kw, K4 = (Kc + 3) / 4 * 4;
    const size_t cells = (size_t)P * K4 + (size_t)P * d.num_output; // the position-major products after
    if (pl.col.size() < cells)
        pl.col.resize(cells);
    // Cells that no run covers, for padding and for rounding up to K4, rely on these zeros. The
    // product area behind them is overwritten before it is read.
    std::fill(pl.col.begin(), pl.col.begin() + (size_t)P * K4, 0.0f);
    pl.runs.clear();
    pl.H = in.H;
    pl.W = in.W;
    pl.pw = pw;
    // The columns [lo, hi) of n steps of stride st from x0 that fall inside
    // a row of Wi values.
    const auto inside = [](int x0, int st, int n, int Wi, int& lo, int& hi) {
        // lo rounds up to the first step at column 0 or later, hi is one past the last step
        // inside. From x0 = -1 with st = 2, n = 4 and Wi = 5, lo = 1 and hi = 3: steps 1 and 2
        // read columns 1 and 3, and step 3 would read column 5.
        lo = x0 >= 0 ? 0 : std::min(n, (-x0 + st - 1) / st);
        hi = x0 >= Wi ? 0 : std::min(n, (Wi - 1 - x0) / st + 1);
        hi = std::max(hi, lo);
    };
    const auto add = [&](size_t dst, int ch, int y, int x0, int st, int lo, int hi) {
        // A row above or below the map is padding: no run is added and its cells stay zero.
        if (y < 0 || y >= in.H || hi <= lo)
            return;
        pl.runs.push_back(ColRun{(uint32_t)(dst + lo), (uint32_t)(((size_t)ch * in.H + y) * in.W + x0 + lo * st),
                                 (uint32_t)(hi - lo), (uint32_t)st});
    };
    if (byValue) {
        for (int ch = 0; ch < Cin; ++ch)
            for (int i = 0; i < kh; ++i)
                for (int j = 0; j < kw; ++j) {
                    // A run here follows the output columns, so it steps by the stride; in the
                    // position-major branch it follows the kernel columns and steps by the
                    // dilation.
                    const size_t row = (size_t)((ch * kh + i) * kw + j) * P;
                    const int x0 = j * dw - pw;
                    int lo, hi;
                    inside(x0, sw, Wo, in.W, lo, hi);
                    for (int ho = 0; ho < Ho; ++ho)
                        add(row + (size_t)ho * Wo, ch, ho * sh - ph + i * dh, x0, sw, lo, hi);
                }
    } else {
        for (int ho = 0; ho < Ho; ++ho)
            for (int wo = 0; wo < Wo; ++wo) {
                // Moves on by kw even when add skips a row, so the values stay in line with their
                // weights.
                size_t at = (size_t)(ho * Wo + wo) * K4;
                const int x0 = wo * sw - pw;
                int lo, hi;
                inside(x0, dw, kw, in.W, lo, hi);
                for (int ch = 0; ch < Cin; ++ch)
                    for (int i = 0; i < kh; ++i, at += kw)
                        add(at, ch, ho * sh - ph + i * dh, x0, dw, lo, hi);
            }
    }
    // Runs write separate cells, so they may be copied in any order. Sorting brings equal step and
    // length together, which the grouping below needs to form one group per pair.
    std::sort(pl.runs.begin(), pl.runs.end(), [](const ColRun& a, const ColRun& b) {
        return a.st != b.st ? a.st < b.st : a.n != b.n ? a.n < b.n : a.dst < b.dst;
    });
    pl.groups.clear();
    for (uint32_t i = 0; i < (uint32_t)pl.runs.size(); ++i)
        if (i == 0 || pl.runs[i].n != pl.runs[i - 1].n || pl.runs[i].st != pl.runs[i - 1].st)
            pl.groups.push_back(ColGroup{pl.runs[i].n, pl.runs[i].st, i, i + 1});
        else
            pl.groups.back().end = i + 1;
}

void DecoderCNNFloat::max_pool(int rec, const Map& in, float* out, Map& res)
{
    const CnnPool pl{sb(net_->layers[rec].kernel_h), sb(net_->layers[rec].kernel_w), sb(net_->layers[rec].pad_h),
                     sb(net_->layers[rec].pad_w),    sb(net_->layers[rec].stride_h), sb(net_->layers[rec].stride_w)};
    if (pl.sh < 1 || pl.sw < 1 || pl.ph < 0 || pl.pw < 0) {
        fail("pooling record " + std::to_string(rec) + " has a stride below 1");
        res = Map{out, in.C, 0, 0};
        return;
    }
    // A ceil pooling: the padded size over the stride, rounded up.
    const int Hp = (in.H + 2 * pl.ph + pl.sh - 1) / pl.sh, Wp = (in.W + 2 * pl.pw + pl.sw - 1) / pl.sw;
    res = Map{out, in.C, Hp, Wp};
    if (dry_) {
        need(a_, (uint64_t)in.C * Hp * Wp);
        need(b_, (uint64_t)in.C * Hp * Wp);
        return;
    }
    for (int c = 0; c < in.C; ++c)
        for (int y = 0; y < Hp; ++y)
            for (int x = 0; x < Wp; ++x) {
                // The window is clipped to the map, so padding does not compete in the maximum. A
                // window that covers no value yields minus infinity.
                const int y0 = std::max(y * pl.sh - pl.ph, 0), y1 = std::min(y * pl.sh - pl.ph + pl.kh, in.H);
                const int x0 = std::max(x * pl.sw - pl.pw, 0), x1 = std::min(x * pl.sw - pl.pw + pl.kw, in.W);
                float m = -std::numeric_limits<float>::infinity();
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx)
                        m = std::max(m, in.v[((size_t)c * in.H + yy) * in.W + xx]);
                out[((size_t)c * Hp + y) * Wp + x] = m;
            }
}

// Whether a layer has a history is settled in the dry runs and then stays fixed for the stream,
// since run_layers picks the successor's padding from it.
void DecoderCNNFloat::make_history(int l, const Map& m, int keep, int reach)
{
    if (!dry_ || slots_[l].hist || (size_t)l + 1 >= (size_t)net_->conv_count)
        return;
    if (sb(net_->layers[l + 1].kernel_w) > 1 && (m.H > 1 || m.W > 1)) {
        slots_[l].hist = true;
        slots_[l].width = (uint32_t)std::max({keep, reach, 1});
        need(slots_[l].buf, (uint64_t)m.C * m.H * slots_[l].width);
    }
}

void DecoderCNNFloat::widen(int l, Map& m, float*& other, int keep, int reach, bool atLeastOne)
{
    Slot& s = slots_[l];
    // With keep = 2, reach = 1 and a map of 4 columns, the first run has cols = 0, so one zero
    // frame goes in front and the map is 5 wide. It keeps 2 frames, so the next run puts 2 in
    // front and is 6 wide.
    const int u0 = std::max((int)s.cols, reach);
    int u = u0 == 0 && atLeastOne ? 1 : std::max(u0, 0);
    if (!dry_ && (uint32_t)u > s.width) // sized by the dry runs; never read past the slot
        u = (int)s.width;
    const int Wn = m.W + u;
    const int kept = std::max(0, std::min(keep, Wn));
    const uint32_t width = (uint32_t)std::max({keep, reach, u, 1});
    if (dry_) {
        if (s.width < width || s.buf.size() < (size_t)m.C * m.H * width) {
            s.width = std::max(s.width, width);
            need(s.buf, (uint64_t)m.C * m.H * s.width);
        }
        need(a_, (uint64_t)m.C * m.H * Wn);
        need(b_, (uint64_t)m.C * m.H * Wn);
        s.cols = (uint16_t)kept;
        m.W = Wn;
        return;
    }
    const uint32_t sw = s.width;
    // Each (channel, row) of the slot holds its latest frames right-aligned.
    for (int c = 0; c < m.C; ++c)
        for (int y = 0; y < m.H; ++y) {
            // Held frames are copied out before the slot is rewritten. The new history comes from
            // the widened row, so a map narrower than keep still carries older frames over.
            float* held = s.buf.data() + ((size_t)c * m.H + y) * sw;
            const float* src = m.v + ((size_t)c * m.H + y) * m.W;
            float* dst = other + ((size_t)c * m.H + y) * Wn;
            // Plain loops: their counts are the same for every row.
            for (int k = 0; k < u; ++k)
                dst[k] = held[sw - u + k];
            for (int k = 0; k < m.W; ++k)
                dst[u + k] = src[k];
            for (uint32_t k = 0; k < sw - kept; ++k)
                held[k] = 0.0f;
            for (int k = 0; k < kept; ++k)
                held[sw - kept + k] = dst[Wn - kept + k];
        }
    s.cols = (uint16_t)kept;
    // The widened copy becomes the map and the old buffer is free for the next layer's output.
    std::swap(m.v, other);
    m.W = Wn;
}

// A transposed convolution done as dot products: each output value pairs an input vector of Cin
// values with one row of the transposed weights.
void DecoderCNNFloat::expand(int rec, Map& m, float* out)
{
    const CnnLayerDesc& d = net_->layers[rec];
    const int kh = sb(d.kernel_h), kw = sb(d.kernel_w), sh = sb(d.stride_h), sw = sb(d.stride_w);
    const int H2 = sh * (m.H - 1) - 2 * sb(d.pad_h) + sb(d.dilation_h) * (kh - 1) + 1;
    const int W2 = sw * (m.W - 1) - 2 * sb(d.pad_w) + sb(d.dilation_w) * (kw - 1) + 1;
    const int Cin = d.in_channels, Co = d.num_output, HW = m.H * m.W;
    const int64_t rows = (int64_t)Co * kh * kw; // of the transposed weights
    if (dry_) {
        // The weights have Co * kh * kw rows while the product walks Co * H2 * W2 of them, so an
        // output area above the kernel's would read past the end.
        if (H2 >= 1 && W2 >= 1 && (int64_t)H2 * W2 > (int64_t)kh * kw)
            fail("the expansion layer's output is larger than its kernel");
        if (d.weight_len < (uint64_t)(rows * Cin) || kh < 1 || kw < 1)
            fail("the expansion layer holds fewer weights than it reads");
        need(col_, (uint64_t)std::max<int64_t>(rows * Cin, 0));
        need(a_, (uint64_t)std::max(Co * H2 * W2 * HW, 0) + (uint64_t)HW * Cin);
        need(b_, (uint64_t)std::max(Co * H2 * W2 * HW, 0) + (uint64_t)HW * Cin);
    }
    if (H2 < 1 || W2 < 1 || HW < 1) {
        m = Map{out, Co, H2, W2};
        return;
    }
    if (!dry_) {
        const float* T = padded_[rec].data();
        const float* bias = static_cast<const float*>(d.bias);
        const int64_t N = (int64_t)Co * H2 * W2;
        for (int64_t n = 0; n < N; ++n)
            for (int mm = 0; mm < HW; ++mm) {
                float a = 0.0f;
                for (int c = 0; c < Cin; ++c)
                    a += m.v[(size_t)mm * Cin + c] * T[n * Cin + c];
                // n counts through the H2 * W2 cells of one channel before the next, so with 4
                // cells n = 0 to 3 take bias 0 and n = 4 to 7 take bias 1.
                out[n * HW + mm] = a + bias[n / (H2 * W2)];
            }
    }
    m = Map{out, Co, H2, W2};
}

// Layers alternate between the two map buffers. r counts the projections made, giving shortcut
// slot Lc + r, and q counts the pools used. A map that collapses ends the pass early, and run then
// emits nothing.
void DecoderCNNFloat::run_layers(Map& m, float*& other)
{
    const int Lc = net_->conv_count, Np = net_->prj_count, Npool = net_->pool_count;
    int r = 0, q = 0;
    for (int l = 0; l < Lc; ++l) {
        const CnnLayerDesc& d = net_->layers[l];
        if (l == Lc - 2) {
            float* spare = m.v;
            expand(l, m, other);
            other = spare;
            if (m.H < 1 || m.W < 1)
                return;
            continue;
        }
        // Where the previous layer keeps a history, real past frames already precede the map, so
        // frame padding would add columns. The first layer gets none either, as the ring supplies
        // its context.
        const bool padded = l > 0 && !slots_[l - 1].hist;
        Map o;
        if (!convolve(l, m, padded ? sb(d.pad_w) : 0, other, o)) {
            m.H = o.H;
            m.W = o.W;
            return;
        }
        const size_t sz = (size_t)o.C * o.H * o.W;
        if (d.sum_after) {
            // Holds the latest shortcut. It is added before prj_ replaces it, so from the second
            // run on the sum uses the previous run's projection.
            Slot& sc = slots_[(size_t)Lc + r - 1 < slots_.size() ? Lc + r - 1 : 0];
            if (dry_) {
                need(sc.buf, sz);
            } else {
                for (size_t k = 0; k < sz; ++k)
                    o.v[k] += sc.buf[k];
            }
            if (r <= Np) {
                if (dry_)
                    need(prj_, sz);
                else
                    std::copy(prj_.begin(), prj_.begin() + sz, sc.buf.begin());
                sc.cols = (uint16_t)o.W;
                // After the last projection's sum, the sum itself, before activation, goes into
                // the following slot. Raising r past Np makes later sum layers add that slot
                // within the same run and leave it unchanged.
                if (r == Np && (size_t)(Lc + r) < slots_.size()) {
                    Slot& nx = slots_[Lc + r];
                    if (dry_)
                        need(nx.buf, sz);
                    else
                        std::copy(o.v, o.v + sz, nx.buf.begin());
                    nx.cols = (uint16_t)o.W;
                    ++r;
                }
            }
        }
        if (d.pool_after && r < Np) {
            Map pr;
            const int P = Lc + r;
            const Map src{o.v, d.num_output, o.H, o.W};
            need(prj_, sz);
            // The projection reads the layer's output before activation and pooling. Its result
            // stays in prj_ until the next sum layer stores it, so nothing in between may
            // overwrite prj_.
            if (convolve(P, src, sb(net_->layers[P].pad_w), prj_.data(), pr)) {
                Slot& ps = slots_[Lc + r];
                const size_t psz = (size_t)pr.H * pr.W * d.num_output;
                if (dry_) {
                    need(ps.buf, psz);
                    need(prj_, (uint64_t)pr.C * pr.H * pr.W);
                } else if (ps.cols == 0) {
                    // On a stream's first run there is no earlier projection, so the slot takes
                    // the current one and the sum adds that.
                    std::copy(prj_.begin(), prj_.begin() + std::min(psz, prj_.size()), ps.buf.begin());
                }
                if (ps.cols == 0)
                    ps.cols = (uint16_t)pr.W;
            }
            ++r;
        }
        // The last layer stays linear, because emit applies the softmax or scales the raw values.
        if (l != Lc - 1 && !dry_)
            for (size_t k = 0; k < sz; ++k)
                o.v[k] = leaky(o.v[k]);
        float* spare = m.v;
        m = o;
        if (d.pool_after && q < Npool) {
            Map pooled;
            // Pools into col_ as scratch and copies the result back over m.v, since the other map
            // buffer is not handed over until afterwards.
            max_pool(Lc + Np + q, m, col(), pooled);
            if (!dry_)
                std::copy(col(), col() + (size_t)pooled.C * pooled.H * pooled.W, m.v);
            else
                need(col_, (uint64_t)pooled.C * pooled.H * pooled.W);
            m.H = pooled.H;
            m.W = pooled.W;
            ++q;
        }
        other = spare;
        if (l + 1 < Lc && m.H > 0 && m.W > 0) {
            const CnnLayerDesc& nx = net_->layers[l + 1];
            // A kernel k2 wide needs k2 - 1 earlier frames. reach is the least number put in front
            // even when fewer are held, lowered by dilation_w_right.
            const int k2 = sb(nx.kernel_w), reach = (k2 - 1) - sb(nx.dilation_w_right);
            make_history(l, m, k2 - 1, reach);
            if (slots_[l].hist)
                widen(l, m, other, k2 - 1, reach);
        }
        if (m.H < 1 || m.W < 1)
            return;
    }
}

} // namespace WKX
