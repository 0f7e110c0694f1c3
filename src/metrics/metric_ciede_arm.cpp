// The AArch64 CIEDE2000 kernel: the reference's per-pixel arithmetic on two pixels side by
// side (NEON's two double lanes), lane for lane the same IEEE operations.
#include "metrics/metric_ciede_arm.h"

#if FRMCMP_ARM64

#include <arm_neon.h>
#include <cstring>

namespace ciede_neon_lanes {
typedef double CiedeD __attribute__((vector_size(16)));
typedef uint64_t CiedeU __attribute__((vector_size(16)));
typedef float CiedeF __attribute__((vector_size(8)));
static inline CiedeD ciede_sqrt(CiedeD x) { return vsqrtq_f64(x); }
static inline CiedeD ciede_f32(CiedeD x)
{
    CiedeF f = __builtin_convertvector(x, CiedeF);
    __asm__("" : "+w"(f));  // a rounding of its own, as in the reference
    return __builtin_convertvector(f, CiedeD);
}
static inline CiedeU ciede_bits(CiedeD x) { return reinterpret_cast<CiedeU>(x); }
static inline CiedeD ciede_real(CiedeU u) { return reinterpret_cast<CiedeD>(u); }
#define CIEDE_NS lanes
#define CIEDE_FN static inline
#include "metrics/ciede_lanes.h"
#undef CIEDE_FN
#undef CIEDE_NS
}  // namespace ciede_neon_lanes

double ciede_sum_neon(const CiedeShape& shape, const uint8_t* ref, const uint8_t* trg)
{
    return ciede_neon_lanes::lanes::ciede_frame_sum(shape, ref, trg);
}

#endif
