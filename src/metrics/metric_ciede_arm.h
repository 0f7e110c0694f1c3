// The AArch64 CIEDE2000 kernel: NEON, two pixels side by side.
#pragma once

#include "metrics/metric_ciede.h"
#include "sqdiff.h"

#if FRMCMP_ARM64
double ciede_sum_neon(const CiedeShape& shape, const uint8_t* ref, const uint8_t* trg);
#endif
