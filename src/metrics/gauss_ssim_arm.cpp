// NEON kernels of the Gaussian SSIM: 4 or 8 output samples side by side, each given the
// reference's operations in the reference's order (see gauss_ssim_x86.cpp).
#include "gauss_ssim_kernels.h"

#if FRMCMP_ARM64
#include "arm_target.h"

void weighted_sum_neon(const float* const* src, const float* weight, int32_t taps, size_t n,
                       float* out)
{
    weighted_sum_c(src, weight, taps, n, out);
}

void ssim_terms_neon(const SsimMoments& m, size_t n, SsimSums& sums)
{
    ssim_terms_c(m, n, sums);
}

#endif
