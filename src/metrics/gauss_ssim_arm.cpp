// NEON kernels of the Gaussian SSIM: 8 or 4 output samples side by side, each given the
// reference's operations in the reference's order (a product rounded to float, widened and
// added in double; the terms in float and double where the reference has them). The sums of
// the terms are taken lane after lane, in scan order.
#include "gauss_ssim_kernels.h"

#if FRMCMP_ARM64
#include "arm_target.h"

namespace {

// The four double chains of 8 samples, one tap added.
inline void add_tap(float32x4_t in0, float32x4_t in1, float w, float64x2_t acc[4])
{
    const float32x4_t p0 = vmulq_n_f32(in0, w), p1 = vmulq_n_f32(in1, w);
    acc[0] = vaddq_f64(acc[0], vcvt_f64_f32(vget_low_f32(p0)));
    acc[1] = vaddq_f64(acc[1], vcvt_high_f64_f32(p0));
    acc[2] = vaddq_f64(acc[2], vcvt_f64_f32(vget_low_f32(p1)));
    acc[3] = vaddq_f64(acc[3], vcvt_high_f64_f32(p1));
}

inline float32x4_t narrow(float64x2_t lo, float64x2_t hi)
{
    return vcvt_high_f32_f64(vcvt_f32_f64(lo), hi);
}

}  // namespace

void weighted_sum_neon(const float* const* src, const float* weight, int32_t taps, size_t n,
                       float* out)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        float64x2_t acc[4] = {vdupq_n_f64(0.0), vdupq_n_f64(0.0), vdupq_n_f64(0.0),
                              vdupq_n_f64(0.0)};
        for (int32_t t = 0; t < taps; t++)
            add_tap(vld1q_f32(src[t] + i), vld1q_f32(src[t] + i + 4), weight[t], acc);
        vst1q_f32(out + i, narrow(acc[0], acc[1]));
        vst1q_f32(out + i + 4, narrow(acc[2], acc[3]));
    }
    for (; i < n; i++)
        out[i] = weighted_sample(src, weight, taps, i);
}

void ssim_terms_neon(const SsimMoments& m, size_t n, SsimSums& sums)
{
    const float32x4_t zero = vdupq_n_f32(0.0f);
    const float32x4_t c1 = vdupq_n_f32(SSIM_C1), c2 = vdupq_n_f32(SSIM_C2);
    const float32x4_t c3 = vdupq_n_f32(SSIM_C3);
    const float64x2_t two = vdupq_n_f64(2.0), c1d = vdupq_n_f64(double(SSIM_C1));
    const float64x2_t c2d = vdupq_n_f64(double(SSIM_C2));
    double lcs[4], l[4], c[4], s[4];
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const float32x4_t mu1 = vld1q_f32(m.mu1 + i), mu2 = vld1q_f32(m.mu2 + i);
        float32x4_t var1 = vsubq_f32(vld1q_f32(m.xx + i), vmulq_f32(mu1, mu1));
        float32x4_t var2 = vsubq_f32(vld1q_f32(m.yy + i), vmulq_f32(mu2, mu2));
        // 0 where below 0, the rest (-0.0 too) kept, as the reference's comparison does.
        var1 = vbslq_f32(vcltq_f32(var1, zero), zero, var1);
        var2 = vbslq_f32(vcltq_f32(var2, zero), zero, var2);
        const float32x4_t covar = vsubq_f32(vld1q_f32(m.xy + i), vmulq_f32(mu1, mu2));
        const float32x4_t sd12 = vsqrtq_f32(vmulq_f32(var1, var2));
        const float32x4_t l_den =
            vaddq_f32(vaddq_f32(vmulq_f32(mu1, mu1), vmulq_f32(mu2, mu2)), c1);
        const float32x4_t c_den = vaddq_f32(vaddq_f32(var1, var2), c2);
        const uint32x4_t flat = vandq_u32(vcltq_f32(covar, zero), vcleq_f32(sd12, zero));
        const float32x4_t kept = vbslq_f32(flat, zero, covar);
        const float32x4_t sf = vdivq_f32(vaddq_f32(kept, c3), vaddq_f32(sd12, c3));
        for (int half = 0; half < 2; half++) {
            const auto widen = [half](float32x4_t v) {
                return half ? vcvt_high_f64_f32(v) : vcvt_f64_f32(vget_low_f32(v));
            };
            const float64x2_t lh = vdivq_f64(
                vaddq_f64(vmulq_f64(vmulq_f64(two, widen(mu1)), widen(mu2)), c1d),
                widen(l_den));
            const float64x2_t ch =
                vdivq_f64(vaddq_f64(vmulq_f64(two, widen(sd12)), c2d), widen(c_den));
            const float64x2_t sh = widen(sf);
            vst1q_f64(lcs + 2 * half, vmulq_f64(vmulq_f64(lh, ch), sh));
            vst1q_f64(l + 2 * half, lh);
            vst1q_f64(c + 2 * half, ch);
            vst1q_f64(s + 2 * half, sh);
        }
        for (int j = 0; j < 4; j++) {
            sums.lcs += lcs[j];
            sums.l += l[j];
            sums.c += c[j];
            sums.s += s[j];
        }
    }
    for (; i < n; i++)
        ssim_sample_terms(m.mu1[i], m.mu2[i], m.xx[i], m.yy[i], m.xy[i], sums);
}

#endif
