// What the float metrics' kernel choice (a portable reference, AVX2, AVX-512 and NEON
// variants, each needing all of its instruction set's bits) gives for each set of CPU flags.
#pragma once

#include "sqdiff.h"

struct KernelChoiceCase {
    unsigned flags;
    const char* x86;    // the variant chosen on x86-64
    const char* arm64;  // on AArch64
};

inline constexpr KernelChoiceCase FLOAT_KERNEL_CHOICES[] = {
    {0, "c", "c"},
    {CPU_SSE2, "c", "c"},
    {CPU_SSE2 | CPU_AVX2, "avx2", "c"},
    {CPU_SSE2 | CPU_AVX2 | CPU_AVX512BW, "avx512", "c"},
    {CPU_SSE2 | CPU_AVX512BW, "c", "c"},
    {CPU_NEON, "c", "neon"},
    {CPU_NEON | CPU_DOTPROD, "c", "neon"},
};

// The variant this build should choose for a case.
inline const char* expected_choice(const KernelChoiceCase& c)
{
    return FRMCMP_X86 ? c.x86 : FRMCMP_ARM64 ? c.arm64 : "c";
}
