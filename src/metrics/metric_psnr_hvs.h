// PSNR-HVS as libvmaf's psnr_hvs computes it: see metric_psnr_hvs.cpp.
#pragma once

#include "metrics/metric.h"

extern const Metric PSNR_HVS_METRIC;
