// NEON and dot-product sums of squared differences for AArch64. NEON is part of every
// AArch64 CPU; the dot product (ARMv8.2) is compiled for its own instruction set by function
// attribute, so that one binary runs on any AArch64 CPU and uses it where it exists.
//
// 8-bit samples: both take |a - b| per byte (vabdq_u8), then square and sum into 32-bit lanes:
// NEON by a widening multiply to 16 bits (at most 65025) and a pairwise add-accumulate, the dot
// product by udot of the difference with itself. Either way one step of the loop adds at most 4
// squares of 255 (260100) to each 32-bit lane, so a lane is widened into 64-bit sums every
// LANE_FLUSH_STEPS steps, long before 2^32: 8192 x 260100 < 2^31.
//
// 16-bit samples, NEON only: |a - b| per 16-bit lane (vabdq_u16, at most 65535), squared by a
// widening multiply into 32-bit lanes (at most (2^16 - 1)^2 < 2^32), and added in pairs straight
// into 64-bit lanes (vpadalq_u32), which hold the exact sum for any n below 2^32: nothing is
// kept in 32 bits across samples, so there is nothing to flush. udot multiplies bytes, so a
// 16-bit square would take three dot products of the bytes of d (high by high, high by low,
// low by low) and a swap and a mask to form them, more instructions per vector than the two
// multiplies and two accumulates here: the dot-product row runs this kernel for 16 bits.
//
// The tail shorter than one step goes through the reference.
#include "sqdiff.h"

#if FRMCMP_ARM64
#include "sqdiff_arm.h"

#include "arm_target.h"

namespace {

constexpr size_t STEP = 64;  // four 16-byte vectors of each input
constexpr size_t LANE_FLUSH_STEPS = 8192;

size_t steps_before_flush(size_t i, size_t n)
{
    return (n - i) / STEP < LANE_FLUSH_STEPS ? (n - i) / STEP : LANE_FLUSH_STEPS;
}

// The 16 squares of one vector of differences, added in pairs into the 4 lanes of acc.
inline uint32x4_t add_squares(uint32x4_t acc, uint8x16_t d)
{
    acc = vpadalq_u16(acc, vmull_u8(vget_low_u8(d), vget_low_u8(d)));
    return vpadalq_u16(acc, vmull_high_u8(d, d));
}

}  // namespace

uint64_t sqdiff_neon(const uint8_t* a, const uint8_t* b, size_t n)
{
    uint64x2_t sum64 = vdupq_n_u64(0);
    size_t i = 0;
    while (n - i >= STEP) {
        const size_t end = i + steps_before_flush(i, n) * STEP;
        uint32x4_t acc0 = vdupq_n_u32(0), acc1 = acc0, acc2 = acc0, acc3 = acc0;
        for (; i < end; i += STEP) {
            acc0 = add_squares(acc0, vabdq_u8(vld1q_u8(a + i), vld1q_u8(b + i)));
            acc1 = add_squares(acc1, vabdq_u8(vld1q_u8(a + i + 16), vld1q_u8(b + i + 16)));
            acc2 = add_squares(acc2, vabdq_u8(vld1q_u8(a + i + 32), vld1q_u8(b + i + 32)));
            acc3 = add_squares(acc3, vabdq_u8(vld1q_u8(a + i + 48), vld1q_u8(b + i + 48)));
        }
        sum64 = vpadalq_u32(sum64, acc0);
        sum64 = vpadalq_u32(sum64, acc1);
        sum64 = vpadalq_u32(sum64, acc2);
        sum64 = vpadalq_u32(sum64, acc3);
    }
    return vaddvq_u64(sum64) + sqdiff_c(a + i, b + i, n - i);
}

namespace {

constexpr size_t STEP16 = 32;  // samples: four 16-byte vectors of each input

// Eight little-endian samples from any byte address.
inline uint16x8_t load_samples(const uint8_t* p)
{
    return vreinterpretq_u16_u8(vld1q_u8(p));
}

// The 8 squares of one vector of 16-bit differences, added in pairs into the 2 lanes of acc.
inline uint64x2_t add_squares16(uint64x2_t acc, uint16x8_t d)
{
    acc = vpadalq_u32(acc, vmull_u16(vget_low_u16(d), vget_low_u16(d)));
    return vpadalq_u32(acc, vmull_high_u16(d, d));
}

}  // namespace

uint64_t sqdiff16_neon(const uint8_t* a, const uint8_t* b, size_t n)
{
    uint64x2_t acc0 = vdupq_n_u64(0), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    size_t i = 0;
    for (; n - i >= STEP16; i += STEP16) {
        const uint8_t* pa = a + 2 * i;
        const uint8_t* pb = b + 2 * i;
        acc0 = add_squares16(acc0, vabdq_u16(load_samples(pa), load_samples(pb)));
        acc1 = add_squares16(acc1, vabdq_u16(load_samples(pa + 16), load_samples(pb + 16)));
        acc2 = add_squares16(acc2, vabdq_u16(load_samples(pa + 32), load_samples(pb + 32)));
        acc3 = add_squares16(acc3, vabdq_u16(load_samples(pa + 48), load_samples(pb + 48)));
    }
    const uint64x2_t sum = vaddq_u64(vaddq_u64(acc0, acc1), vaddq_u64(acc2, acc3));
    return vaddvq_u64(sum) + sqdiff16_c(a + 2 * i, b + 2 * i, n - i);
}

namespace {

// acc plus the squares of d, four to a lane.
FRMCMP_TARGET_DOTPROD inline uint32x4_t dot_squares(uint32x4_t acc, uint8x16_t d)
{
    return dot_u8(acc, d, d);
}

}  // namespace

FRMCMP_TARGET_DOTPROD uint64_t sqdiff_dotprod(const uint8_t* a, const uint8_t* b, size_t n)
{
    uint64x2_t sum64 = vdupq_n_u64(0);
    size_t i = 0;
    while (n - i >= STEP) {
        const size_t end = i + steps_before_flush(i, n) * STEP;
        uint32x4_t acc0 = vdupq_n_u32(0), acc1 = acc0, acc2 = acc0, acc3 = acc0;
        for (; i < end; i += STEP) {
            acc0 = dot_squares(acc0, vabdq_u8(vld1q_u8(a + i), vld1q_u8(b + i)));
            acc1 = dot_squares(acc1, vabdq_u8(vld1q_u8(a + i + 16), vld1q_u8(b + i + 16)));
            acc2 = dot_squares(acc2, vabdq_u8(vld1q_u8(a + i + 32), vld1q_u8(b + i + 32)));
            acc3 = dot_squares(acc3, vabdq_u8(vld1q_u8(a + i + 48), vld1q_u8(b + i + 48)));
        }
        sum64 = vpadalq_u32(sum64, acc0);
        sum64 = vpadalq_u32(sum64, acc1);
        sum64 = vpadalq_u32(sum64, acc2);
        sum64 = vpadalq_u32(sum64, acc3);
    }
    return vaddvq_u64(sum64) + sqdiff_c(a + i, b + i, n - i);
}

#endif  // FRMCMP_ARM64
