// SSE2, AVX2 and AVX-512BW SSIM kernels, each compiled for its own instruction set by function
// attribute so that one binary runs on any x86-64.
//
// Block sums: the 4 rows of a group of blocks are widened to 16-bit lanes; Σx and Σy add up
// in those lanes (at most 4 · 8191 < 2^15), the squares and products in pairs of columns by
// pmaddwd into 32-bit lanes; pairs of lanes then make the blocks. pmaddwd multiplies signed
// 16-bit lanes, Σx must fit them and a block's ss must stay below 2^31 (32 · 8191² < 2^31),
// so the 16-bit kernels take this path only for a group whose samples are all below 8192 (any
// 8- to 12-bit video) and hand any other group to the reference: 14- and 16-bit content runs
// at the reference's speed.
//
// Block SSIM: at 8 bits the packed pair s1 | s2 << 16 gives s1² + s2² and 2·s1·s2 in one
// pmaddwd each (the sums are below 2^15), and every integer of the formula fits 32 bits; at
// 16 bits the integers are computed in double, exactly, since all are below 2^53. The four
// factors are rounded to float (cvtdq2ps, cvtpd2ps: round to nearest, as the reference's
// conversions), multiplied and divided in float, and added into the 8 double lanes as the
// reference adds them.
#include "sqdiff.h"

#if FRMCMP_X86
#include "ssim_x86.h"
#include "x86_target.h"

// The AVX-512 kernels also need BW: every 16-bit lane operation on 512-bit vectors used below
// (_mm512_add_epi16, _mm512_madd_epi16, _mm512_cvtepu8_epi16, _mm512_test_epi16_mask) belongs to
// AVX-512BW, while F gives only the 32- and 64-bit lane forms.
#define FRMCMP_AVX512 "avx512f,avx512bw"

namespace {

// A 16-bit sample at or above 8192 has one of these bits (0xe000 as an int16_t lane).
constexpr short SAMPLE_LIMIT_BITS = -8192;

// The loadu and storeu intrinsics take vector pointers; these casts let them read or write at any
// element pointer, and no alignment is needed because every access in this file is unaligned or
// masked.
template <typename T>
const __m128i* at128(const T* p)
{
    return reinterpret_cast<const __m128i*>(p);
}
template <typename T>
__m128i* at128(T* p)
{
    return reinterpret_cast<__m128i*>(p);
}
template <typename T>
const __m256i* at256(const T* p)
{
    return reinterpret_cast<const __m256i*>(p);
}
template <typename T>
__m256i* at256(T* p)
{
    return reinterpret_cast<__m256i*>(p);
}

// ---- SSE2 ----

// [a0 + a1, a2 + a3, b0 + b1, b2 + b3]: two pairs of columns make a block.
FRMCMP_TARGET("sse2") inline __m128i pair_sums_sse2(__m128i a, __m128i b)
{
    // Pairs of 32-bit lanes are gathered with the float shuffle, which can pick from two
    // registers; the casts only reinterpret bits. Example: (2,0,2,0) takes a0, a2, b0, b2 and
    // (3,1,3,1) takes a1, a3, b1, b3, so lane 0 of the sum is a0 + a1. After pmaddwd each 32-bit
    // lane spans two columns, so two neighbouring lanes cover one 4-column block.
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Sums of 4 rows of columns 0-7 (l) and 8-15 (h), already widened to 16 bits.
struct Acc4Sse2 {
    // sx and sy hold one column per 16-bit lane, summed over the rows; ss and xy hold 32-bit lanes
    // of two columns each, as pmaddwd leaves them. Columns 0-7 are blocks b and b + 1; columns
    // 8-15 are blocks b + 2 and b + 3.
    __m128i sxl, sxh, syl, syh, ssl, ssh, xyl, xyh;
};

FRMCMP_TARGET("sse2") inline void add_row_sse2(Acc4Sse2& a, __m128i xl, __m128i xh, __m128i yl,
                                               __m128i yh)
{
    a.sxl = _mm_add_epi16(a.sxl, xl);
    a.sxh = _mm_add_epi16(a.sxh, xh);
    a.syl = _mm_add_epi16(a.syl, yl);
    a.syh = _mm_add_epi16(a.syh, yh);
    // Each row adds x² + y² of two columns to each 32-bit lane. After four rows a lane holds 16
    // squares, at most 16 · 8191² on the 16-bit path, and a block's two lanes together stay below
    // 2^31.
    a.ssl = _mm_add_epi32(a.ssl, _mm_add_epi32(_mm_madd_epi16(xl, xl), _mm_madd_epi16(yl, yl)));
    a.ssh = _mm_add_epi32(a.ssh, _mm_add_epi32(_mm_madd_epi16(xh, xh), _mm_madd_epi16(yh, yh)));
    a.xyl = _mm_add_epi32(a.xyl, _mm_madd_epi16(xl, yl));
    a.xyh = _mm_add_epi32(a.xyh, _mm_madd_epi16(xh, yh));
}

// The four blocks' s1, s2, ss and s12 as 32-bit lanes.
struct Sums4Sse2 {
    __m128i s1, s2, ss, s12;
};

// The 16-bit column sums are widened to 32-bit pair sums first, so that all four sums go through
// the same pair_sums_sse2 step.
FRMCMP_TARGET("sse2") inline Sums4Sse2 block_sums_sse2(const Acc4Sse2& a)
{
    // pmaddwd by ones adds neighbouring 16-bit column sums into 32-bit lanes, reading them as
    // signed. This is exact because the column sums are below 2^15 on both paths: at most 1020 at
    // 8 bits and 32764 on the 16-bit path.
    const __m128i ones = _mm_set1_epi16(1);
    return Sums4Sse2{
        pair_sums_sse2(_mm_madd_epi16(a.sxl, ones), _mm_madd_epi16(a.sxh, ones)),
        pair_sums_sse2(_mm_madd_epi16(a.syl, ones), _mm_madd_epi16(a.syh, ones)),
        pair_sums_sse2(a.ssl, a.ssh),
        pair_sums_sse2(a.xyl, a.xyh),
    };
}

FRMCMP_TARGET("sse2") inline void store_doubles_sse2(double* out, __m128i v)
{
    // _mm_cvtepi32_pd converts only the low two lanes, exactly, and the unpack moves lanes 2 and 3
    // down for the second pair, so out[0..4) receive the blocks in order. The signed conversion is
    // right because every block sum stored here is below 2^31.
    _mm_storeu_pd(out, _mm_cvtepi32_pd(v));
    _mm_storeu_pd(out + 2, _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)));
}

// The SSIM of four 8-bit blocks from their summed packed pairs, ss and s12.
FRMCMP_TARGET("sse2") inline __m128 ssim4_8_sse2(__m128i s1s2, __m128i ss, __m128i s12)
{
    // At depth 8 the constants are 416 and 235963, small enough for 32-bit lanes.
    constexpr SsimConstants c = ssim_constants(8);
    const __m128i c1 = _mm_set1_epi32(int(c.c1)), c2 = _mm_set1_epi32(int(c.c2));
    // Swapping the two 16-bit halves of each lane gives s2 | s1 << 16, so pmaddwd with the
    // unswapped value computes s1·s2 + s2·s1. Both halves are 8x8 sums of at most 16320, below
    // 2^15, so the signed multiply sees their true values.
    const __m128i swapped =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(s1s2, _MM_SHUFFLE(2, 3, 0, 1)),
                            _MM_SHUFFLE(2, 3, 0, 1));
    const __m128i squares = _mm_madd_epi16(s1s2, s1s2);     // s1² + s2²
    const __m128i products = _mm_madd_epi16(s1s2, swapped);  // 2·s1·s2
    const __m128 num1 = _mm_cvtepi32_ps(_mm_add_epi32(products, c1));
    // 128·s12 − 2·s1·s2 is 2·covar. It is at most 128 · 4161600 = 532684800, so the shift cannot
    // overflow a 32-bit lane.
    const __m128 num2 =
        _mm_cvtepi32_ps(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(s12, 7), products), c2));
    const __m128 den1 = _mm_cvtepi32_ps(_mm_add_epi32(squares, c1));
    // 64·ss − (s1² + s2²) is vars; 64 · 8323200 = 532684800 also fits in 32 bits.
    const __m128 den2 =
        _mm_cvtepi32_ps(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(ss, 6), squares), c2));
    // The grouping (num1·num2) / (den1·den2) fixes the float rounding. Reordering these operations
    // would change the last bits that every variant must reproduce.
    return _mm_div_ps(_mm_mul_ps(num1, num2), _mm_mul_ps(den1, den2));
}

// Lane k gets 8x8 block i + k, the 4x4 blocks at columns i + k and i + k + 1 of both rows, so
// entries i .. i + 4 of each array are read. Packed s1 | s2 << 16 values add both halves at once
// with no carry between them, since each 8x8 half is at most 16320 < 2^16.
FRMCMP_TARGET("sse2") inline __m128i sum4_sse2(const uint32_t* top, const uint32_t* bottom)
{
    return _mm_add_epi32(
        _mm_add_epi32(_mm_loadu_si128(at128(top)), _mm_loadu_si128(at128(top + 1))),
        _mm_add_epi32(_mm_loadu_si128(at128(bottom)), _mm_loadu_si128(at128(bottom + 1))));
}

// The callers keep i + 4 ≤ blocks, so the read at i + 4 stays within the blocks + 1 sums each row
// holds.
FRMCMP_TARGET("sse2") inline __m128 ssim4_row8_sse2(const SsimRow8& t, const SsimRow8& b,
                                                    size_t i)
{
    return ssim4_8_sse2(sum4_sse2(t.s1s2 + i, b.s1s2 + i), sum4_sse2(t.ss + i, b.ss + i),
                        sum4_sse2(t.s12 + i, b.s12 + i));
}

// lanes[0..1] += f[0..1], lanes[2..3] += f[2..3]
FRMCMP_TARGET("sse2") inline void add_lanes_sse2(__m128d& lo, __m128d& hi, __m128 f)
{
    // _mm_cvtps_pd widens the low two floats exactly; movehl brings floats 2 and 3 down for the
    // upper pair of lanes.
    lo = _mm_add_pd(lo, _mm_cvtps_pd(f));
    hi = _mm_add_pd(hi, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
}

FRMCMP_TARGET("sse2") inline __m128d sum4_pd_sse2(const double* top, const double* bottom)
{
    // Reads entries i .. i + 2 of each array. Integers held in doubles below 2^53 add exactly, so
    // the grouping of these additions does not matter.
    return _mm_add_pd(_mm_add_pd(_mm_loadu_pd(top), _mm_loadu_pd(top + 1)),
                      _mm_add_pd(_mm_loadu_pd(bottom), _mm_loadu_pd(bottom + 1)));
}

// The four float factors of two 16-bit blocks, in the low halves.
struct Factors2Sse2 {
    // _mm_cvtpd_ps fills only the two low floats of its result, so each struct carries the factors
    // of two blocks.
    __m128 num1, num2, den1, den2;
};

FRMCMP_TARGET("sse2") inline Factors2Sse2 factors2_16_sse2(const SsimRow16& t, const SsimRow16& b,
                                                           size_t i, const SsimConstants& c)
{
    const __m128d s1 = sum4_pd_sse2(t.s1 + i, b.s1 + i), s2 = sum4_pd_sse2(t.s2 + i, b.s2 + i);
    const __m128d ss = sum4_pd_sse2(t.ss + i, b.ss + i);
    const __m128d s12 = sum4_pd_sse2(t.s12 + i, b.s12 + i);
    const __m128d c1 = _mm_set1_pd(double(c.c1)), c2 = _mm_set1_pd(double(c.c2));
    // Every product and sum here is an integer below 2^53, so the double arithmetic gives the
    // formula's integers exactly; only the conversion to float rounds, to nearest.
    const __m128d products = _mm_add_pd(_mm_mul_pd(s1, s2), _mm_mul_pd(s1, s2));  // 2·s1·s2
    const __m128d squares = _mm_add_pd(_mm_mul_pd(s1, s1), _mm_mul_pd(s2, s2));
    return Factors2Sse2{
        _mm_cvtpd_ps(_mm_add_pd(products, c1)),
        _mm_cvtpd_ps(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(s12, _mm_set1_pd(128.0)), products), c2)),
        _mm_cvtpd_ps(_mm_add_pd(squares, c1)),
        _mm_cvtpd_ps(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(ss, _mm_set1_pd(64.0)), squares), c2)),
    };
}

// The SSIM of four 16-bit blocks i .. i + 3.
FRMCMP_TARGET("sse2") inline __m128 ssim4_row16_sse2(const SsimRow16& t, const SsimRow16& b,
                                                     size_t i, const SsimConstants& c)
{
    // Factors for blocks i, i + 1 and for i + 2, i + 3 are computed separately, and movelh joins
    // their low halves into four-block vectors before the float products.
    const Factors2Sse2 lo = factors2_16_sse2(t, b, i, c), hi = factors2_16_sse2(t, b, i + 2, c);
    const __m128 num1 = _mm_movelh_ps(lo.num1, hi.num1), num2 = _mm_movelh_ps(lo.num2, hi.num2);
    const __m128 den1 = _mm_movelh_ps(lo.den1, hi.den1), den2 = _mm_movelh_ps(lo.den2, hi.den2);
    return _mm_div_ps(_mm_mul_ps(num1, num2), _mm_mul_ps(den1, den2));
}

}  // namespace

FRMCMP_TARGET("sse2") void ssim_sums8_sse2(const uint8_t* ref, const uint8_t* trg, size_t stride,
                                           size_t blocks, const SsimRow8& out)
{
    const SsimRow8 row = out;  // kept in registers: a vector store may alias anything but a local
    const __m128i zero = _mm_setzero_si128();
    size_t b = 0;
    // Each group is 16 bytes per row, four blocks of four samples, so the loads cover exactly the
    // group's samples and nothing past them.
    for (; b + 4 <= blocks; b += 4) {
        Acc4Sse2 a{zero, zero, zero, zero, zero, zero, zero, zero};
        for (size_t r = 0; r < 4; r++) {
            const __m128i x = _mm_loadu_si128(at128(ref + r * stride + 4 * b));
            const __m128i y = _mm_loadu_si128(at128(trg + r * stride + 4 * b));
            // Unpacking with zero widens bytes to 16 bits. The low half is columns 0-7 (blocks b
            // and b + 1) and the high half columns 8-15 (blocks b + 2 and b + 3), the layout
            // block_sums_sse2 expects.
            add_row_sse2(a, _mm_unpacklo_epi8(x, zero), _mm_unpackhi_epi8(x, zero),
                         _mm_unpacklo_epi8(y, zero), _mm_unpackhi_epi8(y, zero));
        }
        const Sums4Sse2 s = block_sums_sse2(a);
        // s1 ≤ 4080 fits in the low 16 bits, so shifting s2 into the upper half and OR-ing packs
        // the pair with no overlap.
        _mm_storeu_si128(at128(row.s1s2 + b), _mm_or_si128(s.s1, _mm_slli_epi32(s.s2, 16)));
        _mm_storeu_si128(at128(row.ss + b), s.ss);
        _mm_storeu_si128(at128(row.s12 + b), s.s12);
    }
    // The 0 to 3 blocks left would overrun a 16-byte load; they go to the reference at the
    // matching input and output offsets.
    ssim_sums8_c(ref + 4 * b, trg + 4 * b, stride, blocks - b, ssim_row_from(out, b));
}

FRMCMP_TARGET("sse2") void ssim_end8_sse2(const SsimRow8& top, const SsimRow8& bottom,
                                          size_t blocks, double lanes[SSIM_LANES])
{
    // The lanes are loaded once, accumulated in registers and stored back before the tail call.
    __m128d l01 = _mm_loadu_pd(lanes), l23 = _mm_loadu_pd(lanes + 2);
    __m128d l45 = _mm_loadu_pd(lanes + 4), l67 = _mm_loadu_pd(lanes + 6);
    size_t i = 0;
    // i is a multiple of 8 here, so block i + k belongs to lane k: the first four blocks to lanes
    // 0-3 and the next four to lanes 4-7.
    for (; i + 8 <= blocks; i += 8) {
        add_lanes_sse2(l01, l23, ssim4_row8_sse2(top, bottom, i));
        add_lanes_sse2(l45, l67, ssim4_row8_sse2(top, bottom, i + 4));
    }
    size_t rest_lane = 0;
    // After the whole groups of 8, one group of four goes to lanes 0-3 and whatever follows starts
    // at lane 4. Example: with 13 blocks, blocks 0-7 go through the loop, 8-11 to lanes 0-3, and
    // block 12 to the reference at lanes + 4, since 12 mod 8 = 4.
    if (i + 4 <= blocks) {
        add_lanes_sse2(l01, l23, ssim4_row8_sse2(top, bottom, i));
        i += 4;
        rest_lane = 4;
    }
    // These stores must come before the reference call, which adds into the same array; storing
    // afterwards would overwrite its additions.
    _mm_storeu_pd(lanes, l01);
    _mm_storeu_pd(lanes + 2, l23);
    _mm_storeu_pd(lanes + 4, l45);
    _mm_storeu_pd(lanes + 6, l67);
    // Fewer than 4 blocks are left; they belong to the lanes from rest_lane on.
    ssim_end8_c(ssim_row_from(top, i), ssim_row_from(bottom, i), blocks - i, lanes + rest_lane);
}

FRMCMP_TARGET("sse2") void ssim_sums16_sse2(const uint8_t* ref, const uint8_t* trg,
                                            size_t stride, size_t blocks, const SsimRow16& out)
{
    const SsimRow16 row = out;  // kept in registers: a vector store may alias anything but a local
    const __m128i zero = _mm_setzero_si128();
    size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        Acc4Sse2 a{zero, zero, zero, zero, zero, zero, zero, zero};
        __m128i bits = zero;
        for (size_t r = 0; r < 4; r++) {
            // For 16-bit samples a group of four blocks is 16 samples, or 32 bytes per row. They
            // are read as two 16-byte loads whose little-endian 16-bit lanes are already the
            // samples, so no widening is needed.
            const uint8_t* x = ref + r * stride + 8 * b;
            const uint8_t* y = trg + r * stride + 8 * b;
            const __m128i xl = _mm_loadu_si128(at128(x)), xh = _mm_loadu_si128(at128(x + 16));
            const __m128i yl = _mm_loadu_si128(at128(y)), yh = _mm_loadu_si128(at128(y + 16));
            // The OR of every sample in the group has a bit set wherever some sample has that bit.
            bits = _mm_or_si128(bits, _mm_or_si128(_mm_or_si128(xl, xh), _mm_or_si128(yl, yh)));
            add_row_sse2(a, xl, xh, yl, yh);
        }
        const __m128i high = _mm_and_si128(bits, _mm_set1_epi16(SAMPLE_LIMIT_BITS));
        // Comparing with zero and taking movemask gives 0xffff only when every 16-bit lane of high
        // is zero, that is, when every sample is below 8192. Otherwise the reference recomputes
        // all four blocks, and the sums already accumulated, which may have wrapped in 16 bits,
        // are dropped.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xffff) {
            ssim_sums16_c(ref + 8 * b, trg + 8 * b, stride, 4, ssim_row_from(out, b));
            continue;
        }
        const Sums4Sse2 s = block_sums_sse2(a);
        store_doubles_sse2(row.s1 + b, s.s1);
        store_doubles_sse2(row.s2 + b, s.s2);
        store_doubles_sse2(row.ss + b, s.ss);
        store_doubles_sse2(row.s12 + b, s.s12);
    }
    // Tail blocks, fewer than four, go to the reference the same way as in the 8-bit kernel.
    ssim_sums16_c(ref + 8 * b, trg + 8 * b, stride, blocks - b, ssim_row_from(out, b));
}

FRMCMP_TARGET("sse2") void ssim_end16_sse2(const SsimRow16& top, const SsimRow16& bottom,
                                           size_t blocks, const SsimConstants& constants,
                                           double lanes[SSIM_LANES])
{
    __m128d l01 = _mm_loadu_pd(lanes), l23 = _mm_loadu_pd(lanes + 2);
    __m128d l45 = _mm_loadu_pd(lanes + 4), l67 = _mm_loadu_pd(lanes + 6);
    size_t i = 0;
    // Same lane assignment as ssim_end8_sse2: i is a multiple of 8, and block i + k goes to lane
    // k.
    for (; i + 8 <= blocks; i += 8) {
        add_lanes_sse2(l01, l23, ssim4_row16_sse2(top, bottom, i, constants));
        add_lanes_sse2(l45, l67, ssim4_row16_sse2(top, bottom, i + 4, constants));
    }
    size_t rest_lane = 0;
    // Same tail as ssim_end8_sse2: a group of four goes to lanes 0-3, and the remaining blocks
    // start at lane 4, after the stores.
    if (i + 4 <= blocks) {
        add_lanes_sse2(l01, l23, ssim4_row16_sse2(top, bottom, i, constants));
        i += 4;
        rest_lane = 4;
    }
    _mm_storeu_pd(lanes, l01);
    _mm_storeu_pd(lanes + 2, l23);
    _mm_storeu_pd(lanes + 4, l45);
    _mm_storeu_pd(lanes + 6, l67);
    ssim_end16_c(ssim_row_from(top, i), ssim_row_from(bottom, i), blocks - i, constants,
                 lanes + rest_lane);
}

// ---- AVX2 ----

namespace {

// Sums of 4 rows of 16 columns in 16-bit lanes (columns in order).
struct Acc4Avx2 {
    // One 256-bit register holds the 16 columns of four blocks in order. After pmaddwd, lanes 0-3
    // (the low half) of ss and xy hold blocks 0 and 1, and lanes 4-7 hold blocks 2 and 3.
    __m256i sx, sy, ss, xy;
};

FRMCMP_TARGET("avx2") inline void add_row_avx2(Acc4Avx2& a, __m256i x, __m256i y)
{
    a.sx = _mm256_add_epi16(a.sx, x);
    a.sy = _mm256_add_epi16(a.sy, y);
    a.ss = _mm256_add_epi32(a.ss, _mm256_add_epi32(_mm256_madd_epi16(x, x),
                                                   _mm256_madd_epi16(y, y)));
    a.xy = _mm256_add_epi32(a.xy, _mm256_madd_epi16(x, y));
}

// The four blocks' sums as 32-bit lanes: [s1 | s2] and [ss | s12], low and high halves.
struct Sums4Avx2 {
    __m256i s1s2, sss12;
};

FRMCMP_TARGET("avx2") inline Sums4Avx2 block_sums_avx2(const Acc4Avx2& a)
{
    const __m256i ones = _mm256_set1_epi16(1);
    // Each 128-bit half holds two blocks; hadd pairs the columns within the halves, giving
    // [a_b0, a_b1, b_b0, b_b1 | a_b2, a_b3, b_b2, b_b3], which the permutation puts in order.
    const __m256i s = _mm256_hadd_epi32(_mm256_madd_epi16(a.sx, ones),
                                        _mm256_madd_epi16(a.sy, ones));
    const __m256i q = _mm256_hadd_epi32(a.ss, a.xy);
    // The permutation takes 64-bit quarters 0, 2, 1, 3, so the low half holds the four blocks'
    // first sums (s1, or ss) and the high half the second (s2, or s12).
    return Sums4Avx2{_mm256_permute4x64_epi64(s, _MM_SHUFFLE(3, 1, 2, 0)),
                     _mm256_permute4x64_epi64(q, _MM_SHUFFLE(3, 1, 2, 0))};
}

FRMCMP_TARGET("avx2") inline __m256i sum4_avx2(const uint32_t* top, const uint32_t* bottom)
{
    // Same as sum4_sse2 for eight blocks. It reads entries i .. i + 8 and is only called with i +
    // 8 ≤ blocks.
    return _mm256_add_epi32(
        _mm256_add_epi32(_mm256_loadu_si256(at256(top)), _mm256_loadu_si256(at256(top + 1))),
        _mm256_add_epi32(_mm256_loadu_si256(at256(bottom)),
                         _mm256_loadu_si256(at256(bottom + 1))));
}

FRMCMP_TARGET("avx2") inline __m256i maskload_avx2(const uint32_t* p, __m256i mask)
{
    // _mm256_maskload_epi32 takes an int pointer. Lanes whose mask sign bit is clear read as zero,
    // and their memory is not accessed.
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), mask);
}

// The same with the lanes outside mask read as zero, and nothing read there.
FRMCMP_TARGET("avx2") inline __m256i sum4_masked_avx2(const uint32_t* top, const uint32_t* bottom,
                                                      __m256i mask)
{
    // With the mask from first_lanes_avx2(n), lane k < n reads entries up to i + n, which is the
    // row's last sum when i + n = blocks.
    return _mm256_add_epi32(
        _mm256_add_epi32(maskload_avx2(top, mask), maskload_avx2(top + 1, mask)),
        _mm256_add_epi32(maskload_avx2(bottom, mask), maskload_avx2(bottom + 1, mask)));
}

FRMCMP_TARGET("avx2") inline __m256 ssim8_8_avx2(__m256i s1s2, __m256i ss, __m256i s12)
{
    constexpr SsimConstants c = ssim_constants(8);
    const __m256i c1 = _mm256_set1_epi32(int(c.c1)), c2 = _mm256_set1_epi32(int(c.c2));
    // pshufb shuffles within each 128-bit half, so the byte pattern, which swaps the 16-bit halves
    // of each 32-bit lane, is written out once for each half.
    const __m256i swap = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                          2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    const __m256i squares = _mm256_madd_epi16(s1s2, s1s2);
    const __m256i products = _mm256_madd_epi16(s1s2, _mm256_shuffle_epi8(s1s2, swap));
    const __m256 num1 = _mm256_cvtepi32_ps(_mm256_add_epi32(products, c1));
    const __m256 num2 = _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(s12, 7), products), c2));
    const __m256 den1 = _mm256_cvtepi32_ps(_mm256_add_epi32(squares, c1));
    const __m256 den2 = _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(ss, 6), squares), c2));
    return _mm256_div_ps(_mm256_mul_ps(num1, num2), _mm256_mul_ps(den1, den2));
}

FRMCMP_TARGET("avx2") inline void add_lanes_avx2(__m256d& lo, __m256d& hi, __m256 f)
{
    // Floats 0-3 (blocks i .. i + 3) go to lanes 0-3 and floats 4-7 to lanes 4-7; the widening to
    // double is exact.
    lo = _mm256_add_pd(lo, _mm256_cvtps_pd(_mm256_castps256_ps128(f)));
    hi = _mm256_add_pd(hi, _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)));
}

// The lanes below n all ones, the others zero.
FRMCMP_TARGET("avx2") inline __m256i first_lanes_avx2(size_t n)
{
    // A signed compare n > k for k = 0..7, with callers passing n from 1 to 7. Example: n = 3
    // gives all ones in lanes 0-2.
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(int(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

FRMCMP_TARGET("avx2") inline __m256d sum4_pd_avx2(const double* top, const double* bottom)
{
    return _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(top), _mm256_loadu_pd(top + 1)),
                         _mm256_add_pd(_mm256_loadu_pd(bottom), _mm256_loadu_pd(bottom + 1)));
}

FRMCMP_TARGET("avx2") inline __m256d sum4_pd_masked_avx2(const double* top, const double* bottom,
                                                         __m256i mask)
{
    // _mm256_maskload_pd tests the sign bit of each 64-bit mask lane, which is why ssim_end16_avx2
    // builds a 64-bit mask for these loads.
    return _mm256_add_pd(
        _mm256_add_pd(_mm256_maskload_pd(top, mask), _mm256_maskload_pd(top + 1, mask)),
        _mm256_add_pd(_mm256_maskload_pd(bottom, mask), _mm256_maskload_pd(bottom + 1, mask)));
}

// The SSIM of four 16-bit blocks from their 8x8 sums.
FRMCMP_TARGET("avx2") inline __m128 ssim4_16_avx2(__m256d s1, __m256d s2, __m256d ss,
                                                  __m256d s12, const SsimConstants& c)
{
    const __m256d c1 = _mm256_set1_pd(double(c.c1)), c2 = _mm256_set1_pd(double(c.c2));
    const __m256d products = _mm256_add_pd(_mm256_mul_pd(s1, s2), _mm256_mul_pd(s1, s2));
    const __m256d squares = _mm256_add_pd(_mm256_mul_pd(s1, s1), _mm256_mul_pd(s2, s2));
    // _mm256_cvtpd_ps rounds four doubles to nearest into a 128-bit float vector, so each call
    // handles four blocks.
    const __m128 num1 = _mm256_cvtpd_ps(_mm256_add_pd(products, c1));
    const __m128 num2 = _mm256_cvtpd_ps(_mm256_add_pd(
        _mm256_sub_pd(_mm256_mul_pd(s12, _mm256_set1_pd(128.0)), products), c2));
    const __m128 den1 = _mm256_cvtpd_ps(_mm256_add_pd(squares, c1));
    const __m128 den2 = _mm256_cvtpd_ps(
        _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(ss, _mm256_set1_pd(64.0)), squares), c2));
    return _mm_div_ps(_mm_mul_ps(num1, num2), _mm_mul_ps(den1, den2));
}

FRMCMP_TARGET("avx2") inline __m128 ssim4_row16_avx2(const SsimRow16& t, const SsimRow16& b,
                                                     size_t i, const SsimConstants& c)
{
    return ssim4_16_avx2(sum4_pd_avx2(t.s1 + i, b.s1 + i), sum4_pd_avx2(t.s2 + i, b.s2 + i),
                         sum4_pd_avx2(t.ss + i, b.ss + i), sum4_pd_avx2(t.s12 + i, b.s12 + i), c);
}

}  // namespace

FRMCMP_TARGET("avx2") void ssim_sums8_avx2(const uint8_t* ref, const uint8_t* trg, size_t stride,
                                           size_t blocks, const SsimRow8& out)
{
    const SsimRow8 row = out;  // kept in registers: a vector store may alias anything but a local
    const __m256i zero = _mm256_setzero_si256();
    size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        Acc4Avx2 a{zero, zero, zero, zero};
        // cvtepu8_epi16 widens 16 bytes into 16 lanes in column order, not in the low/high split
        // of the SSE2 kernel.
        for (size_t r = 0; r < 4; r++)
            add_row_avx2(a, _mm256_cvtepu8_epi16(_mm_loadu_si128(at128(ref + r * stride + 4 * b))),
                         _mm256_cvtepu8_epi16(_mm_loadu_si128(at128(trg + r * stride + 4 * b))));
        const Sums4Avx2 s = block_sums_avx2(a);
        const __m128i s1 = _mm256_castsi256_si128(s.s1s2);
        const __m128i s2 = _mm256_extracti128_si256(s.s1s2, 1);
        // The low half of s1s2 holds s1 of the four blocks and the high half holds s2; they are
        // packed as in the SSE2 kernel.
        _mm_storeu_si128(at128(row.s1s2 + b), _mm_or_si128(s1, _mm_slli_epi32(s2, 16)));
        _mm_storeu_si128(at128(row.ss + b), _mm256_castsi256_si128(s.sss12));
        _mm_storeu_si128(at128(row.s12 + b), _mm256_extracti128_si256(s.sss12, 1));
    }
    ssim_sums8_c(ref + 4 * b, trg + 4 * b, stride, blocks - b, ssim_row_from(out, b));
}

FRMCMP_TARGET("avx2") void ssim_end8_avx2(const SsimRow8& top, const SsimRow8& bottom,
                                          size_t blocks, double lanes[SSIM_LANES])
{
    __m256d lo = _mm256_loadu_pd(lanes), hi = _mm256_loadu_pd(lanes + 4);
    size_t i = 0;
    // i advances by 8 from 0, so float k goes to lane k = (i + k) mod 8.
    for (; i + 8 <= blocks; i += 8)
        add_lanes_avx2(lo, hi,
                       ssim8_8_avx2(sum4_avx2(top.s1s2 + i, bottom.s1s2 + i),
                                    sum4_avx2(top.ss + i, bottom.ss + i),
                                    sum4_avx2(top.s12 + i, bottom.s12 + i)));
    if (i < blocks) {
        // The last blocks in the first lanes; the others compute the SSIM of zero sums, which
        // is 1, and are cleared to +0.0, which leaves a lane sum as it is.
        const __m256i mask = first_lanes_avx2(blocks - i);
        // Example: with 11 blocks the loop handles 0-7, then n = 3, and blocks 8, 9 and 10 go to
        // lanes 0, 1 and 2.
        const __m256 f = ssim8_8_avx2(sum4_masked_avx2(top.s1s2 + i, bottom.s1s2 + i, mask),
                                      sum4_masked_avx2(top.ss + i, bottom.ss + i, mask),
                                      sum4_masked_avx2(top.s12 + i, bottom.s12 + i, mask));
        add_lanes_avx2(lo, hi, _mm256_and_ps(f, _mm256_castsi256_ps(mask)));
    }
    _mm256_storeu_pd(lanes, lo);
    _mm256_storeu_pd(lanes + 4, hi);
}

FRMCMP_TARGET("avx2") void ssim_sums16_avx2(const uint8_t* ref, const uint8_t* trg,
                                            size_t stride, size_t blocks, const SsimRow16& out)
{
    const SsimRow16 row = out;  // kept in registers: a vector store may alias anything but a local
    const __m256i zero = _mm256_setzero_si256();
    const __m256i limit = _mm256_set1_epi16(SAMPLE_LIMIT_BITS);
    size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        Acc4Avx2 a{zero, zero, zero, zero};
        __m256i bits = zero;
        for (size_t r = 0; r < 4; r++) {
            const __m256i x = _mm256_loadu_si256(at256(ref + r * stride + 8 * b));
            const __m256i y = _mm256_loadu_si256(at256(trg + r * stride + 8 * b));
            bits = _mm256_or_si256(bits, _mm256_or_si256(x, y));
            add_row_avx2(a, x, y);
        }
        // _mm256_testz_si256 returns 1 only if bits AND limit is all zero. Otherwise some sample
        // is 8192 or more, and the whole group goes to the reference.
        if (!_mm256_testz_si256(bits, limit)) {
            ssim_sums16_c(ref + 8 * b, trg + 8 * b, stride, 4, ssim_row_from(out, b));
            continue;
        }
        const Sums4Avx2 s = block_sums_avx2(a);
        // cvtepi32_pd converts four 32-bit block sums exactly into four doubles, one per block.
        _mm256_storeu_pd(row.s1 + b, _mm256_cvtepi32_pd(_mm256_castsi256_si128(s.s1s2)));
        _mm256_storeu_pd(row.s2 + b, _mm256_cvtepi32_pd(_mm256_extracti128_si256(s.s1s2, 1)));
        _mm256_storeu_pd(row.ss + b, _mm256_cvtepi32_pd(_mm256_castsi256_si128(s.sss12)));
        _mm256_storeu_pd(row.s12 + b, _mm256_cvtepi32_pd(_mm256_extracti128_si256(s.sss12, 1)));
    }
    ssim_sums16_c(ref + 8 * b, trg + 8 * b, stride, blocks - b, ssim_row_from(out, b));
}

FRMCMP_TARGET("avx2") void ssim_end16_avx2(const SsimRow16& top, const SsimRow16& bottom,
                                           size_t blocks, const SsimConstants& constants,
                                           double lanes[SSIM_LANES])
{
    // acc[0] holds lanes 0-3 and acc[1] lanes 4-7; keeping them in an array lets the tail loop
    // pick a half by index.
    __m256d acc[2] = {_mm256_loadu_pd(lanes), _mm256_loadu_pd(lanes + 4)};
    size_t i = 0;
    for (; i + 8 <= blocks; i += 8) {
        acc[0] = _mm256_add_pd(acc[0], _mm256_cvtps_pd(ssim4_row16_avx2(top, bottom, i, constants)));
        acc[1] = _mm256_add_pd(acc[1],
                               _mm256_cvtps_pd(ssim4_row16_avx2(top, bottom, i + 4, constants)));
    }
    // At most 7 blocks remain and i is a multiple of 8. The first pass puts up to four blocks in
    // lanes 0-3, and a second pass puts the rest in lanes 4-7. Example: with 14 blocks, blocks
    // 8-11 go to acc[0] (n = 6, all four lanes kept), then blocks 12 and 13 go to lanes 4 and 5 of
    // acc[1] (n = 2).
    for (int half = 0; i < blocks; i += 4, half++) {
        // Four blocks or fewer, masked as in ssim_end8_avx2.
        const size_t n = blocks - i;
        // The load mask is 64-bit because the loads are of doubles; any n ≥ 4 sets all four lanes.
        const __m256i mask64 = _mm256_cmpgt_epi64(_mm256_set1_epi64x(int64_t(n)),
                                                  _mm256_setr_epi64x(0, 1, 2, 3));
        const __m128 f = ssim4_16_avx2(sum4_pd_masked_avx2(top.s1 + i, bottom.s1 + i, mask64),
                                       sum4_pd_masked_avx2(top.s2 + i, bottom.s2 + i, mask64),
                                       sum4_pd_masked_avx2(top.ss + i, bottom.ss + i, mask64),
                                       sum4_pd_masked_avx2(top.s12 + i, bottom.s12 + i, mask64),
                                       constants);
        // The float result has four 32-bit lanes, so its mask is the low half of
        // first_lanes_avx2(n), which clears the blocks from n on.
        const __m128 mask32 = _mm_castsi128_ps(_mm256_castsi256_si128(first_lanes_avx2(n)));
        acc[half] = _mm256_add_pd(acc[half], _mm256_cvtps_pd(_mm_and_ps(f, mask32)));
    }
    _mm256_storeu_pd(lanes, acc[0]);
    _mm256_storeu_pd(lanes + 4, acc[1]);
}

// ---- AVX-512 ----

namespace {

struct Acc8Avx512 {
    // Holds 32 columns in 16-bit lanes, eight blocks; after pmaddwd, ss and xy hold 16 lanes of
    // two columns each.
    __m512i sx, sy, ss, xy;
};

FRMCMP_TARGET(FRMCMP_AVX512) inline void add_row_avx512(Acc8Avx512& a, __m512i x, __m512i y)
{
    a.sx = _mm512_add_epi16(a.sx, x);
    a.sy = _mm512_add_epi16(a.sy, y);
    a.ss = _mm512_add_epi32(a.ss, _mm512_add_epi32(_mm512_madd_epi16(x, x),
                                                   _mm512_madd_epi16(y, y)));
    a.xy = _mm512_add_epi32(a.xy, _mm512_madd_epi16(x, y));
}

// [a0 + a1, a2 + a3, ..., a14 + a15, b0 + b1, ..., b14 + b15]: pairs of columns make 8 blocks
// of a, then 8 of b.
FRMCMP_TARGET(FRMCMP_AVX512) inline __m512i pair_sums_avx512(__m512i a, __m512i b)
{
    // permutex2var indices 0-15 select from a and 16-31 select from b; the even and odd lists pick
    // the two lanes of each block.
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    return _mm512_add_epi32(_mm512_permutex2var_epi32(a, even, b),
                            _mm512_permutex2var_epi32(a, odd, b));
}

// The eight blocks' sums as 32-bit lanes: [s1 | s2] and [ss | s12].
struct Sums8Avx512 {
    __m512i s1s2, sss12;
};

FRMCMP_TARGET(FRMCMP_AVX512) inline Sums8Avx512 block_sums_avx512(const Acc8Avx512& a)
{
    const __m512i ones = _mm512_set1_epi16(1);
    // Result lanes 0-7 are the eight blocks' s1 (or ss) and lanes 8-15 their s2 (or s12), so
    // low256 and high256 split them apart.
    return Sums8Avx512{
        pair_sums_avx512(_mm512_madd_epi16(a.sx, ones), _mm512_madd_epi16(a.sy, ones)),
        pair_sums_avx512(a.ss, a.xy)};
}

FRMCMP_TARGET(FRMCMP_AVX512) inline __m256i low256(__m512i v)
{
    return _mm512_castsi512_si256(v);
}

FRMCMP_TARGET(FRMCMP_AVX512) inline __m256i high256(__m512i v)
{
    return _mm512_extracti64x4_epi64(v, 1);
}

FRMCMP_TARGET(FRMCMP_AVX512) inline __m512i sum4_avx512(const uint32_t* top,
                                                        const uint32_t* bottom, __mmask16 mask)
{
    // Masked-zero loads clear the lanes outside mask and suppress faults on their memory, so a
    // tail never reads past the row.
    return _mm512_add_epi32(
        _mm512_add_epi32(_mm512_maskz_loadu_epi32(mask, top),
                         _mm512_maskz_loadu_epi32(mask, top + 1)),
        _mm512_add_epi32(_mm512_maskz_loadu_epi32(mask, bottom),
                         _mm512_maskz_loadu_epi32(mask, bottom + 1)));
}

FRMCMP_TARGET(FRMCMP_AVX512) inline __m512 ssim16_8_avx512(__m512i s1s2, __m512i ss, __m512i s12)
{
    constexpr SsimConstants c = ssim_constants(8);
    const __m512i c1 = _mm512_set1_epi32(int(c.c1)), c2 = _mm512_set1_epi32(int(c.c2));
    // Logical shifts swap the 16-bit halves of each lane, the same swap the SSE2 and AVX2 kernels
    // make with shuffles.
    const __m512i swapped = _mm512_or_si512(_mm512_slli_epi32(s1s2, 16),
                                            _mm512_srli_epi32(s1s2, 16));
    const __m512i squares = _mm512_madd_epi16(s1s2, s1s2);
    const __m512i products = _mm512_madd_epi16(s1s2, swapped);
    const __m512 num1 = _mm512_cvtepi32_ps(_mm512_add_epi32(products, c1));
    const __m512 num2 = _mm512_cvtepi32_ps(
        _mm512_add_epi32(_mm512_sub_epi32(_mm512_slli_epi32(s12, 7), products), c2));
    const __m512 den1 = _mm512_cvtepi32_ps(_mm512_add_epi32(squares, c1));
    const __m512 den2 = _mm512_cvtepi32_ps(
        _mm512_add_epi32(_mm512_sub_epi32(_mm512_slli_epi32(ss, 6), squares), c2));
    return _mm512_div_ps(_mm512_mul_ps(num1, num2), _mm512_mul_ps(den1, den2));
}

FRMCMP_TARGET(FRMCMP_AVX512) inline __m512d sum4_pd_avx512(const double* top, const double* bottom,
                                                           __mmask8 mask)
{
    return _mm512_add_pd(
        _mm512_add_pd(_mm512_maskz_loadu_pd(mask, top), _mm512_maskz_loadu_pd(mask, top + 1)),
        _mm512_add_pd(_mm512_maskz_loadu_pd(mask, bottom),
                      _mm512_maskz_loadu_pd(mask, bottom + 1)));
}

// The SSIM of eight 16-bit blocks i .. i + 7, those outside mask from zero sums.
FRMCMP_TARGET(FRMCMP_AVX512) inline __m256 ssim8_row16_avx512(const SsimRow16& t,
                                                              const SsimRow16& b, size_t i,
                                                              const SsimConstants& c,
                                                              __mmask8 mask)
{
    // Block i + k is in lane k, and lanes outside mask sum to zero.
    const __m512d s1 = sum4_pd_avx512(t.s1 + i, b.s1 + i, mask);
    const __m512d s2 = sum4_pd_avx512(t.s2 + i, b.s2 + i, mask);
    const __m512d ss = sum4_pd_avx512(t.ss + i, b.ss + i, mask);
    const __m512d s12 = sum4_pd_avx512(t.s12 + i, b.s12 + i, mask);
    const __m512d c1 = _mm512_set1_pd(double(c.c1)), c2 = _mm512_set1_pd(double(c.c2));
    const __m512d products = _mm512_add_pd(_mm512_mul_pd(s1, s2), _mm512_mul_pd(s1, s2));
    const __m512d squares = _mm512_add_pd(_mm512_mul_pd(s1, s1), _mm512_mul_pd(s2, s2));
    // _mm512_cvtpd_ps rounds eight doubles to nearest into a 256-bit float vector.
    const __m256 num1 = _mm512_cvtpd_ps(_mm512_add_pd(products, c1));
    const __m256 num2 = _mm512_cvtpd_ps(_mm512_add_pd(
        _mm512_sub_pd(_mm512_mul_pd(s12, _mm512_set1_pd(128.0)), products), c2));
    const __m256 den1 = _mm512_cvtpd_ps(_mm512_add_pd(squares, c1));
    const __m256 den2 = _mm512_cvtpd_ps(
        _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(ss, _mm512_set1_pd(64.0)), squares), c2));
    return _mm256_div_ps(_mm256_mul_ps(num1, num2), _mm256_mul_ps(den1, den2));
}

}  // namespace

FRMCMP_TARGET(FRMCMP_AVX512) void ssim_sums8_avx512(const uint8_t* ref, const uint8_t* trg,
                                                    size_t stride, size_t blocks,
                                                    const SsimRow8& out)
{
    const SsimRow8 row = out;  // kept in registers: a vector store may alias anything but a local
    const __m512i zero = _mm512_setzero_si512();
    size_t b = 0;
    for (; b + 8 <= blocks; b += 8) {
        Acc8Avx512 a{zero, zero, zero, zero};
        // 32 bytes per row widen to 32 16-bit lanes, eight blocks per group.
        for (size_t r = 0; r < 4; r++)
            add_row_avx512(
                a, _mm512_cvtepu8_epi16(_mm256_loadu_si256(at256(ref + r * stride + 4 * b))),
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(at256(trg + r * stride + 4 * b))));
        const Sums8Avx512 s = block_sums_avx512(a);
        _mm256_storeu_si256(at256(row.s1s2 + b),
                            _mm256_or_si256(low256(s.s1s2), _mm256_slli_epi32(high256(s.s1s2), 16)));
        _mm256_storeu_si256(at256(row.ss + b), low256(s.sss12));
        _mm256_storeu_si256(at256(row.s12 + b), high256(s.sss12));
    }
    // The 0 to 7 blocks left go to the reference.
    ssim_sums8_c(ref + 4 * b, trg + 4 * b, stride, blocks - b, ssim_row_from(out, b));
}

FRMCMP_TARGET(FRMCMP_AVX512) void ssim_end8_avx512(const SsimRow8& top, const SsimRow8& bottom,
                                                   size_t blocks, double lanes[SSIM_LANES])
{
    __m512d acc = _mm512_loadu_pd(lanes);
    // Each iteration takes 16 blocks and i is a multiple of 16, so floats 0-7 and then floats 8-15
    // both go to lanes 0-7, the lower blocks first as the lane order requires.
    for (size_t i = 0; i < blocks; i += 16) {
        // The last 15 blocks or fewer are read under a mask: the lanes outside it are zero
        // sums, which are computed but not added.
        const size_t n = blocks - i < 16 ? blocks - i : 16;
        // n ranges from 1 to 16, and (1u << 16) − 1 = 0xffff sets every bit. Example: with 20
        // blocks the second pass has n = 4 and mask 0xf, so blocks 16-19 go to lanes 0-3, and the
        // high half's mask is 0, so none of it is added.
        const __mmask16 mask = __mmask16((1u << n) - 1);
        const __m512 f = ssim16_8_avx512(sum4_avx512(top.s1s2 + i, bottom.s1s2 + i, mask),
                                         sum4_avx512(top.ss + i, bottom.ss + i, mask),
                                         sum4_avx512(top.s12 + i, bottom.s12 + i, mask));
        const __m512d lo = _mm512_cvtps_pd(_mm512_castps512_ps256(f));
        // The upper eight floats are extracted as doubles because the float form of this extract
        // is AVX-512DQ, which the target does not name; the casts only reinterpret bits.
        const __m512d hi =
            _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(f), 1)));
        // A masked add leaves the lanes outside the mask unchanged, so the SSIMs computed from
        // zero sums are never added.
        acc = _mm512_mask_add_pd(acc, __mmask8(mask), acc, lo);
        acc = _mm512_mask_add_pd(acc, __mmask8(mask >> 8), acc, hi);
    }
    _mm512_storeu_pd(lanes, acc);
}

FRMCMP_TARGET(FRMCMP_AVX512) void ssim_sums16_avx512(const uint8_t* ref, const uint8_t* trg,
                                                     size_t stride, size_t blocks,
                                                     const SsimRow16& out)
{
    const SsimRow16 row = out;  // kept in registers: a vector store may alias anything but a local
    const __m512i zero = _mm512_setzero_si512();
    const __m512i limit = _mm512_set1_epi16(SAMPLE_LIMIT_BITS);
    size_t b = 0;
    for (; b + 8 <= blocks; b += 8) {
        Acc8Avx512 a{zero, zero, zero, zero};
        __m512i bits = zero;
        for (size_t r = 0; r < 4; r++) {
            // _mm512_loadu_si512 takes a void pointer; 64 bytes per row are 32 samples, or eight
            // blocks.
            const __m512i x = _mm512_loadu_si512(ref + r * stride + 8 * b);
            const __m512i y = _mm512_loadu_si512(trg + r * stride + 8 * b);
            bits = _mm512_or_si512(bits, _mm512_or_si512(x, y));
            add_row_avx512(a, x, y);
        }
        // The result has a bit for each lane whose sample bits meet 0xe000. Any set bit means some
        // sample is 8192 or more, and the group's eight blocks go to the reference.
        if (_mm512_test_epi16_mask(bits, limit)) {
            ssim_sums16_c(ref + 8 * b, trg + 8 * b, stride, 8, ssim_row_from(out, b));
            continue;
        }
        const Sums8Avx512 s = block_sums_avx512(a);
        _mm512_storeu_pd(row.s1 + b, _mm512_cvtepi32_pd(low256(s.s1s2)));
        _mm512_storeu_pd(row.s2 + b, _mm512_cvtepi32_pd(high256(s.s1s2)));
        _mm512_storeu_pd(row.ss + b, _mm512_cvtepi32_pd(low256(s.sss12)));
        _mm512_storeu_pd(row.s12 + b, _mm512_cvtepi32_pd(high256(s.sss12)));
    }
    // The 0 to 7 blocks left go to the reference.
    ssim_sums16_c(ref + 8 * b, trg + 8 * b, stride, blocks - b, ssim_row_from(out, b));
}

FRMCMP_TARGET(FRMCMP_AVX512) void ssim_end16_avx512(const SsimRow16& top, const SsimRow16& bottom,
                                                    size_t blocks, const SsimConstants& constants,
                                                    double lanes[SSIM_LANES])
{
    __m512d acc = _mm512_loadu_pd(lanes);
    for (size_t i = 0; i < blocks; i += 8) {
        // n is 1 to 8, and the mask has one bit per block present, so nothing beyond entry blocks
        // of each array is read.
        const size_t n = blocks - i < 8 ? blocks - i : 8;
        const __mmask8 mask = __mmask8((1u << n) - 1);
        const __m256 f = ssim8_row16_avx512(top, bottom, i, constants, mask);
        // i is a multiple of 8, so lane k receives block i + k, in the order of the blocks.
        acc = _mm512_mask_add_pd(acc, mask, acc, _mm512_cvtps_pd(f));
    }
    _mm512_storeu_pd(lanes, acc);
}

#endif  // FRMCMP_X86
