// The transform's kernels on AVX2; built with -mavx2 and chosen at run time
// only on a CPU that has it.
#include "fix_fft.h"

#include <immintrin.h>

#define FIX_LANES 8
#define FIX_KERNEL_NAME "avx2"
#define FIX_IVEC __m256i
#define FIX_SQRT(v) ((vf)_mm256_sqrt_ps((__m256)(v)))
#define FIX_MADD _mm256_madd_epi16
#define FIX_UNPACKLO64 _mm256_unpacklo_epi64
#define FIX_UNPACKHI64 _mm256_unpackhi_epi64
#define FIX_PACK16(a, b) _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8)
#define FIX_HALF_LO(a, b) _mm256_permute2x128_si256(a, b, 0x20)
#define FIX_HALF_HI(a, b) _mm256_permute2x128_si256(a, b, 0x31)
#define FIX_REVERSE(v) __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0)
#include "fix_fft_simd.inc"

// The caller (fix_fft.cpp) checks the CPU first.
const FixFftKernels &fix_fft_kernels_avx2_unchecked() { return kVec; }
