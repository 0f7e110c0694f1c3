// NEON SSIM kernels for AArch64, where Advanced SIMD is part of every CPU, and 8-bit block sums
// with the ARMv8.2 dot product, compiled for it by function attribute so that one binary runs on
// any AArch64 CPU and uses it where it exists.
//
// Block sums: 8-bit squares and products are exact in 16 bits (vmull_u8) and added in pairs of
// columns into 32-bit lanes (vpadal); Σx and Σy are added in pairs of bytes into 16-bit lanes.
// The dot product does better: udot adds the four products of a block's row segment into one
// 32-bit lane, so a lane ends as the block's sum with nothing left to add across lanes.
// 16-bit samples are multiplied and added into a 32-bit lane per column (vmlal_u16), one
// accumulator per block, Σx into 16-bit lanes; a block's ss stays below 2^32 and Σx of two
// columns below 2^16 only if its samples are below 8192, so the 16-bit kernel takes this path
// for a group of blocks whose samples all are (any 8- to 12-bit video) and hands any other
// group to the reference: 14- and 16-bit content runs at the reference's speed.
//
// Block SSIM: at 8 bits the packed pairs s1 | s2 << 16 give s1², s2² and s1·s2 in 16 x 16-bit
// multiplies, and every integer of the formula fits 32 bits; at 16 bits the integers are
// computed in double, exactly, since all are below 2^53. The four factors are rounded to float
// (scvtf, fcvtn: round to nearest, as the reference's conversions), multiplied and divided in
// float, and added into the 8 double lanes as the reference adds them.
#include "sqdiff.h"

#if FRMCMP_ARM64
#include "ssim_arm.h"

#include "arm_target.h"

namespace {

constexpr uint16_t SAMPLE_LIMIT_BITS = 0xe000;  // a sample at or above 8192 has one of these

// 8 16-bit samples, little-endian at any byte address.
inline uint16x8_t load16(const uint8_t* p)
{
    return vreinterpretq_u16_u8(vld1q_u8(p));
}

inline uint32x4_t sum4(const uint32_t* top, const uint32_t* bottom)
{
    return vaddq_u32(vaddq_u32(vld1q_u32(top), vld1q_u32(top + 1)),
                     vaddq_u32(vld1q_u32(bottom), vld1q_u32(bottom + 1)));
}

// The SSIM of four 8-bit blocks i .. i + 3.
inline float32x4_t ssim4_row8(const SsimRow8& t, const SsimRow8& b, size_t i)
{
    constexpr SsimConstants c = ssim_constants(8);
    const uint16x8_t pairs = vreinterpretq_u16_u32(sum4(t.s1s2 + i, b.s1s2 + i));
    const uint32x4_t ss = sum4(t.ss + i, b.ss + i), s12 = sum4(t.s12 + i, b.s12 + i);
    const uint16x8_t swapped = vrev32q_u16(pairs);
    // [s1², s2²] and [s1·s2, s2·s1] per block, added in pairs.
    const int32x4_t squares = vreinterpretq_s32_u32(
        vpaddq_u32(vmull_u16(vget_low_u16(pairs), vget_low_u16(pairs)),
                   vmull_high_u16(pairs, pairs)));
    const int32x4_t products = vreinterpretq_s32_u32(
        vpaddq_u32(vmull_u16(vget_low_u16(pairs), vget_low_u16(swapped)),
                   vmull_high_u16(pairs, swapped)));
    const int32x4_t c1 = vdupq_n_s32(int32_t(c.c1)), c2 = vdupq_n_s32(int32_t(c.c2));
    const float32x4_t num1 = vcvtq_f32_s32(vaddq_s32(products, c1));
    const float32x4_t num2 = vcvtq_f32_s32(
        vaddq_s32(vsubq_s32(vreinterpretq_s32_u32(vshlq_n_u32(s12, 7)), products), c2));
    const float32x4_t den1 = vcvtq_f32_s32(vaddq_s32(squares, c1));
    const float32x4_t den2 = vcvtq_f32_s32(
        vaddq_s32(vsubq_s32(vreinterpretq_s32_u32(vshlq_n_u32(ss, 6)), squares), c2));
    return vdivq_f32(vmulq_f32(num1, num2), vmulq_f32(den1, den2));
}

// lanes[0..1] += f[0..1], lanes[2..3] += f[2..3]
inline void add_lanes(float64x2_t& lo, float64x2_t& hi, float32x4_t f)
{
    lo = vaddq_f64(lo, vcvt_f64_f32(vget_low_f32(f)));
    hi = vaddq_f64(hi, vcvt_high_f64_f32(f));
}

inline float64x2_t sum4_f64(const double* top, const double* bottom)
{
    return vaddq_f64(vaddq_f64(vld1q_f64(top), vld1q_f64(top + 1)),
                     vaddq_f64(vld1q_f64(bottom), vld1q_f64(bottom + 1)));
}

// The four float factors of two 16-bit blocks.
struct Factors2 {
    float32x2_t num1, num2, den1, den2;
};

inline Factors2 factors2_16(const SsimRow16& t, const SsimRow16& b, size_t i,
                            const SsimConstants& c)
{
    const float64x2_t s1 = sum4_f64(t.s1 + i, b.s1 + i), s2 = sum4_f64(t.s2 + i, b.s2 + i);
    const float64x2_t ss = sum4_f64(t.ss + i, b.ss + i), s12 = sum4_f64(t.s12 + i, b.s12 + i);
    const float64x2_t c1 = vdupq_n_f64(double(c.c1)), c2 = vdupq_n_f64(double(c.c2));
    const float64x2_t products = vaddq_f64(vmulq_f64(s1, s2), vmulq_f64(s1, s2));
    const float64x2_t squares = vaddq_f64(vmulq_f64(s1, s1), vmulq_f64(s2, s2));
    return Factors2{
        vcvt_f32_f64(vaddq_f64(products, c1)),
        vcvt_f32_f64(vaddq_f64(vsubq_f64(vmulq_n_f64(s12, 128.0), products), c2)),
        vcvt_f32_f64(vaddq_f64(squares, c1)),
        vcvt_f32_f64(vaddq_f64(vsubq_f64(vmulq_n_f64(ss, 64.0), squares), c2)),
    };
}

// The SSIM of four 16-bit blocks i .. i + 3.
inline float32x4_t ssim4_row16(const SsimRow16& t, const SsimRow16& b, size_t i,
                               const SsimConstants& c)
{
    const Factors2 lo = factors2_16(t, b, i, c), hi = factors2_16(t, b, i + 2, c);
    const float32x4_t num1 = vcombine_f32(lo.num1, hi.num1);
    const float32x4_t num2 = vcombine_f32(lo.num2, hi.num2);
    const float32x4_t den1 = vcombine_f32(lo.den1, hi.den1);
    const float32x4_t den2 = vcombine_f32(lo.den2, hi.den2);
    return vdivq_f32(vmulq_f32(num1, num2), vmulq_f32(den1, den2));
}

// Four exact integers below 2^32, stored as doubles.
inline void store_doubles(double* out, uint32x4_t v)
{
    vst1q_f64(out, vcvtq_f64_u64(vmovl_u32(vget_low_u32(v))));
    vst1q_f64(out + 2, vcvtq_f64_u64(vmovl_high_u32(v)));
}

}  // namespace

void ssim_sums8_neon(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                     const SsimRow8& out)
{
    size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        uint16x8_t sx = vdupq_n_u16(0), sy = sx;  // pairs of columns
        uint32x4_t ssl = vdupq_n_u32(0), ssh = ssl, xyl = ssl, xyh = ssl;
        for (size_t r = 0; r < 4; r++) {
            const uint8x16_t x = vld1q_u8(ref + r * stride + 4 * b);
            const uint8x16_t y = vld1q_u8(trg + r * stride + 4 * b);
            sx = vpadalq_u8(sx, x);
            sy = vpadalq_u8(sy, y);
            ssl = vpadalq_u16(ssl, vmull_u8(vget_low_u8(x), vget_low_u8(x)));
            ssl = vpadalq_u16(ssl, vmull_u8(vget_low_u8(y), vget_low_u8(y)));
            ssh = vpadalq_u16(ssh, vmull_high_u8(x, x));
            ssh = vpadalq_u16(ssh, vmull_high_u8(y, y));
            xyl = vpadalq_u16(xyl, vmull_u8(vget_low_u8(x), vget_low_u8(y)));
            xyh = vpadalq_u16(xyh, vmull_high_u8(x, y));
        }
        // [s1 of blocks 0-3, s2 of blocks 0-3], then interleaved into the packed pairs.
        const uint16x8_t s = vpaddq_u16(sx, sy);
        vst1q_u32(out.s1s2 + b, vreinterpretq_u32_u16(vzip1q_u16(s, vextq_u16(s, s, 4))));
        vst1q_u32(out.ss + b, vpaddq_u32(ssl, ssh));
        vst1q_u32(out.s12 + b, vpaddq_u32(xyl, xyh));
    }
    ssim_sums8_c(ref + 4 * b, trg + 4 * b, stride, blocks - b, ssim_row_from(out, b));
}

void ssim_end8_neon(const SsimRow8& top, const SsimRow8& bottom, size_t blocks,
                    double lanes[SSIM_LANES])
{
    float64x2_t l01 = vld1q_f64(lanes), l23 = vld1q_f64(lanes + 2);
    float64x2_t l45 = vld1q_f64(lanes + 4), l67 = vld1q_f64(lanes + 6);
    // The rows move along with i, so that every load is at a constant offset from a pointer.
    SsimRow8 t = top, b = bottom;
    size_t i = 0;
    for (; i + 8 <= blocks; i += 8, t = ssim_row_from(t, 8), b = ssim_row_from(b, 8)) {
        add_lanes(l01, l23, ssim4_row8(t, b, 0));
        add_lanes(l45, l67, ssim4_row8(t, b, 4));
    }
    size_t rest_lane = 0;
    if (i + 4 <= blocks) {
        add_lanes(l01, l23, ssim4_row8(t, b, 0));
        i += 4;
        rest_lane = 4;
    }
    vst1q_f64(lanes, l01);
    vst1q_f64(lanes + 2, l23);
    vst1q_f64(lanes + 4, l45);
    vst1q_f64(lanes + 6, l67);
    // Fewer than 4 blocks are left; they belong to the lanes from rest_lane on.
    ssim_end8_c(ssim_row_from(top, i), ssim_row_from(bottom, i), blocks - i, lanes + rest_lane);
}

void ssim_sums16_neon(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                      const SsimRow16& out)
{
    size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        uint16x8_t sx0 = vdupq_n_u16(0), sx1 = sx0, sy0 = sx0, sy1 = sx0, bits = sx0;
        uint32x4_t ss[4], xy[4];  // per block, per column
        for (int k = 0; k < 4; k++)
            ss[k] = xy[k] = vdupq_n_u32(0);
        for (size_t r = 0; r < 4; r++) {
            const uint8_t* xp = ref + r * stride + 8 * b;
            const uint8_t* yp = trg + r * stride + 8 * b;
            const uint16x8_t x0 = load16(xp), x1 = load16(xp + 16);
            const uint16x8_t y0 = load16(yp), y1 = load16(yp + 16);
            bits = vorrq_u16(bits, vorrq_u16(vorrq_u16(x0, x1), vorrq_u16(y0, y1)));
            sx0 = vaddq_u16(sx0, x0);
            sx1 = vaddq_u16(sx1, x1);
            sy0 = vaddq_u16(sy0, y0);
            sy1 = vaddq_u16(sy1, y1);
            ss[0] = vmlal_u16(vmlal_u16(ss[0], vget_low_u16(x0), vget_low_u16(x0)),
                              vget_low_u16(y0), vget_low_u16(y0));
            ss[1] = vmlal_high_u16(vmlal_high_u16(ss[1], x0, x0), y0, y0);
            ss[2] = vmlal_u16(vmlal_u16(ss[2], vget_low_u16(x1), vget_low_u16(x1)),
                              vget_low_u16(y1), vget_low_u16(y1));
            ss[3] = vmlal_high_u16(vmlal_high_u16(ss[3], x1, x1), y1, y1);
            xy[0] = vmlal_u16(xy[0], vget_low_u16(x0), vget_low_u16(y0));
            xy[1] = vmlal_high_u16(xy[1], x0, y0);
            xy[2] = vmlal_u16(xy[2], vget_low_u16(x1), vget_low_u16(y1));
            xy[3] = vmlal_high_u16(xy[3], x1, y1);
        }
        if (vmaxvq_u16(vandq_u16(bits, vdupq_n_u16(SAMPLE_LIMIT_BITS))) != 0) {
            ssim_sums16_c(ref + 8 * b, trg + 8 * b, stride, 4, ssim_row_from(out, b));
            continue;
        }
        store_doubles(out.s1 + b, vpaddlq_u16(vpaddq_u16(sx0, sx1)));
        store_doubles(out.s2 + b, vpaddlq_u16(vpaddq_u16(sy0, sy1)));
        store_doubles(out.ss + b,
                      vpaddq_u32(vpaddq_u32(ss[0], ss[1]), vpaddq_u32(ss[2], ss[3])));
        store_doubles(out.s12 + b,
                      vpaddq_u32(vpaddq_u32(xy[0], xy[1]), vpaddq_u32(xy[2], xy[3])));
    }
    ssim_sums16_c(ref + 8 * b, trg + 8 * b, stride, blocks - b, ssim_row_from(out, b));
}

void ssim_end16_neon(const SsimRow16& top, const SsimRow16& bottom, size_t blocks,
                     const SsimConstants& constants, double lanes[SSIM_LANES])
{
    float64x2_t l01 = vld1q_f64(lanes), l23 = vld1q_f64(lanes + 2);
    float64x2_t l45 = vld1q_f64(lanes + 4), l67 = vld1q_f64(lanes + 6);
    SsimRow16 t = top, b = bottom;  // moving along with i, as in ssim_end8_neon
    size_t i = 0;
    for (; i + 8 <= blocks; i += 8, t = ssim_row_from(t, 8), b = ssim_row_from(b, 8)) {
        add_lanes(l01, l23, ssim4_row16(t, b, 0, constants));
        add_lanes(l45, l67, ssim4_row16(t, b, 4, constants));
    }
    size_t rest_lane = 0;
    if (i + 4 <= blocks) {
        add_lanes(l01, l23, ssim4_row16(t, b, 0, constants));
        i += 4;
        rest_lane = 4;
    }
    vst1q_f64(lanes, l01);
    vst1q_f64(lanes + 2, l23);
    vst1q_f64(lanes + 4, l45);
    vst1q_f64(lanes + 6, l67);
    ssim_end16_c(ssim_row_from(top, i), ssim_row_from(bottom, i), blocks - i, constants,
                 lanes + rest_lane);
}

FRMCMP_TARGET_DOTPROD void ssim_sums8_dotprod(const uint8_t* ref, const uint8_t* trg,
                                              size_t stride, size_t blocks, const SsimRow8& out)
{
    const uint8x16_t ones = vdupq_n_u8(1);
    size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        // One lane per block.
        uint32x4_t s1 = vdupq_n_u32(0), s2 = s1, ss = s1, s12 = s1;
        for (size_t r = 0; r < 4; r++) {
            const uint8x16_t x = vld1q_u8(ref + r * stride + 4 * b);
            const uint8x16_t y = vld1q_u8(trg + r * stride + 4 * b);
            s1 = dot_u8(s1, x, ones);
            s2 = dot_u8(s2, y, ones);
            ss = dot_u8(dot_u8(ss, x, x), y, y);
            s12 = dot_u8(s12, x, y);
        }
        vst1q_u32(out.s1s2 + b, vorrq_u32(s1, vshlq_n_u32(s2, 16)));
        vst1q_u32(out.ss + b, ss);
        vst1q_u32(out.s12 + b, s12);
    }
    ssim_sums8_c(ref + 4 * b, trg + 4 * b, stride, blocks - b, ssim_row_from(out, b));
}

#endif  // FRMCMP_ARM64
