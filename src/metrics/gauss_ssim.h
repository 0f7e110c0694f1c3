// What float_ssim and float_ms_ssim share: the SSIM map of two planes with the 11x11 Gaussian
// window (σ = 1.5) taken a row at a time, and the decimation of a plane by a low-pass filter,
// both as libvmaf defines them, with scratch of a few rows allocated once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gauss_ssim_kernels.h"

// A plane that a pass reads: the luma of a frame, or a float plane that a decimation wrote.
// Samples are scaled to 0 .. 255 as libvmaf scales them: divided by 2^(depth - 8) in float
// (4 at 10 bits, 16 at 12, 256 at 16), which is exact.
struct SsimPlane {
    const uint8_t* samples;  // luma samples, rows packed; null for a float plane
    const float* floats;     // used when samples is null
    int32_t width;
    int32_t height;
    int32_t sample_bytes;    // 1, or 2 little-endian at any byte address
    float divisor;           // 2^(depth - 8)
};

// The window is 11 samples wide; the SSIM map covers the positions where it lies wholly in the
// plane: (width - 10) x (height - 10).
constexpr int32_t SSIM_WINDOW = 11;

// Rows a pass works in, for planes up to max_width wide: the two planes' rows in float, their
// products, the horizontal pass of the last 11 rows, one row of moments.
struct SsimPassScratch {
    float* ref_row;
    float* trg_row;
    float* products[3];            // x², y², x·y
    float* ring;                   // 11 rows x 5 moments x (max_width - 10)
    float* moments[5];             // mu1, mu2, xx, yy, xy of one row of the map
    int32_t max_width;
};

// A plane shrunk by a filter of taps x taps weights (row after row, each row left to right)
// placed every step samples: output sample (x, y) weighs input samples (step·x + u − offset,
// step·y + v − offset) for u, v < taps, mirrored at the edges (−1 is 0, width is width − 1).
// The output has width/step + (width & 1) columns and as many rows by the same rule: libvmaf's
// size, which is not always the rounded-up quotient.
struct Decimation {
    int32_t step;
    int32_t taps;
    int32_t offset;
    const float* weight;  // taps x taps
};

int32_t decimated_size(int32_t size, int32_t step);

// What a decimation of planes up to max_width wide works in: a row of the input in float, a
// cache of input rows split into their step phases (each input row is split once, though up
// to taps / step output rows weigh it), and the taps² source pointers of one output row.
struct DecimateScratch {
    float* row;
    float* cache;
    int32_t* cached_row;  // the input row each slot holds, or -1
    int32_t slots;        // a power of two, at least 2 x taps
    size_t slot_floats;
    const float** src;
    int32_t max_width;
};

// Bytes of scratch for a pass over planes up to max_width wide (at least SSIM_WINDOW), and for
// a decimation of such planes; each region is aligned for any vector.
size_t ssim_pass_bytes(int32_t max_width);
size_t decimate_bytes(int32_t max_width, const Decimation& d);

// Lays the scratch out in memory of the size the function above gave.
void place_ssim_pass(SsimPassScratch& s, void* memory, int32_t max_width);
void place_decimate(DecimateScratch& s, void* memory, int32_t max_width, const Decimation& d);

// The sums of the SSIM map of ref and trg (the same size, at least 11 x 11), in scan order.
SsimSums ssim_map_sums(const SsimPlane& ref, const SsimPlane& trg,
                       const GaussSsimKernels& kernels, SsimPassScratch& s);

// Writes the decimated plane (decimated_size of each dimension, rows packed) to out. The
// plane must be at least taps − offset samples in each dimension, so that one mirroring
// reaches every position the filter weighs.
void decimate_plane(const SsimPlane& in, const Decimation& d, float* out,
                    const GaussSsimKernels& kernels, DecimateScratch& s);

// libvmaf's cap of a value in decibels: ceil(10 log10(peak² / (0.5 / (width · height)))) with
// peak = 2^depth − 1; infinity when not clipped.
double ssim_db_cap(int32_t width, int32_t height, int32_t depth, bool clip);

// -10 log10(1 − v), at most cap; the cap also for a v of 1 or more (whose logarithm is
// infinite or not a number), as libvmaf's comparison gives it.
double ssim_to_db(double v, double cap);
