/*
 * Runs one pass of the network over a map that moves between two buffers, m.v and other. Each
 * convolution writes into the spare one, and the layer then clamps, adds or joins stored branches,
 * pools new ones, applies the leaky slope and shuffles channels. Slots are laid out as one per
 * layer, then the projections, then the pools, and Count carries the position in the last two
 * groups from layer to layer. With dry_ set, the same walk handles no values and only sizes
 * buffers and checks shapes, so both modes must take the same branches.
 */
#include "DecoderCNNFloatShuffle.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace WKX {

namespace {
// Descriptor bytes are read as signed, so 255 means -1.
inline int sb(uint8_t v) { return (int8_t)v; }
inline void clamp6(float* v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        v[i] = std::min(6.0f, std::max(-6.0f, v[i]));
}
inline void leaky(float* v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (v[i] < 0.0f)
            v[i] *= 0.1f;
}
inline size_t size_of(const DecoderCNNFloat::Map& m) { return (size_t)m.C * m.H * m.W; }
} // namespace

void DecoderCNNFloatShuffle::store(Slot& s, const float* v, size_t n, int cols)
{
    // The slot's index comes from its address, so s must be an element of slots_ and not a copy.
    const size_t i = (size_t)(&s - slots_.data());
    if (stored_.size() < slots_.size())
        stored_.resize(slots_.size(), 0);
    if (dry_)
        need(s.buf, n);
    else
        std::copy(v, v + std::min(n, s.buf.size()), s.buf.begin());
    // A nonzero cols marks the slot as filled. Callers test it for 0 before storing, which keeps a
    // waiting branch from being overwritten.
    s.cols = (uint16_t)cols;
    stored_[i] = n;
}

// The stored branch must hold at least as many values as the map, since the sum runs over the
// map's size.
void DecoderCNNFloatShuffle::add_branch(Slot& s, Map& m)
{
    const size_t sz = size_of(m);
    if (dry_)
        need(s.buf, sz);
    else
        for (size_t i = 0; i < sz; ++i)
            m.v[i] += s.buf[i];
    s.cols = 0;
}

void DecoderCNNFloatShuffle::shuffle(int l, Map& m, float* other)
{
    const CnnLayerDesc& d = net_->layers[l];
    if (dry_) {
        // The real pass indexes the table by channel without a check, so its length is settled
        // here.
        if (d.shuffle_len < (uint64_t)m.C)
            fail("layer " + std::to_string(l) + " shuffles more channels than its table holds");
        return;
    }
    // Output channel c is the first input channel j with table[j] = c, else 0.
    const size_t P = (size_t)m.H * m.W;
    for (int c = 0; c < m.C; ++c) {
        int from = 0;
        // With the table 1, 2, 0, output 0 takes input channel 2, output 1 takes 0 and output 2
        // takes 1.
        for (int j = 0; j < m.C; ++j)
            if (d.shuffle_table[j] == c) {
                from = j;
                break;
            }
        std::copy(m.v + from * P, m.v + (from + 1) * P, other + c * P);
    }
    // Copied back rather than swapped, so the caller's two pointers keep their roles.
    std::copy(other, other + m.C * P, m.v);
}

void DecoderCNNFloatShuffle::join(Map& m, float*& other, const float* held, size_t n, bool clampAll)
{
    const size_t P = (size_t)m.H * m.W, sz = size_of(m);
    if (dry_) {
        need_map(n + sz);
    } else {
        std::copy(held, held + n, other);
        std::copy(m.v, m.v + sz, other + n);
        // The joined map was built in other, so the swap makes it current and leaves the old
        // buffer as the spare.
        std::swap(m.v, other);
        if (clampAll)
            clamp6(m.v, n + sz);
    }
    // Held values count as whole channels of the map's plane: 96 values over a plane of 48 add 2
    // channels. An empty plane adds none.
    m.C += P ? (int)(n / P) : 0;
}

void DecoderCNNFloatShuffle::entry_layer(int l, Map& m, float*& other, Count& n)
{
    const int Lc = net_->conv_count, Np = net_->prj_count, Npool = net_->pool_count;
    const CnnLayerDesc& d = net_->layers[l];
    const size_t sz = size_of(m);
    if (!dry_)
        clamp6(m.v, sz);
    if (d.sum_after && n.c < Npool) {
        add_branch(slots_[Lc + Np + n.c], m);
        ++n.c;
    }
    // The projection reads the clamped map before the leaky slope changes it. n.b stays put here;
    // the join in block_layer advances it.
    if (d.pool_after && n.b < Np) {
        Map pr;
        need(prj_, sz);
        if (convolve(Lc + n.b, m, sb(net_->layers[Lc + n.b].pad_w), prj_.data(), pr)) {
            need(prj_, size_of(pr));
            if (slots_[Lc + n.b].cols == 0)
                store(slots_[Lc + n.b], prj_.data(), size_of(pr), pr.W);
        }
    }
    if (d.relu_after && !dry_)
        leaky(m.v, sz);
    if (d.shuffle_after)
        shuffle(l, m, other);
    if (d.pool_after && n.c < Npool) {
        Map pooled;
        max_pool(Lc + Np + n.c, m, col(), pooled);
        if (dry_)
            need(col_, size_of(pooled));
        else
            std::copy(col(), col() + size_of(pooled), m.v);
        m.H = pooled.H;
        m.W = pooled.W;
        ++n.c;
    }
    // Layer Lc - 2 is the expansion, not a convolution, so the layer before it prepares no
    // history.
    if (l != Lc - 3 && l + 1 < Lc && m.H > 0 && m.W > 0) {
        const CnnLayerDesc& nx = net_->layers[l + 1];
        const int k2 = sb(nx.kernel_w), reach = (k2 - 1) - sb(nx.dilation_w_right);
        make_history(l, m, k2 - 1, reach);
        if (slots_[l].hist)
            widen(l, m, other, k2 - 1, reach);
    }
}

void DecoderCNNFloatShuffle::block_layer(int l, Map& m, float*& other, Count& n)
{
    const int Lc = net_->conv_count, Np = net_->prj_count, Npool = net_->pool_count;
    const CnnLayerDesc& d = net_->layers[l];
    const size_t sz = size_of(m);
    if (l != Lc - 1 && !dry_)
        clamp6(m.v, sz);
    // Adds the branch last counted, hence n.c - 1, and leaves the count alone.
    if (d.sum_after && n.c >= 1 && n.c <= Npool)
        add_branch(slots_[Lc + Np + n.c - 1], m);
    if (d.concat_after) {
        if (stored_.size() < slots_.size())
            stored_.resize(slots_.size(), 0);
        if (n.b < Np) {
            Slot& s = slots_[Lc + n.b];
            const size_t len = stored_[Lc + n.b];
            join(m, other, s.buf.data(), len, true);
            // Refilled only after the join, so while the slot stays filled the next run joins the
            // projection made in this one.
            store(s, prj_.data(), std::min(len, prj_.size()), s.cols);
            ++n.b;
        } else if (n.c != 2 && n.c < Npool) {
            Slot& s = slots_[Lc + Np + n.c];
            join(m, other, s.buf.data(), stored_[Lc + Np + n.c], true);
            s.cols = 0;
            ++n.c;
        } else if (n.c == 2) {
            // The pooling earlier in this run has already advanced k_. If it wrote delayed_[1] at
            // k_ = 4, this reads delayed_[2], written at k_ = 2, two runs before. The double
            // modulo keeps the index from going negative while k_ is below 3.
            const std::vector<float>& h = delayed_[((k_ - 3) % 3 + 3) % 3];
            join(m, other, h.data(), std::min(z_, h.size()), false);
            ++n.c;
        }
        if (dry_)
            need(col_, size_of(m));
    }
    if (d.pool_after && n.c < Npool) {
        Map pooled;
        const bool delayed = n.c == 2;
        std::vector<float>& into = delayed ? delayed_[k_ % 3] : pool_;
        if (dry_) {
            const CnnLayerDesc& pr = net_->layers[Lc + Np + n.c];
            const int sh = sb(pr.stride_h), sw = sb(pr.stride_w);
            if (sh >= 1 && sw >= 1) {
                // An upper bound that ignores the kernel, taken before pooling writes anything:
                // height 5, pad 1 and stride 2 give (5 + 2 + 1) / 2 = 4.
                const size_t psz = (size_t)m.C * ((m.H + 2 * sb(pr.pad_h) + sh - 1) / sh) *
                                   ((m.W + 2 * sb(pr.pad_w) + sw - 1) / sw);
                if (delayed)
                    for (std::vector<float>& b : delayed_)
                        need(b, psz);
                else
                    need(pool_, psz);
            }
        }
        max_pool(Lc + Np + n.c, m, into.data(), pooled);
        const size_t psz = size_of(pooled);
        if (delayed) {
            z_ = psz;
            if (!dry_) {
                // Clamped here because the delayed join passes clampAll as false. The other
                // branches are stored unclamped, and their join clamps them.
                clamp6(into.data(), psz);
                ++k_;
            }
        } else {
            Slot& s = slots_[Lc + Np + n.c];
            if (s.cols == 0)
                store(s, into.data(), psz, pooled.W);
            if (!dry_)
                clamp6(into.data(), psz);
        }
    }
    if (d.relu_after && !dry_)
        leaky(m.v, size_of(m));
    if (d.shuffle_after)
        shuffle(l, m, other);
    if (l != Lc - 1 && l + 1 < Lc && m.H > 0 && m.W > 0) {
        const CnnLayerDesc& nx = net_->layers[l + 1];
        // Successive windows of the next layer share kernel minus stride columns: kernel 5 with
        // stride 2 shares 3.
        const int k2 = sb(nx.kernel_w), s2 = sb(nx.stride_w), r2 = sb(nx.dilation_w_right);
        make_history(l, m, k2 - s2, k2 - s2 - r2);
        if (slots_[l].hist)
            widen(l, m, other, k2 - s2, k2 - s2 - r2, true);
    }
}

void DecoderCNNFloatShuffle::run_layers(Map& m, float*& other)
{
    const int Lc = net_->conv_count;
    Count n;
    for (int l = 0; l < Lc; ++l) {
        // The convolution's input buffer becomes the spare once its output is the current map.
        float* spare = m.v;
        if (l == Lc - 2) {
            expand(l, m, other);
            other = spare;
        } else {
            // Width padding applies only where the previous layer left no history to widen the map
            // with; layer 0 gets none.
            const bool padded = l > 0 && !slots_[l - 1].hist;
            Map o;
            const bool ok = convolve(l, m, padded ? sb(net_->layers[l].pad_w) : 0, other, o);
            m = o;
            other = spare;
            if (!ok)
                return;
            if (dry_)
                need(col_, 2 * size_of(m));
            if (l == 0 || l == Lc - 3)
                entry_layer(l, m, other, n);
            else
                block_layer(l, m, other, n);
        }
        // An empty map or a recorded error ends the walk before a later layer can use the shape.
        if (m.H < 1 || m.W < 1 || !error().empty())
            return;
    }
}

} // namespace WKX
