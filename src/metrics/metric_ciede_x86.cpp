// The x86 CIEDE2000 kernels: the reference's per-pixel arithmetic on four (AVX2) or eight
// (AVX-512) pixels side by side, lane for lane the same IEEE operations.
#include "metrics/metric_ciede_x86.h"

#if FRMCMP_X86

#include <cstring>

#include "x86_target.h"

namespace ciede_avx2_lanes {
typedef double CiedeD __attribute__((vector_size(32)));
typedef uint64_t CiedeU __attribute__((vector_size(32)));
typedef float CiedeF __attribute__((vector_size(16)));
#define CIEDE_T FRMCMP_TARGET("avx2")
CIEDE_T static inline CiedeD ciede_sqrt(CiedeD x) { return _mm256_sqrt_pd(x); }
CIEDE_T static inline CiedeD ciede_f32(CiedeD x)
{
    CiedeF f = __builtin_convertvector(x, CiedeF);
    __asm__("" : "+v"(f));  // a rounding of its own, as in the reference
    return __builtin_convertvector(f, CiedeD);
}
CIEDE_T static inline CiedeU ciede_bits(CiedeD x) { return reinterpret_cast<CiedeU>(x); }
CIEDE_T static inline CiedeD ciede_real(CiedeU u) { return reinterpret_cast<CiedeD>(u); }
#define CIEDE_NS lanes
#define CIEDE_FN CIEDE_T static inline
#include "metrics/ciede_lanes.h"
#undef CIEDE_FN
#undef CIEDE_NS
#undef CIEDE_T
}  // namespace ciede_avx2_lanes

namespace ciede_avx512_lanes {
typedef double CiedeD __attribute__((vector_size(64)));
typedef uint64_t CiedeU __attribute__((vector_size(64)));
typedef float CiedeF __attribute__((vector_size(32)));
#define CIEDE_T FRMCMP_TARGET("avx512f,avx512bw")
CIEDE_T static inline CiedeD ciede_sqrt(CiedeD x) { return _mm512_sqrt_pd(x); }
CIEDE_T static inline CiedeD ciede_f32(CiedeD x)
{
    CiedeF f = __builtin_convertvector(x, CiedeF);
    __asm__("" : "+v"(f));  // a rounding of its own, as in the reference
    return __builtin_convertvector(f, CiedeD);
}
CIEDE_T static inline CiedeU ciede_bits(CiedeD x) { return reinterpret_cast<CiedeU>(x); }
CIEDE_T static inline CiedeD ciede_real(CiedeU u) { return reinterpret_cast<CiedeD>(u); }
#define CIEDE_NS lanes
#define CIEDE_FN CIEDE_T static inline
#include "metrics/ciede_lanes.h"
#undef CIEDE_FN
#undef CIEDE_NS
#undef CIEDE_T
}  // namespace ciede_avx512_lanes

FRMCMP_TARGET("avx2")
double ciede_sum_avx2(const CiedeShape& shape, const uint8_t* ref, const uint8_t* trg)
{
    return ciede_avx2_lanes::lanes::ciede_frame_sum(shape, ref, trg);
}

FRMCMP_TARGET("avx512f,avx512bw")
double ciede_sum_avx512(const CiedeShape& shape, const uint8_t* ref, const uint8_t* trg)
{
    return ciede_avx512_lanes::lanes::ciede_frame_sum(shape, ref, trg);
}

#endif
