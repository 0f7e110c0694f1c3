// Per-plane mean squared errors of a frame pair and their conversion to decibels.
#pragma once

#include <cstdint>

#include "format.h"
#include "kernels.h"

// Mean squared error of each plane of one frame pair.
struct PlaneErrors {
    double y;
    double cb;
    double cr;
};

constexpr double PEAK_POWER = 65025.0;             // 255^2, the squared peak of an 8-bit sample
constexpr double SNR_CEILING = 99.99;              // reported when the error is below MSE_FLOOR
constexpr double MSE_FLOOR = 2.220446049250313e-16; // 2^-52, the double machine epsilon
constexpr double DECIBEL_FACTOR = 10.0;

// Compares one whole frame of ref with one of trg, laid out as format says (planes Y, Cb, Cr,
// rows packed with no stride). The luma mean is a division by the sample count, the chroma
// means a multiplication by its rounded reciprocal. The kernels give exact integer sums,
// which are rounded to double once: below 2^53 (every 8-bit plane) that is exact.
PlaneErrors measure_plane_errors(const uint8_t* ref, const uint8_t* trg, const FrameFormat& format,
                                 const Kernels& kernels);

// The errors of the exact sums of squared differences of the three planes, as
// measure_plane_errors computes them from its own.
PlaneErrors plane_errors_from_sums(const uint64_t sums[3], const FrameFormat& format);

// 10 log10(peak_power / mse), or SNR_CEILING when mse is below MSE_FLOOR.
double snr_from_mse(double mse, double peak_power = PEAK_POWER);

// SSIM in decibels, -10 log10(1 - ssim), or SNR_CEILING when 1 - ssim is below MSE_FLOOR
// (identical planes, or a rounding step above 1).
double ssim_db(double ssim);
