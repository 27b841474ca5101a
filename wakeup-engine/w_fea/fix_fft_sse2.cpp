// The transform's kernels on SSE2 (every x86-64 CPU has it).
#include "fix_fft.h"

#include <emmintrin.h>

#define FIX_LANES 4
#define FIX_KERNEL_NAME "sse2"
#define FIX_IVEC __m128i
#define FIX_SQRT(v) ((vf)_mm_sqrt_ps((__m128)(v)))
#define FIX_MADD _mm_madd_epi16
#define FIX_UNPACKLO64 _mm_unpacklo_epi64
#define FIX_UNPACKHI64 _mm_unpackhi_epi64
#define FIX_PACK16 _mm_packs_epi32
#define FIX_REVERSE(v) __builtin_shufflevector(v, v, 3, 2, 1, 0)
#include "fix_fft_simd.inc"

const FixFftKernels &fix_fft_kernels_sse2() { return kVec; }
