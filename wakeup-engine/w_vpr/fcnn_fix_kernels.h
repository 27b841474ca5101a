// The per-layer steps of the fixed-point fully convolutional extractor:
// patch matrices, bias and requantisation, pooling of the 8-bit maps and the
// Winograd F(2x2, 3x3) convolution on the kernels the loader transformed.
// Maps are channel-major: value (c, t, w) at c*T*W + t*W + w.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WKX {
namespace fcnnfix {

// y rounded half away from zero (in double), truncated, clamped to [lo, hi];
// NaN gives 0. Past the bounds clamps before the conversion truncates.
inline int32_t round_clamp(double y, int32_t lo, int32_t hi)
{
    const double r = y > 0 ? y + 0.5 : y - 0.5;
    if (r != r)
        return 0;
    if (r >= (double)hi)
        return hi;
    if (r <= (double)lo)
        return lo;
    return (int32_t)r;
}

// Patch matrix of T*W rows of K = Cin*kh*kw: row t*W + w, element
// (c*kh + i)*kw + j = in(c, t + i - ph, w + j - pw), 0 outside the map.
void im2col16(const int16_t* in, int32_t Cin, int32_t T, int32_t W, int32_t kh, int32_t kw, int32_t ph, int32_t pw,
              int16_t* out);
void im2col8(const int8_t* in, int32_t Cin, int32_t T, int32_t W, int32_t kh, int32_t kw, int32_t ph, int32_t pw,
             int8_t* out);

// rows x cols into cols x rows.
void transpose(const int32_t* in, int64_t rows, int32_t cols, int32_t* out);

// Each value shifted to the bias's fraction bits (left by d for 0..31,
// right by -d for -31..-1, 0 otherwise), then the channel's bias added.
void add_bias(int32_t* x, int32_t C, int64_t N, const int32_t* bias, int32_t d);

// Hidden layers: (max(x, 0) * a[c] + b[c]) * s rounded into -128..127,
// packed in place as one byte per value (channel-major).
void requant8(int32_t* x, int32_t C, int64_t N, const float* a, const float* b, float s);
// Last layer: the same times 2^-11 into -32768..32767, kept 32-bit.
void requant_last(int32_t* x, int32_t C, int64_t N, const float* a, const float* b);

// In place on an 8-bit map: the larger of each pair along the width (W
// halves), or the truncated mean of each 2 x 2 block (T and W halve); an odd
// last row or column is dropped.
void max_pool(int8_t* map, int32_t C, int32_t T, int32_t W);
void avg_pool(int8_t* map, int32_t C, int32_t T, int32_t W);

// Winograd F(2x2, 3x3), pad 1 on every side. planes[a] holds, for frame
// transform a, the four band-transform values of every output and input
// channel (blocks of 8, one of 4, then singles, block n at n*32*Cin).
struct Winograd {
    // Input channels as the padded map and the tile input hold them: whole
    // groups of eight (the transforms run eight channels at a time).
    static int32_t channel_slots(int32_t Cin) { return (Cin + 7) / 8 * 8; }
    // int16 elements of the padded map (rows, columns, channels innermost),
    // of the input transform of two tiles, and int32 elements of the two
    // tiles' products.
    static size_t padded_elems(int32_t Cin, int32_t T, int32_t W);
    static size_t tile_in_elems(int32_t Cin) { return (size_t)2 * 16 * channel_slots(Cin); }
    static size_t tile_out_elems(int32_t Cout) { return (size_t)2 * 16 * Cout; }
};
// The products of one tile and plane for a block of 8 (32 values per input
// channel) or 4 (16) output channels: out[k * 16 + b] for channel k of the
// block, u the tile's [ci][b] values (read 8 at a time), v the block.
struct WinogradBlocks {
    void (*block32)(const int16_t* u, const int16_t* v, int32_t Cin, int32_t* out);
    void (*block16)(const int16_t* u, const int16_t* v, int32_t Cin, int32_t* out);
    // block32 of two tiles on the same kernels.
    void (*block32x2)(const int16_t* u0, const int16_t* u1, const int16_t* v, int32_t Cin, int32_t* out0,
                      int32_t* out1);
};
enum class WinogradIsa { Sse2, Avx2, Best };
// The map with a zero border of one, and a zero row or column more where T
// or W is odd; rows, columns, then the channels, padded with zeros to whole
// groups of eight.
void pad_map(const int8_t* in, int32_t Cin, int32_t T, int32_t W, int16_t* padded);
// Best: AVX2 where the CPU has it; the forms give equal results.
const WinogradBlocks& winograd_blocks(WinogradIsa isa = WinogradIsa::Best);
const WinogradBlocks& winograd_blocks_avx2();
// out: Cout x T x W 32-bit values. padded, tileIn and tileOut are scratch of
// the sizes above.
void winograd_conv3x3(const int8_t* in, int32_t Cin, int32_t T, int32_t W, const int16_t* const planes[4],
                      int32_t Cout, int16_t* padded, int16_t* tileIn, int32_t* tileOut, int32_t* out,
                      const WinogradBlocks& blocks = winograd_blocks());

} // namespace fcnnfix
} // namespace WKX
