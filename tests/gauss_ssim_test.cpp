// float_ssim and float_ms_ssim: every kernel variant this CPU can run against the values
// libvmaf printed for generated frames (recorded by record_vmaf_values.py), bit-exact against
// the reference kernels, and the sizes and options at the edges of what the metrics accept.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "format.h"
#include "gauss_ssim.h"
#include "gauss_ssim_kernels.h"
#include "gauss_ssim_metrics.h"
#include "kernel_choice_cases.h"

namespace {

// Under an emulator (qemu-user runs the cross-built tests) float arithmetic is emulated in
// software, some 200 times slower than here: the largest frames stay for native runs, which
// check the same code paths at every size.
// The sanitizers' checks make the same loops some 50 to 100 times slower: a sanitized build
// keeps to the emulator's sizes too, which still reach every vector tail and boundary case.
#if defined(FRMCMP_EMULATOR)
constexpr bool UNDER_EMULATOR = FRMCMP_EMULATOR[0] != '\0';
#else
constexpr bool UNDER_EMULATOR = false;
#endif
#if defined(FRMCMP_SANITIZED)
constexpr bool SANITIZED = FRMCMP_SANITIZED;
#else
constexpr bool SANITIZED = false;
#endif
const bool SMALL_FRAMES_ONLY = UNDER_EMULATOR || SANITIZED;
constexpr int64_t EMULATED_MAX_SAMPLES = 50000;

// The generator of record_vmaf_values.py: a 32-bit linear congruential sequence, its top 24
// bits a draw; the luma of the reference and the target of one frame.
struct Luma {
    std::vector<uint32_t> ref, trg;
};

Luma make_luma(int32_t w, int32_t h, int32_t depth, const std::string& kind, uint32_t seed,
               uint32_t frame)
{
    const uint32_t peak = (1u << depth) - 1;
    uint32_t state = seed * 1000003u + frame * 7919u;
    const auto draw = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    Luma luma;
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            uint32_t r, d;
            if (kind == "flat") {
                r = peak / 16;
                d = peak * 7 / 8;
            } else if (kind == "checker") {
                r = (x + y) & 1 ? peak : 0;
                d = peak - r;
            } else {
                int64_t a;
                if (kind == "ramp") {
                    r = uint32_t(int64_t(x + 2 * y) * peak / (w + 2 * h)) +
                        draw() % (peak / 32 + 1);
                    a = peak / 32;
                } else {
                    r = draw() % (peak + 1);
                    a = peak / 8;
                }
                r = r < peak ? r : peak;
                const int64_t n = draw() % uint32_t(2 * a + 1);
                const int64_t v = int64_t(r) + n - a;
                d = kind == "same" ? r : uint32_t(v < 0 ? 0 : v > peak ? peak : v);
            }
            luma.ref.push_back(r);
            luma.trg.push_back(d);
        }
    }
    return luma;
}

// A frame of format holding luma, its chroma at mid-grey, at byte offset at of the buffer.
std::vector<uint8_t> frame_of(const FrameFormat& f, const std::vector<uint32_t>& luma,
                              size_t at = 0)
{
    std::vector<uint8_t> frame(at + f.frame_bytes);
    const uint32_t grey = (1u << f.depth) >> 1;
    for (int p = 0; p < 3; p++) {
        const PlaneLayout& plane = f.planes[p];
        for (uint64_t i = 0; i < plane.samples; i++) {
            const uint32_t v = p == 0 ? luma[i] : grey;
            uint8_t* s = frame.data() + at + plane.offset + i * uint64_t(f.sample_bytes);
            s[0] = uint8_t(v);
            if (f.sample_bytes == 2)
                s[1] = uint8_t(v >> 8);
        }
    }
    return frame;
}

Chroma chroma_of(int32_t c)
{
    return c == 420 ? Chroma::yuv420 : c == 422 ? Chroma::yuv422 : Chroma::yuv444;
}

std::string printed(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

uint64_t bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// One frame measured by one metric with the given options; NaN and why when it cannot be.
double measure_once(const Metric& metric, const FrameFormat& f, const MetricOptions& options,
                    const std::vector<uint8_t>& ref, const std::vector<uint8_t>& trg,
                    size_t at = 0, const char** why = nullptr)
{
    const char* reason = nullptr;
    MetricState* state = metric.open(f, options, &reason);
    if (why)
        *why = reason;
    if (!state)
        return NAN;
    double v = 0.0;
    metric.measure(state, ref.data() + at, trg.data() + at, &v);
    metric.close(state);
    return v;
}

class GaussSsimVariants : public testing::TestWithParam<GaussSsimVariant> {
protected:
    void SetUp() override
    {
        const GaussSsimVariant& v = GetParam();
        if ((v.needs & cpu_flags()) != v.needs)
            GTEST_SKIP() << "this CPU (or its OS) lacks the instructions of variant " << v.name;
    }
    // The options that select this variant.
    MetricOptions options(bool db, bool clip, int32_t scale) const
    {
        return MetricOptions{GetParam().needs, false, db, clip, scale};
    }
};

// A variant and a number: a row of VMAF_VALUES, or a depth. One test each, so that each
// stays short where the tests run slowly (under an emulator).
class GaussSsimVariantCase : public testing::TestWithParam<std::tuple<GaussSsimVariant, int32_t>> {
protected:
    void SetUp() override
    {
        const GaussSsimVariant& v = std::get<0>(GetParam());
        if ((v.needs & cpu_flags()) != v.needs)
            GTEST_SKIP() << "this CPU (or its OS) lacks the instructions of variant " << v.name;
    }
    MetricOptions options(bool db, bool clip, int32_t scale) const
    {
        return MetricOptions{std::get<0>(GetParam()).needs, false, db, clip, scale};
    }
    int32_t number() const { return std::get<1>(GetParam()); }
};

class GaussSsimLibvmafRows : public GaussSsimVariantCase {};
class GaussSsimDepths : public GaussSsimVariantCase {};

// What libvmaf 3.x printed (vmaf --feature float_ssim=... --feature float_ms_ssim=...) for the
// generated pairs: "db" is enable_db and clip_db with the automatic scale, "plain" the values
// themselves, "full" float_ssim with scale=1. "nan" where libvmaf refuses MS-SSIM.
struct VmafRow {
    const char* name;
    uint32_t seed;
    int32_t width, height, chroma, depth;
    const char* kind;
    const char* form;
    uint32_t frame;
    const char* ssim;
    const char* ms_ssim;
};

const VmafRow VMAF_VALUES[] = {
    {"noise_min_ms_ssim", 1, 176, 176, 420, 8, "noise", "db", 0, "15.341145", "16.112892"},
    {"noise_min_ms_ssim", 1, 176, 176, 420, 8, "noise", "db", 1, "15.385342", "16.122433"},
    {"noise_min_ms_ssim", 1, 176, 176, 420, 8, "noise", "plain", 0, "0.970766", "0.975526"},
    {"noise_min_ms_ssim", 1, 176, 176, 420, 8, "noise", "plain", 1, "0.971062", "0.975579"},
    {"ramp_odd_444", 2, 177, 181, 444, 8, "ramp", "db", 0, "7.099512", "15.406923"},
    {"ramp_odd_444", 2, 177, 181, 444, 8, "ramp", "db", 1, "7.083035", "15.441485"},
    {"ramp_odd_444", 2, 177, 181, 444, 8, "ramp", "plain", 0, "0.804994", "0.971206"},
    {"ramp_odd_444", 2, 177, 181, 444, 8, "ramp", "plain", 1, "0.804252", "0.971434"},
    {"noise_422_10bit", 3, 200, 180, 422, 10, "noise", "db", 0, "15.260853", "16.355454"},
    {"noise_422_10bit", 3, 200, 180, 422, 10, "noise", "db", 1, "15.193378", "16.173327"},
    {"noise_422_10bit", 3, 200, 180, 422, 10, "noise", "plain", 0, "0.970221", "0.976855"},
    {"noise_422_10bit", 3, 200, 180, 422, 10, "noise", "plain", 1, "0.969754", "0.975864"},
    {"ramp_odd_444_12bit", 4, 191, 203, 444, 12, "ramp", "db", 0, "6.590846", "14.787339"},
    {"ramp_odd_444_12bit", 4, 191, 203, 444, 12, "ramp", "plain", 0, "0.780762", "0.966790"},
    {"noise_16bit", 5, 180, 176, 420, 16, "noise", "db", 0, "15.227929", "15.769977"},
    {"noise_16bit", 5, 180, 176, 420, 16, "noise", "plain", 0, "0.969994", "0.973515"},
    {"ramp_16bit_odd", 6, 185, 177, 444, 16, "ramp", "db", 0, "6.651318", "14.936314"},
    {"ramp_16bit_odd", 6, 185, 177, 444, 16, "ramp", "plain", 0, "0.783794", "0.967910"},
    {"same_clip", 7, 176, 176, 420, 8, "same", "db", 0, "97.000000", "97.000000"},
    {"same_clip", 7, 176, 176, 420, 8, "same", "plain", 0, "1.000000", "1.000000"},
    {"same_clip_10bit", 8, 180, 178, 444, 10, "same", "db", 0, "109.000000", "77.474539"},
    {"same_clip_10bit", 8, 180, 178, 444, 10, "same", "plain", 0, "1.000000", "1.000000"},
    {"flat", 9, 176, 180, 420, 8, "flat", "db", 0, "0.625001", "6.289228"},
    {"flat", 9, 176, 180, 420, 8, "flat", "plain", 0, "0.134036", "0.764995"},
    {"checker_12bit", 10, 178, 176, 444, 12, "checker", "db", 0, "-3.002564", "121.000000"},
    {"checker_12bit", 10, 178, 176, 444, 12, "checker", "plain", 0, "-0.996441", "-nan"},
    {"ramp_scale2", 11, 384, 386, 420, 8, "ramp", "db", 0, "11.978856", "14.599136"},
    {"ramp_scale2", 11, 384, 386, 420, 8, "ramp", "plain", 0, "0.936596", "0.965319"},
    {"ramp_scale2", 11, 384, 386, 420, 8, "ramp", "full", 0, "6.910362", "14.599136"},
    {"noise_scale2_odd_10bit", 12, 391, 387, 444, 10, "noise", "db", 0, "15.232866", "16.073841"},
    {"noise_scale2_odd_10bit", 12, 391, 387, 444, 10, "noise", "plain", 0, "0.970028", "0.975305"},
    {"noise_scale2_odd_10bit", 12, 391, 387, 444, 10, "noise", "full", 0, "15.256882", "16.073841"},
    {"ramp_scale3_12bit", 13, 700, 768, 444, 12, "ramp", "db", 0, "14.485848", "13.764767"},
    {"ramp_scale3_12bit", 13, 700, 768, 444, 12, "ramp", "plain", 0, "0.964403", "0.957973"},
    {"ramp_scale3_12bit", 13, 700, 768, 444, 12, "ramp", "full", 0, "6.430530", "13.764767"},
    {"ramp_scale4", 14, 1030, 1002, 420, 8, "ramp", "db", 0, "17.459168", "14.236798"},
    {"ramp_scale4", 14, 1030, 1002, 420, 8, "ramp", "plain", 0, "0.982049", "0.962302"},
    {"ramp_scale4", 14, 1030, 1002, 420, 8, "ramp", "full", 0, "6.841234", "14.236798"},
    {"window_only", 15, 11, 11, 444, 8, "noise", "db", 0, "17.021948", "nan"},
    {"window_only", 15, 11, 11, 444, 8, "noise", "db", 1, "15.921270", "nan"},
    {"window_only", 15, 11, 11, 444, 8, "noise", "plain", 0, "0.980148", "nan"},
    {"window_only", 15, 11, 11, 444, 8, "noise", "plain", 1, "0.974422", "nan"},
    {"narrow_odd", 16, 13, 40, 444, 10, "ramp", "db", 0, "11.199010", "nan"},
    {"narrow_odd", 16, 13, 40, 444, 10, "ramp", "plain", 0, "0.924125", "nan"},
};

// Each row's pair measured frame after frame with one state, as a pair of inputs is, and
// printed as libvmaf prints: the same digits. MS-SSIM is refused where libvmaf refuses it.
TEST_P(GaussSsimLibvmafRows, PrintsWhatLibvmafPrinted)
{
    {
        const VmafRow& row = VMAF_VALUES[number()];
        if (SMALL_FRAMES_ONLY && int64_t(row.width) * row.height > EMULATED_MAX_SAMPLES)
            GTEST_SKIP() << "too slow under an emulator or the sanitizers; the optimised native "
                            "run checks this row";
        const std::string form = row.form;
        const FrameFormat f = make_format(row.width, row.height, chroma_of(row.chroma),
                                          row.depth, PeakKind::full);
        const MetricOptions o = options(form != "plain", form != "plain", form == "full");
        const char* why = nullptr;
        MetricState* ssim = FLOAT_SSIM_METRIC.open(f, o, &why);
        ASSERT_NE(ssim, nullptr) << row.name << ": " << why;
        // MS-SSIM has no scale option: a "full" row repeats the "db" row's value.
        MetricState* ms =
            form == "full" ? nullptr : FLOAT_MS_SSIM_METRIC.open(f, o, &why);
        const bool refused = std::string(row.ms_ssim) == "nan";
        if (form != "full") {
            EXPECT_EQ(ms == nullptr, refused) << row.name;
        }
        if (refused) {
            EXPECT_STREQ(why, "frames smaller than 176x176");
        }
        const std::string what = std::string(row.name) + " " + form + " frame " +
                                 std::to_string(row.frame);
        for (uint32_t n = 0; n <= row.frame; n++) {
            const Luma luma = make_luma(row.width, row.height, row.depth, row.kind, row.seed, n);
            const std::vector<uint8_t> ref = frame_of(f, luma.ref), trg = frame_of(f, luma.trg);
            double v = 0.0, w = 0.0;
            FLOAT_SSIM_METRIC.measure(ssim, ref.data(), trg.data(), &v);
            if (ms)
                FLOAT_MS_SSIM_METRIC.measure(ms, ref.data(), trg.data(), &w);
            if (n < row.frame)
                continue;
            EXPECT_EQ(printed(v), row.ssim) << what;
            if (std::string(row.ms_ssim) == "-nan" && ms) {
                EXPECT_TRUE(std::isnan(w)) << what;
            } else if (ms) {
                EXPECT_EQ(printed(w), row.ms_ssim) << what;
            }
        }
        FLOAT_SSIM_METRIC.close(ssim);
        FLOAT_MS_SSIM_METRIC.close(ms);
    }
}

// The weighted sums at lengths around the 8, 16 and 32 samples the vector loops take, with
// the tap counts the metrics use (11 for the window, 81 for MS-SSIM's filter, 4, 9 and 16 for
// the boxes), random weights of both signs and inputs from 0 to 2^16 as the squares reach.
TEST_P(GaussSsimVariants, WeightedSumsMatchReference)
{
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> weight(-0.3f, 0.4f), sample(0.0f, 65536.0f);
    const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 200};
    const int32_t tap_counts[] = {1, 4, 9, 11, 16, 81};
    std::vector<float> input(300 + 81), got(200 + 1), want(200 + 1);
    for (float& v : input)
        v = sample(rng);
    for (int32_t taps : tap_counts) {
        std::vector<float> w(static_cast<size_t>(taps));
        std::vector<const float*> src(static_cast<size_t>(taps));
        for (int32_t t = 0; t < taps; t++) {
            w[size_t(t)] = weight(rng);
            src[size_t(t)] = input.data() + (size_t(t) * 7) % 81;
        }
        for (size_t n : lengths) {
            // One more sample written past n would show as a change of the sentinel.
            std::fill(got.begin(), got.end(), -1.0f);
            std::fill(want.begin(), want.end(), -1.0f);
            GetParam().kernels.weighted_sum(src.data(), w.data(), taps, n, got.data());
            weighted_sum_c(src.data(), w.data(), taps, n, want.data());
            EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(float)))
                << taps << " taps, " << n << " samples";
        }
    }
}

// The terms at lengths around the vector widths, from moments that reach every branch: windows
// whose variance rounds below zero, flat windows of equal planes (covariance below zero with
// σ1σ2 of zero), negative covariances elsewhere, and ordinary ones.
TEST_P(GaussSsimVariants, TermsMatchReference)
{
    std::mt19937 rng(1129);
    std::uniform_real_distribution<float> mean(0.0f, 255.0f), spread(0.0f, 900.0f);
    const size_t n_max = 70;
    std::vector<float> mu1(n_max), mu2(n_max), xx(n_max), yy(n_max), xy(n_max);
    for (size_t i = 0; i < n_max; i++) {
        mu1[i] = mean(rng);
        mu2[i] = i % 5 == 0 ? mu1[i] : mean(rng);
        xx[i] = mu1[i] * mu1[i] + (i % 7 == 0 ? -0.0625f : spread(rng));
        yy[i] = mu2[i] * mu2[i] + (i % 5 == 0 ? 0.0f : spread(rng));
        xy[i] = mu1[i] * mu2[i] + (i % 3 == 0 ? -spread(rng) : spread(rng) / 2);
    }
    const SsimMoments m{mu1.data(), mu2.data(), xx.data(), yy.data(), xy.data()};
    for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15),
                     size_t(16), size_t(17), size_t(31), size_t(33), n_max}) {
        SsimSums got{0.5, 0.25, 0.125, 1.0}, want = got;
        GetParam().kernels.terms(m, n, got);
        ssim_terms_c(m, n, want);
        EXPECT_EQ(bits(got.lcs), bits(want.lcs)) << n;
        EXPECT_EQ(bits(got.l), bits(want.l)) << n;
        EXPECT_EQ(bits(got.c), bits(want.c)) << n;
        EXPECT_EQ(bits(got.s), bits(want.s)) << n;
    }
    // One vector's worth from zero sums at every offset of many random moments: each term's
    // last bit shows (added to a large sum, a term's last bit is mostly rounded away).
    const size_t many = 3000;
    std::vector<float> a(many), b(many), aa(many), bb(many), ab(many);
    for (size_t i = 0; i < many; i++) {
        a[i] = mean(rng);
        b[i] = mean(rng);
        aa[i] = a[i] * a[i] + spread(rng);
        bb[i] = b[i] * b[i] + spread(rng);
        ab[i] = a[i] * b[i] + (i % 2 ? -spread(rng) : spread(rng)) / 2;
    }
    for (size_t at = 0; at + 16 <= many; at++) {
        const SsimMoments w{a.data() + at, b.data() + at, aa.data() + at, bb.data() + at,
                            ab.data() + at};
        for (size_t n : {size_t(8), size_t(16)}) {
            SsimSums got{}, want{};
            GetParam().kernels.terms(w, n, got);
            ssim_terms_c(w, n, want);
            ASSERT_EQ(bits(got.lcs), bits(want.lcs)) << n << " samples from " << at;
            ASSERT_EQ(bits(got.l), bits(want.l)) << n << " samples from " << at;
            ASSERT_EQ(bits(got.c), bits(want.c)) << n << " samples from " << at;
            ASSERT_EQ(bits(got.s), bits(want.s)) << n << " samples from " << at;
        }
    }
}

// Whole frames: random pairs near and far from equal, flat and extreme ones, every depth from
// 8 to 16 and widths around the vector lengths past the window (map widths 7 to 33 and odd),
// 16-bit frames at odd byte addresses; the variant gives the reference's bits.
TEST_P(GaussSsimDepths, FramesMatchReference)
{
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{11, 11}, {17, 12}, {18, 30}, {19, 11}, {26, 13}, {27, 14},
                          {42, 20}, {43, 11}, {75, 16}, {177, 176}, {181, 179}, {388, 384}};
    std::mt19937 rng(6029);
    const auto draw = [&rng]() { return uint32_t(rng()); };
    const MetricOptions o = options(false, false, 0);
    const MetricOptions reference{0, false, false, false, 0};
    const int32_t depth = number();
    {
        for (const Size& size : sizes) {
            // Beyond the vector lengths, a few depths are enough: 8 bits, 10 (samples / 4),
            // 16 (whose squares round in float), and the automatic scale at 8 and 16.
            if ((size.w > 75 && depth != 8 && depth != 10 && depth != 16) ||
                (size.w >= 388 && depth == 10) ||
                (SMALL_FRAMES_ONLY && (size.w >= 388 || (size.w > 75 && depth != 8))))
                continue;
            const FrameFormat f = make_format(size.w, size.h, Chroma::yuv444, depth,
                                              PeakKind::full);
            const uint32_t peak = (1u << depth) - 1;
            const size_t n = size_t(size.w) * size_t(size.h);
            for (int kind = 0; kind < 4; kind++) {
                std::vector<uint32_t> ref(n), trg(n);
                for (size_t i = 0; i < n; i++) {
                    ref[i] = kind == 2 ? peak * (i % 2) : kind == 3 ? 7 : draw() & peak;
                    const uint32_t noise = draw() % 9;
                    trg[i] = kind == 0 ? (ref[i] + noise > peak ? peak : ref[i] + noise)
                             : kind == 2 ? peak - ref[i] : kind == 3 ? ref[i] : draw() & peak;
                }
                const size_t at = depth > 8 ? 1 : 0;
                const std::vector<uint8_t> r = frame_of(f, ref, at), t = frame_of(f, trg, at);
                const std::string what = std::to_string(depth) + "-bit " +
                                         std::to_string(size.w) + "x" +
                                         std::to_string(size.h) + " kind " +
                                         std::to_string(kind);
                for (const Metric* metric : {&FLOAT_SSIM_METRIC, &FLOAT_MS_SSIM_METRIC}) {
                    const double got = measure_once(*metric, f, o, r, t, at);
                    const double want = measure_once(*metric, f, reference, r, t, at);
                    EXPECT_EQ(bits(got), bits(want)) << metric->name << " " << what;
                }
            }
        }
    }
}

std::string variant_and_number(
    const testing::TestParamInfo<std::tuple<GaussSsimVariant, int32_t>>& param)
{
    return std::string(std::get<0>(param.param).name) + "_" +
           std::to_string(std::get<1>(param.param));
}

INSTANTIATE_TEST_SUITE_P(All, GaussSsimLibvmafRows,
                         testing::Combine(testing::ValuesIn(gauss_ssim_variants().begin(),
                                                            gauss_ssim_variants().end()),
                                          testing::Range(0, int32_t(std::size(VMAF_VALUES)))),
                         variant_and_number);
INSTANTIATE_TEST_SUITE_P(All, GaussSsimDepths,
                         testing::Combine(testing::ValuesIn(gauss_ssim_variants().begin(),
                                                            gauss_ssim_variants().end()),
                                          testing::Range(MIN_DEPTH, MAX_DEPTH + 1)),
                         variant_and_number);
INSTANTIATE_TEST_SUITE_P(All, GaussSsimVariants,
                         testing::ValuesIn(gauss_ssim_variants().begin(),
                                           gauss_ssim_variants().end()),
                         [](const testing::TestParamInfo<GaussSsimVariant>& param) {
                             return std::string(param.param.name);
                         });

// The variant each combination of CPU flags gets.
TEST(GaussSsimDispatch, ChoiceFromFlags)
{
    const auto name = [](const GaussSsimKernels& k) {
        for (const GaussSsimVariant& v : gauss_ssim_variants())
            if (v.kernels.weighted_sum == k.weighted_sum && v.kernels.terms == k.terms)
                return std::string(v.name);
        return std::string("(not a listed variant)");
    };
    for (const KernelChoiceCase& c : FLOAT_KERNEL_CHOICES)
        EXPECT_EQ(name(select_gauss_ssim(c.flags)), expected_choice(c)) << "flags " << c.flags;
}

// The smallest frames each metric measures, and one less in either direction: float_ssim
// needs the 11x11 window (after its shrinking), MS-SSIM each of its five scales to hold it.
TEST(GaussSsimSizes, SmallestFrames)
{
    struct Case {
        const Metric* metric;
        int32_t w, h, scale;
        const char* why;  // null: measured
    };
    const Case cases[] = {
        {&FLOAT_SSIM_METRIC, 11, 11, 0, nullptr},
        {&FLOAT_SSIM_METRIC, 10, 11, 0, "frames smaller than 11x11"},
        {&FLOAT_SSIM_METRIC, 11, 10, 1, "frames smaller than 11x11"},
        {&FLOAT_SSIM_METRIC, 1, 1, 0, "frames smaller than 11x11"},
        {&FLOAT_SSIM_METRIC, 44, 44, 4, nullptr},   // shrunk to 11x11
        {&FLOAT_SSIM_METRIC, 42, 44, 4, "frames smaller than the 11x11 window once shrunk"},
        {&FLOAT_SSIM_METRIC, 43, 44, 4, nullptr},   // odd: 10 + 1 columns
        {&FLOAT_SSIM_METRIC, 45, 44, 4, nullptr},   // odd: 11 + 1 columns, as libvmaf counts
        {&FLOAT_MS_SSIM_METRIC, 176, 176, 0, nullptr},
        {&FLOAT_MS_SSIM_METRIC, 175, 176, 0, "frames smaller than 176x176"},
        {&FLOAT_MS_SSIM_METRIC, 176, 175, 0, "frames smaller than 176x176"},
        {&FLOAT_MS_SSIM_METRIC, 32768, 16, 0, "frames smaller than 176x176"},
    };
    for (const Case& c : cases) {
        const FrameFormat f = make_format(c.w, c.h, Chroma::yuv444, 8, PeakKind::full);
        const MetricOptions o{cpu_flags(), false, false, false, c.scale};
        const char* why = nullptr;
        MetricState* state = c.metric->open(f, o, &why);
        const std::string what = std::string(c.metric->name) + " " + std::to_string(c.w) +
                                 "x" + std::to_string(c.h);
        if (!c.why) {
            ASSERT_NE(state, nullptr) << what << ": " << why;
            const Luma luma = make_luma(c.w, c.h, 8, "noise", 3, 0);
            double v = -1.0;
            c.metric->measure(state, frame_of(f, luma.ref).data(),
                              frame_of(f, luma.trg).data(), &v);
            EXPECT_GT(v, 0.5) << what;
            EXPECT_LT(v, 1.0) << what;
        } else {
            EXPECT_EQ(state, nullptr) << what;
            EXPECT_STREQ(why, c.why) << what;
        }
        c.metric->close(state);
    }
    FLOAT_SSIM_METRIC.close(nullptr);
}

// libvmaf's automatic scale: min(width, height) / 256 rounded half up, so 383 is measured at
// full size and 384 shrunk by 2; ssim_scale 1 keeps the full size.
TEST(GaussSsimSizes, AutomaticScale)
{
    for (const int32_t side : {383, 384}) {
        const FrameFormat f = make_format(side + 8, side, Chroma::yuv444, 8, PeakKind::full);
        const Luma luma = make_luma(side + 8, side, 8, "ramp", 5, 0);
        const std::vector<uint8_t> r = frame_of(f, luma.ref), t = frame_of(f, luma.trg);
        const double automatic =
            measure_once(FLOAT_SSIM_METRIC, f, MetricOptions{0, false, false, false, 0}, r, t);
        const double full =
            measure_once(FLOAT_SSIM_METRIC, f, MetricOptions{0, false, false, false, 1}, r, t);
        const double halved =
            measure_once(FLOAT_SSIM_METRIC, f, MetricOptions{0, false, false, false, 2}, r, t);
        EXPECT_EQ(bits(automatic), bits(side == 383 ? full : halved)) << side;
        EXPECT_NE(full, halved) << side;
    }
}

// Decibels as libvmaf gives them: -10 log10(1 - v), capped at ceil(10 log10(peak² · 2 · w · h))
// when clipped; the cap (or infinity) also for a value of 1 or just above it.
TEST(GaussSsimDecibels, CapAndValues)
{
    EXPECT_EQ(ssim_db_cap(176, 176, 8, true), 97.0);
    EXPECT_EQ(ssim_db_cap(180, 178, 10, true), 109.0);
    EXPECT_EQ(ssim_db_cap(178, 176, 12, true), 121.0);
    EXPECT_EQ(ssim_db_cap(1920, 1080, 16, true), 163.0);
    EXPECT_EQ(ssim_db_cap(203, 239, 8, true), 99.0);    // 98.00004
    EXPECT_EQ(ssim_db_cap(288, 331, 10, true), 114.0);  // 113.00002
    EXPECT_EQ(ssim_db_cap(1920, 1080, 8, false), INFINITY);
    EXPECT_EQ(ssim_to_db(0.9, 97.0), 10.0);
    EXPECT_EQ(ssim_to_db(0.0, 97.0), -0.0);
    EXPECT_EQ(ssim_to_db(1.0, 97.0), 97.0);
    EXPECT_EQ(ssim_to_db(1.0000001, 97.0), 97.0);
    EXPECT_EQ(ssim_to_db(1.0000001, INFINITY), INFINITY);
    EXPECT_EQ(ssim_to_db(1.0, INFINITY), INFINITY);
    EXPECT_EQ(printed(ssim_to_db(0.99999, 40.0)), "40.000000");
    EXPECT_EQ(printed(ssim_to_db(0.99999, 60.0)), "50.000000");
}

}  // namespace

namespace {

// Identical frames give SSIM 1, infinitely many decibels, so the cap itself: computed from the
// frame's own size, also when the frame is shrunk first (512x512 is measured at 256x256, yet
// capped at ceil(105.3) = 106, not ceil(99.3)), and rounded up wherever 10 log10 falls between
// integers (11x11 at 8 bits: 71.97 is 72; 203x239: 98.00004 is 99). libvmaf printed these
// values. (Identical frames of 1920x1080 do not reach the cap: libvmaf's float mean of the map
// is 0.99999994 there, 72.247199 dB.)
TEST(GaussSsimDecibels, CapOnIdenticalFrames)
{
    const struct {
        int32_t w, h, scale;
        const char* db;
    } cases[] = {
        {11, 11, 1, "72.000000"},
        {512, 512, 0, "106.000000"},
        {203, 239, 0, "99.000000"},  // 98.00004: just past an integer, rounded up still
    };
    for (const auto& c : cases) {
        const FrameFormat f = make_format(c.w, c.h, Chroma::yuv444, 8, PeakKind::full);
        const std::vector<uint8_t> frame = frame_of(f, make_luma(c.w, c.h, 8, "noise", 3, 0).ref);
        const double v = measure_once(FLOAT_SSIM_METRIC, f,
                                      MetricOptions{cpu_flags(), false, true, true, c.scale},
                                      frame, frame);
        EXPECT_EQ(printed(v), c.db) << c.w << "x" << c.h;
    }
}

// C1 to its last bit, (0.01f * 255)² in float as libvmaf forms it: on a dark 11x11 pair (one
// window, means near 1, so the luminance term leans on C1) one unit in the last place of C1
// either way moves the printed value. libvmaf printed 0.972745 and 15.645614 dB.
TEST(GaussSsimDecibels, ConstantC1ToItsLastBit)
{
    EXPECT_EQ(SSIM_C1, 6.502499580383301f);
    const FrameFormat f = make_format(11, 11, Chroma::yuv444, 8, PeakKind::full);
    std::vector<uint32_t> ref, trg;
    uint32_t state = 105u * 2654435761u + 12345u;
    for (int i = 0; i < 121; i++) {
        state = state * 1664525u + 1013904223u;
        ref.push_back((state >> 8) % 3);
        state = state * 1664525u + 1013904223u;
        trg.push_back((state >> 8) % 3);
    }
    const std::vector<uint8_t> r = frame_of(f, ref), t = frame_of(f, trg);
    for (const GaussSsimVariant& v : gauss_ssim_variants()) {
        if ((v.needs & cpu_flags()) != v.needs)
            continue;
        const MetricOptions plain{v.needs, false, false, false, 1};
        const MetricOptions db{v.needs, false, true, false, 1};
        EXPECT_EQ(printed(measure_once(FLOAT_SSIM_METRIC, f, plain, r, t)), "0.972745") << v.name;
        EXPECT_EQ(printed(measure_once(FLOAT_SSIM_METRIC, f, db, r, t)), "15.645614") << v.name;
    }
}

}  // namespace
