// AVX2 and AVX-512 kernels of the Gaussian SSIM, each compiled for its own instruction set by
// function attribute. Each works on 8 or 16 output samples side by side and gives each sample
// the operations of the reference in the reference's order: a product rounded to float, then
// widened and added in double; the terms in float and double exactly where the reference
// has them. The sums of the terms are sequential in scan order, so the vectors only compute
// the terms and the sums are taken lane after lane.
#include "gauss_ssim_kernels.h"

#if FRMCMP_X86
#include "x86_target.h"

// The instruction sets every AVX-512 function below is compiled for; the kernel table offers this
// variant only when the CPU flags hold both CPU_AVX2 and CPU_AVX512BW.
#define FRMCMP_AVX512 "avx512f,avx512bw,avx512dq"

namespace {

// Adds 8 samples' terms, held in lanes, to the sums in the order of the samples.
inline void add_terms(const double* lcs, const double* l, const double* c, const double* s,
                      int32_t n, SsimSums& sums)
{
    // Lanes are added from 0 upward, one sample's four terms before the next sample's, so each
    // double sum sees the same additions in the same order as repeated ssim_sample_terms calls.
    // The AVX-512 caller passes up to 16 lanes and sets n to the live count, so lanes past the row
    // are never added.
    for (int32_t j = 0; j < n; j++) {
        sums.lcs += lcs[j];
        sums.l += l[j];
        sums.c += c[j];
        sums.s += s[j];
    }
}

// ---- AVX2 ----

FRMCMP_TARGET("avx2") inline __m256d widen_lo_avx2(__m256 v)
{
    // Lower four floats widened to double; every float is exactly representable in double, so no
    // rounding happens here.
    return _mm256_cvtps_pd(_mm256_castps256_ps128(v));
}
FRMCMP_TARGET("avx2") inline __m256d widen_hi_avx2(__m256 v)
{
    return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
}
FRMCMP_TARGET("avx2") inline __m256 narrow_avx2(__m256d lo, __m256d hi)
{
    // _mm256_set_m128 takes the high half first, so lanes 0 to 3 come from lo and lanes 4 to 7
    // from hi. Each double is rounded to float as the reference's float(sum) rounds it.
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

}  // namespace

// Each product is rounded to float by _mm256_mul_ps, widened exactly, and added in double in tap
// order. Every lane therefore gives the same float that weighted_sample gives for its sample.
FRMCMP_TARGET("avx2")
void weighted_sum_avx2(const float* const* src, const float* weight, int32_t taps, size_t n,
                       float* out)
{
    size_t i = 0;
    // 16 samples in four chains of double sums, so that the adds of one tap overlap.
    for (; i + 16 <= n; i += 16) {
        // One double chain per group of four samples: a0 and a1 hold samples i to i+7, and a2 and
        // a3 hold samples i+8 to i+15.
        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int32_t t = 0; t < taps; t++) {
            const __m256 w = _mm256_broadcast_ss(weight + t);
            const __m256 p0 = _mm256_mul_ps(_mm256_loadu_ps(src[t] + i), w);
            const __m256 p1 = _mm256_mul_ps(_mm256_loadu_ps(src[t] + i + 8), w);
            a0 = _mm256_add_pd(a0, widen_lo_avx2(p0));
            a1 = _mm256_add_pd(a1, widen_hi_avx2(p0));
            a2 = _mm256_add_pd(a2, widen_lo_avx2(p1));
            a3 = _mm256_add_pd(a3, widen_hi_avx2(p1));
        }
        _mm256_storeu_ps(out + i, narrow_avx2(a0, a1));
        _mm256_storeu_ps(out + i + 8, narrow_avx2(a2, a3));
    }
    // At most one block of 8 remains here, since the loop above leaves fewer than 16 samples.
    for (; i + 8 <= n; i += 8) {
        __m256d a0 = _mm256_setzero_pd(), a1 = a0;
        for (int32_t t = 0; t < taps; t++) {
            const __m256 p = _mm256_mul_ps(_mm256_loadu_ps(src[t] + i),
                                           _mm256_broadcast_ss(weight + t));
            a0 = _mm256_add_pd(a0, widen_lo_avx2(p));
            a1 = _mm256_add_pd(a1, widen_hi_avx2(p));
        }
        _mm256_storeu_ps(out + i, narrow_avx2(a0, a1));
    }
    // Fewer than 8 samples remain; they take the scalar path, which performs the same operations.
    for (; i < n; i++)
        out[i] = weighted_sample(src, weight, taps, i);
}

FRMCMP_TARGET("avx2") void ssim_terms_avx2(const SsimMoments& m, size_t n, SsimSums& sums)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 c1 = _mm256_set1_ps(SSIM_C1), c2 = _mm256_set1_ps(SSIM_C2);
    const __m256 c3 = _mm256_set1_ps(SSIM_C3);
    const __m256d two = _mm256_set1_pd(2.0), c1d = _mm256_set1_pd(double(SSIM_C1));
    const __m256d c2d = _mm256_set1_pd(double(SSIM_C2));
    alignas(32) double lcs[8], l[8], c[8], s[8];
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 mu1 = _mm256_loadu_ps(m.mu1 + i), mu2 = _mm256_loadu_ps(m.mu2 + i);
        // max(zero, v) returns v when the two compare equal or v is NaN. So -0.0 and NaN pass
        // through unchanged, as in the reference's v < 0 ? 0 : v, and only negative values become
        // +0.
        const __m256 var1 = _mm256_max_ps(
            zero, _mm256_sub_ps(_mm256_loadu_ps(m.xx + i), _mm256_mul_ps(mu1, mu1)));
        const __m256 var2 = _mm256_max_ps(
            zero, _mm256_sub_ps(_mm256_loadu_ps(m.yy + i), _mm256_mul_ps(mu2, mu2)));
        const __m256 covar = _mm256_sub_ps(_mm256_loadu_ps(m.xy + i), _mm256_mul_ps(mu1, mu2));
        const __m256 sd12 = _mm256_sqrt_ps(_mm256_mul_ps(var1, var2));
        const __m256 l_den = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(mu1, mu1), _mm256_mul_ps(mu2, mu2)), c1);
        const __m256 c_den = _mm256_add_ps(_mm256_add_ps(var1, var2), c2);
        // Ordered comparisons are false for NaN, so a NaN covariance is kept, as the reference's <
        // comparisons keep it.
        const __m256 flat = _mm256_and_ps(_mm256_cmp_ps(covar, zero, _CMP_LT_OQ),
                                          _mm256_cmp_ps(sd12, zero, _CMP_LE_OQ));
        // andnot clears covar's bits where flat is set, giving +0 there and covar elsewhere.
        const __m256 sf = _mm256_div_ps(_mm256_add_ps(_mm256_andnot_ps(flat, covar), c3),
                                        _mm256_add_ps(sd12, c3));
        // The double part is done in two halves of four lanes each, because eight doubles fill two
        // 256-bit registers.
        for (int32_t half = 0; half < 2; half++) {
            const auto widen = [half](__m256 v) FRMCMP_TARGET("avx2") {
                return half ? widen_hi_avx2(v) : widen_lo_avx2(v);
            };
            // The numerator is evaluated as (2·mu1)·mu2 + C1 in double, left to right as in the
            // reference. The denominator was formed in float and is only widened here.
            const __m256d lh = _mm256_div_pd(
                _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(two, widen(mu1)), widen(mu2)), c1d),
                widen(l_den));
            const __m256d ch = _mm256_div_pd(
                _mm256_add_pd(_mm256_mul_pd(two, widen(sd12)), c2d), widen(c_den));
            // s is divided in float and then widened, matching the reference's double((covar_kept
            // + C3) / (sd12 + C3)).
            const __m256d sh = widen(sf);
            // (l·c)·s, the reference's order of l * c * s.
            _mm256_store_pd(lcs + 4 * half, _mm256_mul_pd(_mm256_mul_pd(lh, ch), sh));
            _mm256_store_pd(l + 4 * half, lh);
            _mm256_store_pd(c + 4 * half, ch);
            _mm256_store_pd(s + 4 * half, sh);
        }
        add_terms(lcs, l, c, s, 8, sums);
    }
    for (; i < n; i++)
        ssim_sample_terms(m.mu1[i], m.mu2[i], m.xx[i], m.yy[i], m.xy[i], sums);
}

// ---- AVX-512 ----

namespace {

FRMCMP_TARGET(FRMCMP_AVX512) inline __m512d widen_lo_avx512(__m512 v)
{
    return _mm512_cvtps_pd(_mm512_castps512_ps256(v));
}
FRMCMP_TARGET(FRMCMP_AVX512) inline __m512d widen_hi_avx512(__m512 v)
{
    return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
}
FRMCMP_TARGET(FRMCMP_AVX512) inline __m512 narrow_avx512(__m512d lo, __m512d hi)
{
    return _mm512_castpd_ps(_mm512_insertf64x4(
        _mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo))),
        _mm256_castps_pd(_mm512_cvtpd_ps(hi)), 1));
}

}  // namespace

FRMCMP_TARGET(FRMCMP_AVX512)
void weighted_sum_avx512(const float* const* src, const float* weight, int32_t taps, size_t n,
                         float* out)
{
    size_t i = 0;
    // Same scheme as the AVX2 kernel: 32 samples in four chains of 8 doubles each.
    for (; i + 32 <= n; i += 32) {
        __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int32_t t = 0; t < taps; t++) {
            const __m512 w = _mm512_set1_ps(weight[t]);
            const __m512 p0 = _mm512_mul_ps(_mm512_loadu_ps(src[t] + i), w);
            const __m512 p1 = _mm512_mul_ps(_mm512_loadu_ps(src[t] + i + 16), w);
            a0 = _mm512_add_pd(a0, widen_lo_avx512(p0));
            a1 = _mm512_add_pd(a1, widen_hi_avx512(p0));
            a2 = _mm512_add_pd(a2, widen_lo_avx512(p1));
            a3 = _mm512_add_pd(a3, widen_hi_avx512(p1));
        }
        _mm512_storeu_ps(out + i, narrow_avx512(a0, a1));
        _mm512_storeu_ps(out + i + 16, narrow_avx512(a2, a3));
    }
    // The last samples, 16 at a time with the lanes past n masked off.
    for (; i < n; i += 16) {
        // After the 32-wide loop fewer than 32 samples remain, so this loop runs at most twice.
        // For example, with n = 45 the 32-wide loop stops at i = 32, 13 samples remain, and the
        // mask is 0x1fff.
        const __mmask16 live = n - i >= 16 ? __mmask16(0xffff) : __mmask16((1u << (n - i)) - 1);
        __m512d a0 = _mm512_setzero_pd(), a1 = a0;
        for (int32_t t = 0; t < taps; t++) {
            // Masked lanes are loaded as zeros without touching memory past the row, and their
            // zero products never reach out.
            const __m512 p = _mm512_mul_ps(_mm512_maskz_loadu_ps(live, src[t] + i),
                                           _mm512_set1_ps(weight[t]));
            a0 = _mm512_add_pd(a0, widen_lo_avx512(p));
            a1 = _mm512_add_pd(a1, widen_hi_avx512(p));
        }
        // Only the live lanes are written, so out past n keeps its contents.
        _mm512_mask_storeu_ps(out + i, live, narrow_avx512(a0, a1));
    }
}

// Unlike the AVX2 kernel, this one has no scalar tail: a partial block runs through the vector
// path under a mask.
FRMCMP_TARGET(FRMCMP_AVX512) void ssim_terms_avx512(const SsimMoments& m, size_t n, SsimSums& sums)
{
    const __m512 zero = _mm512_setzero_ps();
    const __m512 c1 = _mm512_set1_ps(SSIM_C1), c2 = _mm512_set1_ps(SSIM_C2);
    const __m512 c3 = _mm512_set1_ps(SSIM_C3);
    const __m512d two = _mm512_set1_pd(2.0), c1d = _mm512_set1_pd(double(SSIM_C1));
    const __m512d c2d = _mm512_set1_pd(double(SSIM_C2));
    alignas(64) double lcs[16], l[16], c[16], s[16];
    for (size_t i = 0; i < n; i += 16) {
        // Lanes past n read zeros; their terms are computed and never added.
        const int32_t count = n - i >= 16 ? 16 : int32_t(n - i);
        // With count 16 the shift gives 0xffff, which still fits in 32-bit unsigned before the
        // narrowing to 16 bits.
        const __mmask16 live = __mmask16((1u << count) - 1);
        const __m512 mu1 = _mm512_maskz_loadu_ps(live, m.mu1 + i);
        const __m512 mu2 = _mm512_maskz_loadu_ps(live, m.mu2 + i);
        const __m512 var1 = _mm512_max_ps(
            zero, _mm512_sub_ps(_mm512_maskz_loadu_ps(live, m.xx + i), _mm512_mul_ps(mu1, mu1)));
        const __m512 var2 = _mm512_max_ps(
            zero, _mm512_sub_ps(_mm512_maskz_loadu_ps(live, m.yy + i), _mm512_mul_ps(mu2, mu2)));
        const __m512 covar =
            _mm512_sub_ps(_mm512_maskz_loadu_ps(live, m.xy + i), _mm512_mul_ps(mu1, mu2));
        const __m512 sd12 = _mm512_sqrt_ps(_mm512_mul_ps(var1, var2));
        const __m512 l_den = _mm512_add_ps(
            _mm512_add_ps(_mm512_mul_ps(mu1, mu1), _mm512_mul_ps(mu2, mu2)), c1);
        const __m512 c_den = _mm512_add_ps(_mm512_add_ps(var1, var2), c2);
        const __mmask16 flat = _mm512_cmp_ps_mask(covar, zero, _CMP_LT_OQ) &
                               _mm512_cmp_ps_mask(sd12, zero, _CMP_LE_OQ);
        // Lanes set in flat take zero; the other lanes keep covar.
        const __m512 kept = _mm512_mask_mov_ps(covar, flat, zero);
        const __m512 sf = _mm512_div_ps(_mm512_add_ps(kept, c3), _mm512_add_ps(sd12, c3));
        for (int32_t half = 0; half < 2; half++) {
            const auto widen = [half](__m512 v) FRMCMP_TARGET(FRMCMP_AVX512) {
                return half ? widen_hi_avx512(v) : widen_lo_avx512(v);
            };
            const __m512d lh = _mm512_div_pd(
                _mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(two, widen(mu1)), widen(mu2)), c1d),
                widen(l_den));
            const __m512d ch = _mm512_div_pd(
                _mm512_add_pd(_mm512_mul_pd(two, widen(sd12)), c2d), widen(c_den));
            const __m512d sh = widen(sf);
            // These aligned stores need lcs, l, c and s to be 64-byte aligned, which their
            // declaration gives them.
            _mm512_store_pd(lcs + 8 * half, _mm512_mul_pd(_mm512_mul_pd(lh, ch), sh));
            _mm512_store_pd(l + 8 * half, lh);
            _mm512_store_pd(c + 8 * half, ch);
            _mm512_store_pd(s + 8 * half, sh);
        }
        // Only count lanes are added, so the terms computed from the zeroed lanes past n are
        // dropped.
        add_terms(lcs, l, c, s, count, sums);
    }
}

#endif
