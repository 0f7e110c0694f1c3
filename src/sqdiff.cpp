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

// Whether the OS lets this process use the AVX-512 registers. macOS turns their state on in
// XCR0 only once a thread first uses them, so xgetbv says no until then; the kernel answers
// the question itself through sysctl.
bool os_saves_zmm(uint64_t xcr0)
{
#if defined(__APPLE__)
    (void)xcr0;
    int value = 0;
    size_t size = sizeof value;
    return sysctlbyname("hw.optional.avx512bw", &value, &size, nullptr, 0) == 0 && value != 0;
#else
    return (xcr0 & 0xe6) == 0xe6;  // XMM, YMM, opmask, ZMM0-15 high halves, ZMM16-31
#endif
}

constexpr unsigned EDX_SSE2 = 1u << 26;      // leaf 1
constexpr unsigned ECX_OSXSAVE = 1u << 27;   // leaf 1
constexpr unsigned EBX_AVX2 = 1u << 5;       // leaf 7
constexpr unsigned EBX_AVX512F = 1u << 16;   // leaf 7
constexpr unsigned EBX_AVX512BW = 1u << 30;  // leaf 7

}  // namespace

unsigned cpu_flags()
{
    const CpuidRegs l1 = cpuid(1, 0);
    unsigned flags = 0;
    if (l1.edx & EDX_SSE2)
        flags |= CPU_SSE2;
    // The wide registers are only usable when the OS saves them on a context switch.
    if (!(l1.ecx & ECX_OSXSAVE))
        return flags;
    const uint64_t xcr0 = read_xcr0();
    const bool os_ymm = (xcr0 & 0x6) == 0x6;  // XMM and YMM state
    const CpuidRegs l7 = cpuid(7, 0);
    if (os_ymm && (l7.ebx & EBX_AVX2))
        flags |= CPU_AVX2;
    if (os_ymm && os_saves_zmm(xcr0) && (l7.ebx & EBX_AVX512F) && (l7.ebx & EBX_AVX512BW))
        flags |= CPU_AVX512BW;
    return flags;
}

static const SqdiffVariant VARIANTS[] = {
    {"c", sqdiff_c, 0},
    {"sse2", sqdiff_sse2, CPU_SSE2},
    {"avx2", sqdiff_avx2, CPU_AVX2},
    {"avx512", sqdiff_avx512, CPU_AVX512BW},
};

#elif FRMCMP_ARM64

unsigned cpu_flags()
{
    // User code cannot read the ID registers everywhere, so each system is asked instead.
    bool dotprod = false;
#if defined(__linux__)
#ifndef HWCAP_ASIMDDP
#define HWCAP_ASIMDDP (1ul << 20)  // older C libraries lack the name, not the bit
#endif
    dotprod = (getauxval(AT_HWCAP) & HWCAP_ASIMDDP) != 0;
#elif defined(__APPLE__)
    int value = 0;
    size_t size = sizeof value;
    dotprod = sysctlbyname("hw.optional.arm.FEAT_DotProd", &value, &size, nullptr, 0) == 0 &&
              value != 0;
#elif defined(_WIN32)
#ifndef PF_ARM_V82_DP_INSTRUCTIONS_AVAILABLE
#define PF_ARM_V82_DP_INSTRUCTIONS_AVAILABLE 43
#endif
    dotprod = IsProcessorFeaturePresent(PF_ARM_V82_DP_INSTRUCTIONS_AVAILABLE) != 0;
#endif
    return CPU_NEON | (dotprod ? unsigned(CPU_DOTPROD) : 0u);
}

static const SqdiffVariant VARIANTS[] = {
    {"c", sqdiff_c, 0},
    {"neon", sqdiff_neon, CPU_NEON},
    {"dotprod", sqdiff_dotprod, CPU_NEON | CPU_DOTPROD},
};

#else

unsigned cpu_flags()
{
    return 0;
}

static const SqdiffVariant VARIANTS[] = {
    {"c", sqdiff_c, 0},
};

#endif

SqdiffFn select_sqdiff(unsigned flags)
{
    // Variants are listed in ascending order of the instruction sets they need;
    // the first one the CPU lacks ends the upgrade.
    SqdiffFn fn = sqdiff_c;
    for (const SqdiffVariant& v : VARIANTS) {
        if ((v.needs & flags) != v.needs)
            break;
        fn = v.fn;
    }
    return fn;
}

std::span<const SqdiffVariant> sqdiff_variants()
{
    return VARIANTS;
}
