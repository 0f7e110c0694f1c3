// The metric records: the test conditions' PSNR arithmetic at its bounds, libvmaf's way of
// printing numbers, the records the pair loop runs for a choice, and the fused PSNR and SSIM
// record against the two run apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "metrics/metric_psnr.h"
#include "metrics/metric_ssim.h"
#include "metrics/metrics.h"
#include "report.h"

namespace {

// The caps count libvmaf's chroma samples: halves rounded down, whatever the plane holds.
TEST(CtcPsnr, CapSamplesRoundChromaDown)
{
    struct Case {
        int32_t w, h;
        Chroma chroma;
        uint64_t luma, chroma_samples;
    };
    const Case cases[] = {
        {33, 17, Chroma::yuv420, 561, 16 * 8},   // planes of 17 x 9
        {32, 18, Chroma::yuv420, 576, 16 * 9},
        {32, 17, Chroma::yuv422, 544, 16 * 17},
        {33, 17, Chroma::yuv444, 561, 561},
        {1, 1, Chroma::yuv444, 1, 1},
    };
    for (const Case& c : cases) {
        const FrameFormat f = make_format(c.w, c.h, c.chroma, 8, PeakKind::scaled);
        EXPECT_EQ(ctc_cap_samples(f, 0), c.luma) << c.w << "x" << c.h;
        EXPECT_EQ(ctc_cap_samples(f, 1), c.chroma_samples) << c.w << "x" << c.h;
        EXPECT_EQ(ctc_cap_samples(f, 2), c.chroma_samples) << c.w << "x" << c.h;
    }
}

// Caps and ratios worked out by hand: 10 log10(peak^2 x samples / 0.5), rounded up.
TEST(CtcPsnr, CapsAndRatios)
{
    const uint32_t p8 = 255u * 255u, p10 = 1020u * 1020u, p16 = 65280u * 65280u;
    EXPECT_EQ(ctc_cap(p8, 561), 79.0);             // 78.63
    EXPECT_EQ(ctc_cap(p8, 1920 * 1080), 115.0);    // 114.31
    EXPECT_EQ(ctc_cap(p10, 960 * 540), 121.0);     // 120.30
    EXPECT_EQ(ctc_cap(p16, 1), 100.0);             // 99.31
    // No error: the cap, not the ratio of the 10^-16 floor.
    EXPECT_EQ(ctc_psnr(p8, 0, 561, 79.0), 79.0);
    // An error of one sample in 100: 10 log10(65025 x 100) = 68.13, below a cap of 79.
    EXPECT_NEAR(ctc_psnr(p8, 1, 100, 79.0), 10.0 * std::log10(6502500.0), 1e-12);
    // ... and above a cap of 68.
    EXPECT_EQ(ctc_psnr(p8, 1, 100, 68.0), 68.0);
    // The mean error divides by the sample count (not a reciprocal's product).
    EXPECT_EQ(ctc_psnr(p10, 7, 3, 200.0), 10.0 * std::log10(double(p10) / (7.0 / 3.0)));
}

// APSNR: three logarithms added, capped at the ratio of half an error over all samples; the
// cap's product wraps modulo 2^64 as libvmaf's does (16 bits, 2^32 samples).
TEST(CtcPsnr, Apsnr)
{
    const uint32_t p8 = 255u * 255u, p16 = 65280u * 65280u;
    EXPECT_EQ(ctc_apsnr(p8, 0, 1683), 84.0);
    EXPECT_EQ(ctc_apsnr(p8, 1683 * 100, 1683),
              10.0 * (std::log10(65025.0) + std::log10(1683.0) - std::log10(168300.0)));
    // One squared difference in all: 80.39, below the cap.
    EXPECT_EQ(ctc_apsnr(p8, 1, 1683), 10.0 * (std::log10(65025.0) + std::log10(1683.0)));
    EXPECT_EQ(ctc_apsnr(p16, 0, uint64_t(1) << 32), 193.0);  // 196 without the wrap
}

std::string printed(double v)
{
    FILE* f = tmpfile();
    write_libvmaf_number(f, v);
    rewind(f);
    char text[64] = {};
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    return std::string(text, n);
}

// Six decimals, or sixteen when the fraction begins with more than six zeros.
TEST(LibvmafNumbers, DigitsByLeadingZeros)
{
    EXPECT_EQ(printed(27.5), "27.500000");
    EXPECT_EQ(printed(115.0), "115.000000");  // no fraction at all
    EXPECT_EQ(printed(0.5), "0.500000");
    EXPECT_EQ(printed(2.00001), "2.000010");  // five zeros
    EXPECT_EQ(printed(0.00000125), "0.000001");  // six zeros
    EXPECT_EQ(printed(3.0000005), "3.0000005000000001");  // seven zeros
    EXPECT_EQ(printed(0.00000099), "0.0000009900000000");
    EXPECT_EQ(printed(3.0000000125), "3.0000000125000001");  // eight zeros
    EXPECT_EQ(printed(-0.00000002), "-0.0000000200000000");  // the magnitude counts
    EXPECT_EQ(printed(3000000000.25), "3000000000.250000");  // beyond an int
    // The largest whole part an int holds keeps its fraction; one more takes INT_MIN's.
    EXPECT_EQ(printed(2147483647.0 + std::ldexp(1.0, -22)), "2147483647.0000002384185791");
    EXPECT_EQ(printed(2147483648.0 + std::ldexp(1.0, -21)), "2147483648.000000");
}

// PSNR and SSIM run as one record; the others alone, their values after the earlier ones'.
TEST(MetricTable, Runs)
{
    MetricRun runs[32];
    ASSERT_EQ(plan_runs(PSNR_ONLY, runs), 1);
    EXPECT_EQ(runs[0].metric, &PSNR_METRIC);
    EXPECT_EQ(chosen_value_count(PSNR_ONLY), PSNR_VALUES);
    const MetricChoice both = PSNR_ONLY | MetricChoice(1) << find_metric("ssim");
    ASSERT_EQ(plan_runs(both, runs), 1);
    EXPECT_EQ(runs[0].metric, &PSNR_SSIM_METRIC);
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(chosen_value_count(both), PSNR_VALUES + SSIM_VALUES);
    EXPECT_EQ(PSNR_SSIM_METRIC.value_count, PSNR_VALUES + SSIM_VALUES);
    EXPECT_EQ(metric_table()[0], &PSNR_METRIC);
    EXPECT_EQ(find_metric("psnr"), 0);
    EXPECT_EQ(find_metric(""), -1);
    EXPECT_EQ(find_metric("ssim_y"), -1);
    // libvmaf's order of values, frmcmp's 8x8 SSIM right after PSNR, so that the two fuse
    // whatever else is chosen.
    const std::span<const Metric* const> table = metric_table();
    std::string names;
    for (const Metric* m : table)
        names += std::string(names.empty() ? "" : " ") + m->name;
    EXPECT_EQ(names, "psnr ssim ciede2000 float_ssim float_ms_ssim psnr_hvs");
    const MetricChoice all = (MetricChoice(1) << table.size()) - 1;
    ASSERT_EQ(plan_runs(all, runs), int32_t(table.size()) - 1);
    EXPECT_EQ(runs[0].metric, &PSNR_SSIM_METRIC);
    for (size_t i = 2; i < table.size(); i++) {
        EXPECT_EQ(runs[i - 1].metric, table[i]);
        EXPECT_EQ(runs[i - 1].first, runs[i - 2].first + runs[i - 2].metric->value_count);
    }
    EXPECT_EQ(chosen_value_count(all), PSNR_VALUES + SSIM_VALUES + 1 + 1 + 1 + 4);
}

// --aom-ctc: both versions set libvmaf's feature options and choose its five metrics other than
// VMAF (PSNR, CIEDE2000, SSIM, MS-SSIM, PSNR-HVS); no other version.
TEST(MetricTable, AomCtcPresets)
{
    for (const char* version : {"v6.0", "v7.0"}) {
        MetricChoice choice = 0;
        MetricOptions options{};
        ASSERT_TRUE(aom_ctc_preset(version, choice, options));
        MetricChoice five = 0;
        for (const char* name : {"psnr", "ciede2000", "float_ssim", "float_ms_ssim", "psnr_hvs"})
            five |= MetricChoice(1) << find_metric(name);
        EXPECT_EQ(choice, five) << "the 8x8 SSIM is frmcmp's own";
        EXPECT_TRUE(options.ctc && options.db && options.clip_db);
        EXPECT_EQ(options.ssim_scale, std::string(version) == "v7.0" ? 1 : 0);
    }
    MetricChoice choice = 0;
    MetricOptions options{};
    for (const char* version : {"", "v5.0", "v6", "v6.0 ", "V6.0", "v8.0"})
        EXPECT_FALSE(aom_ctc_preset(version, choice, options)) << version;
    EXPECT_EQ(choice, 0u);
}

// The fused record gives what PSNR and SSIM give apart, bit for bit, in both PSNR kinds, at 8
// and 10 bits, and sums APSNR the same way.
TEST(MetricTable, FusedEqualsApart)
{
    std::mt19937 rng(28);
    for (const int32_t depth : {8, 10}) {
        for (const bool ctc : {false, true}) {
            const FrameFormat f = make_format(37, 21, Chroma::yuv444, depth, PeakKind::scaled);
            std::vector<uint8_t> ref(f.frame_bytes), trg(f.frame_bytes);
            const uint32_t top = (1u << depth) - 1;
            for (size_t i = 0; i < ref.size(); i += size_t(f.sample_bytes)) {
                const uint32_t a = uint32_t(rng()) & top, b = (a + uint32_t(rng()) % 9) & top;
                ref[i] = uint8_t(a);
                trg[i] = uint8_t(b);
                if (f.sample_bytes == 2) {
                    ref[i + 1] = uint8_t(a >> 8);
                    trg[i + 1] = uint8_t(b >> 8);
                }
            }
            MetricOptions options{};
            options.ctc = ctc;
            const char* why = nullptr;
            MetricState* fused = PSNR_SSIM_METRIC.open(f, options, &why);
            MetricState* psnr = PSNR_METRIC.open(f, options, &why);
            MetricState* ssim = SSIM_METRIC.open(f, options, &why);
            ASSERT_TRUE(fused && psnr && ssim);
            double a[PSNR_VALUES + SSIM_VALUES], b[PSNR_VALUES + SSIM_VALUES];
            for (int frame = 0; frame < 2; frame++) {
                PSNR_SSIM_METRIC.measure(fused, ref.data(), trg.data(), a);
                PSNR_METRIC.measure(psnr, ref.data(), trg.data(), b);
                SSIM_METRIC.measure(ssim, ref.data(), trg.data(), b + PSNR_VALUES);
                for (int k = 0; k < PSNR_VALUES + SSIM_VALUES; k++)
                    EXPECT_EQ(a[k], b[k]) << depth << " " << ctc << " " << k;
            }
            const char* na[METRIC_MAX_VALUES];
            const char* nb[METRIC_MAX_VALUES];
            const int32_t count = PSNR_SSIM_METRIC.finish(fused, na, a);
            ASSERT_EQ(count, PSNR_METRIC.finish(psnr, nb, b));
            EXPECT_EQ(count, ctc ? 3 : 0);
            for (int k = 0; k < count; k++) {
                EXPECT_STREQ(na[k], nb[k]);
                EXPECT_EQ(a[k], b[k]);
            }
            PSNR_SSIM_METRIC.close(fused);
            PSNR_METRIC.close(psnr);
            SSIM_METRIC.close(ssim);
        }
    }
    SSIM_METRIC.close(nullptr);
    PSNR_METRIC.close(nullptr);
}

}  // namespace
