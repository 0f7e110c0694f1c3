// The PSNR-HVS kernels: the masked, contrast-weighted DCT differences of rows of 8x8 blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A plane is cut into 8x8 blocks whose corners step by 7 samples across and down (neighbours
// share a row or column), as many as fit whole. For each block of the reference (s) and the
// target (d):
//   - the mean of its 64 samples and of each 8x8 quarter (4x4), as floats, from exact sums;
//   - v = Σ (x - mean)², in float, in row order, then times (1/63.f) * 64, and the same for
//     each quarter with (1/15.f) * 16; when v > 0 the block's "flatness" is
//     (q0 + q1 + q2 + q3) / v, else 0 (quarters: top left, bottom left, top right, bottom right);
//   - the 8x8 integer DCT (lifting steps, columns first), coefficient c[i][j] for vertical
//     frequency i and horizontal j;
//   - its energy e = Σ float(c²) · mask[k] over the 63 coefficients but the first, in row order,
//     and its masking level float(sqrt(double(e · flatness)) / 32).
// The block's threshold is the larger masking level of the two images. Each coefficient k
// then gives, with a = float(|cs - cd|) and limit = threshold / mask[k] (none for k = 0),
//   err = a < limit ? 0 : a - limit,   term = (err · csf[k]) · (err · csf[k]),
// all in float, and a plane's score is the float sum of the terms in the order of the blocks
// (row after row) and of their coefficients. Every variant gives the same terms to the bit.

constexpr int32_t HVS_BLOCK = 8;
constexpr int32_t HVS_STEP = 7;
constexpr int32_t HVS_COEFFS = HVS_BLOCK * HVS_BLOCK;

// The weights of one plane's coefficients, in row order: the contrast sensitivity and its
// masking weight float((double(csf) · 0.3885746225901003)²).
struct HvsWeights {
    float csf[HVS_COEFFS];
    float mask[HVS_COEFFS];
};

// Blocks are measured in groups of up to HVS_GROUP side by side in one row of blocks; a
// group's terms are held coefficient by coefficient, term k of block b at terms[HVS_GROUP k + b].
constexpr size_t HVS_GROUP = 16;
constexpr size_t HVS_GROUP_TERMS = HVS_GROUP * HVS_COEFFS;

// Writes the terms of a group of `blocks` (1 to HVS_GROUP) blocks, block b at column 7b of ref
// and trg. Rows of samples are stride bytes apart; 8-bit samples, or 16-bit little-endian ones
// at any byte address, of at most 12 bits (where every integer of the DCT fits 32 bits). Reads
// no sample outside the blocks.
using HvsTermsFn = void (*)(const uint8_t* ref, const uint8_t* trg, size_t stride,
                            size_t blocks, const HvsWeights& weights,
                            float terms[HVS_GROUP_TERMS]);

// sum plus the terms of a group of `blocks` blocks, added one by one in float in the order of
// the blocks and of their coefficients, to the bit; but faster than that where it can be: while
// a float sum stays within one binade [2^e, 2^(e+1)), each addition rounds the term to a
// multiple of the sum's unit in the last place on its own (ties aside), so the additions are
// exact integer additions of units and may be done in any order.
using HvsAddFn = float (*)(float sum, const float terms[HVS_GROUP_TERMS], size_t blocks);

struct HvsKernels {
    HvsTermsFn terms8;
    HvsTermsFn terms16;
    HvsAddFn add;
};

void hvs_terms8_c(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                  const HvsWeights& weights, float terms[HVS_GROUP_TERMS]);
void hvs_terms16_c(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                   const HvsWeights& weights, float terms[HVS_GROUP_TERMS]);
float hvs_add_c(float sum, const float terms[HVS_GROUP_TERMS], size_t blocks);

// What the fast path of every HvsAddFn starts from: sum = m · 2^shift with 2^23 <= m < 2^24,
// where sum is a normal float of at least 2^-103 (so that 2^-shift is a float too); false for
// any other sum, which is added to one term at a time.
struct HvsUnits {
    int64_t m;
    int32_t shift;
};
bool hvs_units(float sum, HvsUnits& units);

// The terms added to sum one by one, in the contract's order.
float hvs_add_one_by_one(float sum, const float terms[HVS_GROUP_TERMS], size_t blocks);

struct HvsVariant {
    const char* name;
    HvsKernels kernels;
    unsigned needs;  // CpuFlag bits; 0 for the portable one
};

// The fastest variant whose needs are within flags; always at least the portable one.
HvsKernels select_hvs(unsigned flags);

// Every variant compiled into this build, the portable reference first.
std::span<const HvsVariant> hvs_variants();
