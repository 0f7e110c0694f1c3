// The portable PSNR-HVS kernels, the reference every vector variant is held to, and the choice
// of a variant for this CPU.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "psnr_hvs_kernels.h"
#include "sqdiff.h"

#if FRMCMP_X86
#include "psnr_hvs_x86.h"
#endif
#if FRMCMP_ARM64
#include "psnr_hvs_arm.h"
#endif


namespace {

// (v · k) / 2^shift rounded half up; |v · k| < 2^31 for samples of up to 12 bits. Larger
// samples (a 12-bit file may hold any 16-bit word) can pass it: this file is compiled with
// -fwrapv, so the DCT then wraps modulo 2^32, as libvmaf's int arithmetic does in practice.
int32_t mul_shift(int32_t v, int32_t k, int32_t shift)
{
    return (v * k + (1 << (shift - 1))) >> shift;
}

// The 8-point integer DCT in place: v[n] holds sample n before and coefficient ORDER[n] after.
// Each line is one lifting step; halves round toward zero.
constexpr int32_t DCT_ORDER[HVS_BLOCK] = {0, 4, 2, 6, 7, 3, 5, 1};

void lift_dct8(int32_t v[HVS_BLOCK])
{
    // Butterflies of the mirrored pairs: differences in v[7], v[5], v[6], v[4], sums in v[0],
    // v[2], v[1], v[3] (the differences of v[6] and v[4] taken against halves of the sums).
    v[7] = v[0] - v[7];
    const int32_t h7 = v[7] / 2;
    v[0] -= h7;
    v[1] += v[6];
    const int32_t h1 = v[1] / 2;
    v[6] -= h1;
    v[5] = v[2] - v[5];
    v[2] -= v[5] / 2;
    v[3] += v[4];
    const int32_t h3 = v[3] / 2;
    v[4] = h3 - v[4];
    // The even half: a 4-point DCT of v[0], v[2], v[1], v[3].
    v[0] += h3;
    v[3] = v[0] - v[3];
    v[2] = h1 - v[2];
    v[1] = v[2] - v[1];
    v[0] -= mul_shift(v[1], 13573, 15);
    v[1] += mul_shift(v[0], 11585, 14);
    v[0] -= mul_shift(v[1], 13573, 15);
    v[3] -= mul_shift(v[2], 21895, 15);
    v[2] += mul_shift(v[3], 15137, 14);
    v[3] -= mul_shift(v[2], 21895, 15);
    // The odd half: a 4-point DST of v[7], v[5], v[6], v[4].
    v[5] += mul_shift(v[6], 19195, 15);
    v[6] += mul_shift(v[5], 11585, 14);
    v[5] -= mul_shift(v[6], 7489, 13);
    v[4] = v[6] / 2 - v[4];
    v[6] -= v[4];
    v[5] = h7 - v[5];
    v[7] -= v[5];
    v[4] += mul_shift(v[7], 3227, 15);
    v[7] -= mul_shift(v[4], 6393, 15);
    v[4] += mul_shift(v[7], 3227, 15);
    v[6] += mul_shift(v[5], 2485, 13);
    v[5] -= mul_shift(v[6], 18205, 15);
    v[6] += mul_shift(v[5], 2485, 13);
}

// The 8x8 DCT of a block in row order: each column, then each row of the column results.
void dct8x8(const int32_t in[HVS_COEFFS], int32_t out[HVS_COEFFS])
{
    int32_t cols[HVS_COEFFS];  // cols[8 c + f]: frequency f of column c
    for (int32_t c = 0; c < HVS_BLOCK; c++) {
        int32_t v[HVS_BLOCK];
        for (int32_t r = 0; r < HVS_BLOCK; r++)
            v[r] = in[HVS_BLOCK * r + c];
        lift_dct8(v);
        for (int32_t n = 0; n < HVS_BLOCK; n++)
            cols[HVS_BLOCK * c + DCT_ORDER[n]] = v[n];
    }
    for (int32_t f = 0; f < HVS_BLOCK; f++) {
        int32_t v[HVS_BLOCK];
        for (int32_t c = 0; c < HVS_BLOCK; c++)
            v[c] = cols[HVS_BLOCK * c + f];
        lift_dct8(v);
        for (int32_t n = 0; n < HVS_BLOCK; n++)
            out[HVS_BLOCK * f + DCT_ORDER[n]] = v[n];
    }
}

// Which quarter of the block sample k lies in: 0 top left, 1 bottom left, 2 top right,
// 3 bottom right.
int32_t quarter(int32_t k)
{
    return (k >> 5 & 1) | (k >> 1 & 2);
}

// How flat a block is: the quarters' variances over the whole block's, 0 for a flat block.
float flatness(const int32_t x[HVS_COEFFS])
{
    int32_t total = 0;
    int32_t parts[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < HVS_COEFFS; k++) {
        total += x[k];
        parts[quarter(k)] += x[k];
    }
    // Sums of at most 64 samples of 12 bits: exact in float, as are the means.
    const float mean = float(total) / 64.f;
    float part_means[4];
    for (int32_t q = 0; q < 4; q++)
        part_means[q] = float(parts[q]) / 16.f;
    float var = 0;
    float part_vars[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < HVS_COEFFS; k++) {
        const float d = float(x[k]) - mean;
        var += d * d;
        const float e = float(x[k]) - part_means[quarter(k)];
        part_vars[quarter(k)] += e * e;
    }
    var *= 1 / 63.f * 64;
    for (float& v : part_vars)
        v *= 1 / 15.f * 16;
    if (!(var > 0))
        return var;
    return (part_vars[0] + part_vars[1] + part_vars[2] + part_vars[3]) / var;
}

// The masking level of a block from its coefficients and flatness.
float masking(const int32_t c[HVS_COEFFS], float flat, const HvsWeights& w)
{
    float energy = 0;
    for (int32_t k = 1; k < HVS_COEFFS; k++)
        energy += float(c[k] * c[k]) * w.mask[k];
    return float(std::sqrt(double(energy * flat)) / 32.0);
}

// Writes the block's terms at terms[HVS_GROUP k].
void block_terms(const int32_t s[HVS_COEFFS], const int32_t d[HVS_COEFFS], const HvsWeights& w,
                 float* terms)
{
    int32_t cs[HVS_COEFFS], cd[HVS_COEFFS];
    const float flat_s = flatness(s), flat_d = flatness(d);
    dct8x8(s, cs);
    dct8x8(d, cd);
    const float ms = masking(cs, flat_s, w), md = masking(cd, flat_d, w);
    const float threshold = md > ms ? md : ms;
    for (int32_t k = 0; k < HVS_COEFFS; k++) {
        float err = float(std::abs(cs[k] - cd[k]));
        if (k > 0) {
            const float limit = threshold / w.mask[k];
            err = err < limit ? 0 : err - limit;
        }
        terms[HVS_GROUP * size_t(k)] = (err * w.csf[k]) * (err * w.csf[k]);
    }
}

}  // namespace

void hvs_terms8_c(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                  const HvsWeights& weights, float terms[HVS_GROUP_TERMS])
{
    for (size_t b = 0; b < blocks; b++) {
        int32_t s[HVS_COEFFS], d[HVS_COEFFS];
        for (size_t r = 0; r < HVS_BLOCK; r++)
            for (size_t c = 0; c < HVS_BLOCK; c++) {
                const size_t at = r * stride + HVS_STEP * b + c;
                s[HVS_BLOCK * r + c] = ref[at];
                d[HVS_BLOCK * r + c] = trg[at];
            }
        block_terms(s, d, weights, terms + b);
    }
}

void hvs_terms16_c(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                   const HvsWeights& weights, float terms[HVS_GROUP_TERMS])
{
    for (size_t b = 0; b < blocks; b++) {
        int32_t s[HVS_COEFFS], d[HVS_COEFFS];
        for (size_t r = 0; r < HVS_BLOCK; r++)
            for (size_t c = 0; c < HVS_BLOCK; c++) {
                const size_t at = r * stride + 2 * (HVS_STEP * b + c);
                s[HVS_BLOCK * r + c] = ref[at] | ref[at + 1] << 8;
                d[HVS_BLOCK * r + c] = trg[at] | trg[at + 1] << 8;
            }
        block_terms(s, d, weights, terms + b);
    }
}

bool hvs_units(float sum, HvsUnits& units)
{
    uint32_t sum_bits;
    std::memcpy(&sum_bits, &sum, sizeof sum_bits);
    const int32_t biased = int32_t(sum_bits >> 23);  // 0 for 0 and subnormals
    if (biased < 24 || biased > 254)
        return false;
    units = HvsUnits{int64_t(sum_bits & 0x7fffff) | 0x800000, biased - 150};
    return true;
}

float hvs_add_one_by_one(float sum, const float terms[HVS_GROUP_TERMS], size_t blocks)
{
    for (size_t b = 0; b < blocks; b++)
        for (size_t k = 0; k < HVS_COEFFS; k++)
            sum += terms[HVS_GROUP * k + b];
    return sum;
}

float hvs_add_c(float sum, const float terms[HVS_GROUP_TERMS], size_t blocks)
{
    // Adding a term t to sum = m · 2^shift gives the float nearest to (m + t / 2^shift) ·
    // 2^shift:
    // m plus the term's units rounded to the nearest integer, whatever m is, unless they end in
    // exactly one half (a tie, which goes to the even result) or the sum leaves the binade.
    // Units are counted exactly while every term is below 2^22 units and no tie occurs; a group
    // whose sum stays in the binade is done.
    HvsUnits u;
    if (hvs_units(sum, u)) {
        const float per_unit = std::ldexp(1.f, -u.shift);
        int64_t units = 0;
        bool exact = true;
        for (size_t k = 0; k < HVS_COEFFS; k++)
            for (size_t b = 0; b < blocks; b++) {
                // t is exact (a power of two times the term); adding 2^23 to a float in
                // [0, 2^22) rounds it to the nearest integer, halves to even, and taking 2^23
                // away again is exact.
                const float t = terms[HVS_GROUP * k + b] * per_unit;
                const float x = t < 4194304.f ? t : 0.f;
                const float n = (x + 8388608.f) - 8388608.f;
                exact &= t < 4194304.f && x - n != 0.5f && n - x != 0.5f;
                units += int64_t(n);
            }
        if (exact && u.m + units < (int64_t(1) << 24))
            return std::ldexp(float(u.m + units), u.shift);
    }
    return hvs_add_one_by_one(sum, terms, blocks);
}

namespace {

constexpr HvsKernels REFERENCE{hvs_terms8_c, hvs_terms16_c, hvs_add_c};

constexpr HvsVariant VARIANTS[] = {
    {"c", REFERENCE, 0},
#if FRMCMP_X86
    {"avx2", {hvs_terms8_avx2, hvs_terms16_avx2, hvs_add_avx2}, CPU_AVX2},
    {"avx512", {hvs_terms8_avx512, hvs_terms16_avx512, hvs_add_avx512},
     CPU_AVX2 | CPU_AVX512BW},
#endif
#if FRMCMP_ARM64
    {"neon", {hvs_terms8_neon, hvs_terms16_neon, hvs_add_neon}, CPU_NEON},
#endif
};

}  // namespace

HvsKernels select_hvs(unsigned flags)
{
    // Variants are listed in ascending order of the instruction sets they need; the first one
    // the CPU lacks ends the upgrade.
    HvsKernels kernels = REFERENCE;
    for (const HvsVariant& v : std::span(VARIANTS).subspan(1)) {
        if ((v.needs & flags) != v.needs)
            break;
        kernels = v.kernels;
    }
    return kernels;
}

std::span<const HvsVariant> hvs_variants()
{
    return VARIANTS;
}
