// CIEDE2000 as libvmaf computes it: the record, and its kernels for the tests and benchmarks.
#pragma once

#include <cstdint>
#include <span>

#include "metrics/metric.h"

extern const Metric CIEDE2000_METRIC;

// What the kernels read of a frame pair's layout, computed once when the metric opens.
struct CiedeShape {
    int32_t width;          // luma samples of a row, and pixels
    int32_t height;
    int32_t chroma_width;   // samples of a chroma row
    int32_t shift_x;        // 1 where the chroma planes halve the width (4:2:0, 4:2:2)
    int32_t shift_y;        // 1 where they halve the height (4:2:0)
    int32_t sample_bytes;   // 1, or 2 little-endian at any byte address
    uint64_t offset[3];     // bytes from the frame's start to each plane
    // (code - offset) * scale: Y' in 0..1, Cb and Cr in -0.5..0.5 over the limited range,
    // with 2^(depth - 8) times 16, 219, 128 and 224 as libvmaf scales them.
    double luma_offset, luma_scale, chroma_offset, chroma_scale;
};

CiedeShape ciede_shape(const FrameFormat& format);

// The sum over a frame pair, in scan order, of every pixel's CIEDE2000 difference (k_L 0.65,
// k_C 1, k_H 4), each a float added to a double. Every variant returns the same double.
using CiedeSumFn = double (*)(const CiedeShape& shape, const uint8_t* ref, const uint8_t* trg);

double ciede_sum_c(const CiedeShape& shape, const uint8_t* ref, const uint8_t* trg);

// CIEDE2000's difference of two L*a*b* colours (each value a float) with weights k_l, k_c,
// k_h (floats), as the kernels compute it: for checks against published pairs.
float ciede_delta_e00(const float lab_1[3], const float lab_2[3], float k_l, float k_c,
                      float k_h);

// The kernels' own functions, for checks against the C library: e^x, ln x, sin x, cos x,
// atan2(x, y), x^y (the kernels' own x^2.4 for y = 2.4), the cube root of x.
enum class CiedeMath { exp, log, sin, cos, atan2, pow, cbrt };
double ciede_math(CiedeMath fn, double x, double y);

// The frame's score: 45 - 20 log10 of the mean difference; +inf for identical frames.
double ciede_score(double sum, const CiedeShape& shape);

struct CiedeVariant {
    const char* name;
    CiedeSumFn fn;
    unsigned needs;  // CpuFlag bits; 0 for the portable reference
};

// Every variant compiled into this build, the reference first.
std::span<const CiedeVariant> ciede_variants();

// The fastest variant whose needs are within flags.
CiedeSumFn select_ciede(unsigned flags);
