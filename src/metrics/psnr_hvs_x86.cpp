// AVX-512 PSNR-HVS kernel, compiled for its instruction set by function attribute so that one
// binary runs on any x86-64.
//
// A group's 16 blocks sit side by side in the 32-bit lanes of each vector, lane b for block b,
// so that every lane goes through the reference's operations for its block in the reference's
// order: the float sums of the variances and of the masking energy add the same floats in the
// same order, the DCT is the same integer arithmetic (mullo and arithmetic shifts), and every
// division, square root and comparison is the same IEEE operation on the same operands.
//
// Samples reach the lanes without a gather: 8-bit blocks b and b + 1 (15 bytes from 7b) are
// loaded into one 128-bit lane and shuffled into two 8-byte rows; 16-bit blocks take a lane
// each and their words are permuted into place. Every load is masked to the bytes of the
// group's blocks, so no byte outside them is read.
#include "sqdiff.h"

#if FRMCMP_X86
#include <algorithm>
#include <cmath>
#include <cstring>

#include "psnr_hvs_x86.h"
#include "x86_target.h"

#define FRMCMP_AVX512 "avx512f,avx512bw"

namespace {

// One image's group: 64 vectors, sample (or coefficient) k of every block in vector k.
struct Lanes {
    __m512i v[HVS_COEFFS];
};

// Row r of 8-bit blocks: out[j] lane b = sample j of block b's row.
FRMCMP_TARGET(FRMCMP_AVX512)
void load_row8_avx512(const uint8_t* p, size_t blocks, __m512i* out)
{
    // Pair l (blocks 2l, 2l + 1) is the 15 bytes from 14l, loaded into 128-bit lane l % 4 of
    // the first or second vector and shuffled into two qwords: bytes 0-7, then bytes 7-14.
    // A whole group loads 16 bytes a pair, the last pair from 97 (so as to end at the group's
    // last byte, 112) with its shuffle a byte further on; a smaller group masks its loads.
    const __m512i pairs = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14));
    __m512i halves[2];
    if (blocks == HVS_GROUP) {
        const auto at = [&](int64_t offset) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset));
        };
        const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(at(0)), at(14), 1);
        const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(at(28)), at(42), 1);
        const __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(at(56)), at(70), 1);
        const __m256i d = _mm256_inserti128_si256(_mm256_castsi128_si256(at(84)), at(97), 1);
        const __m512i last = _mm512_inserti64x4(
            pairs, _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 1, 2,
                                    3, 4, 5, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 15),
            1);
        halves[0] = _mm512_shuffle_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1),
                                        pairs);
        halves[1] = _mm512_shuffle_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(c), d, 1),
                                        last);
    } else {
        // Lane q's bytes come from (p + 14l - 16q) + 16q.
        const int64_t needed = int64_t(HVS_STEP * blocks + 1);
        for (int h = 0; h < 2; h++) {
            __m512i v = _mm512_setzero_si512();
            for (int q = 0; q < 4; q++) {
                const int64_t l = 4 * h + q;
                const int64_t n = std::clamp<int64_t>(needed - 14 * l, 0, 15);
                const __mmask64 m = ((uint64_t(1) << n) - 1) << (16 * q);
                v = _mm512_mask_loadu_epi8(v, m, p + 14 * l - 16 * q);
            }
            halves[h] = _mm512_shuffle_epi8(v, pairs);
        }
    }
    // Dword lane b: samples 0-3 of block b (low), samples 4-7 (high).
    const __m512i low = _mm512_permutex2var_epi32(
        halves[0], _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30),
        halves[1]);
    const __m512i high = _mm512_permutex2var_epi32(
        halves[0], _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31),
        halves[1]);
    const __m512i byte = _mm512_set1_epi32(0xff);
    out[0] = _mm512_and_si512(low, byte);
    out[1] = _mm512_and_si512(_mm512_srli_epi32(low, 8), byte);
    out[2] = _mm512_and_si512(_mm512_srli_epi32(low, 16), byte);
    out[3] = _mm512_srli_epi32(low, 24);
    out[4] = _mm512_and_si512(high, byte);
    out[5] = _mm512_and_si512(_mm512_srli_epi32(high, 8), byte);
    out[6] = _mm512_and_si512(_mm512_srli_epi32(high, 16), byte);
    out[7] = _mm512_srli_epi32(high, 24);
}

// Row r of 16-bit blocks: each block's 16 bytes in a 128-bit lane, four blocks to a vector.
FRMCMP_TARGET(FRMCMP_AVX512)
void load_row16_avx512(const uint8_t* p, size_t blocks, __m512i* out)
{
    // A block's row is exactly its 16 bytes; lanes of blocks the group lacks stay zero.
    __m128i rows[HVS_GROUP];
    for (size_t b = 0; b < HVS_GROUP; b++)
        rows[b] = b < blocks
                      ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * HVS_STEP * b))
                      : _mm_setzero_si128();
    __m512i quads[4];
    for (int g = 0; g < 4; g++) {
        const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(rows[4 * g]),
                                                    rows[4 * g + 1], 1);
        const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(rows[4 * g + 2]),
                                                     rows[4 * g + 3], 1);
        quads[g] = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }
    // Word 2b of the result is word 8 (b % 8) + j of blocks 0-7 (quads 0, 1) for the low half,
    // of blocks 8-15 (quads 2, 3) for the high half; odd words are zero.
    const __m512i first = _mm512_set_epi16(56, 56, 48, 48, 40, 40, 32, 32, 24, 24, 16, 16, 8, 8,
                                           0, 0, 56, 56, 48, 48, 40, 40, 32, 32, 24, 24, 16, 16,
                                           8, 8, 0, 0);
    for (int j = 0; j < HVS_BLOCK; j++) {
        const __m512i idx = _mm512_add_epi16(first, _mm512_set1_epi16(short(j)));
        const __m512i low = _mm512_maskz_permutex2var_epi16(0x00005555, quads[0], idx, quads[1]);
        const __m512i high = _mm512_maskz_permutex2var_epi16(0x55550000, quads[2], idx, quads[3]);
        out[j] = _mm512_or_si512(low, high);
    }
}

// a / 2, rounded toward zero.
FRMCMP_TARGET(FRMCMP_AVX512) inline __m512i half_avx512(__m512i a)
{
    return _mm512_srai_epi32(_mm512_add_epi32(a, _mm512_srli_epi32(a, 31)), 1);
}

// (a · k) / 2^shift rounded half up.
FRMCMP_TARGET(FRMCMP_AVX512) inline __m512i mul_shift_avx512(__m512i a, int32_t k, int shift)
{
    const __m512i p = _mm512_add_epi32(_mm512_mullo_epi32(a, _mm512_set1_epi32(k)),
                                       _mm512_set1_epi32(1 << (shift - 1)));
    return _mm512_srai_epi32(p, unsigned(shift));
}

// The reference's lift_dct8 on 16 lanes, in place: v[n] holds input n, then coefficient
// DCT_ORDER[n].
FRMCMP_TARGET(FRMCMP_AVX512) inline void lift_dct8_avx512(__m512i* v)
{
    v[7] = _mm512_sub_epi32(v[0], v[7]);
    const __m512i h7 = half_avx512(v[7]);
    v[0] = _mm512_sub_epi32(v[0], h7);
    v[1] = _mm512_add_epi32(v[1], v[6]);
    const __m512i h1 = half_avx512(v[1]);
    v[6] = _mm512_sub_epi32(v[6], h1);
    v[5] = _mm512_sub_epi32(v[2], v[5]);
    v[2] = _mm512_sub_epi32(v[2], half_avx512(v[5]));
    v[3] = _mm512_add_epi32(v[3], v[4]);
    const __m512i h3 = half_avx512(v[3]);
    v[4] = _mm512_sub_epi32(h3, v[4]);
    v[0] = _mm512_add_epi32(v[0], h3);
    v[3] = _mm512_sub_epi32(v[0], v[3]);
    v[2] = _mm512_sub_epi32(h1, v[2]);
    v[1] = _mm512_sub_epi32(v[2], v[1]);
    v[0] = _mm512_sub_epi32(v[0], mul_shift_avx512(v[1], 13573, 15));
    v[1] = _mm512_add_epi32(v[1], mul_shift_avx512(v[0], 11585, 14));
    v[0] = _mm512_sub_epi32(v[0], mul_shift_avx512(v[1], 13573, 15));
    v[3] = _mm512_sub_epi32(v[3], mul_shift_avx512(v[2], 21895, 15));
    v[2] = _mm512_add_epi32(v[2], mul_shift_avx512(v[3], 15137, 14));
    v[3] = _mm512_sub_epi32(v[3], mul_shift_avx512(v[2], 21895, 15));
    v[5] = _mm512_add_epi32(v[5], mul_shift_avx512(v[6], 19195, 15));
    v[6] = _mm512_add_epi32(v[6], mul_shift_avx512(v[5], 11585, 14));
    v[5] = _mm512_sub_epi32(v[5], mul_shift_avx512(v[6], 7489, 13));
    v[4] = _mm512_sub_epi32(half_avx512(v[6]), v[4]);
    v[6] = _mm512_sub_epi32(v[6], v[4]);
    v[5] = _mm512_sub_epi32(h7, v[5]);
    v[7] = _mm512_sub_epi32(v[7], v[5]);
    v[4] = _mm512_add_epi32(v[4], mul_shift_avx512(v[7], 3227, 15));
    v[7] = _mm512_sub_epi32(v[7], mul_shift_avx512(v[4], 6393, 15));
    v[4] = _mm512_add_epi32(v[4], mul_shift_avx512(v[7], 3227, 15));
    v[6] = _mm512_add_epi32(v[6], mul_shift_avx512(v[5], 2485, 13));
    v[5] = _mm512_sub_epi32(v[5], mul_shift_avx512(v[6], 18205, 15));
    v[6] = _mm512_add_epi32(v[6], mul_shift_avx512(v[5], 2485, 13));
}

constexpr int32_t DCT_ORDER[HVS_BLOCK] = {0, 4, 2, 6, 7, 3, 5, 1};

// The same DCT on 16-bit lanes, for 8-bit samples: bounding every intermediate value of both
// passes by interval arithmetic gives |v| <= 28929 for samples of 0 to 255, so nothing leaves
// an int16_t, and (a · k + 2^(s - 1)) >> s is pmulhrsw of a and k · 2^(15 - s) (each below
// 2^15), which rounds the same product in the same way.
FRMCMP_TARGET(FRMCMP_AVX512) inline __m512i half16_avx512(__m512i a)
{
    return _mm512_srai_epi16(_mm512_add_epi16(a, _mm512_srli_epi16(a, 15)), 1);
}

FRMCMP_TARGET(FRMCMP_AVX512) inline __m512i mul16_avx512(__m512i a, int32_t k, int shift)
{
    return _mm512_mulhrs_epi16(a, _mm512_set1_epi16(short(k << (15 - shift))));
}

FRMCMP_TARGET(FRMCMP_AVX512) inline void lift_dct8_16_avx512(__m512i* v)
{
    v[7] = _mm512_sub_epi16(v[0], v[7]);
    const __m512i h7 = half16_avx512(v[7]);
    v[0] = _mm512_sub_epi16(v[0], h7);
    v[1] = _mm512_add_epi16(v[1], v[6]);
    const __m512i h1 = half16_avx512(v[1]);
    v[6] = _mm512_sub_epi16(v[6], h1);
    v[5] = _mm512_sub_epi16(v[2], v[5]);
    v[2] = _mm512_sub_epi16(v[2], half16_avx512(v[5]));
    v[3] = _mm512_add_epi16(v[3], v[4]);
    const __m512i h3 = half16_avx512(v[3]);
    v[4] = _mm512_sub_epi16(h3, v[4]);
    v[0] = _mm512_add_epi16(v[0], h3);
    v[3] = _mm512_sub_epi16(v[0], v[3]);
    v[2] = _mm512_sub_epi16(h1, v[2]);
    v[1] = _mm512_sub_epi16(v[2], v[1]);
    v[0] = _mm512_sub_epi16(v[0], mul16_avx512(v[1], 13573, 15));
    v[1] = _mm512_add_epi16(v[1], mul16_avx512(v[0], 11585, 14));
    v[0] = _mm512_sub_epi16(v[0], mul16_avx512(v[1], 13573, 15));
    v[3] = _mm512_sub_epi16(v[3], mul16_avx512(v[2], 21895, 15));
    v[2] = _mm512_add_epi16(v[2], mul16_avx512(v[3], 15137, 14));
    v[3] = _mm512_sub_epi16(v[3], mul16_avx512(v[2], 21895, 15));
    v[5] = _mm512_add_epi16(v[5], mul16_avx512(v[6], 19195, 15));
    v[6] = _mm512_add_epi16(v[6], mul16_avx512(v[5], 11585, 14));
    v[5] = _mm512_sub_epi16(v[5], mul16_avx512(v[6], 7489, 13));
    v[4] = _mm512_sub_epi16(half16_avx512(v[6]), v[4]);
    v[6] = _mm512_sub_epi16(v[6], v[4]);
    v[5] = _mm512_sub_epi16(h7, v[5]);
    v[7] = _mm512_sub_epi16(v[7], v[5]);
    v[4] = _mm512_add_epi16(v[4], mul16_avx512(v[7], 3227, 15));
    v[7] = _mm512_sub_epi16(v[7], mul16_avx512(v[4], 6393, 15));
    v[4] = _mm512_add_epi16(v[4], mul16_avx512(v[7], 3227, 15));
    v[6] = _mm512_add_epi16(v[6], mul16_avx512(v[5], 2485, 13));
    v[5] = _mm512_sub_epi16(v[5], mul16_avx512(v[6], 18205, 15));
    v[6] = _mm512_add_epi16(v[6], mul16_avx512(v[5], 2485, 13));
}

// Both images' 8x8 DCTs of 8-bit samples at once: each pair of vectors packed into one of
// 16-bit lanes (per 128-bit lane, four of s's lanes and then four of d's), transformed and
// widened back.
FRMCMP_TARGET(FRMCMP_AVX512) void dct8x8_pair8_avx512(Lanes& s, Lanes& d)
{
    Lanes packed;
    for (int k = 0; k < HVS_COEFFS; k++)
        packed.v[k] = _mm512_packs_epi32(s.v[k], d.v[k]);
    Lanes cols;  // cols.v[8 c + f]: frequency f of column c
    for (int c = 0; c < HVS_BLOCK; c++) {
        __m512i v[HVS_BLOCK];
        for (int r = 0; r < HVS_BLOCK; r++)
            v[r] = packed.v[HVS_BLOCK * r + c];
        lift_dct8_16_avx512(v);
        for (int n = 0; n < HVS_BLOCK; n++)
            cols.v[HVS_BLOCK * c + DCT_ORDER[n]] = v[n];
    }
    for (int f = 0; f < HVS_BLOCK; f++) {
        __m512i v[HVS_BLOCK];
        for (int c = 0; c < HVS_BLOCK; c++)
            v[c] = cols.v[HVS_BLOCK * c + f];
        lift_dct8_16_avx512(v);
        for (int n = 0; n < HVS_BLOCK; n++) {
            const int k = HVS_BLOCK * f + DCT_ORDER[n];
            s.v[k] = _mm512_srai_epi32(_mm512_unpacklo_epi16(v[n], v[n]), 16);
            d.v[k] = _mm512_srai_epi32(_mm512_unpackhi_epi16(v[n], v[n]), 16);
        }
    }
}

// The 8x8 DCT of every lane's block, in place: columns, then rows of the column results.
FRMCMP_TARGET(FRMCMP_AVX512) void dct8x8_avx512(Lanes& x)
{
    Lanes cols;  // cols.v[8 c + f]: frequency f of column c
    for (int c = 0; c < HVS_BLOCK; c++) {
        __m512i v[HVS_BLOCK];
        for (int r = 0; r < HVS_BLOCK; r++)
            v[r] = x.v[HVS_BLOCK * r + c];
        lift_dct8_avx512(v);
        for (int n = 0; n < HVS_BLOCK; n++)
            cols.v[HVS_BLOCK * c + DCT_ORDER[n]] = v[n];
    }
    for (int f = 0; f < HVS_BLOCK; f++) {
        __m512i v[HVS_BLOCK];
        for (int c = 0; c < HVS_BLOCK; c++)
            v[c] = cols.v[HVS_BLOCK * c + f];
        lift_dct8_avx512(v);
        for (int n = 0; n < HVS_BLOCK; n++)
            x.v[HVS_BLOCK * f + DCT_ORDER[n]] = v[n];
    }
}

// Sample k of quarter q (0 top left, 1 bottom left, 2 top right, 3 bottom right), k < 16 in
// row order.
constexpr int in_quarter(int q, int k)
{
    return HVS_BLOCK * (k / 4 + 4 * (q & 1)) + k % 4 + 4 * (q >> 1);
}

// The reference's flatness of every lane's block, for both images at once. The whole block's
// sum and each quarter's are separate chains of float additions, each in the reference's order,
// so they are run side by side.
FRMCMP_TARGET(FRMCMP_AVX512) void flatness_avx512(const Lanes* x, __m512* flat)
{
    __m512 mean[2], part_means[2][4];
    for (int i = 0; i < 2; i++) {
        __m512i parts[4];
        for (int q = 0; q < 4; q++) {
            parts[q] = x[i].v[in_quarter(q, 0)];
            for (int k = 1; k < 16; k++)
                parts[q] = _mm512_add_epi32(parts[q], x[i].v[in_quarter(q, k)]);
        }
        const __m512i total = _mm512_add_epi32(_mm512_add_epi32(parts[0], parts[1]),
                                               _mm512_add_epi32(parts[2], parts[3]));
        // Exact sums over powers of two: the reference's divisions.
        mean[i] = _mm512_mul_ps(_mm512_cvtepi32_ps(total), _mm512_set1_ps(1.f / 64));
        for (int q = 0; q < 4; q++)
            part_means[i][q] =
                _mm512_mul_ps(_mm512_cvtepi32_ps(parts[q]), _mm512_set1_ps(1.f / 16));
    }
    __m512 var[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
    for (int k = 0; k < HVS_COEFFS; k++)
        for (int i = 0; i < 2; i++) {
            const __m512 d = _mm512_sub_ps(_mm512_cvtepi32_ps(x[i].v[k]), mean[i]);
            var[i] = _mm512_add_ps(var[i], _mm512_mul_ps(d, d));
        }
    __m512 part_vars[2][4];
    for (int i = 0; i < 2; i++)
        for (int q = 0; q < 4; q++)
            part_vars[i][q] = _mm512_setzero_ps();
    for (int k = 0; k < 16; k++)
        for (int q = 0; q < 4; q++)
            for (int i = 0; i < 2; i++) {
                const __m512 e = _mm512_sub_ps(_mm512_cvtepi32_ps(x[i].v[in_quarter(q, k)]),
                                               part_means[i][q]);
                part_vars[i][q] = _mm512_add_ps(part_vars[i][q], _mm512_mul_ps(e, e));
            }
    const __m512 k15 = _mm512_set1_ps(1 / 15.f * 16);
    for (int i = 0; i < 2; i++) {
        const __m512 v = _mm512_mul_ps(var[i], _mm512_set1_ps(1 / 63.f * 64));
        const __m512 parts_sum =
            _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(part_vars[i][0], k15),
                                                      _mm512_mul_ps(part_vars[i][1], k15)),
                                        _mm512_mul_ps(part_vars[i][2], k15)),
                          _mm512_mul_ps(part_vars[i][3], k15));
        const __mmask16 positive = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_GT_OQ);
        flat[i] = _mm512_mask_div_ps(v, positive, parts_sum, v);
    }
}

// The reference's masking level of every lane's block from its coefficients, for both images
// at once.
FRMCMP_TARGET(FRMCMP_AVX512) void masking_avx512(const Lanes* c, const __m512* flat,
                                                 const HvsWeights& w, __m512* level)
{
    __m512 energy[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
    for (int k = 1; k < HVS_COEFFS; k++) {
        const __m512 mask = _mm512_set1_ps(w.mask[k]);
        for (int i = 0; i < 2; i++) {
            // c · c in 32 bits, then rounded to float, as the reference squares: exact up to 12
            // bits, and wrapped as the reference wraps for larger samples.
            const __m512 square =
                _mm512_cvtepi32_ps(_mm512_mullo_epi32(c[i].v[k], c[i].v[k]));
            energy[i] = _mm512_add_ps(energy[i], _mm512_mul_ps(square, mask));
        }
    }
    // float(sqrt(double(x)) / 32) is the correctly rounded float square root over 32.
    for (int i = 0; i < 2; i++)
        level[i] = _mm512_mul_ps(_mm512_sqrt_ps(_mm512_mul_ps(energy[i], flat[i])),
                                 _mm512_set1_ps(1.f / 32));
}

// samples8: the samples are 8-bit, and the DCT may take 16-bit lanes.
FRMCMP_TARGET(FRMCMP_AVX512)
void group_terms_avx512(Lanes* x, bool samples8, size_t blocks, const HvsWeights& w,
                        float terms[HVS_GROUP_TERMS])
{
    __m512 flat[2], level[2];
    flatness_avx512(x, flat);
    if (samples8) {
        dct8x8_pair8_avx512(x[0], x[1]);
    } else {
        dct8x8_avx512(x[0]);
        dct8x8_avx512(x[1]);
    }
    masking_avx512(x, flat, w, level);
    const Lanes& s = x[0];
    const Lanes& d = x[1];
    const __m512 ms = level[0], md = level[1];
    const __m512 threshold =
        _mm512_mask_blend_ps(_mm512_cmp_ps_mask(md, ms, _CMP_GT_OQ), ms, md);
    const __mmask16 lanes = __mmask16((1u << blocks) - 1);
    for (int k = 0; k < HVS_COEFFS; k++) {
        __m512 err = _mm512_cvtepi32_ps(_mm512_abs_epi32(_mm512_sub_epi32(s.v[k], d.v[k])));
        if (k > 0) {
            const __m512 limit = _mm512_div_ps(threshold, _mm512_set1_ps(w.mask[k]));
            const __mmask16 below = _mm512_cmp_ps_mask(err, limit, _CMP_LT_OQ);
            err = _mm512_maskz_sub_ps(__mmask16(~below), err, limit);
        }
        const __m512 weighted = _mm512_mul_ps(err, _mm512_set1_ps(w.csf[k]));
        _mm512_mask_storeu_ps(terms + HVS_GROUP * size_t(k), lanes,
                              _mm512_mul_ps(weighted, weighted));
    }
}

}  // namespace

FRMCMP_TARGET(FRMCMP_AVX512)
void hvs_terms8_avx512(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                       const HvsWeights& weights, float terms[HVS_GROUP_TERMS])
{
    Lanes x[2];
    for (size_t r = 0; r < HVS_BLOCK; r++) {
        load_row8_avx512(ref + r * stride, blocks, x[0].v + HVS_BLOCK * r);
        load_row8_avx512(trg + r * stride, blocks, x[1].v + HVS_BLOCK * r);
    }
    group_terms_avx512(x, true, blocks, weights, terms);
}

FRMCMP_TARGET(FRMCMP_AVX512)
void hvs_terms16_avx512(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                        const HvsWeights& weights, float terms[HVS_GROUP_TERMS])
{
    Lanes x[2];
    for (size_t r = 0; r < HVS_BLOCK; r++) {
        load_row16_avx512(ref + r * stride, blocks, x[0].v + HVS_BLOCK * r);
        load_row16_avx512(trg + r * stride, blocks, x[1].v + HVS_BLOCK * r);
    }
    group_terms_avx512(x, false, blocks, weights, terms);
}

FRMCMP_TARGET(FRMCMP_AVX512)
float hvs_add_avx512(float sum, const float terms[HVS_GROUP_TERMS], size_t blocks)
{
    // hvs_add_c's units on 16 lanes: at most 64 terms of fewer than 2^22 units each per lane,
    // so each lane's count stays below 2^28. A term's units x (exact) round to the nearest
    // integer, halves to even, in the conversion; a tie is x - floor(x) = 1/2, exactly.
    HvsUnits u;
    if (hvs_units(sum, u)) {
        const __m512 per_unit = _mm512_set1_ps(std::ldexp(1.f, -u.shift));
        const __m512 half = _mm512_set1_ps(0.5f);
        const __mmask16 lanes = __mmask16((1u << blocks) - 1);
        __m512i units = _mm512_setzero_si512();
        __m512 largest = _mm512_setzero_ps();
        __mmask16 ties = 0;
        for (size_t k = 0; k < HVS_COEFFS; k++) {
            const __m512 x =
                _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, terms + HVS_GROUP * k), per_unit);
            largest = _mm512_max_ps(largest, x);
            units = _mm512_add_epi32(units, _mm512_cvtps_epi32(x));
            const __m512 fraction =
                _mm512_sub_ps(x, _mm512_roundscale_ps(x, _MM_FROUND_TO_NEG_INF));
            ties = __mmask16(ties | _mm512_cmp_ps_mask(fraction, half, _CMP_EQ_OQ));
        }
        const __mmask16 large =
            _mm512_cmp_ps_mask(largest, _mm512_set1_ps(4194304.f), _CMP_NLT_UQ);
        // Each lane is below 2^28 but 16 of them may pass 2^31: added in 64 bits.
        const __m512i wide =
            _mm512_add_epi64(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(units)),
                             _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(units, 1)));
        const int64_t total = u.m + int64_t(_mm512_reduce_add_epi64(wide));
        if (ties == 0 && large == 0 && total < (int64_t(1) << 24))
            return std::ldexp(float(total), u.shift);
    }
    return hvs_add_one_by_one(sum, terms, blocks);
}


// ---- AVX2: the same, 8 blocks to a vector, a group as two halves ----

namespace {

struct Lanes8 {
    __m256i v[HVS_COEFFS];
};

// Row r of up to 8 8-bit blocks: out[j] lane b = sample j of block b's row. Pairs of blocks
// are loaded as the AVX-512 kernel loads them, the last pair of 8 blocks from 41 so as to end
// at their last byte, 56; fewer blocks are copied through a buffer instead, so that no byte
// past them is read.
FRMCMP_TARGET("avx2") void load_row8_avx2(const uint8_t* p, size_t blocks, __m256i* out)
{
    alignas(16) uint8_t copy[64] = {};
    const uint8_t* from = p;
    size_t last = 41;
    if (blocks < 8) {
        std::memcpy(copy, p, HVS_STEP * blocks + 1);
        from = copy;
        last = 42;
    }
    const auto at = [&](size_t offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset));
    };
    const __m256i pairs = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14,
                                           0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14);
    const __m256i shifted = _mm256_add_epi8(
        pairs, _mm256_setr_epi64x(0, 0, int64_t(42 - last) * 0x0101010101010101,
                                  int64_t(42 - last) * 0x0101010101010101));
    const __m256i a = _mm256_shuffle_epi8(
        _mm256_inserti128_si256(_mm256_castsi128_si256(at(0)), at(14), 1), pairs);
    const __m256i b = _mm256_shuffle_epi8(
        _mm256_inserti128_si256(_mm256_castsi128_si256(at(28)), at(last), 1), shifted);
    // a: blocks 0-3 as qwords, b: blocks 4-7. Low and high dwords of each block, in order.
    const __m256 fa = _mm256_castsi256_ps(a), fb = _mm256_castsi256_ps(b);
    const __m256i low = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
        _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i high = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))),
        _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i byte = _mm256_set1_epi32(0xff);
    out[0] = _mm256_and_si256(low, byte);
    out[1] = _mm256_and_si256(_mm256_srli_epi32(low, 8), byte);
    out[2] = _mm256_and_si256(_mm256_srli_epi32(low, 16), byte);
    out[3] = _mm256_srli_epi32(low, 24);
    out[4] = _mm256_and_si256(high, byte);
    out[5] = _mm256_and_si256(_mm256_srli_epi32(high, 8), byte);
    out[6] = _mm256_and_si256(_mm256_srli_epi32(high, 16), byte);
    out[7] = _mm256_srli_epi32(high, 24);
}

// Row r of up to 8 16-bit blocks: each block's 16 bytes, transposed as 8x8 words.
FRMCMP_TARGET("avx2") void load_row16_avx2(const uint8_t* p, size_t blocks, __m256i* out)
{
    __m128i r[8];
    for (size_t b = 0; b < 8; b++)
        r[b] = b < blocks
                   ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * HVS_STEP * b))
                   : _mm_setzero_si128();
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i columns[8] = {
        _mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
        _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
        _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7),
    };
    for (int j = 0; j < HVS_BLOCK; j++)
        out[j] = _mm256_cvtepu16_epi32(columns[j]);
}

FRMCMP_TARGET("avx2") inline __m256i half_avx2(__m256i a)
{
    return _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_srli_epi32(a, 31)), 1);
}

FRMCMP_TARGET("avx2") inline __m256i mul_shift_avx2(__m256i a, int32_t k, int shift)
{
    const __m256i p = _mm256_add_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(k)),
                                       _mm256_set1_epi32(1 << (shift - 1)));
    return _mm256_srai_epi32(p, shift);
}

FRMCMP_TARGET("avx2") inline __m256i half16_avx2(__m256i a)
{
    return _mm256_srai_epi16(_mm256_add_epi16(a, _mm256_srli_epi16(a, 15)), 1);
}

FRMCMP_TARGET("avx2") inline __m256i mul16_avx2(__m256i a, int32_t k, int shift)
{
    return _mm256_mulhrs_epi16(a, _mm256_set1_epi16(short(k << (15 - shift))));
}

// The reference's lift_dct8 on 32-bit lanes (add, sub, half, mul) or, for 8-bit samples, on
// 16-bit lanes (see the AVX-512 kernel for the bounds), written once over the lane width.
#define FRMCMP_LIFT_DCT8(v, add, sub, half, mul)                                               \
    do {                                                                                      \
        v[7] = sub(v[0], v[7]);                                                               \
        const __m256i h7 = half(v[7]);                                                        \
        v[0] = sub(v[0], h7);                                                                 \
        v[1] = add(v[1], v[6]);                                                               \
        const __m256i h1 = half(v[1]);                                                        \
        v[6] = sub(v[6], h1);                                                                 \
        v[5] = sub(v[2], v[5]);                                                               \
        v[2] = sub(v[2], half(v[5]));                                                         \
        v[3] = add(v[3], v[4]);                                                               \
        const __m256i h3 = half(v[3]);                                                        \
        v[4] = sub(h3, v[4]);                                                                 \
        v[0] = add(v[0], h3);                                                                 \
        v[3] = sub(v[0], v[3]);                                                               \
        v[2] = sub(h1, v[2]);                                                                 \
        v[1] = sub(v[2], v[1]);                                                               \
        v[0] = sub(v[0], mul(v[1], 13573, 15));                                               \
        v[1] = add(v[1], mul(v[0], 11585, 14));                                               \
        v[0] = sub(v[0], mul(v[1], 13573, 15));                                               \
        v[3] = sub(v[3], mul(v[2], 21895, 15));                                               \
        v[2] = add(v[2], mul(v[3], 15137, 14));                                               \
        v[3] = sub(v[3], mul(v[2], 21895, 15));                                               \
        v[5] = add(v[5], mul(v[6], 19195, 15));                                               \
        v[6] = add(v[6], mul(v[5], 11585, 14));                                               \
        v[5] = sub(v[5], mul(v[6], 7489, 13));                                                \
        v[4] = sub(half(v[6]), v[4]);                                                         \
        v[6] = sub(v[6], v[4]);                                                               \
        v[5] = sub(h7, v[5]);                                                                 \
        v[7] = sub(v[7], v[5]);                                                               \
        v[4] = add(v[4], mul(v[7], 3227, 15));                                                \
        v[7] = sub(v[7], mul(v[4], 6393, 15));                                                \
        v[4] = add(v[4], mul(v[7], 3227, 15));                                                \
        v[6] = add(v[6], mul(v[5], 2485, 13));                                                \
        v[5] = sub(v[5], mul(v[6], 18205, 15));                                               \
        v[6] = add(v[6], mul(v[5], 2485, 13));                                                \
    } while (0)

FRMCMP_TARGET("avx2") void lift_dct8_avx2(__m256i* v)
{
    FRMCMP_LIFT_DCT8(v, _mm256_add_epi32, _mm256_sub_epi32, half_avx2, mul_shift_avx2);
}

FRMCMP_TARGET("avx2") void lift_dct8_16_avx2(__m256i* v)
{
    FRMCMP_LIFT_DCT8(v, _mm256_add_epi16, _mm256_sub_epi16, half16_avx2, mul16_avx2);
}

#undef FRMCMP_LIFT_DCT8

// Both images' 8x8 DCTs: 16-bit lanes (both images in one vector) for 8-bit samples, 32-bit
// lanes otherwise.
FRMCMP_TARGET("avx2") void dct8x8_avx2(Lanes8* x, bool samples8)
{
    const int images = samples8 ? 1 : 2;
    if (samples8)
        for (int k = 0; k < HVS_COEFFS; k++)
            x[0].v[k] = _mm256_packs_epi32(x[0].v[k], x[1].v[k]);
    for (int i = 0; i < images; i++) {
        Lanes8 cols;
        for (int c = 0; c < HVS_BLOCK; c++) {
            __m256i v[HVS_BLOCK];
            for (int r = 0; r < HVS_BLOCK; r++)
                v[r] = x[i].v[HVS_BLOCK * r + c];
            if (samples8)
                lift_dct8_16_avx2(v);
            else
                lift_dct8_avx2(v);
            for (int n = 0; n < HVS_BLOCK; n++)
                cols.v[HVS_BLOCK * c + DCT_ORDER[n]] = v[n];
        }
        for (int f = 0; f < HVS_BLOCK; f++) {
            __m256i v[HVS_BLOCK];
            for (int c = 0; c < HVS_BLOCK; c++)
                v[c] = cols.v[HVS_BLOCK * c + f];
            if (samples8)
                lift_dct8_16_avx2(v);
            else
                lift_dct8_avx2(v);
            for (int n = 0; n < HVS_BLOCK; n++)
                x[i].v[HVS_BLOCK * f + DCT_ORDER[n]] = v[n];
        }
    }
    if (samples8)
        for (int k = 0; k < HVS_COEFFS; k++) {
            const __m256i v = x[0].v[k];
            x[0].v[k] = _mm256_srai_epi32(_mm256_unpacklo_epi16(v, v), 16);
            x[1].v[k] = _mm256_srai_epi32(_mm256_unpackhi_epi16(v, v), 16);
        }
}

FRMCMP_TARGET("avx2") void flatness_avx2(const Lanes8* x, __m256* flat)
{
    __m256 mean[2], part_means[2][4];
    for (int i = 0; i < 2; i++) {
        __m256i parts[4];
        for (int q = 0; q < 4; q++) {
            parts[q] = x[i].v[in_quarter(q, 0)];
            for (int k = 1; k < 16; k++)
                parts[q] = _mm256_add_epi32(parts[q], x[i].v[in_quarter(q, k)]);
        }
        const __m256i total = _mm256_add_epi32(_mm256_add_epi32(parts[0], parts[1]),
                                               _mm256_add_epi32(parts[2], parts[3]));
        mean[i] = _mm256_mul_ps(_mm256_cvtepi32_ps(total), _mm256_set1_ps(1.f / 64));
        for (int q = 0; q < 4; q++)
            part_means[i][q] =
                _mm256_mul_ps(_mm256_cvtepi32_ps(parts[q]), _mm256_set1_ps(1.f / 16));
    }
    __m256 var[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    for (int k = 0; k < HVS_COEFFS; k++)
        for (int i = 0; i < 2; i++) {
            const __m256 d = _mm256_sub_ps(_mm256_cvtepi32_ps(x[i].v[k]), mean[i]);
            var[i] = _mm256_add_ps(var[i], _mm256_mul_ps(d, d));
        }
    __m256 part_vars[2][4];
    for (int i = 0; i < 2; i++)
        for (int q = 0; q < 4; q++)
            part_vars[i][q] = _mm256_setzero_ps();
    for (int k = 0; k < 16; k++)
        for (int q = 0; q < 4; q++)
            for (int i = 0; i < 2; i++) {
                const __m256 e = _mm256_sub_ps(_mm256_cvtepi32_ps(x[i].v[in_quarter(q, k)]),
                                               part_means[i][q]);
                part_vars[i][q] = _mm256_add_ps(part_vars[i][q], _mm256_mul_ps(e, e));
            }
    const __m256 k15 = _mm256_set1_ps(1 / 15.f * 16);
    for (int i = 0; i < 2; i++) {
        const __m256 v = _mm256_mul_ps(var[i], _mm256_set1_ps(1 / 63.f * 64));
        const __m256 parts_sum =
            _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(part_vars[i][0], k15),
                                                      _mm256_mul_ps(part_vars[i][1], k15)),
                                        _mm256_mul_ps(part_vars[i][2], k15)),
                          _mm256_mul_ps(part_vars[i][3], k15));
        const __m256 positive = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ);
        flat[i] = _mm256_blendv_ps(v, _mm256_div_ps(parts_sum, v), positive);
    }
}

FRMCMP_TARGET("avx2")
void half_terms_avx2(Lanes8* x, bool samples8, size_t blocks, const HvsWeights& w,
                     float* terms)
{
    __m256 flat[2];
    flatness_avx2(x, flat);
    dct8x8_avx2(x, samples8);
    __m256 energy[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    for (int k = 1; k < HVS_COEFFS; k++) {
        const __m256 mask = _mm256_set1_ps(w.mask[k]);
        for (int i = 0; i < 2; i++) {
            // c · c in 32 bits, then rounded to float, as the reference squares.
            const __m256 square = _mm256_cvtepi32_ps(_mm256_mullo_epi32(x[i].v[k], x[i].v[k]));
            energy[i] = _mm256_add_ps(energy[i], _mm256_mul_ps(square, mask));
        }
    }
    __m256 level[2];
    for (int i = 0; i < 2; i++)
        level[i] = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_mul_ps(energy[i], flat[i])),
                                 _mm256_set1_ps(1.f / 32));
    const __m256 threshold =
        _mm256_blendv_ps(level[0], level[1], _mm256_cmp_ps(level[1], level[0], _CMP_GT_OQ));
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(blocks)),
                                             _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int k = 0; k < HVS_COEFFS; k++) {
        __m256 err = _mm256_cvtepi32_ps(_mm256_abs_epi32(_mm256_sub_epi32(x[0].v[k], x[1].v[k])));
        if (k > 0) {
            const __m256 limit = _mm256_div_ps(threshold, _mm256_set1_ps(w.mask[k]));
            const __m256 below = _mm256_cmp_ps(err, limit, _CMP_LT_OQ);
            err = _mm256_andnot_ps(below, _mm256_sub_ps(err, limit));
        }
        const __m256 weighted = _mm256_mul_ps(err, _mm256_set1_ps(w.csf[k]));
        _mm256_maskstore_ps(terms + HVS_GROUP * size_t(k), lanes,
                            _mm256_mul_ps(weighted, weighted));
    }
}

}  // namespace

FRMCMP_TARGET("avx2")
void hvs_terms8_avx2(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                     const HvsWeights& weights, float terms[HVS_GROUP_TERMS])
{
    for (size_t first = 0; first < blocks; first += 8) {
        const size_t n = std::min<size_t>(8, blocks - first);
        Lanes8 x[2];
        for (size_t r = 0; r < HVS_BLOCK; r++) {
            load_row8_avx2(ref + r * stride + HVS_STEP * first, n, x[0].v + HVS_BLOCK * r);
            load_row8_avx2(trg + r * stride + HVS_STEP * first, n, x[1].v + HVS_BLOCK * r);
        }
        half_terms_avx2(x, true, n, weights, terms + first);
    }
}

FRMCMP_TARGET("avx2")
void hvs_terms16_avx2(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                      const HvsWeights& weights, float terms[HVS_GROUP_TERMS])
{
    for (size_t first = 0; first < blocks; first += 8) {
        const size_t n = std::min<size_t>(8, blocks - first);
        Lanes8 x[2];
        for (size_t r = 0; r < HVS_BLOCK; r++) {
            load_row16_avx2(ref + r * stride + 2 * HVS_STEP * first, n, x[0].v + HVS_BLOCK * r);
            load_row16_avx2(trg + r * stride + 2 * HVS_STEP * first, n, x[1].v + HVS_BLOCK * r);
        }
        half_terms_avx2(x, false, n, weights, terms + first);
    }
}

FRMCMP_TARGET("avx2")
float hvs_add_avx2(float sum, const float terms[HVS_GROUP_TERMS], size_t blocks)
{
    // hvs_add_avx512's count on 8 lanes, for each half of the group in turn.
    HvsUnits u;
    if (hvs_units(sum, u)) {
        const __m256 per_unit = _mm256_set1_ps(std::ldexp(1.f, -u.shift));
        const __m256 half = _mm256_set1_ps(0.5f);
        __m256i units = _mm256_setzero_si256();
        __m256 largest = _mm256_setzero_ps(), ties = _mm256_setzero_ps();
        for (size_t first = 0; first < blocks; first += 8) {
            const __m256i lanes = _mm256_cmpgt_epi32(
                _mm256_set1_epi32(int(blocks - first)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            for (size_t k = 0; k < HVS_COEFFS; k++) {
                const __m256 x = _mm256_mul_ps(
                    _mm256_maskload_ps(terms + HVS_GROUP * k + first, lanes), per_unit);
                largest = _mm256_max_ps(largest, x);
                units = _mm256_add_epi32(units, _mm256_cvtps_epi32(x));
                ties = _mm256_or_ps(
                    ties, _mm256_cmp_ps(_mm256_sub_ps(x, _mm256_floor_ps(x)), half, _CMP_EQ_OQ));
            }
        }
        const bool large = _mm256_movemask_ps(
            _mm256_cmp_ps(largest, _mm256_set1_ps(4194304.f), _CMP_NLT_UQ));
        const __m128i four = _mm_add_epi32(_mm256_castsi256_si128(units),
                                           _mm256_extracti128_si256(units, 1));
        const __m128i two = _mm_add_epi32(four, _mm_unpackhi_epi64(four, four));
        const int64_t total =
            u.m + int64_t(_mm_cvtsi128_si32(two)) + int64_t(_mm_extract_epi32(two, 1));
        if (!large && _mm256_movemask_ps(ties) == 0 && total < (int64_t(1) << 24))
            return std::ldexp(float(total), u.shift);
    }
    return hvs_add_one_by_one(sum, terms, blocks);
}

#endif
