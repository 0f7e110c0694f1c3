// SSE2, AVX2 and AVX-512BW sums of squared differences, each compiled for its own
// instruction set by function attribute so that one binary runs on any x86-64.
//
// 8-bit samples: |a - b| as unsigned bytes (two saturating subtractions or-ed), widened to
// 16 bits, squared and summed in pairs by pmaddwd into 32-bit lanes. One step of the loop adds
// at most 4 squares of 255 (260100) to each 32-bit lane, so a lane is widened into 64-bit sums
// every LANE_FLUSH_STEPS steps, long before 2^32: 8192 x 260100 < 2^31.
//
// 16-bit samples: d = |a - b| as unsigned 16-bit lanes, the same way. d reaches 65535, which
// pmaddwd (signed 16-bit operands) cannot square, so d is split into its high byte h and low
// byte l, d^2 = 65536 h^2 + 512 h l + l^2, and pmaddwd forms h h, h l and l l from operands
// below 256, each product at most 65025, summed in pairs into three 32-bit accumulators. One
// step adds two pmaddwd results to each lane, at most 4 x 65025 = 260100, so the 8-bit flush
// bound holds as it stands. At each flush the lanes (below 2^31) are widened and added to the
// 64-bit sums as hh << 16, hl << 9 and ll, which is exact while the whole sum is (n < 2^32).
//
// The tail shorter than one step goes through the reference.
#include "sqdiff.h"

#if FRMCMP_X86
#include "sqdiff_x86.h"
#include "x86_target.h"

namespace {

// The 16-bit kernels use the same bound, since their lanes also gain at most 260100 per step. A
// lane would pass 2^31 after 8257 steps (2^31 / 260100 ≈ 8256.4), so this value leaves little
// headroom.
constexpr size_t LANE_FLUSH_STEPS = 8192;

// Gives the number of whole steps to run before the next flush: the steps left, (n - i) / step,
// capped at LANE_FLUSH_STEPS. It needs i <= n. Callers call it only while a step remains, so it
// returns at least 1 and every round advances i. Example: n = 300000, step 32, i = 0 gives 9375,
// capped to 8192 (262144 bytes); the next round gets 37856 / 32 = 1183 and ends exactly at n.
size_t steps_before_flush(size_t i, size_t n, size_t step)
{
    return (n - i) / step < LANE_FLUSH_STEPS ? (n - i) / step : LANE_FLUSH_STEPS;
}

}  // namespace

// Walks the bytes in rounds of up to LANE_FLUSH_STEPS steps of 32. Each round squares into two
// 32-bit accumulators, then folds them into the 64-bit sum64. Anything left below 32 bytes goes to
// sqdiff_c, so with n < 32 the reference does all the work.
FRMCMP_TARGET("sse2") uint64_t sqdiff_sse2(const uint8_t* a, const uint8_t* b,
                                                     size_t n)
{
    constexpr size_t STEP = 32;
    const __m128i zero = _mm_setzero_si128();
    __m128i sum64 = zero;
    size_t i = 0;
    // Tested as n - i so that nothing overflows; end never passes n, so n - i cannot wrap.
    while (n - i >= STEP) {
        const size_t end = i + steps_before_flush(i, n, STEP) * STEP;
        // acc0 takes the squares of each vector's low 8 bytes and acc1 those of its high 8, so
        // each lane gains two pmaddwd results per step.
        __m128i acc0 = zero, acc1 = zero;
        for (; i < end; i += STEP) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16));
            // Of the two saturating differences one is 0 and the other is |a - b|, so or-ing them
            // gives the absolute difference: a = 10, b = 250 gives 0 | 240 = 240.
            const __m128i d0 = _mm_or_si128(_mm_subs_epu8(a0, b0), _mm_subs_epu8(b0, a0));
            const __m128i d1 = _mm_or_si128(_mm_subs_epu8(a1, b1), _mm_subs_epu8(b1, a1));
            // Interleaving with zero zero-extends each byte to 16 bits, so pmaddwd sees 0..255 as
            // non-negative signed operands.
            const __m128i d0l = _mm_unpacklo_epi8(d0, zero), d0h = _mm_unpackhi_epi8(d0, zero);
            const __m128i d1l = _mm_unpacklo_epi8(d1, zero), d1h = _mm_unpackhi_epi8(d1, zero);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(d0l, d0l));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(d0h, d0h));
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(d1l, d1l));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(d1h, d1h));
        }
        // Interleaving with zero widens the 32-bit lanes to 64 bits as unsigned values. Which
        // 64-bit lane a sum lands in does not matter, since both are added at the end.
        sum64 = _mm_add_epi64(sum64, _mm_unpacklo_epi32(acc0, zero));
        sum64 = _mm_add_epi64(sum64, _mm_unpackhi_epi32(acc0, zero));
        sum64 = _mm_add_epi64(sum64, _mm_unpacklo_epi32(acc1, zero));
        sum64 = _mm_add_epi64(sum64, _mm_unpackhi_epi32(acc1, zero));
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum64);
    // The tail of n - i < 32 bytes starts at byte i.
    return lanes[0] + lanes[1] + sqdiff_c(a + i, b + i, n - i);
}

FRMCMP_TARGET("avx2") uint64_t sqdiff_avx2(const uint8_t* a, const uint8_t* b,
                                                     size_t n)
{
    constexpr size_t STEP = 64;
    const __m256i zero = _mm256_setzero_si256();
    __m256i sum64 = zero;
    size_t i = 0;
    while (n - i >= STEP) {
        const size_t end = i + steps_before_flush(i, n, STEP) * STEP;
        __m256i acc0 = zero, acc1 = zero;
        for (; i < end; i += STEP) {
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32));
            const __m256i d0 = _mm256_or_si256(_mm256_subs_epu8(a0, b0), _mm256_subs_epu8(b0, a0));
            const __m256i d1 = _mm256_or_si256(_mm256_subs_epu8(a1, b1), _mm256_subs_epu8(b1, a1));
            // The AVX2 byte unpacks work within each 128-bit half, so d0l and d0h do not hold
            // contiguous bytes. Each byte still lands in exactly one of them, which is all the sum
            // needs.
            const __m256i d0l = _mm256_unpacklo_epi8(d0, zero);
            const __m256i d0h = _mm256_unpackhi_epi8(d0, zero);
            const __m256i d1l = _mm256_unpacklo_epi8(d1, zero);
            const __m256i d1h = _mm256_unpackhi_epi8(d1, zero);
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(d0l, d0l));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(d0h, d0h));
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(d1l, d1l));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(d1h, d1h));
        }
        // This also works per 128-bit half: each 32-bit lane is widened by exactly one of the two
        // unpacks.
        sum64 = _mm256_add_epi64(sum64, _mm256_unpacklo_epi32(acc0, zero));
        sum64 = _mm256_add_epi64(sum64, _mm256_unpackhi_epi32(acc0, zero));
        sum64 = _mm256_add_epi64(sum64, _mm256_unpacklo_epi32(acc1, zero));
        sum64 = _mm256_add_epi64(sum64, _mm256_unpackhi_epi32(acc1, zero));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum64);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + sqdiff_c(a + i, b + i, n - i);
}

// The same scheme on 512-bit vectors, 128 bytes a step. Byte and word operations on 512-bit
// vectors belong to AVX-512BW, hence both features.
FRMCMP_TARGET("avx512f,avx512bw") uint64_t sqdiff_avx512(const uint8_t* a,
                                                                   const uint8_t* b, size_t n)
{
    constexpr size_t STEP = 128;
    const __m512i zero = _mm512_setzero_si512();
    __m512i sum64 = zero;
    size_t i = 0;
    while (n - i >= STEP) {
        const size_t end = i + steps_before_flush(i, n, STEP) * STEP;
        __m512i acc0 = zero, acc1 = zero;
        for (; i < end; i += STEP) {
            const __m512i a0 = _mm512_loadu_si512(a + i);
            const __m512i b0 = _mm512_loadu_si512(b + i);
            const __m512i a1 = _mm512_loadu_si512(a + i + 64);
            const __m512i b1 = _mm512_loadu_si512(b + i + 64);
            const __m512i d0 = _mm512_or_si512(_mm512_subs_epu8(a0, b0), _mm512_subs_epu8(b0, a0));
            const __m512i d1 = _mm512_or_si512(_mm512_subs_epu8(a1, b1), _mm512_subs_epu8(b1, a1));
            const __m512i d0l = _mm512_unpacklo_epi8(d0, zero);
            const __m512i d0h = _mm512_unpackhi_epi8(d0, zero);
            const __m512i d1l = _mm512_unpacklo_epi8(d1, zero);
            const __m512i d1h = _mm512_unpackhi_epi8(d1, zero);
            acc0 = _mm512_add_epi32(acc0, _mm512_madd_epi16(d0l, d0l));
            acc1 = _mm512_add_epi32(acc1, _mm512_madd_epi16(d0h, d0h));
            acc0 = _mm512_add_epi32(acc0, _mm512_madd_epi16(d1l, d1l));
            acc1 = _mm512_add_epi32(acc1, _mm512_madd_epi16(d1h, d1h));
        }
        sum64 = _mm512_add_epi64(sum64, _mm512_unpacklo_epi32(acc0, zero));
        sum64 = _mm512_add_epi64(sum64, _mm512_unpackhi_epi32(acc0, zero));
        sum64 = _mm512_add_epi64(sum64, _mm512_unpacklo_epi32(acc1, zero));
        sum64 = _mm512_add_epi64(sum64, _mm512_unpackhi_epi32(acc1, zero));
    }
    // _mm512_reduce_add_epi64 adds the eight 64-bit lanes and returns a signed integer, converted
    // back to unsigned here.
    return uint64_t(_mm512_reduce_add_epi64(sum64)) + sqdiff_c(a + i, b + i, n - i);
}

// n counts 16-bit samples, so each input spans 2n bytes and the sample index i becomes the byte
// offset 2 * i. Samples are read in x86 little-endian lane order. The three accumulators are
// flushed on the same schedule as the 8-bit kernels.
FRMCMP_TARGET("sse2") uint64_t sqdiff16_sse2(const uint8_t* a, const uint8_t* b, size_t n)
{
    constexpr size_t STEP = 16;  // samples: two vectors of each input
    const __m128i zero = _mm_setzero_si128();
    // 0x00ff in every 16-bit lane, which selects the low byte l.
    const __m128i low_byte = _mm_set1_epi16(0xff);
    __m128i sum64 = zero;
    size_t i = 0;
    while (n - i >= STEP) {
        const size_t end = i + steps_before_flush(i, n, STEP) * STEP;
        __m128i hh = zero, hl = zero, ll = zero;
        for (; i < end; i += STEP) {
            const uint8_t* pa = a + 2 * i;
            const uint8_t* pb = b + 2 * i;
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 16));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16));
            // The same saturating trick on unsigned 16-bit lanes gives d in 0..65535.
            const __m128i d0 = _mm_or_si128(_mm_subs_epu16(a0, b0), _mm_subs_epu16(b0, a0));
            const __m128i d1 = _mm_or_si128(_mm_subs_epu16(a1, b1), _mm_subs_epu16(b1, a1));
            // h and l both lie in 0..255, valid signed pmaddwd operands. Example: d = 300 gives h
            // = 1, l = 44, and 65536 + 512·44 + 44² = 65536 + 22528 + 1936 = 90000 = 300².
            const __m128i h0 = _mm_srli_epi16(d0, 8), l0 = _mm_and_si128(d0, low_byte);
            const __m128i h1 = _mm_srli_epi16(d1, 8), l1 = _mm_and_si128(d1, low_byte);
            hh = _mm_add_epi32(hh, _mm_madd_epi16(h0, h0));
            // The cross term of (256h + l)² is 2·256·h·l, hence the factor 512 applied at the
            // flush.
            hl = _mm_add_epi32(hl, _mm_madd_epi16(h0, l0));
            ll = _mm_add_epi32(ll, _mm_madd_epi16(l0, l0));
            hh = _mm_add_epi32(hh, _mm_madd_epi16(h1, h1));
            hl = _mm_add_epi32(hl, _mm_madd_epi16(h1, l1));
            ll = _mm_add_epi32(ll, _mm_madd_epi16(l1, l1));
        }
        // Each 32-bit lane, below 2^31, widened; the pair sums of a vector stay below 2^32.
        hh = _mm_add_epi64(_mm_unpacklo_epi32(hh, zero), _mm_unpackhi_epi32(hh, zero));
        hl = _mm_add_epi64(_mm_unpacklo_epi32(hl, zero), _mm_unpackhi_epi32(hl, zero));
        ll = _mm_add_epi64(_mm_unpacklo_epi32(ll, zero), _mm_unpackhi_epi32(ll, zero));
        // After the fold each hh lane is below 2^32, so shifting by 16 keeps it below 2^48; the
        // shifts by 16 and 9 apply the factors 65536 and 512.
        sum64 = _mm_add_epi64(sum64, _mm_slli_epi64(hh, 16));
        sum64 = _mm_add_epi64(sum64, _mm_slli_epi64(hl, 9));
        sum64 = _mm_add_epi64(sum64, ll);
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum64);
    // The tail of n - i samples starts 2 * i bytes in.
    return lanes[0] + lanes[1] + sqdiff16_c(a + 2 * i, b + 2 * i, n - i);
}

// The SSE2 16-bit scheme on 256-bit vectors, 32 samples a step; the second vector starts 32 bytes
// (16 samples) in. The per-half unpacks only decide which 64-bit lane a sum reaches.
FRMCMP_TARGET("avx2") uint64_t sqdiff16_avx2(const uint8_t* a, const uint8_t* b, size_t n)
{
    constexpr size_t STEP = 32;  // samples: two vectors of each input
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low_byte = _mm256_set1_epi16(0xff);
    __m256i sum64 = zero;
    size_t i = 0;
    while (n - i >= STEP) {
        const size_t end = i + steps_before_flush(i, n, STEP) * STEP;
        __m256i hh = zero, hl = zero, ll = zero;
        for (; i < end; i += STEP) {
            const uint8_t* pa = a + 2 * i;
            const uint8_t* pb = b + 2 * i;
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa));
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa + 32));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + 32));
            const __m256i d0 =
                _mm256_or_si256(_mm256_subs_epu16(a0, b0), _mm256_subs_epu16(b0, a0));
            const __m256i d1 =
                _mm256_or_si256(_mm256_subs_epu16(a1, b1), _mm256_subs_epu16(b1, a1));
            const __m256i h0 = _mm256_srli_epi16(d0, 8), l0 = _mm256_and_si256(d0, low_byte);
            const __m256i h1 = _mm256_srli_epi16(d1, 8), l1 = _mm256_and_si256(d1, low_byte);
            hh = _mm256_add_epi32(hh, _mm256_madd_epi16(h0, h0));
            hl = _mm256_add_epi32(hl, _mm256_madd_epi16(h0, l0));
            ll = _mm256_add_epi32(ll, _mm256_madd_epi16(l0, l0));
            hh = _mm256_add_epi32(hh, _mm256_madd_epi16(h1, h1));
            hl = _mm256_add_epi32(hl, _mm256_madd_epi16(h1, l1));
            ll = _mm256_add_epi32(ll, _mm256_madd_epi16(l1, l1));
        }
        hh = _mm256_add_epi64(_mm256_unpacklo_epi32(hh, zero), _mm256_unpackhi_epi32(hh, zero));
        hl = _mm256_add_epi64(_mm256_unpacklo_epi32(hl, zero), _mm256_unpackhi_epi32(hl, zero));
        ll = _mm256_add_epi64(_mm256_unpacklo_epi32(ll, zero), _mm256_unpackhi_epi32(ll, zero));
        sum64 = _mm256_add_epi64(sum64, _mm256_slli_epi64(hh, 16));
        sum64 = _mm256_add_epi64(sum64, _mm256_slli_epi64(hl, 9));
        sum64 = _mm256_add_epi64(sum64, ll);
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum64);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + sqdiff16_c(a + 2 * i, b + 2 * i, n - i);
}

// The 512-bit form takes 64 samples (128 bytes) a step, with the second vector 64 bytes in.
FRMCMP_TARGET("avx512f,avx512bw") uint64_t sqdiff16_avx512(const uint8_t* a, const uint8_t* b,
                                                           size_t n)
{
    constexpr size_t STEP = 64;  // samples: two vectors of each input
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low_byte = _mm512_set1_epi16(0xff);
    __m512i sum64 = zero;
    size_t i = 0;
    while (n - i >= STEP) {
        const size_t end = i + steps_before_flush(i, n, STEP) * STEP;
        __m512i hh = zero, hl = zero, ll = zero;
        for (; i < end; i += STEP) {
            const uint8_t* pa = a + 2 * i;
            const uint8_t* pb = b + 2 * i;
            const __m512i a0 = _mm512_loadu_si512(pa);
            const __m512i b0 = _mm512_loadu_si512(pb);
            const __m512i a1 = _mm512_loadu_si512(pa + 64);
            const __m512i b1 = _mm512_loadu_si512(pb + 64);
            const __m512i d0 =
                _mm512_or_si512(_mm512_subs_epu16(a0, b0), _mm512_subs_epu16(b0, a0));
            const __m512i d1 =
                _mm512_or_si512(_mm512_subs_epu16(a1, b1), _mm512_subs_epu16(b1, a1));
            const __m512i h0 = _mm512_srli_epi16(d0, 8), l0 = _mm512_and_si512(d0, low_byte);
            const __m512i h1 = _mm512_srli_epi16(d1, 8), l1 = _mm512_and_si512(d1, low_byte);
            hh = _mm512_add_epi32(hh, _mm512_madd_epi16(h0, h0));
            hl = _mm512_add_epi32(hl, _mm512_madd_epi16(h0, l0));
            ll = _mm512_add_epi32(ll, _mm512_madd_epi16(l0, l0));
            hh = _mm512_add_epi32(hh, _mm512_madd_epi16(h1, h1));
            hl = _mm512_add_epi32(hl, _mm512_madd_epi16(h1, l1));
            ll = _mm512_add_epi32(ll, _mm512_madd_epi16(l1, l1));
        }
        hh = _mm512_add_epi64(_mm512_unpacklo_epi32(hh, zero), _mm512_unpackhi_epi32(hh, zero));
        hl = _mm512_add_epi64(_mm512_unpacklo_epi32(hl, zero), _mm512_unpackhi_epi32(hl, zero));
        ll = _mm512_add_epi64(_mm512_unpacklo_epi32(ll, zero), _mm512_unpackhi_epi32(ll, zero));
        sum64 = _mm512_add_epi64(sum64, _mm512_slli_epi64(hh, 16));
        sum64 = _mm512_add_epi64(sum64, _mm512_slli_epi64(hl, 9));
        sum64 = _mm512_add_epi64(sum64, ll);
    }
    return uint64_t(_mm512_reduce_add_epi64(sum64)) + sqdiff16_c(a + 2 * i, b + 2 * i, n - i);
}

#endif  // FRMCMP_X86
