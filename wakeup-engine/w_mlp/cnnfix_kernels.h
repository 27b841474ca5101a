// The fixed-point convolutional network's kernels: 8-bit (16-bit for the
// first layer) products and convolutions with saturating 16-bit or wrapping
// 32-bit sums, the rescaling of sums to activations, pooling, the row-ring
// gather and the integer log-softmax.
//
// The seven products come as a scalar reference and SSE2 and AVX2 forms that
// equal it bit for bit: every lane performs the reference's saturating steps
// in its order, so only the number of lanes per step differs. A shape a
// kernel does not support prints a fixed line on standard output and leaves
// that part of its output unwritten, whatever the processor.
#pragma once

#include "dense_kernels.h"

#include <cstddef>
#include <cstdint>

namespace WKX {

// Product signatures. Planar: (c, y, x) at c*H*W + y*W + x; interleaved: at
// (y*W + x)*C + c.
// 16-bit planar Cin x H x W by [Cout][Cin][3][3] into 32-bit planar
// Cout x (H-2) x (W-2), zeroed first, wrapping sums.
typedef void (*Cnn3x3ShortFn)(const int16_t* in, const int16_t* w, int Cin, int H, int W, int Cout, int32_t* out);
// 8-bit planar C x H x W (H, W even) by [Cout][C][2][2], stride 2, into
// 16-bit planar Cout x H/2 x W/2; tmp holds H*W*C bytes (the phase layout).
typedef void (*Cnn2x2Fn)(const int8_t* in, const int8_t* w, int C, int H, int W, int Cout, int8_t* tmp,
                         int16_t* out);
// 8-bit interleaved rows of W positions by [3][3][C] into 16-bit interleaved
// OH x OW; strides sh (rows) and sw (columns).
typedef void (*CnnDw3x3Fn)(const int8_t* in, const int8_t* w, int C, int sh, int sw, int W, int OW, int OH,
                           int16_t* out);
// 8-bit planar K x N by [Cout][K] into 16-bit planar Cout x N.
typedef void (*Cnn1x1Fn)(const int8_t* in, const int8_t* w, int K, int N, int Cout, int16_t* out);
// 8-bit interleaved N x C, G groups of C/G channels, into 16-bit
// interleaved N x C; the weights of group g start at g*(C/G)^2, output block
// of width b (8, then 4) at its first output o as [C/G][b] from o*(C/G).
typedef void (*CnnGroupFn)(const int8_t* in, const int8_t* w, int C, int G, int N, int16_t* out);
// 8-bit vector of K by blocks of 8 outputs ([K][8] each) into M rounded up
// to 32 16-bit outputs.
typedef void (*CnnFcFn)(const int8_t* x, const int8_t* w, int K, int M, int16_t* out);
// 8 interleaved positions of K values by blocks of 8 outputs into
// [8][Cout] 16-bit (Cout a multiple of 8); nothing when HW <= 3.
typedef void (*Cnn8RowsFn)(const int8_t* in, const int8_t* w, int K, int Cout, int HW, int16_t* out);

struct CnnFixKernels {
    Cnn3x3ShortFn calc_neon_cnn_kernel3x3_short;
    Cnn2x2Fn calc_neon_cnn_kernel2x2_char_general_2;
    CnnDw3x3Fn calc_neon_cnn_dw_kernel3x3_char;
    Cnn1x1Fn calc_neon_cnn_kernel1x1_char;
    CnnGroupFn calc_neon_cnn_group_kernel1x1_char;
    CnnFcFn calc_neon_fc_char;
    Cnn8RowsFn calc_neon_cnn_kernel1x1_char_8rows;
};

// Best: AVX2 where the CPU has it, else SSE2; Scalar: the references.
CnnFixKernels cnnfix_kernels(DenseIsa isa);

// One rescaling step's parameters: QWeight, QBias (a shift count), QBiasOut.
struct CnnFixQ {
    int32_t qw;
    int32_t qb;
    int32_t m;
};

// shl(x, s) for one s, without branches per value: one of the two counts
// is 0, and a count of 32 or more either way gives 0.
struct CnnShl {
    int l, r;
    int32_t mask;
    explicit CnnShl(int s) : l(s > 0 && s < 32 ? s : 0), r(s < 0 && s > -32 ? -s : 0), mask(s >= 32 || s <= -32 ? 0 : -1)
    {
    }
    int32_t operator()(int32_t x) const { return ((int32_t)((uint32_t)x << l) >> r) & mask; }
};

// Rescaling; bias[c] per output channel.
// Form A, planar C x N; positions beyond the last full group of 8 unwritten.
void requant_s32_to_s8(const int32_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out);
// Form B, planar C x N; groups of 8 clamp to [-128, 127], the rest to [-127, 127].
void requant_s16_to_s8(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out);
// Form B, interleaved N x C; channels beyond the last full 8 unwritten.
void requant_s16_to_s8_hwc(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out);
void requant_s16_to_act(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out);
// Form A, planar C x N, [-127, 127]; channels beyond the last full 8 unwritten.
void requant_s16_to_s8_shift(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out);
// Form A unclamped, 8 rows of C (C / 4 * 4 channels); bias beyond nBias is 0.
void requant_s16_to_s32(const int16_t* acc, int C, const int32_t* bias, int nBias, CnnFixQ q, int32_t* out);
// The three per-layer forms above as the engine calls them: the functions
// themselves, or their AVX2 builds (the same bytes) chosen at run time.
typedef void (*CnnRescale32Fn)(const int32_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out);
typedef void (*CnnRescale16Fn)(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out);
struct CnnFixRescale {
    CnnRescale32Fn s32_to_s8;
    CnnRescale16Fn s16_to_s8;
    CnnRescale16Fn s16_to_s8_hwc;
    // The pointwise layer's: form B kept to 16 bits, clamped to [-127, 127],
    // negatives >> 3.
    CnnRescale16Fn s16_to_act;
};
CnnFixRescale cnnfix_rescale_forms(DenseIsa isa);

// The mean of two 8-bit maps of n values, (a + b) / 2 toward zero, then
// clamped to [-127, 127] with negatives >> 3, into a (16 values a step).
void cnnfix_mean_act(int8_t* a, const int8_t* b, size_t n);

// An 8-bit planar map C x H x W as H rows into a ring laid out as
// maxpool_to_ring's (negatives >> 3 when shift); rows are short, so 8 bytes
// a step rather than a call or a byte a step. The position advances by H.
void cnnfix_map_to_ring(const int8_t* map, int C, int H, int W, bool shift, int8_t* ring, int S, int* pos, int pad);

// A pooling record's geometry.
struct CnnPool {
    int kh, kw, ph, pw, sh, sw;
};
// The pooled size along an axis: (n + 2p + s - 1) / s, by shift for 1 and 2.
int cnnfix_pool_size(int n, int p, int s);
// Planar C x H x W to planar C x OH x OW; windows clipped to 1x1, 1x2, 1x3,
// 2x1 or 2x2 give their largest value, any other 0.
void maxpool_char(const int8_t* in, int C, int H, int W, const CnnPool& p, int8_t* out, int* OH, int* OW);
// Into a ring of S slots of C rows of pad + OW + pad bytes (slot s, channel
// c at (s*C + c)*(OW + 2 pad)); empty windows -16, negative maxima >> 3.
// The ring position advances by OH.
void maxpool_to_ring(const int8_t* in, int C, int H, int W, const CnnPool& p, int8_t* ring, int S, int* pos, int pad,
                     int* OH, int* OW);
// R ring rows, oldest first, of row width Wr into interleaved R x Wr x C
// (C a multiple of 8; nothing below 8).
void ring_gather_hwc(const int8_t* ring, int pos, int S, int8_t* dst, int C, int R, int Wr);

// The log-add table: T[d] ~ 1024 ln(1 + e^(-d/128)), d = 0 .. 383.
extern const int32_t* const cnnfix_logadd_table;
int32_t cnnfix_log_add(int32_t a, int32_t b);
// D values of q fraction bits to log posteriors of 8 fraction bits.
void cnnfix_log_softmax(const int32_t* x, int D, int q, int32_t* y);

// The products' lines for unsupported shapes, shared by every form.
namespace cnnfix_line {
void k2x2_error();
void group_odd();
void group_width();
void not_do();
void no_support();
} // namespace cnnfix_line

// The vector forms (cnnfix_avx2.cpp is built with -mavx2).
CnnFixKernels cnnfix_kernels_sse2();
CnnFixKernels cnnfix_kernels_avx2();
CnnFixRescale cnnfix_rescale_avx2();

} // namespace WKX
