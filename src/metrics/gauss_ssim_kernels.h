// The kernels of the Gaussian SSIM and MS-SSIM (float_ssim, float_ms_ssim): weighted sums of
// float rows taken in double, and the SSIM terms of one row of the SSIM map, summed in scan
// order. They reproduce libvmaf's float arithmetic sample by sample, so that the values round
// to the same floats and print the same digits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sqdiff.h"

// out[i] = float(((0.0 + p0) + p1) + ... + p(taps-1)) for i < n, where pt = double(float(
// src[t][i] · weight[t])): each product rounded to float, then added in double in the order
// of t. This is a separable convolution's pass (11 taps), a 2-D low-pass filter at one output
// sample (81 taps, each src[t] a phase of an input row) or a box filter. Every variant does
// these operations in this order for every sample; only the number of samples side by side
// differs.
using WeightedSumFn = void (*)(const float* const* src, const float* weight, int32_t taps,
                               size_t n, float* out);

// One row of the local moments of the two planes, each the Gaussian-weighted mean over the
// 11x11 window: of x, of y, of x², of y², of x·y.
struct SsimMoments {
    const float* mu1;
    const float* mu2;
    const float* xx;
    const float* yy;
    const float* xy;
};

// Sums of the SSIM map's terms, added one sample at a time in scan order, as libvmaf adds
// them: lcs of l·c·s (the SSIM), l, c and s alone (for MS-SSIM).
struct SsimSums {
    double lcs;
    double l;
    double c;
    double s;
};

// For each of n samples: the variances σ1² = xx − mu1², σ2² = yy − mu2² (each in float, and 0
// where rounding made it negative), the covariance σ12 = xy − mu1·mu2, σ1σ2 = sqrt(σ1²·σ2²) in
// float, and with the 8-bit constants C1 = (0.01·255)², C2 = (0.03·255)², C3 = C2/2 in float:
//   l = (2·mu1·mu2 + C1) / (mu1² + mu2² + C1)      numerator in double, denominator in float
//   c = (2·σ1σ2 + C2) / (σ1² + σ2² + C2)           the same
//   s = (σ12' + C3) / (σ1σ2 + C3)                  in float; σ12' is 0 where σ12 < 0 and
//                                                  σ1σ2 <= 0 (a flat window of equal planes)
// then adds l·c·s, l, c and s (doubles) to sums, sample after sample.
using SsimTermsFn = void (*)(const SsimMoments& m, size_t n, SsimSums& sums);

struct GaussSsimKernels {
    WeightedSumFn weighted_sum;
    SsimTermsFn terms;
};

void weighted_sum_c(const float* const* src, const float* weight, int32_t taps, size_t n,
                    float* out);
void ssim_terms_c(const SsimMoments& m, size_t n, SsimSums& sums);

#if FRMCMP_X86
void weighted_sum_avx2(const float* const* src, const float* weight, int32_t taps, size_t n,
                       float* out);
void ssim_terms_avx2(const SsimMoments& m, size_t n, SsimSums& sums);
void weighted_sum_avx512(const float* const* src, const float* weight, int32_t taps, size_t n,
                         float* out);
void ssim_terms_avx512(const SsimMoments& m, size_t n, SsimSums& sums);
#endif
#if FRMCMP_ARM64
void weighted_sum_neon(const float* const* src, const float* weight, int32_t taps, size_t n,
                       float* out);
void ssim_terms_neon(const SsimMoments& m, size_t n, SsimSums& sums);
#endif

struct GaussSsimVariant {
    const char* name;
    GaussSsimKernels kernels;
    unsigned needs;  // CpuFlag bits the variant needs; 0 for the portable one
};

// The fastest variant whose needs are within flags (see cpu_flags); at least the reference.
GaussSsimKernels select_gauss_ssim(unsigned flags);

// Every variant compiled into this build, the portable reference first.
std::span<const GaussSsimVariant> gauss_ssim_variants();

// The constants of the terms, in float as libvmaf forms them from K1 = 0.01, K2 = 0.03 and
// L = 255 (samples of every depth are scaled to 0 .. 255 first).
constexpr float SSIM_C1 = (0.01f * 255.0f) * (0.01f * 255.0f);
constexpr float SSIM_C2 = (0.03f * 255.0f) * (0.03f * 255.0f);
constexpr float SSIM_C3 = SSIM_C2 / 2.0f;

// The terms of one sample, as every variant computes them (the vector variants finish a row
// with it).
inline void ssim_sample_terms(float mu1, float mu2, float xx, float yy, float xy,
                              SsimSums& sums)
{
    float var1 = xx - mu1 * mu1;
    float var2 = yy - mu2 * mu2;
    var1 = var1 < 0.0f ? 0.0f : var1;  // keeps -0.0f, as a comparison with 0.0 does
    var2 = var2 < 0.0f ? 0.0f : var2;
    const float covar = xy - mu1 * mu2;
    const float sd12 = std::sqrt(var1 * var2);
    const double l = (2.0 * double(mu1) * double(mu2) + double(SSIM_C1)) /
                     double(mu1 * mu1 + mu2 * mu2 + SSIM_C1);
    const double c = (2.0 * double(sd12) + double(SSIM_C2)) / double(var1 + var2 + SSIM_C2);
    const float covar_kept = covar < 0.0f && sd12 <= 0.0f ? 0.0f : covar;
    const double s = double((covar_kept + SSIM_C3) / (sd12 + SSIM_C3));
    sums.lcs += l * c * s;
    sums.l += l;
    sums.c += c;
    sums.s += s;
}

// One output sample of weighted_sum.
inline float weighted_sample(const float* const* src, const float* weight, int32_t taps,
                             size_t i)
{
    double sum = 0.0;
    for (int32_t t = 0; t < taps; t++)
        sum += double(src[t][i] * weight[t]);
    return float(sum);
}
