// The portable reference kernel and the one place that picks a variant for this CPU.
#include "sqdiff.h"

#if FRMCMP_X86
#include "sqdiff_x86.h"

#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif
#endif

#if FRMCMP_ARM64
#include "sqdiff_arm.h"

#if defined(__linux__)
#include <sys/auxv.h>
#elif defined(__APPLE__)
#include <sys/sysctl.h>
#elif defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
#endif

uint64_t sqdiff_c(const uint8_t* a, const uint8_t* b, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        const int d = int(b[i]) - int(a[i]);
        sum += uint64_t(d * d);
    }
    return sum;
}

uint64_t sqdiff16_c(const uint8_t* a, const uint8_t* b, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        const int64_t x = int64_t(a[2 * i]) | int64_t(a[2 * i + 1]) << 8;
        const int64_t y = int64_t(b[2 * i]) | int64_t(b[2 * i + 1]) << 8;
        sum += uint64_t((y - x) * (y - x));
    }
    return sum;
}

namespace {

// Bits of the x86 registers, from Intel's Software Developer's Manual, volume 2, CPUID.
constexpr uint32_t EDX1_SSE2 = 1u << 26;
constexpr uint32_t ECX1_OSXSAVE = 1u << 27;  // the OS has set CR4.OSXSAVE: xgetbv works
constexpr uint32_t EBX7_AVX2 = 1u << 5;
constexpr uint32_t EBX7_AVX512F = 1u << 16;
constexpr uint32_t EBX7_AVX512BW = 1u << 30;
// XCR0 state components the OS saves on a context switch.
constexpr uint64_t XCR0_YMM = 0x6;    // XMM and the upper halves of YMM
constexpr uint64_t XCR0_ZMM = 0xe6;   // those, opmask, ZMM0-15 upper halves and ZMM16-31

}  // namespace

unsigned x86_cpu_flags(const X86CpuRegs& regs)
{
    unsigned flags = 0;
    if (regs.leaf1_edx & EDX1_SSE2)
        flags |= CPU_SSE2;
    // The wide registers are only usable when the OS saves them on a context switch.
    if (!(regs.leaf1_ecx & ECX1_OSXSAVE))
        return flags;
    const bool os_ymm = (regs.xcr0 & XCR0_YMM) == XCR0_YMM;
    const bool os_zmm = regs.macos_avx512bw < 0 ? (regs.xcr0 & XCR0_ZMM) == XCR0_ZMM
                                                : regs.macos_avx512bw != 0;
    if (os_ymm && (regs.leaf7_ebx & EBX7_AVX2))
        flags |= CPU_AVX2;
    if (os_ymm && os_zmm && (regs.leaf7_ebx & EBX7_AVX512F) && (regs.leaf7_ebx & EBX7_AVX512BW))
        flags |= CPU_AVX512BW;
    return flags;
}

namespace {

// Linux's AT_HWCAP bits for AArch64 (arch/arm64/include/uapi/asm/hwcap.h).
constexpr uint64_t HWCAP_BIT_ASIMD = uint64_t(1) << 1;
constexpr uint64_t HWCAP_BIT_ASIMDDP = uint64_t(1) << 20;

}  // namespace

unsigned arm64_hwcap_flags(uint64_t hwcap)
{
    // A kernel without Advanced SIMD support (or a CPU without it) gets the portable kernel.
    if (!(hwcap & HWCAP_BIT_ASIMD))
        return 0;
    return CPU_NEON | ((hwcap & HWCAP_BIT_ASIMDDP) ? unsigned(CPU_DOTPROD) : 0u);
}

unsigned arm64_dotprod_answer_flags(bool dotprod)
{
    return CPU_NEON | (dotprod ? unsigned(CPU_DOTPROD) : 0u);
}

#if FRMCMP_X86

namespace {

struct CpuidRegs {
    unsigned eax, ebx, ecx, edx;
};

// cpuid of leaf and subleaf, all zero when the CPU does not have that leaf.
CpuidRegs cpuid(unsigned leaf, unsigned subleaf)
{
#if defined(_MSC_VER)
    int max[4], r[4];
    __cpuid(max, int(leaf & 0x80000000u));
    if (unsigned(max[0]) < leaf)
        return {0, 0, 0, 0};
    __cpuidex(r, int(leaf), int(subleaf));
    return {unsigned(r[0]), unsigned(r[1]), unsigned(r[2]), unsigned(r[3])};
#else
    CpuidRegs r{0, 0, 0, 0};
    if (!__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx))
        return {0, 0, 0, 0};
    return r;
#endif
}

uint64_t read_xcr0()
{
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
#endif
}

// The kernel's answer on macOS (see X86CpuRegs); -1 elsewhere.
int macos_avx512bw()
{
#if defined(__APPLE__)
    int value = 0;
    size_t size = sizeof value;
    return sysctlbyname("hw.optional.avx512bw", &value, &size, nullptr, 0) == 0 && value != 0;
#else
    return -1;
#endif
}

}  // namespace

unsigned cpu_flags()
{
    const CpuidRegs l1 = cpuid(1, 0);
    X86CpuRegs regs{l1.ecx, l1.edx, cpuid(7, 0).ebx, 0, macos_avx512bw()};
    // xgetbv raises #UD unless the OS has turned XSAVE on.
    if (l1.ecx & ECX1_OSXSAVE)
        regs.xcr0 = read_xcr0();
    return x86_cpu_flags(regs);
}

static const SqdiffVariant VARIANTS[] = {
    {"c", sqdiff_c, sqdiff16_c, 0},
    {"sse2", sqdiff_sse2, sqdiff16_sse2, CPU_SSE2},
    {"avx2", sqdiff_avx2, sqdiff16_avx2, CPU_AVX2},
    {"avx512", sqdiff_avx512, sqdiff16_avx512, CPU_AVX512BW},
};

#elif FRMCMP_ARM64

unsigned cpu_flags()
{
    // User code cannot read the ID registers everywhere, so each system is asked instead.
#if defined(__linux__)
    return arm64_hwcap_flags(getauxval(AT_HWCAP));
#elif defined(__APPLE__)
    int value = 0;
    size_t size = sizeof value;
    return arm64_dotprod_answer_flags(
        sysctlbyname("hw.optional.arm.FEAT_DotProd", &value, &size, nullptr, 0) == 0 &&
        value != 0);
#elif defined(_WIN32)
#ifndef PF_ARM_V82_DP_INSTRUCTIONS_AVAILABLE
#define PF_ARM_V82_DP_INSTRUCTIONS_AVAILABLE 43
#endif
    return arm64_dotprod_answer_flags(
        IsProcessorFeaturePresent(PF_ARM_V82_DP_INSTRUCTIONS_AVAILABLE) != 0);
#else
    return arm64_dotprod_answer_flags(false);
#endif
}

static const SqdiffVariant VARIANTS[] = {
    {"c", sqdiff_c, sqdiff16_c, 0},
    {"neon", sqdiff_neon, sqdiff16_neon, CPU_NEON},
    // udot multiplies bytes and gains nothing on 16-bit squares (see sqdiff_arm.cpp).
    {"dotprod", sqdiff_dotprod, sqdiff16_neon, CPU_NEON | CPU_DOTPROD},
};

#else

unsigned cpu_flags()
{
    return 0;
}

static const SqdiffVariant VARIANTS[] = {
    {"c", sqdiff_c, sqdiff16_c, 0},
};

#endif

namespace {

// Variants are listed in ascending order of the instruction sets they need;
// the first one the CPU lacks ends the upgrade.
const SqdiffVariant& select_variant(unsigned flags)
{
    const SqdiffVariant* chosen = &VARIANTS[0];
    for (const SqdiffVariant& v : VARIANTS) {
        if ((v.needs & flags) != v.needs)
            break;
        chosen = &v;
    }
    return *chosen;
}

}  // namespace

SqdiffFn select_sqdiff(unsigned flags)
{
    return select_variant(flags).fn;
}

SqdiffFn select_sqdiff16(unsigned flags)
{
    return select_variant(flags).fn16;
}

std::span<const SqdiffVariant> sqdiff_variants()
{
    return VARIANTS;
}
