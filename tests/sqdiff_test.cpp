// Every sum-of-squared-differences variant this CPU can run, bit-exact against the reference.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <random>
#include <vector>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#define FRMCMP_HAVE_MMAP 1
#else
#define FRMCMP_HAVE_MMAP 0
#endif

#include "sqdiff.h"

// Where the test runs; read only where mmap exists.
#if defined(FRMCMP_SANITIZED)
[[maybe_unused]] const bool SANITIZED = FRMCMP_SANITIZED;
#else
[[maybe_unused]] const bool SANITIZED = false;
#endif
#if defined(FRMCMP_EMULATOR)
[[maybe_unused]] const bool UNDER_EMULATOR = FRMCMP_EMULATOR[0] != '\0';
#else
[[maybe_unused]] const bool UNDER_EMULATOR = false;  // Windows builds, run by wine on the real CPU
#endif

// A few sums worked out by hand keep the reference itself honest.
TEST(SqdiffReference, HandComputedSums)
{
    const uint8_t a[] = {0, 255, 10, 200, 7};
    const uint8_t b[] = {255, 0, 13, 190, 7};
    EXPECT_EQ(sqdiff_c(a, b, 0), 0u);
    EXPECT_EQ(sqdiff_c(a, b, 1), 65025u);
    EXPECT_EQ(sqdiff_c(a, b, 2), 130050u);
    EXPECT_EQ(sqdiff_c(a, b, 5), 130050u + 9u + 100u);
    EXPECT_EQ(sqdiff_c(b, a, 5), 130050u + 9u + 100u);
}

// Samples of 16 bits as they lie in a file: two bytes, little-endian.
void put_sample(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The 16-bit reference: the bytes are read little-endian at any address, and a sum beyond
// 32 bits is kept.
TEST(SqdiffReference, HandComputedSums16)
{
    //                   0           65535       0x1234      1           1023
    const uint8_t a[] = {0x00, 0x00, 0xff, 0xff, 0x34, 0x12, 0x01, 0x00, 0xff, 0x03};
    //                   65535       0           0x1237      0           1023
    const uint8_t b[] = {0xff, 0xff, 0x00, 0x00, 0x37, 0x12, 0x00, 0x00, 0xff, 0x03};
    EXPECT_EQ(sqdiff16_c(a, b, 0), 0u);
    EXPECT_EQ(sqdiff16_c(a, b, 1), 4294836225u);  // 65535^2
    EXPECT_EQ(sqdiff16_c(b, a, 2), 8589672450u);  // twice that: beyond 32 bits
    EXPECT_EQ(sqdiff16_c(a, b, 3), 8589672450u + 9u);
    EXPECT_EQ(sqdiff16_c(a + 6, b + 6, 1), 1u);   // 0x0001, not 0x0100, against 0
    EXPECT_EQ(sqdiff16_c(a, b, 5), 8589672450u + 9u + 1u);
    // The same samples one byte further on.
    uint8_t odd_a[sizeof a + 1], odd_b[sizeof b + 1];
    memcpy(odd_a + 1, a, sizeof a);
    memcpy(odd_b + 1, b, sizeof b);
    EXPECT_EQ(sqdiff16_c(odd_a + 1, odd_b + 1, 5), 8589672450u + 9u + 1u);
}

const char* variant_name(SqdiffFn fn)
{
    for (const SqdiffVariant& v : sqdiff_variants())
        if (v.fn == fn)
            return v.name;
    return "(not a listed variant)";
}

// The variant each combination of CPU flags must get: the best one whose every need is met,
// and nothing above a missing step (AVX-512BW without AVX2 keeps SSE2). The flags of the
// other architecture choose nothing but the reference.
TEST(SqdiffDispatch, ChoiceFromFlags)
{
    struct Case {
        unsigned flags;
        const char* x86;    // the choice of an x86 build
        const char* arm64;  // the choice of an AArch64 build
    };
    const Case cases[] = {
        {0, "c", "c"},
        {CPU_SSE2, "sse2", "c"},
        {CPU_SSE2 | CPU_AVX2, "avx2", "c"},
        {CPU_SSE2 | CPU_AVX2 | CPU_AVX512BW, "avx512", "c"},
        {CPU_SSE2 | CPU_AVX512BW, "sse2", "c"},
        {CPU_AVX2 | CPU_AVX512BW, "c", "c"},
        {CPU_NEON, "c", "neon"},
        {CPU_NEON | CPU_DOTPROD, "c", "dotprod"},
        {CPU_DOTPROD, "c", "c"},
        {CPU_SSE2 | CPU_AVX2 | CPU_NEON | CPU_DOTPROD, "avx2", "dotprod"},
    };
    for (const Case& c : cases) {
        const char* expected = FRMCMP_X86 ? c.x86 : FRMCMP_ARM64 ? c.arm64 : "c";
        EXPECT_STREQ(variant_name(select_sqdiff(c.flags)), expected) << "flags " << c.flags;
        // The 16-bit kernel comes from the same row.
        for (const SqdiffVariant& v : sqdiff_variants()) {
            if (v.fn == select_sqdiff(c.flags)) {
                EXPECT_EQ(select_sqdiff16(c.flags), v.fn16) << "flags " << c.flags;
            }
        }
    }
}

// The flags decoded from what real processors and systems report. The decoding is plain
// arithmetic, compiled on every architecture, so every build checks every table. A wrong bit
// here would hand the CPU a kernel it cannot run (SIGILL) or leave the fastest one unused.
TEST(CpuFlagDecoding, X86Registers)
{
    constexpr unsigned SSE2 = CPU_SSE2, AVX2 = CPU_SSE2 | CPU_AVX2,
                       AVX512 = CPU_SSE2 | CPU_AVX2 | CPU_AVX512BW;
    struct Case {
        const char* what;
        X86CpuRegs regs;  // leaf 1 ecx, leaf 1 edx, leaf 7 ebx, XCR0, macOS sysctl answer
        unsigned flags;
    };
    const Case cases[] = {
        // No SSE2 in leaf 1 edx (bit 26): the portable kernel.
        {"Pentium III", {0x00000000, 0x0383fbff, 0, 0, -1}, 0},
        // SSE4.2 but no XSAVE at all: SSE2 only.
        {"Nehalem", {0x0098e3bd, 0xbfebfbff, 0, 0, -1}, SSE2},
        // AVX with the OS saving YMM, but no AVX2 in leaf 7: not the AVX2 kernel.
        {"Sandy Bridge", {0x1fbae3ff, 0xbfebfbff, 0x00000000, 0x7, -1}, SSE2},
        // AVX and BMI1 (leaf 7 ebx bit 3) but no AVX2 (bit 5).
        {"AMD Piledriver", {0x3e98320b, 0x178bfbff, 0x00000008, 0x7, -1}, SSE2},
        // A hypervisor that masks AVX2 (bit 5) but passes BMI1 and BMI2 (bits 3 and 8) through,
        // as every AVX2 processor has them: AVX2 is read from its own bit, not a neighbour's.
        {"Haswell guest without AVX2", {0x7ffafbff, 0xbfebfbff, 0x0000278b, 0x7, -1}, SSE2},
        {"BMI2 alone", {0x7ffafbff, 0xbfebfbff, 0x00000100, 0x7, -1}, SSE2},
        {"AVX2 alone in leaf 7", {0x7ffafbff, 0xbfebfbff, 0x00000020, 0x7, -1}, AVX2},
        // AVX2 (leaf 7 ebx bit 5) and XCR0 = x87|SSE|AVX.
        {"Haswell", {0x7ffafbff, 0xbfebfbff, 0x000027ab, 0x7, -1}, AVX2},
        // Haswell on an OS that leaves XSAVE off (leaf 1 ecx bit 27 clear): xgetbv is not even
        // allowed, the YMM registers are not saved, so AVX2 must not be used.
        {"Haswell, OSXSAVE off", {0x77fafbff, 0xbfebfbff, 0x000027ab, 0, -1}, SSE2},
        // The same, with an XCR0 value that must not be believed without OSXSAVE.
        {"Haswell, OSXSAVE off, stale XCR0", {0x77fafbff, 0xbfebfbff, 0x000027ab, 0x7, -1}, SSE2},
        // The OS saves XMM but not YMM state.
        {"Haswell, XCR0 without YMM", {0x7ffafbff, 0xbfebfbff, 0x000027ab, 0x3, -1}, SSE2},
        // AVX-512F/CD/BW/DQ/VL and XCR0 with opmask, ZMM_Hi256, Hi16_ZMM (and MPX, PKRU).
        {"Skylake-X", {0x7ffefbff, 0xbfebfbff, 0xd39ffffb, 0x2ff, -1}, AVX512},
        // An OS that enables YMM but not ZMM state: AVX2 only.
        {"Skylake-X, XCR0 with YMM only", {0x7ffefbff, 0xbfebfbff, 0xd39ffffb, 0x7, -1}, AVX2},
        // Each of the three AVX-512 state components missing in turn.
        {"Skylake-X, XCR0 without opmask", {0x7ffefbff, 0xbfebfbff, 0xd39ffffb, 0xc7, -1}, AVX2},
        {"Skylake-X, XCR0 without ZMM_Hi256", {0x7ffefbff, 0xbfebfbff, 0xd39ffffb, 0xa7, -1}, AVX2},
        {"Skylake-X, XCR0 without Hi16_ZMM", {0x7ffefbff, 0xbfebfbff, 0xd39ffffb, 0x67, -1}, AVX2},
        // Xeon Phi: AVX-512F/CD/ER/PF (leaf 7 bits 16, 28, 27, 26) but no BW (bit 30).
        {"Knights Landing", {0x7ff8f3bf, 0xbfebfbff, 0x1c0d23ab, 0xe7, -1}, AVX2},
        // A hypervisor that hides AVX-512F but passes BW through: BW alone is not enough.
        {"Skylake-X guest without AVX-512F", {0x7ffefbff, 0xbfebfbff, 0xd39efffb, 0xe7, -1}, AVX2},
        // One that hides AVX-512BW but passes F, CD, DQ and VL (bit 31) through.
        {"Skylake-X guest without AVX-512BW", {0x7ffefbff, 0xbfebfbff, 0x939ffffb, 0xe7, -1}, AVX2},
        // macOS before the first AVX-512 instruction: XCR0 shows YMM only, the kernel says yes.
        {"Skylake-X on macOS", {0x7ffefbff, 0xbfebfbff, 0xd39ffffb, 0x7, 1}, AVX512},
        // macOS saying no decides, whatever XCR0 holds.
        {"Skylake-X on macOS, sysctl no", {0x7ffefbff, 0xbfebfbff, 0xd39ffffb, 0xe7, 0}, AVX2},
        // Even with the kernel's yes, AVX-512 needs the YMM state and the CPU's own bits.
        {"Haswell on macOS, sysctl yes", {0x7ffafbff, 0xbfebfbff, 0x000027ab, 0x7, 1}, AVX2},
        {"Skylake-X on macOS, XCR0 without YMM", {0x7ffefbff, 0xbfebfbff, 0xd39ffffb, 0x3, 1},
         SSE2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(x86_cpu_flags(c.regs), c.flags) << c.what;
}

TEST(CpuFlagDecoding, Arm64LinuxHwcap)
{
    struct Case {
        const char* what;
        uint64_t hwcap;  // AT_HWCAP as the kernel reports it
        unsigned flags;
    };
    const Case cases[] = {
        // fp asimd evtstrm aes pmull sha1 sha2 crc32 cpuid: ARMv8.0, no dot product.
        {"Cortex-A53", 0x8ff, CPU_NEON},
        // ARMv8.2 with asimddp (bit 20), besides atomics, fphp, asimdhp, asimdrdm, lrcpc, dcpop.
        {"Cortex-A76", 0x119fff, CPU_NEON | CPU_DOTPROD},
        // ARMv8.2 with FP16 (fphp, asimdhp), fcma and SVE, but no dot product.
        {"A64FX", 0x415fe7, CPU_NEON},
        // A kernel or CPU without Advanced SIMD (bit 1): the portable kernel, dot product or not.
        {"fp only", 0x1, 0},
        {"asimddp without asimd", 0x100001, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arm64_hwcap_flags(c.hwcap), c.flags) << c.what;
}

// macOS (sysctl hw.optional.arm.FEAT_DotProd) and Windows (IsProcessorFeaturePresent) answer
// yes or no; Advanced SIMD is part of every AArch64 system they run on.
TEST(CpuFlagDecoding, Arm64SystemAnswers)
{
    EXPECT_EQ(arm64_dotprod_answer_flags(true), CPU_NEON | CPU_DOTPROD);  // Apple M1
    EXPECT_EQ(arm64_dotprod_answer_flags(false), CPU_NEON);  // Snapdragon 835 (Cortex-A73)
}

// Under qemu-user the CPU model is named in QEMU_CPU (the test presets set it), and the choice
// for the emulated CPU must follow it. qemu's TCG emulates neither AVX-512 nor, on the models
// that name them, some system features; models and feature lists are picked so that qemu has
// nothing to warn about on standard error.
TEST(SqdiffDispatch, ChoiceOnTheEmulatedCpu)
{
    struct Case {
        bool arm64;       // an AArch64 build, else an x86-64 one
        const char* cpu;  // QEMU_CPU
        const char* expected;
    };
    const Case cases[] = {
        {true, "cortex-a53", "neon"},  // ARMv8.0: no dot product
        {true, "max", "dotprod"},      // every extension qemu has
        {true, "a64fx", "neon"},       // ARMv8.2 with FP16 and SVE, but no dot product
        {false, "Nehalem", "sse2"},    // SSE4.2, no XSAVE, no AVX
        {false, "SandyBridge,-x2apic,-tsc-deadline", "sse2"},  // AVX, but no AVX2
        {false, "max,-xsave", "sse2"},  // AVX2 in cpuid, but the registers are not saved
        {false, "max", "avx2"},         // AVX2, no AVX-512
    };
    const char* cpu = getenv("QEMU_CPU");
    if (!(FRMCMP_ARM64 || (FRMCMP_X86 && sizeof(void*) == 8)) || !cpu)
        GTEST_SKIP() << "not a 64-bit build under qemu-user with QEMU_CPU set";
    for (const Case& c : cases) {
        if (c.arm64 == bool(FRMCMP_ARM64) && std::string(cpu) == c.cpu) {
            EXPECT_STREQ(variant_name(select_sqdiff(cpu_flags())), c.expected);
            return;
        }
    }
    GTEST_SKIP() << "no expectation for QEMU_CPU=" << cpu;
}

// The best variant for this CPU is one of the compiled ones and never needs a missing feature.
TEST(SqdiffDispatch, SelectsASupportedVariant)
{
    const unsigned flags = cpu_flags();
    const SqdiffFn chosen = select_sqdiff(flags), chosen16 = select_sqdiff16(flags);
    bool found = false, found16 = false;
    for (const SqdiffVariant& v : sqdiff_variants()) {
        if (v.fn == chosen) {
            found = true;
            EXPECT_EQ(v.needs & flags, v.needs) << v.name;
        }
        if (v.fn16 == chosen16 && (v.needs & flags) == v.needs)
            found16 = true;
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(found16);
}

// On x86 Linux the kernel's own reading of the CPU, in /proc/cpuinfo, names the same features
// as cpu_flags(): a wrong CPUID bit would drop to a slower kernel or pick one that traps.
TEST(SqdiffDispatch, FlagsAgreeWithProcCpuinfo)
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__linux__)
    if (FRMCMP_EMULATOR[0] != '\0')
        GTEST_SKIP() << "under qemu-user /proc/cpuinfo describes the host, not the emulated CPU";
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.empty())
        GTEST_SKIP() << "/proc/cpuinfo has no flags line";
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> listed;
    for (std::string w; words >> w;)
        listed.insert(w);
    const unsigned flags = cpu_flags();
    EXPECT_EQ(bool(flags & CPU_SSE2), listed.count("sse2") == 1);
    EXPECT_EQ(bool(flags & CPU_AVX2), listed.count("avx2") == 1);
    EXPECT_EQ(bool(flags & CPU_AVX512BW), listed.count("avx512bw") == 1);
#else
    GTEST_SKIP() << "/proc/cpuinfo lists x86 features on x86 Linux only";
#endif
}

void PrintTo(const SqdiffVariant& v, std::ostream* os)
{
    *os << v.name;
}

class SqdiffVariants : public testing::TestWithParam<SqdiffVariant> {
protected:
    void SetUp() override
    {
        const SqdiffVariant& v = GetParam();
        if ((v.needs & cpu_flags()) != v.needs)
            GTEST_SKIP() << "this CPU (or its OS) lacks the instructions of variant " << v.name;
    }
};

// Lengths on every vector width, unroll and accumulator-flush boundary, at every alignment
// of the two inputs, with random bytes from a fixed seed.
TEST_P(SqdiffVariants, MatchesReferenceOnRandomData)
{
    const SqdiffFn fn = GetParam().fn;
    const size_t lengths[] = {0,   1,   2,   7,   8,   15,  16,  17,  31,  32,   33,   47,
                              48,  63,  64,  65,  95,  96,  127, 128, 129, 191,  192,  255,
                              256, 257, 511, 512, 513, 1023, 1024, 1025, 4095, 4096, 4097,
                              65535, 65536, 65537, 131071, 131072, 131073, 262143, 262144,
                              262145, 524287, 524288, 524288 + 63, 524288 + 64,
                              1048576 + 129};
    std::mt19937 rng(20261211);
    std::vector<uint8_t> a(1048576 + 256), b(a.size());
    for (size_t i = 0; i < a.size(); i++) {
        a[i] = uint8_t(rng());
        b[i] = uint8_t(rng());
    }
    for (size_t n : lengths) {
        for (size_t offset_a : {0, 1, 13}) {
            const size_t offset_b = (offset_a * 7) % 64;
            EXPECT_EQ(fn(a.data() + offset_a, b.data() + offset_b, n),
                      sqdiff_c(a.data() + offset_a, b.data() + offset_b, n))
                << "n=" << n << " offsets " << offset_a << "," << offset_b;
        }
    }
}

// Equal inputs sum to zero; inputs differing in one byte at any position give that square.
TEST_P(SqdiffVariants, EqualInputsAndSingleDifferences)
{
    const SqdiffFn fn = GetParam().fn;
    std::vector<uint8_t> a(300), b;
    for (size_t i = 0; i < a.size(); i++)
        a[i] = uint8_t(i * 37);
    EXPECT_EQ(fn(a.data(), a.data(), a.size()), 0u);
    for (size_t pos = 0; pos < a.size(); pos++) {
        b = a;
        b[pos] = uint8_t(a[pos] ^ 0x80);
        EXPECT_EQ(fn(a.data(), b.data(), a.size()), 128u * 128u) << "pos=" << pos;
    }
}

// 0 against 255 over 4 MiB: each 32-bit lane of even the widest variant would see far more
// than 2^32 / 65025 squares, so any lane sum kept in 32 bits too long overflows here.
TEST_P(SqdiffVariants, FullRangeOverLargePlaneDoesNotOverflow)
{
    const SqdiffFn fn = GetParam().fn;
    const size_t n = (size_t(1) << 22) + 3;
    std::vector<uint8_t> zero(n, 0), full(n, 255);
    EXPECT_EQ(fn(zero.data(), full.data(), n), uint64_t(n) * 65025u);
    EXPECT_EQ(fn(full.data(), zero.data(), n), uint64_t(n) * 65025u);
}

// 16-bit samples from a fixed seed, for every depth from 9 to 16: inside the depth, and with
// stray bits above it (which count: a sample holds 16 bits whatever the depth), over every tail
// length around the vector widths, at even and odd byte addresses.
TEST_P(SqdiffVariants, Samples16MatchReferenceAtEveryDepth)
{
    const SqdiffFn fn = GetParam().fn16;
    const size_t lengths[] = {0,  1,  2,  3,  7,  8,  9,  15,  16,  17,  23,  24,  25,  31,  32,
                              33, 47, 48, 49, 63, 64, 65, 95, 96, 97, 127, 128, 129, 191, 192,
                              193, 255, 256, 257, 511, 512, 513, 1023, 1024, 1025};
    std::mt19937 rng(20261212);
    const size_t count = 1025;
    std::vector<uint8_t> a(2 * count + 64), b(a.size());
    for (int depth = 9; depth <= 16; depth++) {
        for (const bool stray : {false, true}) {
            if (stray && depth == 16)
                continue;  // no bits above the depth
            const uint32_t in_depth = (1u << depth) - 1;
            // About one sample in four gets random bits above the depth.
            auto sample = [&] {
                uint32_t v = uint32_t(rng()) & in_depth;
                if (stray && rng() % 4 == 0)
                    v |= uint32_t(rng()) & ~in_depth;
                return uint16_t(v);
            };
            std::vector<uint16_t> x(count), y(count);
            for (size_t i = 0; i < count; i++) {
                x[i] = sample();
                y[i] = sample();
            }
            for (size_t offset_a : {0, 1, 13}) {
                const size_t offset_b = (offset_a * 7) % 64;
                for (size_t i = 0; i < count; i++) {
                    put_sample(&a[offset_a + 2 * i], x[i]);
                    put_sample(&b[offset_b + 2 * i], y[i]);
                }
                for (size_t n : lengths) {
                    EXPECT_EQ(fn(a.data() + offset_a, b.data() + offset_b, n),
                              sqdiff16_c(a.data() + offset_a, b.data() + offset_b, n))
                        << "depth " << depth << (stray ? " with stray bits" : "") << ", n=" << n
                        << ", byte offsets " << offset_a << "," << offset_b;
                }
            }
        }
    }
}

// Random 16-bit samples over lengths on the accumulator-flush boundaries of every variant
// (8192 steps of 16, 32 and 64 samples), which short lengths never reach.
TEST_P(SqdiffVariants, Samples16MatchReferenceOnLongPlanes)
{
    const SqdiffFn fn = GetParam().fn16;
    const size_t lengths[] = {131071, 131072, 131073, 262143, 262144, 262145,
                              524287, 524288, 524289, 1048576 + 129};
    std::mt19937 rng(20261213);
    std::vector<uint8_t> a(2 * (1048576 + 129) + 1), b(a.size());
    for (size_t i = 0; i < a.size(); i++) {
        a[i] = uint8_t(rng());
        b[i] = uint8_t(rng());
    }
    for (size_t n : lengths)
        for (size_t offset : {0, 1})
            EXPECT_EQ(fn(a.data() + offset, b.data(), n),
                      sqdiff16_c(a.data() + offset, b.data(), n))
                << "n=" << n << " byte offset " << offset;
}

// Equal inputs sum to zero; one differing sample at any position, at an odd byte address,
// gives exactly its square, whether the difference fills both bytes, crosses from one byte to
// the other, or is the largest there is.
TEST_P(SqdiffVariants, Samples16EqualInputsAndSingleDifferences)
{
    const SqdiffFn fn = GetParam().fn16;
    const size_t n = 300;
    std::vector<uint8_t> a(2 * n + 1), b;
    for (size_t i = 0; i < n; i++)
        put_sample(&a[1 + 2 * i], uint16_t(i * 4099));
    EXPECT_EQ(fn(a.data() + 1, a.data() + 1, n), 0u);
    struct Pair {
        uint16_t x, y;
    };
    const Pair pairs[] = {{0, 65535}, {65535, 0}, {0x4321, 0x5555}, {0x00ff, 0x0100}};
    for (const Pair& p : pairs) {
        const int64_t d = int64_t(p.y) - int64_t(p.x);
        for (size_t pos = 0; pos < n; pos++) {
            std::vector<uint8_t> x = a;
            b = a;
            put_sample(&x[1 + 2 * pos], p.x);
            put_sample(&b[1 + 2 * pos], p.y);
            EXPECT_EQ(fn(x.data() + 1, b.data() + 1, n), uint64_t(d * d))
                << p.x << " against " << p.y << " at " << pos;
        }
    }
}

// 0 against 65535 over 2^21 + 3 samples: each square is near 2^32, and the widest variant's
// 32-bit lanes would pass 2^32 after about 2^20 samples, so any lane kept in 32 bits too long
// overflows here.
TEST_P(SqdiffVariants, Samples16FullRangeDoesNotOverflow)
{
    const SqdiffFn fn = GetParam().fn16;
    const size_t n = (size_t(1) << 21) + 3;
    std::vector<uint8_t> zero(2 * n, 0), full(2 * n + 1, 0xff);
    EXPECT_EQ(fn(zero.data(), full.data() + 1, n), uint64_t(n) * 4294836225u);
    EXPECT_EQ(fn(full.data() + 1, zero.data(), n), uint64_t(n) * 4294836225u);
}

// The largest plane, 32768 x 32768 samples of 16 bits, with the largest difference at every
// sample: 2^30 x 65535^2 = 2^62 - 2^47 + 2^30, in one call. The two 2 GiB planes cost almost
// no memory: zeros are an anonymous mapping that is never written, and 0xFFFF is one small
// file mapped again and again side by side. The file is 1 MiB, not a page, because Linux
// allows a process about 65530 mappings and each copy is one.
TEST_P(SqdiffVariants, Samples16LargestPlaneDoesNotOverflow)
{
#if FRMCMP_HAVE_MMAP
    if (sizeof(void*) < 8)
        GTEST_SKIP() << "two 2 GiB planes do not fit a 32-bit address space";
    if (UNDER_EMULATOR)
        GTEST_SKIP() << "under an emulator the 2^31 samples take seconds per kernel and per "
                        "emulated CPU; native builds run it";
    if (SANITIZED && GetParam().fn16 == sqdiff16_c)
        GTEST_SKIP() << "the sanitized reference takes half a minute over 2^31 samples; the "
                        "optimised build runs it";
    const SqdiffFn fn = GetParam().fn16;
    const size_t n = size_t(1) << 30, plane = 2 * n;
    const size_t chunk = size_t(1) << 20;
    const uint64_t expected = 0x3FFF800040000000u;  // 2^62 - 2^47 + 2^30

    const char* tmpdir = getenv("TMPDIR");
    std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/frmcmp-ffff-XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0) << "mkstemp " << path << ": " << strerror(errno);
    unlink(path.c_str());
    const std::vector<uint8_t> ff(chunk, 0xff);
    if (write(fd, ff.data(), chunk) != ssize_t(chunk)) {
        const int write_errno = errno;
        close(fd);
        FAIL() << "writing " << path << ": " << strerror(write_errno);
    }

    // The 0xFF plane starts one byte into its first copy: an odd address, as a Y4M frame's may.
    const size_t full_span = plane + chunk;
    const int anonymous = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    int error = 0;
    void* zero = mmap(nullptr, plane, PROT_READ, anonymous, -1, 0);
    if (zero == MAP_FAILED)
        error = errno;
    void* full = mmap(nullptr, full_span, PROT_NONE, anonymous, -1, 0);  // reserved, then filled
    if (full == MAP_FAILED && !error)
        error = errno;
    for (size_t at = 0; !error && at < full_span; at += chunk) {
        if (mmap(static_cast<uint8_t*>(full) + at, chunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd,
                 0) == MAP_FAILED)
            error = errno;
    }
    close(fd);
    if (!error) {
#ifdef MADV_HUGEPAGE
        madvise(zero, plane, MADV_HUGEPAGE);  // one huge zero page instead of 2^19 small ones
#endif
        const uint8_t* z = static_cast<const uint8_t*>(zero);
        const uint8_t* f = static_cast<const uint8_t*>(full) + 1;
        EXPECT_EQ(fn(z, f, n), expected);
        EXPECT_EQ(fn(f, z, n), expected);
    }
    if (zero != MAP_FAILED)
        munmap(zero, plane);
    if (full != MAP_FAILED)
        munmap(full, full_span);
    if (error)
        GTEST_SKIP() << "cannot map two 2 GiB planes: " << strerror(error);
#else
    GTEST_SKIP() << "no mmap here to lay out a 2 GiB plane in a few pages";
#endif
}

INSTANTIATE_TEST_SUITE_P(All, SqdiffVariants, testing::ValuesIn(sqdiff_variants().begin(),
                                                                sqdiff_variants().end()),
                         [](const testing::TestParamInfo<SqdiffVariant>& param) {
                             return std::string(param.param.name);
                         });
