// The SSIM kernels: sums over the 4x4 blocks of a row of blocks, and the SSIM of the 8x8
// blocks that two neighbouring rows of them make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sqdiff.h"

// A plane is measured one row of 4x4 blocks at a time (4 rows of samples). For each block
// whose four columns lie in the plane, the sums over its 16 sample pairs (x from the
// reference, y from the target) are s1 = Σx, s2 = Σy, ss = Σ(x² + y²) and s12 = Σxy. Each
// 8x8 block is the 2x2 group of 4x4 blocks at columns i, i + 1 of two neighbouring rows; its
// SSIM, with c1 and c2 from ssim_constants, is
//   (2·s1·s2 + c1) · (2·covar + c2) / ((s1² + s2² + c1) · (vars + c2)),
//   vars = 64·ss − s1² − s2², covar = 64·s12 − s1·s2,
// with the integers exact and each of the four factors rounded to float before the products.

// One row of 4x4 block sums of 8-bit samples, one array per sum, indexed by block. Per block
// s1, s2 ≤ 4080, ss ≤ 2080800 and s12 ≤ 1040400; the 8x8 sums are four times that, and every
// integer of the SSIM formula stays below 2^30.
struct SsimRow8 {
    uint32_t* s1s2;  // s1 | s2 << 16: the pair in 16-bit halves, as pmaddwd and vmull_u16 take it
    uint32_t* ss;
    uint32_t* s12;
};

// One row of 4x4 block sums of 16-bit samples, each an exact integer held in a double: per
// block s1, s2 < 2^20 and ss < 2^38, so the 8x8 sums and every integer of the SSIM formula
// (2·s1·s2 < 2^45, 128·s12 < 2^46) are below 2^53, where double arithmetic is exact.
struct SsimRow16 {
    double* s1;
    double* s2;
    double* ss;
    double* s12;
};

// The integer constants of the formula for samples of depth bits, with M = 2^depth − 1:
// c1 = ⌊0.01² · M² · 64 + 0.5⌋ and c2 = ⌊0.03² · M² · 64 · 63 + 0.5⌋ (416 and 235963 at 8 bits).
struct SsimConstants {
    int64_t c1;
    int64_t c2;
};
constexpr SsimConstants ssim_constants(int32_t depth)
{
    // 0.01² · 64 = 64 / 10000 and 0.03² · 64 · 63 = 36288 / 10000, so each constant is an
    // integer division that rounds half up, exactly (36288 · M² < 2^48 at 16 bits).
    const int64_t m = (int64_t(1) << depth) - 1;
    return SsimConstants{(64 * m * m + 5000) / 10000, (36288 * m * m + 5000) / 10000};
}

// Block SSIMs are added into SSIM_LANES double sums: block i of every row into sum i mod 8, in
// the order of the rows and then of i, which a vector of 8, 4 or 2 doubles does in its lanes.
// The plane's sum is then ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)). Every variant
// adds the same floats in the same order, so the sums come out the same to the last bit.
constexpr size_t SSIM_LANES = 8;

// Writes the sums of `blocks` 4x4 blocks that start at ref and trg, whose rows are stride bytes
// apart, into out[0 .. blocks). Reads exactly the 4 x 4·blocks samples of each input, never a
// byte beyond them. 16-bit samples are two bytes little-endian at any byte address, and all 16
// bits count whatever the depth.
using SsimSums8Fn = void (*)(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                             const SsimRow8& out);
using SsimSums16Fn = void (*)(const uint8_t* ref, const uint8_t* trg, size_t stride,
                              size_t blocks, const SsimRow16& out);

// Adds the SSIM of the `blocks` 8x8 blocks made of top and bottom (block i from columns i and
// i + 1 of both, so each row holds blocks + 1 sums) to lanes[i mod 8], in the order of i. The
// 8-bit kernel is for depth 8 and uses its constants; the 16-bit one takes them.
using SsimEnd8Fn = void (*)(const SsimRow8& top, const SsimRow8& bottom, size_t blocks,
                            double lanes[SSIM_LANES]);
using SsimEnd16Fn = void (*)(const SsimRow16& top, const SsimRow16& bottom, size_t blocks,
                             const SsimConstants& constants, double lanes[SSIM_LANES]);

// The four kernels of one instruction set.
struct SsimKernels {
    SsimSums8Fn sums8;
    SsimEnd8Fn end8;
    SsimSums16Fn sums16;
    SsimEnd16Fn end16;
};

// The portable references.
void ssim_sums8_c(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                  const SsimRow8& out);
void ssim_end8_c(const SsimRow8& top, const SsimRow8& bottom, size_t blocks,
                 double lanes[SSIM_LANES]);
void ssim_sums16_c(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                   const SsimRow16& out);
void ssim_end16_c(const SsimRow16& top, const SsimRow16& bottom, size_t blocks,
                  const SsimConstants& constants, double lanes[SSIM_LANES]);

// The same rows from block b on, for a kernel that hands its last blocks to another.
inline SsimRow8 ssim_row_from(const SsimRow8& row, size_t b)
{
    return SsimRow8{row.s1s2 + b, row.ss + b, row.s12 + b};
}
inline SsimRow16 ssim_row_from(const SsimRow16& row, size_t b)
{
    return SsimRow16{row.s1 + b, row.s2 + b, row.ss + b, row.s12 + b};
}

struct SsimVariant {
    const char* name;
    SsimKernels kernels;
    unsigned needs;  // CpuFlag bits the variant needs; 0 for the portable one
};

// The fastest variant whose needs are within flags (see cpu_flags); at least the references.
SsimKernels select_ssim(unsigned flags);

// Every variant compiled into this build, the portable reference first.
std::span<const SsimVariant> ssim_variants();
