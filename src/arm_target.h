// What the AArch64 kernel files share: the NEON intrinsics, and the dot product (ARMv8.2),
// compiled by function attribute so that one binary runs on any AArch64 CPU and uses it where
// it exists.
#pragma once

#include <arm_neon.h>

#if defined(__clang__)
#define FRMCMP_TARGET_DOTPROD __attribute__((target("dotprod")))
#elif defined(__GNUC__)
#define FRMCMP_TARGET_DOTPROD __attribute__((target("arch=armv8.2-a+dotprod")))
#else
#define FRMCMP_TARGET_DOTPROD
#endif

// acc plus the dot products of a and b, four bytes to a lane (udot).
FRMCMP_TARGET_DOTPROD inline uint32x4_t dot_u8(uint32x4_t acc, uint8x16_t a, uint8x16_t b)
{
#if defined(__clang__) && !defined(__ARM_FEATURE_DOTPROD)
    // clang before 16 declares vdotq_u32 only when the whole file targets the dot product,
    // but accepts the instruction in any function that does.
    __asm__("udot %0.4s, %1.16b, %2.16b" : "+w"(acc) : "w"(a), "w"(b));
    return acc;
#else
    return vdotq_u32(acc, a, b);
#endif
}
