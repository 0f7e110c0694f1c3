// The x86 CIEDE2000 kernels: AVX2 (four pixels side by side) and AVX-512 (eight).
#pragma once

#include "metrics/metric_ciede.h"
#include "sqdiff.h"

#if FRMCMP_X86
double ciede_sum_avx2(const CiedeShape& shape, const uint8_t* ref, const uint8_t* trg);
double ciede_sum_avx512(const CiedeShape& shape, const uint8_t* ref, const uint8_t* trg);
#endif
