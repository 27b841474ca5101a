// The transform's kernels on AVX2; built with -mavx2 and chosen at run time
// only on a CPU that has it.
#include "fix_fft.h"

#include <immintrin.h>

#define FIX_LANES 8
#define FIX_KERNEL_NAME "avx2"
#define FIX_SQRT(v) ((vf)_mm256_sqrt_ps((__m256)(v)))
#include "fix_fft_simd.inc"

// The caller (fix_fft.cpp) checks the CPU first.
const FixFftKernels &fix_fft_kernels_avx2_unchecked() { return kVec; }
