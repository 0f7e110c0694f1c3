// SSIM: the reference against values worked out by hand, and every variant this CPU can run
// bit-exact against the reference, in the same pass as exactly the errors of the PSNR.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "ssim.h"

namespace {

const Kernels REFERENCE{sqdiff_c, sqdiff16_c, ssim_variants()[0].kernels};

// A frame pair of a format, at a byte offset in its buffer (a Y4M frame may start at an odd
// one); samples set by plane, column and row.
struct Pair {
    FrameFormat format;
    size_t ref_offset, trg_offset;
    std::vector<uint8_t> ref, trg;

    Pair(int32_t w, int32_t h, Chroma chroma, int32_t depth, size_t ref_at = 0, size_t trg_at = 0)
        : format(make_format(w, h, chroma, depth, PeakKind::full)), ref_offset(ref_at),
          trg_offset(trg_at), ref(format.frame_bytes + ref_at), trg(format.frame_bytes + trg_at)
    {
    }

    static void put(std::vector<uint8_t>& frame, size_t at, const FrameFormat& f, int p,
                    int32_t x, int32_t y, uint32_t v)
    {
        const PlaneLayout& plane = f.planes[p];
        const size_t i = at + plane.offset +
                         (size_t(y) * size_t(plane.width) + size_t(x)) * size_t(f.sample_bytes);
        frame[i] = uint8_t(v);
        if (f.sample_bytes == 2)
            frame[i + 1] = uint8_t(v >> 8);
    }
    void set_ref(int p, int32_t x, int32_t y, uint32_t v) { put(ref, ref_offset, format, p, x, y, v); }
    void set_trg(int p, int32_t x, int32_t y, uint32_t v) { put(trg, trg_offset, format, p, x, y, v); }

    // Every sample of every plane from f(plane, column, row) for ref and g for trg.
    template <typename F, typename G>
    void fill(F f, G g)
    {
        for (int p = 0; p < 3; p++)
            for (int32_t y = 0; y < format.planes[p].height; y++)
                for (int32_t x = 0; x < format.planes[p].width; x++) {
                    set_ref(p, x, y, f(p, x, y));
                    set_trg(p, x, y, g(p, x, y));
                }
    }
};

struct Result {
    PlaneErrors errors;
    FrameSsim ssim;
};

Result measure(const Pair& pair, const Kernels& kernels)
{
    SsimScratch scratch;
    EXPECT_TRUE(alloc_ssim_scratch(scratch, pair.format));
    Result r{};
    measure_frame_ssim(pair.ref.data() + pair.ref_offset, pair.trg.data() + pair.trg_offset,
                       pair.format, kernels, scratch, r.errors, r.ssim);
    free_ssim_scratch(scratch);
    return r;
}

uint64_t bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The same doubles to the last bit; any NaN matches any NaN.
void expect_same(const Result& a, const Result& b, const std::string& what)
{
    const double av[] = {a.errors.y, a.errors.cb, a.errors.cr, a.ssim.plane[0], a.ssim.plane[1],
                         a.ssim.plane[2], a.ssim.all};
    const double bv[] = {b.errors.y, b.errors.cb, b.errors.cr, b.ssim.plane[0], b.ssim.plane[1],
                         b.ssim.plane[2], b.ssim.all};
    const char* names[] = {"mse y", "mse cb", "mse cr", "ssim y", "ssim cb", "ssim cr", "ssim all"};
    for (int i = 0; i < 7; i++) {
        if (std::isnan(av[i]) && std::isnan(bv[i]))
            continue;
        EXPECT_EQ(bits(av[i]), bits(bv[i]))
            << what << ": " << names[i] << " " << av[i] << " against " << bv[i];
    }
}

// A 4:4:4 frame pair, 8-bit unless said, with the same pattern in each plane.
Pair same_planes(int32_t w, int32_t h, uint32_t (*ref)(int32_t, int32_t),
                 uint32_t (*trg)(int32_t, int32_t), int32_t depth = 8)
{
    Pair pair(w, h, Chroma::yuv444, depth);
    pair.fill([&](int, int32_t x, int32_t y) { return ref(x, y); },
              [&](int, int32_t x, int32_t y) { return trg(x, y); });
    return pair;
}

}  // namespace

// The constants follow ⌊0.01² · M² · 64 + 0.5⌋ and ⌊0.03² · M² · 64 · 63 + 0.5⌋, worked out in
// exact fractions.
TEST(SsimReference, Constants)
{
    struct Case {
        int32_t depth;
        int64_t c1, c2;
    };
    const Case cases[] = {{8, 416, 235963}, {10, 6698, 3797644}, {12, 107322, 60851438},
                          {16, 27486952, 15585101693}};
    for (const Case& c : cases) {
        EXPECT_EQ(ssim_constants(c.depth).c1, c.c1) << c.depth;
        EXPECT_EQ(ssim_constants(c.depth).c2, c.c2) << c.depth;
    }
}

// Single 8x8 blocks worked out by hand (4:4:4, the same block in each plane, so all = each).
TEST(SsimReference, HandComputedBlocks)
{
    // Flat 0 against flat M: no variance, so (c1 · c2) / ((64² · M² + c1) · c2), within the
    // rounding of the float factors.
    const Result flat = measure(same_planes(8, 8, [](int32_t, int32_t) { return 0u; },
                                            [](int32_t, int32_t) { return 255u; }),
                                REFERENCE);
    EXPECT_NEAR(flat.ssim.plane[0], 416.0 / (4096.0 * 65025 + 416), 1e-12);
    EXPECT_NEAR(flat.ssim.all, 416.0 / (4096.0 * 65025 + 416), 1e-12);
    const Result flat10 =
        measure(same_planes(8, 8, [](int32_t, int32_t) { return 1023u; },
                            [](int32_t, int32_t) { return 0u; }, 10),
                REFERENCE);
    EXPECT_NEAR(flat10.ssim.plane[1], 6698.0 / (4096.0 * 1023 * 1023 + 6698), 1e-12);

    // Columns alternating 0, 2 against 2, 0: s1 = s2 = 64, ss = 256, s12 = 0, so vars = 8192
    // and covar = −4096: SSIM = (8192 + 416) (−8192 + 235963) / ((8192 + 416) (8192 + 235963)).
    const Result stripes = measure(same_planes(8, 8, [](int32_t x, int32_t) { return x % 2 * 2u; },
                                               [](int32_t x, int32_t) { return 2 - x % 2 * 2u; }),
                                   REFERENCE);
    EXPECT_NEAR(stripes.ssim.plane[2], 227771.0 / 244155.0, 1e-7);
    EXPECT_NEAR(stripes.ssim.all, 227771.0 / 244155.0, 1e-7);

    // 12 x 8: two 8x8 blocks overlapping on columns 4-7. Equal but for columns 8-11 (0 against
    // 255), so the first block is 1 and the second (s2 = 8160, ss = 2080800, s12 = 0)
    // 416 · 235963 / (66586016 · 66821563): the mean is half their sum.
    const Result overlap = measure(same_planes(12, 8, [](int32_t, int32_t) { return 0u; },
                                               [](int32_t x, int32_t) { return x >= 8 ? 255u : 0u; }),
                                   REFERENCE);
    EXPECT_NEAR(overlap.ssim.plane[0], 0.5000000110308146, 1e-12);
}

// A plane narrower or shorter than 8 samples has no block: NaN, and all with it. Its squared
// errors are still measured.
TEST(SsimReference, PlanesWithoutBlocks)
{
    Pair small(8, 8, Chroma::yuv420, 8);  // chroma 4 x 4
    small.fill([](int, int32_t, int32_t) { return 10u; },
               [](int p, int32_t, int32_t) { return p == 2 ? 12u : 10u; });
    const Result r = measure(small, REFERENCE);
    EXPECT_EQ(r.ssim.plane[0], 1.0);
    EXPECT_TRUE(std::isnan(r.ssim.plane[1]));
    EXPECT_TRUE(std::isnan(r.ssim.plane[2]));
    EXPECT_TRUE(std::isnan(r.ssim.all));
    EXPECT_EQ(r.errors.cr, 4.0);

    // Planes with a side of 8 or more and the other below: 6 x 16 at 4:2:0 has 3 x 8 chroma
    // planes, 16 x 6 has 8 x 3.
    for (const FrameSize size : {FrameSize{6, 16}, FrameSize{16, 6}, FrameSize{14, 16}}) {
        Pair p(size.width, size.height, Chroma::yuv420, 8);
        const Result none = measure(p, REFERENCE);
        EXPECT_EQ(std::isnan(none.ssim.plane[0]), size.width < 8 || size.height < 8);
        EXPECT_TRUE(std::isnan(none.ssim.plane[1])) << size.width << "x" << size.height;
        EXPECT_TRUE(std::isnan(none.ssim.plane[2]));
        EXPECT_TRUE(std::isnan(none.ssim.all));
    }
    for (const FrameSize size : {FrameSize{7, 100}, FrameSize{100, 7}, FrameSize{1, 1}}) {
        Pair p(size.width, size.height, Chroma::yuv444, 10);
        const Result none = measure(p, REFERENCE);
        EXPECT_TRUE(std::isnan(none.ssim.plane[0])) << size.width << "x" << size.height;
        EXPECT_TRUE(std::isnan(none.ssim.all));
        EXPECT_EQ(none.errors.y, 0.0);
    }
}

TEST(SsimDecibels, CeilingAndValues)
{
    EXPECT_EQ(ssim_db(1.0), SNR_CEILING);
    EXPECT_EQ(ssim_db(1.0 + 1e-15), SNR_CEILING);  // above 1: 1 − ssim is negative
    EXPECT_EQ(ssim_db(1.0 - 1e-17), SNR_CEILING);  // rounds to 1
    // The largest SSIM below 1 leaves 2^-53, below the floor: the ceiling, as for the error;
    // 1 - 2^-52 leaves the floor itself, which is measured.
    EXPECT_EQ(ssim_db(std::nextafter(1.0, 0.0)), SNR_CEILING);
    EXPECT_NEAR(ssim_db(1.0 - MSE_FLOOR), 156.5355977, 1e-6);
    EXPECT_NEAR(ssim_db(0.99), 20.0, 1e-12);
    EXPECT_NEAR(ssim_db(0.9), 10.0, 1e-12);
    EXPECT_EQ(ssim_db(0.0), 0.0);
    EXPECT_TRUE(std::isnan(ssim_db(NAN)));
}

// Block SSIMs are added into eight lanes by index mod 8: a row of 9 blocks puts the first and
// the last into lane 0. Checked on the kernel itself, with rows of known sums.
TEST(SsimReference, LanesByBlockIndex)
{
    // Flat rows: 4x4 sums of a flat block of a (ref) against b (trg).
    const auto flat = [](std::vector<uint32_t>& s1s2, std::vector<uint32_t>& ss,
                         std::vector<uint32_t>& s12, size_t i, uint32_t a, uint32_t b) {
        s1s2[i] = 16 * a | 16 * b << 16;
        ss[i] = 16 * (a * a + b * b);
        s12[i] = 16 * a * b;
    };
    std::vector<uint32_t> s1s2(10), ss(10), s12(10);
    for (size_t i = 0; i < 10; i++)
        flat(s1s2, ss, s12, i, 100, 100);
    flat(s1s2, ss, s12, 9, 100, 0);  // only the last 8x8 block (index 8) sees it
    const SsimRow8 row{s1s2.data(), ss.data(), s12.data()};
    double lanes[SSIM_LANES] = {};
    ssim_end8_c(row, row, 9, lanes);
    for (size_t k = 1; k < SSIM_LANES; k++)
        EXPECT_EQ(lanes[k], 1.0) << k;
    EXPECT_GT(lanes[0], 1.0);
    EXPECT_LT(lanes[0], 2.0);
}

// The variant each combination of CPU flags must get, as for the squared differences.
TEST(SsimDispatch, ChoiceFromFlags)
{
    const auto name = [](const SsimKernels& k) {
        for (const SsimVariant& v : ssim_variants())
            if (v.kernels.sums8 == k.sums8 && v.kernels.end8 == k.end8 &&
                v.kernels.sums16 == k.sums16 && v.kernels.end16 == k.end16)
                return std::string(v.name);
        return std::string("(not a listed variant)");
    };
    struct Case {
        unsigned flags;
        const char* x86;
        const char* arm64;
    };
    const Case cases[] = {
        {0, "c", "c"},
        {CPU_SSE2, "sse2", "c"},
        {CPU_SSE2 | CPU_AVX2, "avx2", "c"},
        {CPU_SSE2 | CPU_AVX2 | CPU_AVX512BW, "avx512", "c"},
        {CPU_SSE2 | CPU_AVX512BW, "sse2", "c"},
        {CPU_NEON, "c", "neon"},
        {CPU_NEON | CPU_DOTPROD, "c", "dotprod"},
        {CPU_DOTPROD, "c", "c"},
    };
    for (const Case& c : cases) {
        const char* expected = FRMCMP_X86 ? c.x86 : FRMCMP_ARM64 ? c.arm64 : "c";
        EXPECT_EQ(name(select_ssim(c.flags)), expected) << "flags " << c.flags;
    }
    EXPECT_EQ(name(select_kernels(cpu_flags()).ssim), name(select_ssim(cpu_flags())));
}

void PrintTo(const SsimVariant& v, std::ostream* os)
{
    *os << v.name;
}

class SsimVariants : public testing::TestWithParam<SsimVariant> {
protected:
    void SetUp() override
    {
        const SsimVariant& v = GetParam();
        if ((v.needs & cpu_flags()) != v.needs)
            GTEST_SKIP() << "this CPU (or its OS) lacks the instructions of variant " << v.name;
        kernels = select_kernels(cpu_flags());
        kernels.ssim = v.kernels;
    }

    // Measures pair with the variant and with the reference, and expects the same bits; the
    // errors must also be exactly those of measure_plane_errors.
    void check(const Pair& pair, const std::string& what)
    {
        const Result got = measure(pair, kernels);
        expect_same(got, measure(pair, REFERENCE), what);
        const PlaneErrors e = measure_plane_errors(pair.ref.data() + pair.ref_offset,
                                                   pair.trg.data() + pair.trg_offset,
                                                   pair.format, REFERENCE);
        EXPECT_EQ(bits(got.errors.y), bits(e.y)) << what;
        EXPECT_EQ(bits(got.errors.cb), bits(e.cb)) << what;
        EXPECT_EQ(bits(got.errors.cr), bits(e.cr)) << what;
    }

    Kernels kernels;
};

std::string describe(const Pair& p, const char* data)
{
    return std::string(pix_fmt_name(p.format.chroma, p.format.depth)) + " " +
           std::to_string(p.format.width) + "x" + std::to_string(p.format.height) + " at +" +
           std::to_string(p.ref_offset) + "/+" + std::to_string(p.trg_offset) + ", " + data;
}

// Random frames from a fixed seed in every layout and depth, at sizes on the block and vector
// boundaries: widths give 4x4-block counts around the 4 and 8 blocks a step of the block-sum
// kernels takes and 8x8-block counts around the 4, 8 and 16 of the SSIM kernels, with 1 to 3
// columns and rows left over, and planes without a block; 16-bit frames start at odd offsets.
// The target is the reference plus small noise (SSIMs near 1, as with real encoders) or
// independent (near 0).
TEST_P(SsimVariants, MatchesReferenceOnRandomFrames)
{
    const FrameSize sizes[] = {
        {1, 1},   {6, 6},   {8, 8},    {9, 9},    {11, 13},  {12, 8},   {16, 16},
        {20, 9},  {28, 10}, {32, 12},  {33, 17},  {36, 8},   {40, 19},  {44, 14},
        {64, 11}, {68, 9},  {72, 16},  {76, 13},  {100, 15}, {132, 9},  {136, 22},
        {140, 8}, {259, 10}, {300, 31}, {6, 16}, {16, 6}, {7, 9}, {9, 7},
    };
    std::mt19937 rng(20240523);
    for (const int32_t depth : {8, 10, 12, 16}) {
        const uint32_t top = (1u << depth) - 1;
        for (const Chroma chroma : {Chroma::yuv420, Chroma::yuv422, Chroma::yuv444}) {
            for (const FrameSize s : sizes) {
                for (const bool noisy : {true, false}) {
                    const size_t at = depth > 8 ? rng() % 4 : 0;
                    Pair pair(s.width, s.height, chroma, depth, at, (at * 3) % 4);
                    std::uniform_int_distribution<uint32_t> sample(0, top);
                    std::uniform_int_distribution<int> noise(-6, 6);
                    uint32_t last = 0;  // fill sets each trg sample right after its ref sample
                    pair.fill([&](int, int32_t, int32_t) { return last = sample(rng); },
                              [&](int, int32_t, int32_t) {
                                  return noisy ? uint32_t(std::clamp<int64_t>(
                                                     int64_t(last) + noise(rng), 0, top))
                                               : sample(rng);
                              });
                    check(pair, describe(pair, noisy ? "noisy copy" : "independent"));
                }
            }
        }
    }
}

// Equal frames give exactly 1 in every plane and overall, and no error, at every depth and for
// the extreme values.
TEST_P(SsimVariants, EqualFramesAreExactlyOne)
{
    for (const int32_t depth : {8, 10, 16}) {
        const uint32_t top = (1u << depth) - 1;
        for (const uint32_t pattern : {0u, 1u, 2u}) {
            Pair pair(70, 21, Chroma::yuv420, depth);
            const auto value = [&](int p, int32_t x, int32_t y) {
                return pattern == 0 ? top
                       : pattern == 1 ? ((x + y) % 2 ? top : 0u)
                                      : uint32_t((x * 37 + y * 11 + p) % (top + 1));
            };
            pair.fill(value, value);
            const Result r = measure(pair, kernels);
            for (int p = 0; p < 3; p++)
                EXPECT_EQ(r.ssim.plane[p], 1.0) << depth << " pattern " << pattern;
            EXPECT_EQ(r.ssim.all, 1.0);
            EXPECT_EQ(r.errors.y + r.errors.cb + r.errors.cr, 0.0);
        }
    }
}

// The largest sums: 0 and the top value in flat and checkered blocks (the largest variances
// and covariances, positive and negative), so that any sum kept in too few bits overflows.
// At 16 bits s12 reaches 64 · 65535² over an 8x8 block. The vector 16-bit block sums hold
// samples below 8192 only: 8191 is their largest case and 8192 the first they must hand over.
// 12-bit frames with a few samples of 16 bits make them change paths from one group of blocks
// to the next.
TEST_P(SsimVariants, LargestValuesDoNotOverflow)
{
    struct Case {
        int32_t depth;
        uint32_t top;
    };
    for (const Case c : {Case{8, 255}, Case{16, 8191}, Case{16, 8192}, Case{16, 65535}}) {
        using Fn = uint32_t (*)(uint32_t top, int32_t x, int32_t y);
        const Fn patterns[] = {
            [](uint32_t, int32_t, int32_t) { return 0u; },
            [](uint32_t t, int32_t, int32_t) { return t; },
            [](uint32_t t, int32_t x, int32_t y) { return (x + y) % 2 ? t : 0u; },
            [](uint32_t t, int32_t x, int32_t y) { return (x + y) % 2 ? 0u : t; },
            [](uint32_t t, int32_t x, int32_t) { return x % 8 < 4 ? t : 0u; },
        };
        for (const Fn a : patterns) {
            for (const Fn b : patterns) {
                Pair pair(76, 12, Chroma::yuv444, c.depth, 1, 0);
                pair.fill([&](int, int32_t x, int32_t y) { return a(c.top, x, y); },
                          [&](int, int32_t x, int32_t y) { return b(c.top, x, y); });
                check(pair, describe(pair, ("extreme patterns of " + std::to_string(c.top)).c_str()));
            }
        }
    }
    for (const int32_t depth : {8, 16}) {
        // Flat top against flat 0: (c1 · c2) / ((64² · M² + c1) · c2) in every block, within
        // the rounding of the float factors (2^-24 relative, a few times).
        const uint32_t top = (1u << depth) - 1;
        Pair flat(76, 12, Chroma::yuv444, depth, 1, 0);
        flat.fill([&](int, int32_t, int32_t) { return top; }, [](int, int32_t, int32_t) { return 0u; });
        const double c1 = double(ssim_constants(depth).c1);
        const double expected = c1 / (4096.0 * top * top + c1);
        EXPECT_NEAR(measure(flat, kernels).ssim.all, expected, expected * 3e-7);
    }
    std::mt19937 rng(7);
    Pair mixed(300, 16, Chroma::yuv444, 12, 3, 1);
    mixed.fill([&](int, int32_t, int32_t) { return uint32_t(rng() % 97 == 0 ? 65535u - rng() % 4 : rng() % 4096); },
               [&](int, int32_t, int32_t) { return uint32_t(rng() % 89 == 0 ? 60000u + rng() % 5536 : rng() % 4096); });
    check(mixed, describe(mixed, "12-bit with 16-bit outliers"));
}

// Each kernel on its own against the reference's: the block sums of a row to the last element,
// with rows further apart than their width, and the lanes each 8x8 block is added to (a frame's
// result, summed over all lanes, would hide a block added to the wrong one). Lanes start from
// distinct values, as they do after the first row.
TEST_P(SsimVariants, KernelsMatchReferenceRowByRow)
{
    const SsimKernels& k = GetParam().kernels;
    const SsimKernels& c = ssim_variants()[0].kernels;
    std::mt19937 rng(11);
    std::vector<size_t> counts;
    for (size_t n = 0; n <= 40; n++)
        counts.push_back(n);
    for (size_t n : {63, 64, 65, 66, 129, 130})
        counts.push_back(n);
    for (const size_t blocks : counts) {
        const size_t n4 = blocks + 1;  // 4x4 blocks per row
        for (const int bytes : {1, 2}) {
            const size_t stride = 4 * n4 * size_t(bytes) + 5, at = bytes == 2 ? 1 : 0;
            std::vector<uint8_t> ref(8 * stride + at), trg(8 * stride + at);
            for (size_t i = 0; i < ref.size(); i++) {
                // 16-bit samples mostly of 12 bits, with a high byte of any value now and then.
                const bool high = bytes == 2 && (i + at) % 2 == 0;
                ref[i] = uint8_t(high && rng() % 64 ? rng() % 16 : rng());
                trg[i] = uint8_t(high && rng() % 64 ? rng() % 16 : rng());
            }
            const std::string what = std::to_string(bytes * 8) + "-bit, " + std::to_string(blocks) +
                                     " blocks";
            double got[SSIM_LANES], expected[SSIM_LANES];
            for (size_t l = 0; l < SSIM_LANES; l++)
                got[l] = expected[l] = 1000.0 * double(l + 1) + 0.1;
            if (bytes == 1) {
                std::vector<uint32_t> v(6 * n4), r(6 * n4);
                const auto row = [n4](std::vector<uint32_t>& a, size_t i) {
                    return SsimRow8{&a[3 * i * n4], &a[(3 * i + 1) * n4], &a[(3 * i + 2) * n4]};
                };
                for (size_t i = 0; i < 2; i++) {
                    k.sums8(ref.data() + 4 * i * stride, trg.data() + 4 * i * stride, stride, n4,
                            row(v, i));
                    c.sums8(ref.data() + 4 * i * stride, trg.data() + 4 * i * stride, stride, n4,
                            row(r, i));
                }
                EXPECT_EQ(v, r) << what;
                k.end8(row(r, 0), row(r, 1), blocks, got);
                c.end8(row(r, 0), row(r, 1), blocks, expected);
            } else {
                std::vector<double> v(8 * n4), r(8 * n4);
                const auto row = [n4](std::vector<double>& a, size_t i) {
                    return SsimRow16{&a[4 * i * n4], &a[(4 * i + 1) * n4], &a[(4 * i + 2) * n4],
                                     &a[(4 * i + 3) * n4]};
                };
                for (size_t i = 0; i < 2; i++) {
                    k.sums16(ref.data() + at + 4 * i * stride, trg.data() + at + 4 * i * stride,
                             stride, n4, row(v, i));
                    c.sums16(ref.data() + at + 4 * i * stride, trg.data() + at + 4 * i * stride,
                             stride, n4, row(r, i));
                }
                EXPECT_EQ(v, r) << what;
                const SsimConstants constants = ssim_constants(12);
                k.end16(row(r, 0), row(r, 1), blocks, constants, got);
                c.end16(row(r, 0), row(r, 1), blocks, constants, expected);
            }
            for (size_t l = 0; l < SSIM_LANES; l++)
                EXPECT_EQ(bits(got[l]), bits(expected[l])) << what << ", lane " << l;
        }
    }
}

// A measurement ended by a fault leaves the scratch with any contents; the next frame must not
// depend on them.
TEST_P(SsimVariants, ScratchContentsDoNotCarryOver)
{
    for (const int32_t depth : {8, 10}) {
        Pair pair(40, 24, Chroma::yuv420, depth);
        std::mt19937 rng(3);
        pair.fill([&](int, int32_t, int32_t) { return uint32_t(rng() % 256); },
                  [&](int, int32_t, int32_t) { return uint32_t(rng() % 256); });
        SsimScratch scratch;
        ASSERT_TRUE(alloc_ssim_scratch(scratch, pair.format));
        Result clean{}, dirty{};
        measure_frame_ssim(pair.ref.data(), pair.trg.data(), pair.format, kernels, scratch,
                           clean.errors, clean.ssim);
        const size_t blocks = 40 / 4;
        for (int r = 0; r < 2; r++) {
            for (size_t i = 0; i < blocks; i++) {
                if (depth == 8) {
                    scratch.rows8[r].s1s2[i] = scratch.rows8[r].ss[i] = scratch.rows8[r].s12[i] =
                        0xdeadbeef;
                } else {
                    scratch.rows16[r].s1[i] = scratch.rows16[r].ss[i] = NAN;
                    scratch.rows16[r].s2[i] = scratch.rows16[r].s12[i] = -1e300;
                }
            }
        }
        measure_frame_ssim(pair.ref.data(), pair.trg.data(), pair.format, kernels, scratch,
                           dirty.errors, dirty.ssim);
        expect_same(dirty, clean, describe(pair, "after garbage in the scratch"));
        free_ssim_scratch(scratch);
    }
}

INSTANTIATE_TEST_SUITE_P(All, SsimVariants,
                         testing::ValuesIn(ssim_variants().begin(), ssim_variants().end()),
                         [](const testing::TestParamInfo<SsimVariant>& param) {
                             return std::string(param.param.name);
                         });
