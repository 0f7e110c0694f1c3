// NEON PSNR-HVS kernels for AArch64, where Advanced SIMD is part of every CPU.
//
// As the x86 kernels do (see psnr_hvs_x86.cpp): blocks side by side in the 32-bit lanes, four
// to a vector and a group as four quarters, each lane going through the reference's operations
// for its block in the reference's order; the DCT of 8-bit samples on 16-bit lanes, both images
// in one vector, where sqrdmulh rounds a · k · 2^(15 - s) exactly as (a · k + 2^(s - 1)) >> s.
// Each block's row is loaded as its own 8 samples, so no byte outside the blocks is read.
#include "sqdiff.h"

#if FRMCMP_ARM64
#include <algorithm>
#include <cmath>

#include "arm_target.h"
#include "psnr_hvs_arm.h"

namespace {

// Blocks per vector: one quarter of a group, so the last quarter may hold fewer real blocks.
constexpr int LANES = 4;

// One image's 64 positions, sample or coefficient k in v[k], with lane b holding block b of the
// quarter.
struct Lanes4 {
    int32x4_t v[HVS_COEFFS];
};

// Row r of up to 4 blocks: out[j] lane b = sample j of block b's row; lanes of blocks the
// quarter lacks are zero.
void load_row8_neon(const uint8_t* p, size_t blocks, int32x4_t* out)
{
    // Each present block's 8 bytes are widened to 16-bit words. Absent blocks read nothing and
    // stay zero, which gives a flatness of 0, and their terms are never stored.
    uint16x8_t rows[LANES];
    for (size_t b = 0; b < LANES; b++)
        rows[b] = b < blocks ? vmovl_u8(vld1_u8(p + HVS_STEP * b)) : vdupq_n_u16(0);
    // Transpose 4 x 8 words: lane b of column j is word j of row b.
    const uint16x8x2_t t01 = vtrnq_u16(rows[0], rows[1]);
    // vtrnq_u16 interleaves two rows by word. t01.val[0] is (r0c0, r1c0, r0c2, r1c2, r0c4, r1c4,
    // r0c6, r1c6) and val[1] holds the odd columns. The 32-bit transposes then pair rows 0-1 with
    // rows 2-3.
    const uint16x8x2_t t23 = vtrnq_u16(rows[2], rows[3]);
    const uint32x4x2_t a = vtrnq_u32(vreinterpretq_u32_u16(t01.val[0]),
                                     vreinterpretq_u32_u16(t23.val[0]));
    const uint32x4x2_t b = vtrnq_u32(vreinterpretq_u32_u16(t01.val[1]),
                                     vreinterpretq_u32_u16(t23.val[1]));
    // a.val[0]: words (r0 c0, r1 c0, r2 c0, r3 c0, r0 c4, r1 c4, r2 c4, r3 c4); b.val[0] the
    // same for columns 1 and 5, a.val[1] for 2 and 6, b.val[1] for 3 and 7.
    const uint16x8_t cols[4] = {vreinterpretq_u16_u32(a.val[0]), vreinterpretq_u16_u32(b.val[0]),
                                vreinterpretq_u16_u32(a.val[1]), vreinterpretq_u16_u32(b.val[1])};
    // The low half of cols[j] is column j and the high half is column j + 4. Unsigned widening to
    // 32 bits keeps every sample non-negative.
    for (int j = 0; j < 4; j++) {
        out[j] = vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(cols[j])));
        out[j + 4] = vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(cols[j])));
    }
}

// The 16-bit form reads each block's row as 16 bytes, or eight little-endian words as the
// reference assembles them, with blocks 2 · HVS_STEP bytes apart. The transpose is the same as for
// 8-bit rows.
void load_row16_neon(const uint8_t* p, size_t blocks, int32x4_t* out)
{
    uint16x8_t rows[LANES];
    for (size_t b = 0; b < LANES; b++)
        rows[b] = b < blocks ? vreinterpretq_u16_u8(vld1q_u8(p + 2 * HVS_STEP * b))
                             : vdupq_n_u16(0);
    const uint16x8x2_t t01 = vtrnq_u16(rows[0], rows[1]);
    const uint16x8x2_t t23 = vtrnq_u16(rows[2], rows[3]);
    const uint32x4x2_t a = vtrnq_u32(vreinterpretq_u32_u16(t01.val[0]),
                                     vreinterpretq_u32_u16(t23.val[0]));
    const uint32x4x2_t b = vtrnq_u32(vreinterpretq_u32_u16(t01.val[1]),
                                     vreinterpretq_u32_u16(t23.val[1]));
    const uint16x8_t cols[4] = {vreinterpretq_u16_u32(a.val[0]), vreinterpretq_u16_u32(b.val[0]),
                                vreinterpretq_u16_u32(a.val[1]), vreinterpretq_u16_u32(b.val[1])};
    for (int j = 0; j < 4; j++) {
        out[j] = vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(cols[j])));
        out[j + 4] = vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(cols[j])));
    }
}

// Adds the sign bit (1 for negatives) before the arithmetic shift, so it rounds toward zero as the
// reference's v / 2 does. For example, -3 becomes (-3 + 1) >> 1 = -1, and 3 becomes 1.
inline int32x4_t half_neon(int32x4_t a)
{
    return vshrq_n_s32(vaddq_s32(a, vreinterpretq_s32_u32(vshrq_n_u32(vreinterpretq_u32_s32(a),
                                                                       31))),
                       1);
}

// The reference's mul_shift per lane. The multiply and add wrap modulo 2^32 as the reference's
// -fwrapv build does, and a negative shift count in vshlq_s32 shifts right arithmetically.
inline int32x4_t mul_shift_neon(int32x4_t a, int32_t k, int shift)
{
    const int32x4_t p = vaddq_s32(vmulq_n_s32(a, k), vdupq_n_s32(1 << (shift - 1)));
    return vshlq_s32(p, vdupq_n_s32(-shift));
}

inline int16x8_t half16_neon(int16x8_t a)
{
    return vshrq_n_s16(vaddq_s16(a, vreinterpretq_s16_u16(vshrq_n_u16(vreinterpretq_u16_s16(a),
                                                                       15))),
                       1);
}

// Every constant of the DCT scaled by 2^(15 - s) stays below 2^15, so the int16 cast keeps it
// exactly. For example, 15137 << 1 = 30274 and 7489 << 2 = 29956.
inline int16x8_t mul16_neon(int16x8_t a, int32_t k, int shift)
{
    return vqrdmulhq_n_s16(a, int16_t(k << (15 - shift)));
}

// The reference's lift_dct8, written once over the lane type.
#define FRMCMP_LIFT_DCT8(T, v, add, sub, half, mul)                                            \
    do {                                                                                      \
        v[7] = sub(v[0], v[7]);                                                               \
        const T h7 = half(v[7]);                                                              \
        v[0] = sub(v[0], h7);                                                                 \
        v[1] = add(v[1], v[6]);                                                               \
        const T h1 = half(v[1]);                                                              \
        v[6] = sub(v[6], h1);                                                                 \
        v[5] = sub(v[2], v[5]);                                                               \
        v[2] = sub(v[2], half(v[5]));                                                         \
        v[3] = add(v[3], v[4]);                                                               \
        const T h3 = half(v[3]);                                                              \
        v[4] = sub(h3, v[4]);                                                                 \
        v[0] = add(v[0], h3);                                                                 \
        v[3] = sub(v[0], v[3]);                                                               \
        v[2] = sub(h1, v[2]);                                                                 \
        v[1] = sub(v[2], v[1]);                                                               \
        v[0] = sub(v[0], mul(v[1], 13573, 15));                                               \
        v[1] = add(v[1], mul(v[0], 11585, 14));                                               \
        v[0] = sub(v[0], mul(v[1], 13573, 15));                                               \
        v[3] = sub(v[3], mul(v[2], 21895, 15));                                               \
        v[2] = add(v[2], mul(v[3], 15137, 14));                                               \
        v[3] = sub(v[3], mul(v[2], 21895, 15));                                               \
        v[5] = add(v[5], mul(v[6], 19195, 15));                                               \
        v[6] = add(v[6], mul(v[5], 11585, 14));                                               \
        v[5] = sub(v[5], mul(v[6], 7489, 13));                                                \
        v[4] = sub(half(v[6]), v[4]);                                                         \
        v[6] = sub(v[6], v[4]);                                                               \
        v[5] = sub(h7, v[5]);                                                                 \
        v[7] = sub(v[7], v[5]);                                                               \
        v[4] = add(v[4], mul(v[7], 3227, 15));                                                \
        v[7] = sub(v[7], mul(v[4], 6393, 15));                                                \
        v[4] = add(v[4], mul(v[7], 3227, 15));                                                \
        v[6] = add(v[6], mul(v[5], 2485, 13));                                                \
        v[5] = sub(v[5], mul(v[6], 18205, 15));                                               \
        v[6] = add(v[6], mul(v[5], 2485, 13));                                                \
    } while (0)

// 32-bit lanes, used for 16-bit samples and giving the reference's values lane by lane, wraps
// included.
void lift_dct8_neon(int32x4_t* v)
{
    FRMCMP_LIFT_DCT8(int32x4_t, v, vaddq_s32, vsubq_s32, half_neon, mul_shift_neon);
}

// 16-bit lanes, used by dct8x8_neon only when samples8 is set. Eight lanes carry four blocks of
// both images at once.
void lift_dct8_16_neon(int16x8_t* v)
{
    FRMCMP_LIFT_DCT8(int16x8_t, v, vaddq_s16, vsubq_s16, half16_neon, mul16_neon);
}

#undef FRMCMP_LIFT_DCT8

// After a lift, v[n] holds coefficient DCT_ORDER[n], as in the reference.
constexpr int32_t DCT_ORDER[HVS_BLOCK] = {0, 4, 2, 6, 7, 3, 5, 1};

// Both images' 8x8 DCTs: for 8-bit samples on 16-bit lanes (s in the low half of each vector,
// d in the high half), otherwise on 32-bit lanes.
void dct8x8_neon(Lanes4* x, bool samples8)
{
    // vmovn_s32 keeps the low 16 bits, which hold an 8-bit sample whole. The reference image fills
    // the low four lanes and the target the high four, so each lift transforms both images.
    if (samples8) {
        int16x8_t packed[HVS_COEFFS], cols[HVS_COEFFS];
        for (int k = 0; k < HVS_COEFFS; k++)
            packed[k] = vcombine_s16(vmovn_s32(x[0].v[k]), vmovn_s32(x[1].v[k]));
        // Columns first, then rows of the column results, as dct8x8 does; coefficients land in row
        // order at 8 f + order.
        for (int c = 0; c < HVS_BLOCK; c++) {
            int16x8_t v[HVS_BLOCK];
            for (int r = 0; r < HVS_BLOCK; r++)
                v[r] = packed[HVS_BLOCK * r + c];
            lift_dct8_16_neon(v);
            for (int n = 0; n < HVS_BLOCK; n++)
                cols[HVS_BLOCK * c + DCT_ORDER[n]] = v[n];
        }
        for (int f = 0; f < HVS_BLOCK; f++) {
            int16x8_t v[HVS_BLOCK];
            for (int c = 0; c < HVS_BLOCK; c++)
                v[c] = cols[HVS_BLOCK * c + f];
            lift_dct8_16_neon(v);
            for (int n = 0; n < HVS_BLOCK; n++) {
                const int k = HVS_BLOCK * f + DCT_ORDER[n];
                // Widened back to 32 bits, the signed coefficients split again into the reference
                // image (low half) and the target (high half).
                x[0].v[k] = vmovl_s16(vget_low_s16(v[n]));
                x[1].v[k] = vmovl_s16(vget_high_s16(v[n]));
            }
        }
        return;
    }
    // Each image in turn, with the reference's column and row passes on 32-bit lanes.
    for (int i = 0; i < 2; i++) {
        Lanes4 cols;
        for (int c = 0; c < HVS_BLOCK; c++) {
            int32x4_t v[HVS_BLOCK];
            for (int r = 0; r < HVS_BLOCK; r++)
                v[r] = x[i].v[HVS_BLOCK * r + c];
            lift_dct8_neon(v);
            for (int n = 0; n < HVS_BLOCK; n++)
                cols.v[HVS_BLOCK * c + DCT_ORDER[n]] = v[n];
        }
        for (int f = 0; f < HVS_BLOCK; f++) {
            int32x4_t v[HVS_BLOCK];
            for (int c = 0; c < HVS_BLOCK; c++)
                v[c] = cols.v[HVS_BLOCK * c + f];
            lift_dct8_neon(v);
            for (int n = 0; n < HVS_BLOCK; n++)
                x[i].v[HVS_BLOCK * f + DCT_ORDER[n]] = v[n];
        }
    }
}

// Index of the k-th sample (0 to 15, row by row) of quarter q, with bit 0 of q picking rows 4-7
// and bit 1 columns 4-7, as the reference's quarter() numbers them. For q = 1 and k = 5: row 5,
// column 1, index 41, and quarter(41) = 1.
constexpr int in_quarter(int q, int k)
{
    return HVS_BLOCK * (k / 4 + 4 * (q & 1)) + k % 4 + 4 * (q >> 1);
}

// The reference's flatness for every lane of both images. Integer sums need no order, and scaling
// by 1/64 and 1/16 is exact, matching the reference's divisions.
void flatness_neon(const Lanes4* x, float32x4_t* flat)
{
    float32x4_t mean[2], part_means[2][4];
    for (int i = 0; i < 2; i++) {
        int32x4_t parts[4];
        for (int q = 0; q < 4; q++) {
            parts[q] = x[i].v[in_quarter(q, 0)];
            for (int k = 1; k < 16; k++)
                parts[q] = vaddq_s32(parts[q], x[i].v[in_quarter(q, k)]);
        }
        const int32x4_t total =
            vaddq_s32(vaddq_s32(parts[0], parts[1]), vaddq_s32(parts[2], parts[3]));
        mean[i] = vmulq_n_f32(vcvtq_f32_s32(total), 1.f / 64);
        for (int q = 0; q < 4; q++)
            part_means[i][q] = vmulq_n_f32(vcvtq_f32_s32(parts[q]), 1.f / 16);
    }
    float32x4_t var[2] = {vdupq_n_f32(0), vdupq_n_f32(0)};
    // Squares are added in increasing k, the reference's order, so each lane rounds as the
    // reference does.
    for (int k = 0; k < HVS_COEFFS; k++)
        for (int i = 0; i < 2; i++) {
            const float32x4_t d = vsubq_f32(vcvtq_f32_s32(x[i].v[k]), mean[i]);
            var[i] = vaddq_f32(var[i], vmulq_f32(d, d));
        }
    float32x4_t part_vars[2][4];
    for (int i = 0; i < 2; i++)
        for (int q = 0; q < 4; q++)
            part_vars[i][q] = vdupq_n_f32(0);
    // For a fixed quarter, in_quarter rises with k, so each quarter's sum follows the reference's
    // order too.
    for (int k = 0; k < 16; k++)
        for (int q = 0; q < 4; q++)
            for (int i = 0; i < 2; i++) {
                const float32x4_t e =
                    vsubq_f32(vcvtq_f32_s32(x[i].v[in_quarter(q, k)]), part_means[i][q]);
                part_vars[i][q] = vaddq_f32(part_vars[i][q], vmulq_f32(e, e));
            }
    // Built by the same expression as the reference's constant. The quarters are added 0, 1, 2, 3
    // as there.
    const float k15 = 1 / 15.f * 16;
    for (int i = 0; i < 2; i++) {
        const float32x4_t v = vmulq_n_f32(var[i], 1 / 63.f * 64);
        const float32x4_t parts_sum =
            vaddq_f32(vaddq_f32(vaddq_f32(vmulq_n_f32(part_vars[i][0], k15),
                                          vmulq_n_f32(part_vars[i][1], k15)),
                                vmulq_n_f32(part_vars[i][2], k15)),
                      vmulq_n_f32(part_vars[i][3], k15));
        // Where v is not positive (a flat block, or NaN), v itself is returned, as the reference
        // returns var.
        flat[i] = vbslq_f32(vcgtq_f32(v, vdupq_n_f32(0)), vdivq_f32(parts_sum, v), v);
    }
}

// Flatness must be taken before dct8x8_neon, which overwrites x's samples with coefficients. terms
// points at the quarter's first block within the group.
void quarter_terms_neon(Lanes4* x, bool samples8, size_t blocks, const HvsWeights& w,
                        float* terms)
{
    float32x4_t flat[2];
    flatness_neon(x, flat);
    dct8x8_neon(x, samples8);
    float32x4_t energy[2] = {vdupq_n_f32(0), vdupq_n_f32(0)};
    // Only AC coefficients (k >= 1) count toward masking energy, summed in increasing k.
    for (int k = 1; k < HVS_COEFFS; k++)
        for (int i = 0; i < 2; i++) {
            // c · c in 32 bits, then rounded to float, as the reference squares: exact up to 12
            // bits, and wrapped as the reference wraps for larger samples.
            const float32x4_t square = vcvtq_f32_s32(vmulq_s32(x[i].v[k], x[i].v[k]));
            energy[i] = vaddq_f32(energy[i], vmulq_n_f32(square, w.mask[k]));
        }
    float32x4_t level[2];
    for (int i = 0; i < 2; i++)
        level[i] = vmulq_n_f32(vsqrtq_f32(vmulq_f32(energy[i], flat[i])), 1.f / 32);
    // Lane by lane this is md > ms ? md : ms: level[1] is the target's and level[0] the
    // reference's, which wins ties.
    const float32x4_t threshold = vbslq_f32(vcgtq_f32(level[1], level[0]), level[1], level[0]);
    for (int k = 0; k < HVS_COEFFS; k++) {
        // The integer difference is taken before the absolute value and the float conversion, as
        // std::abs(cs[k] - cd[k]) is.
        float32x4_t err = vcvtq_f32_s32(vabsq_s32(vsubq_s32(x[0].v[k], x[1].v[k])));
        // The DC coefficient is never masked. An AC error below threshold / mask[k] drops to 0,
        // and a larger one is reduced by that limit.
        if (k > 0) {
            const float32x4_t limit = vdivq_f32(threshold, vdupq_n_f32(w.mask[k]));
            const uint32x4_t below = vcltq_f32(err, limit);
            err = vbslq_f32(below, vdupq_n_f32(0), vsubq_f32(err, limit));
        }
        // err times csf, squared, computed once for both factors, as the reference's two identical
        // products are.
        const float32x4_t weighted = vmulq_n_f32(err, w.csf[k]);
        float out[LANES];
        vst1q_f32(out, vmulq_f32(weighted, weighted));
        // Only lanes of real blocks are stored, at terms[HVS_GROUP · k + b]; for example, 2 of 4
        // in the last quarter of 10 blocks.
        std::copy(out, out + blocks, terms + HVS_GROUP * size_t(k));
    }
}

}  // namespace

void hvs_terms8_neon(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                     const HvsWeights& weights, float terms[HVS_GROUP_TERMS])
{
    // Four blocks at a time. For 10 blocks, the quarters hold 4, 4 and 2, starting at blocks 0, 4
    // and 8.
    for (size_t first = 0; first < blocks; first += LANES) {
        const size_t n = std::min<size_t>(LANES, blocks - first);
        Lanes4 x[2];
        for (size_t r = 0; r < HVS_BLOCK; r++) {
            load_row8_neon(ref + r * stride + HVS_STEP * first, n, x[0].v + HVS_BLOCK * r);
            load_row8_neon(trg + r * stride + HVS_STEP * first, n, x[1].v + HVS_BLOCK * r);
        }
        // true selects the 16-bit DCT, which dct8x8_neon takes only for samples of 8 bits.
        quarter_terms_neon(x, true, n, weights, terms + first);
    }
}

// As hvs_terms8_neon, with every byte offset doubled for 2-byte samples, and the 32-bit DCT.
void hvs_terms16_neon(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                      const HvsWeights& weights, float terms[HVS_GROUP_TERMS])
{
    for (size_t first = 0; first < blocks; first += LANES) {
        const size_t n = std::min<size_t>(LANES, blocks - first);
        Lanes4 x[2];
        for (size_t r = 0; r < HVS_BLOCK; r++) {
            load_row16_neon(ref + r * stride + 2 * HVS_STEP * first, n, x[0].v + HVS_BLOCK * r);
            load_row16_neon(trg + r * stride + 2 * HVS_STEP * first, n, x[1].v + HVS_BLOCK * r);
        }
        quarter_terms_neon(x, false, n, weights, terms + first);
    }
}

float hvs_add_neon(float sum, const float terms[HVS_GROUP_TERMS], size_t blocks)
{
    // hvs_add_avx512's count on 4 lanes, quarter by quarter: each lane's count stays below
    // 256 · 2^22 = 2^30, and the four are added in 64 bits.
    HvsUnits u;
    // Zero, subnormal, too small, infinite or NaN sums have no units, and go term by term.
    if (hvs_units(sum, u)) {
        const float per_unit = std::ldexp(1.f, -u.shift);
        int32x4_t units = vdupq_n_s32(0);
        float32x4_t largest = vdupq_n_f32(0);
        uint32x4_t ties = vdupq_n_u32(0);
        for (size_t first = 0; first < blocks; first += LANES) {
            const size_t n = std::min<size_t>(LANES, blocks - first);
            for (size_t k = 0; k < HVS_COEFFS; k++) {
                float in[LANES] = {0, 0, 0, 0};
                std::copy(terms + HVS_GROUP * k + first, terms + HVS_GROUP * k + first + n, in);
                // Scaling by a power of two keeps each term exact. Terms are squares, so x >= 0
                // and floor gives the fraction.
                const float32x4_t x = vmulq_n_f32(vld1q_f32(in), per_unit);
                // vmaxq_f32 carries a NaN term through, and the check on largest then fails,
                // sending the group term by term.
                largest = vmaxq_f32(largest, x);
                // vcvtnq rounds to nearest, ties to even, as the reference's 2^23 trick does. A
                // tie is flagged where x - floor(x) is exactly 0.5.
                units = vaddq_s32(units, vcvtnq_s32_f32(x));
                ties = vorrq_u32(
                    ties, vceqq_f32(vsubq_f32(x, vrndmq_f32(x)), vdupq_n_f32(0.5f)));
            }
        }
        // Each lane's count is widened pairwise to 64 bits and the lanes added. The sum's mantissa
        // m is at least 2^23 and counts only grow, so staying below 2^24 keeps the result in the
        // sum's binade.
        const int64_t total = u.m + vaddvq_s64(vpaddlq_s32(units));
        // Any term of 2^22 units or more, or any tie, sends the group term by term, just as the
        // reference's exact flag does.
        if (vmaxvq_f32(largest) < 4194304.f && vmaxvq_u32(ties) == 0 &&
            total < (int64_t(1) << 24))
            return std::ldexp(float(total), u.shift);
    }
    // The reference's addition, term by term in coefficient-major order, gives the answer whenever
    // the count cannot.
    return hvs_add_one_by_one(sum, terms, blocks);
}

#endif
