// Per-plane errors of one frame pair and the decibel conversion.
#include "measure.h"

#include <cmath>

PlaneErrors measure_plane_errors(const uint8_t* ref, const uint8_t* trg, const FrameFormat& format,
                                 const Kernels& kernels)
{
    // A sample width of 1 takes the 8-bit kernel; any other width takes the 16-bit little-endian
    // one.
    const SqdiffFn sqdiff = format.sample_bytes == 1 ? kernels.sqdiff : kernels.sqdiff16;
    uint64_t sums[3];
    // The plane sizes fit size_t: both frames are in memory.
    for (int p = 0; p < 3; p++) {
        const PlaneLayout& plane = format.planes[p];
        sums[p] = sqdiff(ref + plane.offset, trg + plane.offset, size_t(plane.samples));
    }
    return plane_errors_from_sums(sums, format);
}

PlaneErrors plane_errors_from_sums(const uint64_t sums[3], const FrameFormat& format)
{
    // Cb and Cr are both divided by planes[1]'s sample count, through this one reciprocal.
    const double q = 1.0 / double(format.planes[1].samples);
    return PlaneErrors{double(sums[0]) / double(format.planes[0].samples), double(sums[1]) * q,
                       double(sums[2]) * q};
}

double snr_from_mse(double mse, double peak_power)
{
    // This also catches mse 0, where peak_power / mse would be infinite. For example, mse 1.0
    // gives 10 log10(65025), about 48.13 dB.
    if (mse < MSE_FLOOR)
        return SNR_CEILING;
    return DECIBEL_FACTOR * std::log10(peak_power / mse);
}

double ssim_db(double ssim)
{
    const double rest = 1.0 - ssim;
    // A negative rest, from ssim above 1, also lands here instead of reaching log10 of a negative
    // number.
    if (rest < MSE_FLOOR)
        return SNR_CEILING;
    return -DECIBEL_FACTOR * std::log10(rest);
}
