// PSNR as a metric record: frmcmp's own ratios and errors, or the AOM test conditions' PSNR
// (scaled peak, the cap of a minimum error, APSNR over the pair). The SSIM record reuses the
// arithmetic from the sums it takes in the same pass.
#pragma once

#include <cstdint>

#include "format.h"
#include "metrics/metric.h"
#include "sqdiff.h"

// Values the record gives per frame: psnr_y, psnr_cb, psnr_cr, then frmcmp's own mse_y,
// mse_cb, mse_cr.
constexpr int32_t PSNR_VALUES = 6;

// The test conditions' least error per plane: 0.5 squared differences (libvmaf's min_sse).
constexpr double CTC_MIN_ERROR = 0.5;

// What PSNR keeps for one pair.
struct PsnrSums {
    FrameFormat format;
    SqdiffFn sqdiff;         // of the format's sample size
    bool ctc;
    uint32_t peak_square;    // with ctc: (255 x 2^(depth - 8))^2, below 2^32 up to 16 bits
    double cap[3];           // with ctc: the ratio of each plane when it has no error
    uint64_t total[3];       // with ctc: squared differences of the pair so far, per plane
    uint64_t samples[3];     // ... and the samples they were taken over
};

void start_psnr(PsnrSums& sums, const FrameFormat& format, const MetricOptions& options);

// The PSNR_VALUES values of a frame from the exact sums of its planes' squared differences.
void psnr_from_sums(PsnrSums& sums, const uint64_t frame[3], double* values);

// APSNR of the three planes (apsnr_y, apsnr_cb, apsnr_cr) with ctc; none without.
int32_t finish_psnr(const PsnrSums& sums, const char** names, double* values);

// The test conditions' arithmetic, as libvmaf's psnr feature does it.
// The cap of a plane: the ratio of an error of CTC_MIN_ERROR over its samples, rounded up.
double ctc_cap(uint32_t peak_square, uint64_t samples);
// The samples the cap counts: a chroma plane's are (width / 2) x (height / 2) with the halves
// rounded down, one column and row fewer than the plane holds at odd sizes.
uint64_t ctc_cap_samples(const FrameFormat& format, int plane);
// A frame's ratio from its error: 10 log10(peak^2 / mse), mse at least 10^-16, at most cap.
double ctc_psnr(uint32_t peak_square, uint64_t sum, uint64_t samples, double cap);
// The ratio of the whole pair from its total error, at most the cap of twice its samples'
// peak power (the cap of an error of 0.5 over all its samples).
double ctc_apsnr(uint32_t peak_square, uint64_t sum, uint64_t samples);

extern const Metric PSNR_METRIC;
