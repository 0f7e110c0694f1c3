// The records of libvmaf's Gaussian SSIM and MS-SSIM of luma, for the table of metrics.
#pragma once

#include "metric.h"

// float_ssim: the SSIM with the 11x11 Gaussian window, on a plane shrunk by libvmaf's
// automatic factor (ssim_scale 0: round(min(width, height) / 256), 4 at 1080p) or by the
// factor ssim_scale gives (1: full size). Frames it cannot measure: smaller than 11x11 once
// shrunk.
extern const Metric FLOAT_SSIM_METRIC;

// float_ms_ssim: the MS-SSIM of Wang et al. over five scales, each half the last by libvmaf's
// 9/7 wavelet low-pass filter. Frames it cannot measure: smaller than 176x176, the size at
// which each scale holds the window.
extern const Metric FLOAT_MS_SSIM_METRIC;
