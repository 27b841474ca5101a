/*
 * Takes a fixed-point convolution layer from its 8- or 16-bit map to a requantised, pooled one. A
 * layer's 32-bit sums come from patch matrices multiplied elsewhere or from winograd_conv3x3,
 * which widens the map into a padded copy, transforms 4 x 4 windows, multiplies them by the kernel
 * planes and turns each product tile into 2 x 2 outputs. add_bias and the requant steps then work
 * in place on those sums, and requant8 leaves packed bytes in the layout the pools read. Nothing
 * is allocated here: callers own every buffer, and the only lasting data is the constant table of
 * SSE2 block functions.
 */
#include "fcnn_fix_kernels.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace WKX {
namespace fcnnfix {

namespace {

// T is the element type here, so the frame count is T_. The output is written while the map is
// still being read, so the two must not overlap; out needs T_ * W * Cin * kh * kw elements.
template <class T>
void im2col(const T* in, int32_t Cin, int32_t T_, int32_t W, int32_t kh, int32_t kw, int32_t ph, int32_t pw, T* out)
{
    const size_t K = (size_t)Cin * kh * kw;
    for (int32_t t = 0; t < T_; ++t)
        for (int32_t w = 0; w < W; ++w) {
            T* row = out + ((size_t)t * W + w) * K;
            for (int32_t c = 0; c < Cin; ++c)
                for (int32_t i = 0; i < kh; ++i) {
                    // The kernel's origin moves back by the padding: with ph = 1, frame t = 0 and
                    // kernel row i = 0 give r = -1, which lies outside and yields zeros.
                    const int32_t r = t + i - ph;
                    for (int32_t j = 0; j < kw; ++j) {
                        const int32_t q = w + j - pw;
                        const bool inside = r >= 0 && r < T_ && q >= 0 && q < W;
                        // With kh = kw = 3, channel 1, kernel row 2, column 0 lands at (1 * 3 + 2)
                        // * 3 + 0 = 15 of the row. The map is indexed only when inside holds, so
                        // out-of-range positions are not read.
                        row[((size_t)c * kh + i) * kw + j] = inside ? in[((size_t)c * T_ + r) * W + q] : T(0);
                    }
                }
        }
}

} // namespace

void im2col16(const int16_t* in, int32_t Cin, int32_t T, int32_t W, int32_t kh, int32_t kw, int32_t ph, int32_t pw,
              int16_t* out)
{
    im2col(in, Cin, T, W, kh, kw, ph, pw, out);
}

void im2col8(const int8_t* in, int32_t Cin, int32_t T, int32_t W, int32_t kh, int32_t kw, int32_t ph, int32_t pw,
             int8_t* out)
{
    im2col(in, Cin, T, W, kh, kw, ph, pw, out);
}

// Not an in-place step: out is filled column by column while in is still needed, so the buffers
// must be distinct.
void transpose(const int32_t* in, int64_t rows, int32_t cols, int32_t* out)
{
    for (int64_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            out[(size_t)c * rows + r] = in[(size_t)r * cols + c];
}

void add_bias(int32_t* x, int32_t C, int64_t N, const int32_t* bias, int32_t d)
{
    // The shift's direction chosen once, so that each loop is one vector form.
    for (int32_t c = 0; c < C; ++c) {
        // Unsigned access makes the left shift and the addition wrap modulo 2^32, where signed
        // arithmetic could overflow.
        uint32_t* row = reinterpret_cast<uint32_t*>(x + (size_t)c * N);
        const uint32_t add = (uint32_t)bias[c];
        if (d >= 0 && d <= 31) {
            for (int64_t i = 0; i < N; ++i)
                row[i] = (row[i] << d) + add;
        } else if (d < 0 && d >= -31) {
            // The cast back to signed makes this an arithmetic shift that rounds downwards: -5
            // with d = -1 becomes -3, not -2.
            for (int64_t i = 0; i < N; ++i)
                row[i] = (uint32_t)((int32_t)row[i] >> -d) + add;
        } else {
            // A shift count of 32 or more is undefined in C++, so the old value is dropped
            // altogether and the bias alone remains, for negative inputs too.
            for (int64_t i = 0; i < N; ++i)
                row[i] = add;
        }
    }
}

namespace {

// Sixteen values of requant8 from x into out: the scalar steps lane by lane
// in single precision, and round half away from zero from the truncation
// and the (exact) fraction, which equals truncating y +- 0.5 in double.
inline void requant8_16(const int32_t* x, float a, float b, float s, int8_t* out)
{
    const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b), vs = _mm_set1_ps(s);
    // The clamp sits one past the int8 range on both sides, so the conversion cannot overflow and
    // the rounding step still sees the fraction near the ends; the final saturating packs bring
    // 128 to 127 and -129 to -128.
    const __m128 lo = _mm_set1_ps(-129.0f), hi = _mm_set1_ps(128.0f), half = _mm_set1_ps(0.5f);
    __m128i r[4];
    for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 4 * q));
        // SSE2 has no signed 32-bit maximum, so the comparison mask zeroes every lane that is not
        // positive.
        const __m128i relu = _mm_and_si128(v, _mm_cmpgt_epi32(v, _mm_setzero_si128()));
        const __m128 y = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(relu), va), vb), vs);
        // NaN lanes end as 0; the others are clamped before the conversion.
        const __m128 ordered = _mm_cmpord_ps(y, y);
        // The ordered mask has to come from y and not from yc: _mm_max_ps returns its second
        // operand for a NaN, so after this line a NaN lane looks like an ordinary -129.
        const __m128 yc = _mm_min_ps(_mm_max_ps(y, lo), hi);
        const __m128i t = _mm_cvttps_epi32(yc);
        // For y = -2.5, t is -2 and frac is -0.5, so down is -1 and the lane ends at -3; for 2.5,
        // up is -1 and subtracting it gives 3.
        const __m128 frac = _mm_sub_ps(yc, _mm_cvtepi32_ps(t));
        const __m128i up = _mm_castps_si128(_mm_cmpge_ps(frac, half));
        const __m128i down = _mm_castps_si128(_mm_cmple_ps(frac, _mm_sub_ps(_mm_setzero_ps(), half)));
        // up is -1 where the value rounds away upward: subtract it.
        r[q] = _mm_and_si128(_mm_add_epi32(_mm_sub_epi32(t, up), down), _mm_castps_si128(ordered));
    }
    // Two signed saturating packs, 32 to 16 and then 16 to 8 bits, keep the sixteen values in
    // input order.
    const __m128i w = _mm_packs_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), w);
}

} // namespace

void requant8(int32_t* x, int32_t C, int64_t N, const float* a, const float* b, float s)
{
    // Byte k is written after word k is read, and lies before every word
    // still to be read.
    int8_t* out = reinterpret_cast<int8_t*>(x);
    for (int32_t c = 0; c < C; ++c) {
        // The same base counts words on the read side and bytes on the write side, so channel c
        // ends up at byte c * N with no gaps between channels.
        const size_t base = (size_t)c * N;
        int64_t i = 0;
        // All sixteen words are loaded before the sixteen bytes are stored, so the in-place order
        // holds for the vector step too. Up to fifteen values per channel are left for the scalar
        // loop, which rounds the same way.
        for (; i + 16 <= N; i += 16)
            requant8_16(x + base + i, a[c], b[c], s, out + base + i);
        for (; i < N; ++i) {
            const float y = ((float)std::max(x[base + i], 0) * a[c] + b[c]) * s;
            out[base + i] = (int8_t)round_clamp((double)y, -128, 127);
        }
    }
}

void requant_last(int32_t* x, int32_t C, int64_t N, const float* a, const float* b)
{
    for (int32_t c = 0; c < C; ++c)
        for (int64_t i = 0; i < N; ++i) {
            int32_t& v = x[(size_t)c * N + i];
            // A negative input counts as 0, so the result is then set by b[c] alone. With a = 1
            // and b = 0, an input of 3000 gives about 1.46 and is stored as 1.
            const float y = ((float)std::max(v, 0) * a[c] + b[c]) * 0.00048828125f;
            v = round_clamp((double)y, -32768, 32767);
        }
}

void max_pool(int8_t* map, int32_t C, int32_t T, int32_t W)
{
    const int32_t W2 = W / 2;
    for (int32_t c = 0; c < C; ++c)
        for (int32_t t = 0; t < T; ++t) {
            // Rows shrink from W to W2, so the write position never passes the read position and a
            // forward walk is enough; going backwards would overwrite values still to be read.
            // With W = 5, W2 is 2 and column 4 is skipped.
            const int8_t* src = map + ((size_t)c * T + t) * W;
            int8_t* dst = map + ((size_t)c * T + t) * W2;
            for (int32_t w = 0; w < W2; ++w)
                dst[w] = std::max(src[2 * w], src[2 * w + 1]);
        }
}

void avg_pool(int8_t* map, int32_t C, int32_t T, int32_t W)
{
    const int32_t T2 = T / 2, W2 = W / 2;
    for (int32_t c = 0; c < C; ++c)
        for (int32_t t = 0; t < T2; ++t) {
            // The source keeps the stride T while the destination packs channels at T2 rows, so an
            // odd last frame is stepped over and the channels close up.
            const int8_t* r0 = map + ((size_t)c * T + 2 * t) * W;
            const int8_t* r1 = r0 + W;
            int8_t* dst = map + ((size_t)c * T2 + t) * W2;
            // The sum is formed in int, so four bytes cannot overflow it. Division truncates
            // towards zero: -1, -1, -1 and 0 sum to -3 and give 0.
            for (int32_t w = 0; w < W2; ++w)
                dst[w] = (int8_t)((r0[2 * w] + r0[2 * w + 1] + r1[2 * w] + r1[2 * w + 1]) / 4);
        }
}

size_t Winograd::padded_elems(int32_t Cin, int32_t T, int32_t W)
{
    // Each 2 x 2 output tile reads a 4 x 4 window, and windows advance by two, hence the even size
    // plus 2. Cin = 3, T = 5, W = 40 gives 8 * 8 * 42 = 2688 elements.
    return (size_t)Winograd::channel_slots(Cin) * (2 * ((T + 1) / 2) + 2) * (2 * ((W + 1) / 2) + 2);
}

namespace {

// The four combinations of the input transform, eight channels a lane
// each (16-bit, wrapping).
inline void bt4(__m128i d0, __m128i d1, __m128i d2, __m128i d3, __m128i* o)
{
    // Each output combines two inputs, so values widened from int8 stay within 256 in magnitude
    // after one pass and 512 after the second, well inside 16 bits.
    o[0] = _mm_sub_epi16(d0, d2);
    o[1] = _mm_add_epi16(d1, d2);
    o[2] = _mm_sub_epi16(d2, d1);
    o[3] = _mm_sub_epi16(d3, d1);
}

// acc[k] (k < lanes/4, four band values each) += sum over input channels of
// u[ci][b] * v[ci][k][b], v holding lanes values per input channel; lanes 32
// or 16. Input channels go two at a time through 16-bit pair products.
template <int Lanes>
void block_products(const int16_t* u, const int16_t* v, int32_t Cin, int32_t* out)
{
    // G is the number of eight-lane loads per input channel. Each load covers two output channels,
    // and each of the 2 * G accumulators holds the four band sums of one output channel.
    constexpr int G = Lanes / 8;
    __m128i acc[2 * G];
    for (__m128i& a : acc)
        a = _mm_setzero_si128();
    int32_t ci = 0;
    for (; ci + 1 < Cin; ci += 2) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + (size_t)ci * 4));
        // P becomes u[ci][0], u[ci + 1][0], u[ci][1], u[ci + 1][1] and so on. Kernels interleaved
        // the same way let one madd yield, per band, the sum of both input channels' products.
        const __m128i P = _mm_unpacklo_epi16(x, _mm_srli_si128(x, 8));
        const int16_t* v0 = v + (size_t)ci * Lanes;
        const int16_t* v1 = v0 + Lanes;
        for (int g = 0; g < G; ++g) {
            const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v0 + 8 * g));
            const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v1 + 8 * g));
            acc[2 * g] = _mm_add_epi32(acc[2 * g], _mm_madd_epi16(_mm_unpacklo_epi16(A, B), P));
            acc[2 * g + 1] = _mm_add_epi32(acc[2 * g + 1], _mm_madd_epi16(_mm_unpackhi_epi16(A, B), P));
        }
    }
    // An odd last input channel has no partner: the next kernel values would belong to another
    // block, so zeros take the partner's place and the madd reduces to a single product.
    if (ci < Cin) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i P = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + (size_t)ci * 4)), zero);
        const int16_t* v0 = v + (size_t)ci * Lanes;
        for (int g = 0; g < G; ++g) {
            const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v0 + 8 * g));
            acc[2 * g] = _mm_add_epi32(acc[2 * g], _mm_madd_epi16(_mm_unpacklo_epi16(A, zero), P));
            acc[2 * g + 1] = _mm_add_epi32(acc[2 * g + 1], _mm_madd_epi16(_mm_unpackhi_epi16(A, zero), P));
        }
    }
    // The step of 16 leaves room for the four planes of a channel; the caller offsets out by a *
    // 4, so four calls fill the sixteen values. Results overwrite out and are not added to it.
    for (int k = 0; k < 2 * G; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)k * 16), acc[k]);
}

void block_products_x2(const int16_t* u0, const int16_t* u1, const int16_t* v, int32_t Cin, int32_t* out0,
                       int32_t* out1)
{
    block_products<32>(u0, v, Cin, out0);
    block_products<32>(u1, v, Cin, out1);
}

const WinogradBlocks kSse2 = {block_products<32>, block_products<16>, block_products_x2};

} // namespace

const WinogradBlocks& winograd_blocks(WinogradIsa isa)
{
    // A request for Avx2 on a CPU without it quietly gets the SSE2 table, so callers need no check
    // of their own.
    if (isa != WinogradIsa::Sse2 && __builtin_cpu_supports("avx2"))
        return winograd_blocks_avx2();
    return kSse2;
}

void pad_map(const int8_t* in, int32_t Cin, int32_t T, int32_t W, int16_t* padded)
{
    const int32_t Wp = 2 * ((W + 1) / 2) + 2, Cp = Winograd::channel_slots(Cin);
    // This fill supplies the border, the extra row or column of an odd size and the unused channel
    // slots, because the copy below touches only real map values.
    std::fill(padded, padded + Winograd::padded_elems(Cin, T, W), (int16_t)0);
    for (int32_t c = 0; c < Cin; ++c)
        for (int32_t t = 0; t < T; ++t) {
            const int8_t* src = in + ((size_t)c * T + t) * W;
            // The offset of one row and one column skips the border. Channels are innermost, so
            // neighbouring bands of one channel lie Cp elements apart.
            int16_t* dst = padded + ((size_t)(t + 1) * Wp + 1) * Cp + c;
            for (int32_t w = 0; w < W; ++w)
                dst[(size_t)w * Cp] = src[w];
        }
}

namespace {

// Input transform of tile (i, j), eight channels at a time: along the
// frames, then along the bands; tileIn holds [a][ci][b], a the frame and b
// the band transform.
void tile_input(const int16_t* padded, int32_t Wp, int32_t Cp, int32_t i, int32_t j, int16_t* tileIn)
{
    for (int32_t cb = 0; cb < Cp; cb += 8) {
        // The window starts at padded (2i, 2j), which is map position (2i - 1, 2j - 1). Tile row 1
        // therefore covers map frames 1 to 4 and shares two of them with tile row 0.
        const int16_t* p = padded + ((size_t)(2 * i) * Wp + 2 * j) * Cp + cb;
        __m128i d[4][4];
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t q = 0; q < 4; ++q)
                d[r][q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + ((size_t)r * Wp + q) * Cp));
        __m128i t[4][4];
        for (int32_t q = 0; q < 4; ++q) {
            __m128i col[4];
            bt4(d[0][q], d[1][q], d[2][q], d[3][q], col);
            for (int32_t a = 0; a < 4; ++a)
                t[a][q] = col[a];
        }
        for (int32_t a = 0; a < 4; ++a) {
            __m128i x[4];
            bt4(t[a][0], t[a][1], t[a][2], t[a][3], x);
            // Transposed to four band values per channel.
            const __m128i l01 = _mm_unpacklo_epi16(x[0], x[1]), l23 = _mm_unpacklo_epi16(x[2], x[3]);
            const __m128i h01 = _mm_unpackhi_epi16(x[0], x[1]), h23 = _mm_unpackhi_epi16(x[2], x[3]);
            // Eight channels of four band values fill four vectors, two channels each. This
            // [ci][b] order is what the block products load.
            __m128i* dst = reinterpret_cast<__m128i*>(tileIn + ((size_t)a * Cp + cb) * 4);
            _mm_storeu_si128(dst, _mm_unpacklo_epi32(l01, l23));
            _mm_storeu_si128(dst + 1, _mm_unpackhi_epi32(l01, l23));
            _mm_storeu_si128(dst + 2, _mm_unpacklo_epi32(h01, h23));
            _mm_storeu_si128(dst + 3, _mm_unpackhi_epi32(h01, h23));
        }
    }
}

// Products of the blocks of four and the single channels of one tile.
void tile_tail_products(const int16_t* tileIn, int32_t Cp, const int16_t* const planes[4], int32_t Cin, int32_t Cout,
                        const WinogradBlocks& blocks, int32_t* tileOut)
{
    const int32_t B8 = Cout / 8;
    const bool has4 = Cout % 8 >= 4;
    // For Cout = 14, B8 is 1, has4 is true and singles is 2, so the block of four covers channels
    // 8 to 11 and the singles start at first = 12.
    const int32_t singles = Cout % 4, first = B8 * 8 + (has4 ? 4 : 0);
    const size_t blockStride = (size_t)32 * Cin;
    for (int32_t a = 0; a < 4; ++a) {
        const int16_t* u = tileIn + (size_t)a * Cp * 4;
        if (has4)
            blocks.block16(u, planes[a] + B8 * blockStride, Cin, tileOut + (size_t)B8 * 8 * 16 + a * 4);
        for (int32_t s = 0; s < singles; ++s) {
            // A single channel still occupies a whole slot of 32 * Cin values, though only the
            // first 4 * Cin are read, packed four to an input channel.
            const int16_t* v = planes[a] + (size_t)(B8 + (has4 ? 1 : 0) + s) * blockStride;
            uint32_t acc[4] = {};
            for (int32_t ci = 0; ci < Cin; ++ci)
                for (int32_t b = 0; b < 4; ++b)
                    acc[b] += (uint32_t)((int32_t)u[(size_t)ci * 4 + b] * v[(size_t)ci * 4 + b]);
            for (int32_t b = 0; b < 4; ++b)
                tileOut[(size_t)(first + s) * 16 + a * 4 + b] = (int32_t)acc[b];
        }
    }
}

// Output transform of tile (i, j) (the order of the two directions does not
// change a wrapping sum): along the frames four bands at once, then along
// the bands; the kernels carry a factor 4. Rows and columns past the map
// drop.
void tile_output(const int32_t* tileOut, int32_t Cout, int32_t T, int32_t W, int32_t i, int32_t j, int32_t* out)
{
    // The first row and column of a tile always exist; the second is missing only in the last tile
    // of an odd T or W, where writing it would run past the row or channel.
    const bool row1 = 2 * i + 1 < T, col1 = 2 * j + 1 < W;
    for (int32_t c = 0; c < Cout; ++c) {
        const __m128i* m = reinterpret_cast<const __m128i*>(tileOut + (size_t)c * 16);
        const __m128i m0 = _mm_loadu_si128(m), m1 = _mm_loadu_si128(m + 1);
        const __m128i m2 = _mm_loadu_si128(m + 2), m3 = _mm_loadu_si128(m + 3);
        alignas(16) uint32_t o[2][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(o[0]), _mm_add_epi32(_mm_add_epi32(m0, m1), m2));
        _mm_store_si128(reinterpret_cast<__m128i*>(o[1]), _mm_add_epi32(_mm_sub_epi32(m1, m2), m3));
        int32_t* dst = out + ((size_t)c * T + 2 * i) * W + 2 * j;
        for (int32_t r = 0; r < (row1 ? 2 : 1); ++r) {
            // The sums wrap as unsigned, and the cast applies before the shift, so the division by
            // 4 keeps the sign and rounds downwards.
            dst[(size_t)r * W] = (int32_t)(o[r][0] + o[r][1] + o[r][2]) >> 2;
            if (col1)
                dst[(size_t)r * W + 1] = (int32_t)(o[r][1] - o[r][2] + o[r][3]) >> 2;
        }
    }
}

} // namespace

void winograd_conv3x3(const int8_t* in, int32_t Cin, int32_t T, int32_t W, const int16_t* const planes[4],
                      int32_t Cout, int16_t* padded, int16_t* tileIn, int32_t* tileOut, int32_t* out,
                      const WinogradBlocks& blocks)
{
    const int32_t TI = (T + 1) / 2, TJ = (W + 1) / 2;
    const int32_t Wp = 2 * TJ + 2, Cp = Winograd::channel_slots(Cin);
    pad_map(in, Cin, T, W, padded);
    const int32_t B8 = Cout / 8;
    const size_t blockStride = (size_t)32 * Cin;
    // The size helpers count two tiles, so half of each is the distance from the first tile's data
    // to the second's.
    const size_t inStride = Winograd::tile_in_elems(Cin) / 2, outStride = Winograd::tile_out_elems(Cout) / 2;
    // Tiles two at a time, so that the blocks of eight channels load their
    // kernels once for both; an odd last tile alone.
    const int32_t tiles = TI * TJ;
    for (int32_t k = 0; k < tiles; k += 2) {
        const int32_t n = k + 1 < tiles ? 2 : 1;
        // Both tiles must be transformed before any product, since block32x2 reads them together.
        // Tile k maps to row k / TJ and column k % TJ, so a pair may straddle two tile rows.
        for (int32_t h = 0; h < n; ++h)
            tile_input(padded, Wp, Cp, (k + h) / TJ, (k + h) % TJ, tileIn + h * inStride);
        for (int32_t a = 0; a < 4; ++a) {
            const int16_t* u0 = tileIn + (size_t)a * Cp * 4;
            for (int32_t b = 0; b < B8; ++b) {
                int32_t* o0 = tileOut + (size_t)b * 8 * 16 + a * 4;
                if (n == 2)
                    blocks.block32x2(u0, u0 + inStride, planes[a] + b * blockStride, Cin, o0, o0 + outStride);
                else
                    blocks.block32(u0, planes[a] + b * blockStride, Cin, o0);
            }
        }
        // The output transform mixes all four planes, so it has to wait until the loop above and
        // the tail products have filled every channel's sixteen values. The scratch is then free
        // for the next pair.
        for (int32_t h = 0; h < n; ++h) {
            tile_tail_products(tileIn + h * inStride, Cp, planes, Cin, Cout, blocks, tileOut + h * outStride);
            tile_output(tileOut + h * outStride, Cout, T, W, (k + h) / TJ, (k + h) % TJ, out);
        }
    }
}

} // namespace fcnnfix
} // namespace WKX
