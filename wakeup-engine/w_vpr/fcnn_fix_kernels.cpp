#include "fcnn_fix_kernels.h"

#include "wkx_int.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace WKX {
namespace fcnnfix {

int32_t round_clamp(double y, int32_t lo, int32_t hi)
{
    const double r = std::trunc(y > 0 ? y + 0.5 : y - 0.5);
    if (r != r)
        return 0;
    if (r > hi)
        return hi;
    if (r < lo)
        return lo;
    return (int32_t)r;
}

namespace {

template <class T>
void im2col(const T* in, int32_t Cin, int32_t T_, int32_t W, int32_t kh, int32_t kw, int32_t ph, int32_t pw, T* out)
{
    const size_t K = (size_t)Cin * kh * kw;
    for (int32_t t = 0; t < T_; ++t)
        for (int32_t w = 0; w < W; ++w) {
            T* row = out + ((size_t)t * W + w) * K;
            for (int32_t c = 0; c < Cin; ++c)
                for (int32_t i = 0; i < kh; ++i) {
                    const int32_t r = t + i - ph;
                    for (int32_t j = 0; j < kw; ++j) {
                        const int32_t q = w + j - pw;
                        const bool inside = r >= 0 && r < T_ && q >= 0 && q < W;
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

void transpose(const int32_t* in, int64_t rows, int32_t cols, int32_t* out)
{
    for (int64_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            out[(size_t)c * rows + r] = in[(size_t)r * cols + c];
}

void add_bias(int32_t* x, int32_t C, int64_t N, const int32_t* bias, int32_t d)
{
    for (int32_t c = 0; c < C; ++c) {
        int32_t* row = x + (size_t)c * N;
        for (int64_t i = 0; i < N; ++i)
            row[i] = wkx_add32(wkx_shl(row[i], d), bias[c]);
    }
}

void requant8(int32_t* x, int32_t C, int64_t N, const float* a, const float* b, float s)
{
    // Byte k is written after word k is read, and lies before every word
    // still to be read.
    int8_t* out = reinterpret_cast<int8_t*>(x);
    for (int32_t c = 0; c < C; ++c)
        for (int64_t i = 0; i < N; ++i) {
            const size_t k = (size_t)c * N + i;
            const float y = ((float)std::max(x[k], 0) * a[c] + b[c]) * s;
            out[k] = (int8_t)round_clamp((double)y, -128, 127);
        }
}

void requant_last(int32_t* x, int32_t C, int64_t N, const float* a, const float* b)
{
    for (int32_t c = 0; c < C; ++c)
        for (int64_t i = 0; i < N; ++i) {
            int32_t& v = x[(size_t)c * N + i];
            const float y = ((float)std::max(v, 0) * a[c] + b[c]) * 0.00048828125f;
            v = round_clamp((double)y, -32768, 32767);
        }
}

void max_pool_w(int8_t* map, int32_t C, int32_t T, int32_t W)
{
    const int32_t W2 = W / 2;
    for (int32_t c = 0; c < C; ++c)
        for (int32_t t = 0; t < T; ++t) {
            const int8_t* src = map + ((size_t)c * T + t) * W;
            int8_t* dst = map + ((size_t)c * T + t) * W2;
            for (int32_t w = 0; w < W2; ++w)
                dst[w] = std::max(src[2 * w], src[2 * w + 1]);
        }
}

void avg_pool_2x2(int8_t* map, int32_t C, int32_t T, int32_t W)
{
    const int32_t T2 = T / 2, W2 = W / 2;
    for (int32_t c = 0; c < C; ++c)
        for (int32_t t = 0; t < T2; ++t) {
            const int8_t* r0 = map + ((size_t)c * T + 2 * t) * W;
            const int8_t* r1 = r0 + W;
            int8_t* dst = map + ((size_t)c * T2 + t) * W2;
            for (int32_t w = 0; w < W2; ++w)
                dst[w] = (int8_t)((r0[2 * w] + r0[2 * w + 1] + r1[2 * w] + r1[2 * w + 1]) / 4);
        }
}

size_t Winograd::padded_elems(int32_t Cin, int32_t T, int32_t W)
{
    return (size_t)Cin * (2 * ((T + 1) / 2) + 2) * (2 * ((W + 1) / 2) + 2);
}

namespace {

// The four combinations of the input transform (16-bit, wrapping).
inline void bt4(int16_t d0, int16_t d1, int16_t d2, int16_t d3, int16_t* o)
{
    o[0] = wkx_sub16(d0, d2);
    o[1] = wkx_add16(d1, d2);
    o[2] = wkx_sub16(d2, d1);
    o[3] = wkx_sub16(d3, d1);
}

// acc[k] (k < lanes/4, four band values each) += sum over input channels of
// u[ci][b] * v[ci][k][b], v holding lanes values per input channel; lanes 32
// or 16. Input channels go two at a time through 16-bit pair products.
template <int Lanes>
void block_products(const int16_t* u, const int16_t* v, int32_t Cin, int32_t* out)
{
    constexpr int G = Lanes / 8;
    __m128i acc[2 * G];
    for (__m128i& a : acc)
        a = _mm_setzero_si128();
    int32_t ci = 0;
    for (; ci + 1 < Cin; ci += 2) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + (size_t)ci * 4));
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
    for (int k = 0; k < 2 * G; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)k * 16), acc[k]);
}

} // namespace

void winograd_conv3x3(const int8_t* in, int32_t Cin, int32_t T, int32_t W, const int16_t* const planes[4],
                      int32_t Cout, int16_t* padded, int16_t* tileIn, int32_t* tileOut, int32_t* out)
{
    const int32_t TI = (T + 1) / 2, TJ = (W + 1) / 2;
    const int32_t Hp = 2 * TI + 2, Wp = 2 * TJ + 2;
    // A zero border of one, and a zero row or column more where T or W is odd.
    std::fill(padded, padded + Winograd::padded_elems(Cin, T, W), (int16_t)0);
    for (int32_t c = 0; c < Cin; ++c)
        for (int32_t t = 0; t < T; ++t) {
            const int8_t* src = in + ((size_t)c * T + t) * W;
            int16_t* dst = padded + ((size_t)c * Hp + t + 1) * Wp + 1;
            for (int32_t w = 0; w < W; ++w)
                dst[w] = src[w];
        }
    const int32_t B8 = Cout / 8;
    const bool has4 = Cout % 8 >= 4;
    const int32_t singles = Cout % 4;
    const size_t blockStride = (size_t)32 * Cin;
    for (int32_t i = 0; i < TI; ++i)
        for (int32_t j = 0; j < TJ; ++j) {
            // Input transform: along the frames, then along the bands; tileIn
            // holds [a][ci][b], a the frame and b the band transform.
            for (int32_t c = 0; c < Cin; ++c) {
                const int16_t* p = padded + ((size_t)c * Hp + 2 * i) * Wp + 2 * j;
                int16_t t[4][4];
                for (int32_t q = 0; q < 4; ++q) {
                    int16_t col[4];
                    bt4(p[q], p[Wp + q], p[2 * Wp + q], p[3 * Wp + q], col);
                    for (int32_t a = 0; a < 4; ++a)
                        t[a][q] = col[a];
                }
                for (int32_t a = 0; a < 4; ++a)
                    bt4(t[a][0], t[a][1], t[a][2], t[a][3], tileIn + ((size_t)a * Cin + c) * 4);
            }
            // Products: tileOut holds [c][a][b].
            for (int32_t a = 0; a < 4; ++a) {
                const int16_t* u = tileIn + (size_t)a * Cin * 4;
                const int16_t* plane = planes[a];
                for (int32_t n = 0; n < B8; ++n)
                    block_products<32>(u, plane + n * blockStride, Cin, tileOut + (size_t)n * 8 * 16 + a * 4);
                if (has4)
                    block_products<16>(u, plane + B8 * blockStride, Cin, tileOut + (size_t)B8 * 8 * 16 + a * 4);
                const int32_t first = B8 * 8 + (has4 ? 4 : 0);
                for (int32_t s = 0; s < singles; ++s) {
                    const int16_t* v = plane + (size_t)(B8 + (has4 ? 1 : 0) + s) * blockStride;
                    uint32_t acc[4] = {};
                    for (int32_t ci = 0; ci < Cin; ++ci)
                        for (int32_t b = 0; b < 4; ++b)
                            acc[b] += (uint32_t)((int32_t)u[(size_t)ci * 4 + b] * v[(size_t)ci * 4 + b]);
                    for (int32_t b = 0; b < 4; ++b)
                        tileOut[(size_t)(first + s) * 16 + a * 4 + b] = (int32_t)acc[b];
                }
            }
            // Output transform: along the bands, then along the frames; the
            // kernels carry a factor 4. Rows and columns past the map drop.
            for (int32_t c = 0; c < Cout; ++c) {
                const uint32_t* m = reinterpret_cast<const uint32_t*>(tileOut + (size_t)c * 16);
                uint32_t o[4][2];
                for (int32_t a = 0; a < 4; ++a) {
                    o[a][0] = m[a * 4] + m[a * 4 + 1] + m[a * 4 + 2];
                    o[a][1] = m[a * 4 + 1] - m[a * 4 + 2] + m[a * 4 + 3];
                }
                for (int32_t x = 0; x < 2; ++x) {
                    const int32_t y0 = (int32_t)(o[0][x] + o[1][x] + o[2][x]) >> 2;
                    const int32_t y1 = (int32_t)(o[1][x] - o[2][x] + o[3][x]) >> 2;
                    const int32_t w = 2 * j + x;
                    if (w >= W)
                        continue;
                    int32_t* col = out + ((size_t)c * T + 2 * i) * W + w;
                    col[0] = y0;
                    if (2 * i + 1 < T)
                        col[W] = y1;
                }
            }
        }
}

} // namespace fcnnfix
} // namespace WKX
