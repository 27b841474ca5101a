// The transform's kernels on SSE2 (every x86-64 CPU has it).
#include "fix_fft.h"

#include <emmintrin.h>

#define FIX_LANES 4
#define FIX_KERNEL_NAME "sse2"
#define FIX_SQRT(v) ((vf)_mm_sqrt_ps((__m128)(v)))
#define FIX_REVERSE ((vi){3, 2, 1, 0})
#include "fix_fft_simd.inc"

const FixFftKernels &fix_fft_kernels_sse2() { return kVec; }
