// Sum of squared differences of two byte ranges: the one hot loop of the tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The vector kernels of an architecture are compiled wherever the compiler targets it,
// decided here by its own macros rather than by the build system, so each slice of a
// universal (multi-architecture) build gets the kernels of its own architecture.
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define FRMCMP_X86 1
#else
#define FRMCMP_X86 0
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
#define FRMCMP_ARM64 1
#else
#define FRMCMP_ARM64 0
#endif

// Returns the exact sum of (a[i] - b[i])^2 over n bytes; every variant returns the same
// integer. Each square is below 2^16, so the sum fits in 64 bits for any n below 2^48.
using SqdiffFn = uint64_t (*)(const uint8_t* a, const uint8_t* b, size_t n);

uint64_t sqdiff_c(const uint8_t* a, const uint8_t* b, size_t n);

// The same for n samples of 16 bits, each two bytes little-endian, at any byte address (a
// Y4M frame may start at an odd offset of the file). All 16 bits count, whatever the depth.
// Each square is below 2^32, so the sum fits in 64 bits for any n below 2^32; a plane holds
// at most 2^30 samples.
uint64_t sqdiff16_c(const uint8_t* a, const uint8_t* b, size_t n);

// CPU features that decide which variant runs; each bit means the CPU has the
// instructions and the operating system saves the registers they use.
enum CpuFlag : unsigned {
    CPU_SSE2 = 1u << 0,
    CPU_AVX2 = 1u << 1,
    CPU_AVX512BW = 1u << 2,
    CPU_NEON = 1u << 3,     // AArch64 Advanced SIMD, present on every AArch64 CPU
    CPU_DOTPROD = 1u << 4,  // the ARMv8.2 dot product (udot)
};

// One row per instruction-set level: its 8-bit and 16-bit kernels, chosen together.
struct SqdiffVariant {
    const char* name;
    SqdiffFn fn;      // 8-bit samples
    SqdiffFn fn16;    // 16-bit samples; may be the kernel of an earlier row
    unsigned needs;   // CpuFlag bits the variant needs; 0 for the portable one
};

// What this CPU offers, read once: cpuid and xgetbv on x86, the operating system's report of
// the CPU's features on AArch64; 0 elsewhere. It only reads the registers or asks the system;
// the decoding functions below, compiled on every architecture, turn the answers into flags.
unsigned cpu_flags();

// What x86 reports about its vector units.
struct X86CpuRegs {
    uint32_t leaf1_ecx;  // cpuid leaf 1; all four words zero when the CPU lacks the leaf
    uint32_t leaf1_edx;
    uint32_t leaf7_ebx;  // cpuid leaf 7, subleaf 0
    uint64_t xcr0;       // xgetbv(0); read, and looked at, only when leaf 1 has OSXSAVE
    // macOS enables the AVX-512 state in XCR0 only once a thread first uses it, so there the
    // kernel's answer to sysctl hw.optional.avx512bw (1 yes, 0 no or no answer) replaces XCR0
    // for AVX-512; -1 on every other system, where XCR0 is the answer.
    int macos_avx512bw;
};

// x86: SSE2 from leaf 1; AVX2 and AVX-512BW (with AVX-512F) from leaf 7, each only when the
// OS saves the registers they use (OSXSAVE, then XCR0's XMM/YMM or opmask/ZMM state).
unsigned x86_cpu_flags(const X86CpuRegs& regs);

// AArch64 Linux: the AT_HWCAP word of the auxiliary vector (HWCAP_ASIMD, HWCAP_ASIMDDP).
unsigned arm64_hwcap_flags(uint64_t hwcap);

// AArch64 macOS and Windows, where Advanced SIMD is always present and the system answers
// whether the dot product is: sysctl hw.optional.arm.FEAT_DotProd, or
// IsProcessorFeaturePresent(PF_ARM_V82_DP_INSTRUCTIONS_AVAILABLE).
unsigned arm64_dotprod_answer_flags(bool dotprod);

// The fastest variant whose needs are within flags; always at least sqdiff_c.
SqdiffFn select_sqdiff(unsigned flags);

// The same choice among the 16-bit variants; always at least sqdiff16_c.
SqdiffFn select_sqdiff16(unsigned flags);

// Every variant compiled into this build, the portable reference first.
std::span<const SqdiffVariant> sqdiff_variants();
