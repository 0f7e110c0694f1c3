// frmcmp's 8x8 SSIM as a metric record, and the record that measures it and PSNR in one pass.
#pragma once

#include "metrics/metric.h"

// ssim_y, ssim_cb, ssim_cr, ssim_all (see FrameSsim): NaN for a plane without an 8x8 block.
constexpr int32_t SSIM_VALUES = 4;

extern const Metric SSIM_METRIC;

// PSNR_METRIC's values followed by SSIM_METRIC's, from one read of each plane. Not selectable
// by name: the pair loop runs it in place of the two when both are chosen.
extern const Metric PSNR_SSIM_METRIC;
