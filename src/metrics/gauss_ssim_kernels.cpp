// The portable kernels of the Gaussian SSIM, the reference of every variant, and the choice
// of a variant for this CPU.
#include "gauss_ssim_kernels.h"

void weighted_sum_c(const float* const* src, const float* weight, int32_t taps, size_t n,
                    float* out)
{
    // A block of samples at a time, tap after tap: each sample's sum sees the taps in order,
    // and the loop over the block is one a compiler can vectorise.
    constexpr size_t BLOCK = 64;
    double sum[BLOCK];
    for (size_t start = 0; start < n; start += BLOCK) {
        const size_t count = n - start < BLOCK ? n - start : BLOCK;
        for (size_t i = 0; i < count; i++)
            sum[i] = 0.0;
        for (int32_t t = 0; t < taps; t++) {
            const float* in = src[t] + start;
            const float w = weight[t];
            for (size_t i = 0; i < count; i++)
                sum[i] += double(in[i] * w);
        }
        for (size_t i = 0; i < count; i++)
            out[start + i] = float(sum[i]);
    }
}

void ssim_terms_c(const SsimMoments& m, size_t n, SsimSums& sums)
{
    for (size_t i = 0; i < n; i++)
        ssim_sample_terms(m.mu1[i], m.mu2[i], m.xx[i], m.yy[i], m.xy[i], sums);
}

namespace {

constexpr GaussSsimKernels REFERENCE{weighted_sum_c, ssim_terms_c};

#if FRMCMP_X86
const GaussSsimVariant VARIANTS[] = {
    {"c", REFERENCE, 0},
    {"avx2", {weighted_sum_avx2, ssim_terms_avx2}, CPU_AVX2},
    {"avx512", {weighted_sum_avx512, ssim_terms_avx512}, CPU_AVX2 | CPU_AVX512BW},
};
#elif FRMCMP_ARM64
const GaussSsimVariant VARIANTS[] = {
    {"c", REFERENCE, 0},
    {"neon", {weighted_sum_neon, ssim_terms_neon}, CPU_NEON},
};
#else
const GaussSsimVariant VARIANTS[] = {
    {"c", REFERENCE, 0},
};
#endif

}  // namespace

GaussSsimKernels select_gauss_ssim(unsigned flags)
{
    // Variants are listed in ascending order of what they need; the first one the CPU lacks
    // ends the upgrade.
    GaussSsimKernels kernels = REFERENCE;
    for (const GaussSsimVariant& v : VARIANTS) {
        if ((v.needs & flags) != v.needs)
            break;
        kernels = v.kernels;
    }
    return kernels;
}

std::span<const GaussSsimVariant> gauss_ssim_variants()
{
    return VARIANTS;
}
