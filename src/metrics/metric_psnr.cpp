// PSNR as a metric record; frmcmp's own ratios and the AOM test conditions' variant.
#include "metrics/metric_psnr.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "kernels.h"
#include "measure.h"

// Zeroes every field, the running totals included, before filling in the format, the kernel, the
// peak and the caps, so a reused PsnrSums starts a fresh pair.
void start_psnr(PsnrSums& sums, const FrameFormat& format, const MetricOptions& options)
{
    sums = PsnrSums{};
    sums.format = format;
    const Kernels kernels = select_kernels(options.cpu);
    sums.sqdiff = format.sample_bytes == 1 ? kernels.sqdiff : kernels.sqdiff16;
    sums.ctc = options.ctc;
    // The peak scales 255 rather than taking 2^depth - 1: depth 10 gives 1020 and a peak_square of
    // 1040400.
    const uint32_t peak = 255u << (format.depth - 8);
    sums.peak_square = peak * peak;
    for (int p = 0; p < 3; p++)
        sums.cap[p] = ctc_cap(sums.peak_square, ctc_cap_samples(format, p));
}

void psnr_from_sums(PsnrSums& sums, const uint64_t frame[3], double* values)
{
    // The errors go into values[3..5] first because the non-ctc ratios below read them back.
    const PlaneErrors mse = plane_errors_from_sums(frame, sums.format);
    values[3] = mse.y;
    values[4] = mse.cb;
    values[5] = mse.cr;
    for (int p = 0; p < 3; p++) {
        if (!sums.ctc) {
            values[p] = snr_from_mse(values[3 + p], sums.format.peak_power);
            continue;
        }
        // The ratio uses the plane's full sample count, while its cap was taken over
        // ctc_cap_samples, which can be fewer.
        const uint64_t samples = sums.format.planes[p].samples;
        values[p] = ctc_psnr(sums.peak_square, frame[p], samples, sums.cap[p]);
        sums.total[p] += frame[p];
        sums.samples[p] += samples;
    }
}

int32_t finish_psnr(const PsnrSums& sums, const char** names, double* values)
{
    // There are no values without ctc, nor before any frame has added samples.
    if (!sums.ctc || sums.samples[0] == 0)
        return 0;
    for (int p = 0; p < 3; p++) {
        names[p] = PSNR_METRIC.finish_values[p];
        values[p] = ctc_apsnr(sums.peak_square, sums.total[p], sums.samples[p]);
    }
    return 3;
}

double ctc_cap(uint32_t peak_square, uint64_t samples)
{
    const double least_mse = CTC_MIN_ERROR / double(samples);
    // Example: 8-bit luma at 1920x1080 has 2073600 samples; least_mse is 0.5 / 2073600, 65025 over
    // that is about 2.70e11, and 10 log10 of it, 114.3, rounds up to 115.
    return std::ceil(10.0 * std::log10(double(peak_square) / least_mse));
}

uint64_t ctc_cap_samples(const FrameFormat& format, int plane)
{
    uint64_t w = uint64_t(format.width), h = uint64_t(format.height);
    // Example: 4:2:0 at 1919x1079 gives chroma planes counted as 959 x 539.
    if (plane > 0 && format.chroma != Chroma::yuv444)
        w /= 2;
    if (plane > 0 && format.chroma == Chroma::yuv420)
        h /= 2;
    return w * h;
}

double ctc_psnr(uint32_t peak_square, uint64_t sum, uint64_t samples, double cap)
{
    const double mse = double(sum) / double(samples);
    // An error of 0 would make the ratio infinite; the floor keeps it finite, and the cap then
    // decides the result.
    const double floored = mse > 1e-16 ? mse : 1e-16;
    const double ratio = 10.0 * std::log10(double(peak_square) / floored);
    return ratio < cap ? ratio : cap;
}

double ctc_apsnr(uint32_t peak_square, uint64_t sum, uint64_t samples)
{
    // Three logarithms added, as the reference adds them: log10 of the product would round
    // differently. A sum of 0 gives +infinity, which the cap replaces.
    const double ratio = 10.0 * (std::log10(double(peak_square)) + std::log10(double(samples)) -
                                 std::log10(double(sum)));
    // The product wraps modulo 2^64 beyond 2^64 / (2 peak^2) samples, as the reference's does.
    const uint64_t power = uint64_t(peak_square) * samples * 2u;
    const double cap = std::ceil(10.0 * std::log10(double(power)));
    return ratio < cap ? ratio : cap;
}

namespace {

PsnrSums& sums_of(MetricState* state)
{
    return *reinterpret_cast<PsnrSums*>(state);
}

MetricState* open_psnr(const FrameFormat& format, const MetricOptions& options, const char** why)
{
    // nothrow new returns null instead of throwing, so the failure reaches why.
    PsnrSums* sums = new (std::nothrow) PsnrSums;
    if (!sums) {
        *why = "no memory";
        return nullptr;
    }
    start_psnr(*sums, format, options);
    return reinterpret_cast<MetricState*>(sums);
}

void measure_psnr(MetricState* state, const uint8_t* ref, const uint8_t* trg, double* values)
{
    PsnrSums& s = sums_of(state);
    uint64_t frame[3];
    // The plane sizes fit size_t: both frames are in memory.
    for (int p = 0; p < 3; p++) {
        const PlaneLayout& plane = s.format.planes[p];
        // Both frames share one layout, so the same offset finds the plane in each.
        frame[p] = s.sqdiff(ref + plane.offset, trg + plane.offset, size_t(plane.samples));
    }
    psnr_from_sums(s, frame, values);
}

int32_t finish_psnr_metric(MetricState* state, const char** names, double* values)
{
    return finish_psnr(sums_of(state), names, values);
}

void close_psnr(MetricState* state)
{
    delete reinterpret_cast<PsnrSums*>(state);
}

}  // namespace

// Six per-frame values with their print formats come first, then three finish values, which
// finish_psnr names from this list.
const Metric PSNR_METRIC = {
    "psnr", PSNR_VALUES, {"psnr_y", "psnr_cb", "psnr_cr", "mse_y", "mse_cb", "mse_cr"},
    open_psnr, measure_psnr, finish_psnr_metric, close_psnr,
    {"%.4f", "%.4f", "%.4f", "%.17g", "%.17g", "%.17g"}, 3,
    {"apsnr_y", "apsnr_cb", "apsnr_cr"},
};
