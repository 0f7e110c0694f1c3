// CIEDE2000 of a frame pair as libvmaf's ciede feature computes it: the record, the portable
// reference kernel and the choice of kernel.
#include "metrics/metric_ciede.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "metrics/metric_ciede_arm.h"
#include "metrics/metric_ciede_x86.h"
#include "sqdiff.h"

// The reference: the per-pixel arithmetic with one lane.
namespace {
using CiedeD = double;
using CiedeU = uint64_t;
inline double ciede_sqrt(double x) { return std::sqrt(x); }
// The rounding is kept apart from the arithmetic around it: GCC 12 otherwise narrows
// (float)(116.0 * f - 16.0), with f a float, to two float operations, which round twice.
inline double ciede_f32(double x)
{
    float f = float(x);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // The empty asm hides f in an SSE register, so the compiler cannot merge the conversion with
    // the arithmetic around it; other targets use an FP register or memory to the same end.
    __asm__("" : "+x"(f));
#elif defined(__GNUC__) && defined(__aarch64__)
    __asm__("" : "+w"(f));
#elif defined(__GNUC__)
    __asm__("" : "+m"(f));
#endif
    return f;
}
inline uint64_t ciede_bits(double x) { return std::bit_cast<uint64_t>(x); }
inline double ciede_real(uint64_t u) { return std::bit_cast<double>(u); }
}  // namespace
// CIEDE_NS names the namespace the included code lands in, and CIEDE_FN is its functions'
// qualifier, which the x86 file extends with a target attribute.
#define CIEDE_NS ciede_one
#define CIEDE_FN static inline
#include "metrics/ciede_lanes.h"
#undef CIEDE_FN
#undef CIEDE_NS

double ciede_sum_c(const CiedeShape& shape, const uint8_t* ref, const uint8_t* trg)
{
    return ciede_one::ciede_frame_sum(shape, ref, trg);
}

float ciede_delta_e00(const float lab_1[3], const float lab_2[3], float k_l, float k_c,
                      float k_h)
{
    const ciede_one::Lab p{lab_1[0], lab_1[1], lab_1[2]};
    const ciede_one::Lab q{lab_2[0], lab_2[1], lab_2[2]};
    return float(ciede_one::ciede_delta_e(p, q, k_l, k_c, k_h));
}

// y is read only by atan2 and pow; the exact test y == 2.4 sends that exponent to the kernels' own
// x^2.4, so checks can reach both pow paths.
double ciede_math(CiedeMath fn, double x, double y)
{
    switch (fn) {
    case CiedeMath::exp:
        return ciede_one::ciede_exp(x);
    case CiedeMath::log:
        return ciede_one::ciede_log(x);
    case CiedeMath::sin:
        return ciede_one::ciede_sin(x);
    case CiedeMath::cos:
        return ciede_one::ciede_cos(x);
    case CiedeMath::atan2:
        return ciede_one::ciede_atan2(x, y);
    case CiedeMath::pow:
        return y == 2.4 ? ciede_one::ciede_pow_2_4(x) : ciede_one::ciede_pow(x, y);
    case CiedeMath::cbrt:
        return ciede_one::ciede_cbrt(x);
    }
    return 0.0;
}

CiedeShape ciede_shape(const FrameFormat& format)
{
    CiedeShape shape{};
    shape.width = format.width;
    shape.height = format.height;
    shape.chroma_width = format.planes[1].width;
    // shift_x is 0 only for 4:4:4, so 4:2:2 and 4:2:0 halve the width; shift_y is 1 only for
    // 4:2:0.
    shape.shift_x = format.chroma == Chroma::yuv444 ? 0 : 1;
    shape.shift_y = format.chroma == Chroma::yuv420 ? 1 : 0;
    shape.sample_bytes = format.sample_bytes;
    for (int32_t p = 0; p < 3; p++)
        shape.offset[p] = format.planes[p].offset;
    // For depth 10 the scale is 4: luma codes map through offset 64 and scale 1/876, and chroma
    // through offset 512 and scale 1/896.
    const double scale = double(1 << (format.depth - 8));
    shape.luma_offset = 16.0 * scale;
    shape.luma_scale = 1.0 / (219.0 * scale);
    shape.chroma_offset = 128.0 * scale;
    shape.chroma_scale = 1.0 / (224.0 * scale);
    return shape;
}

double ciede_score(double sum, const CiedeShape& shape)
{
    // Width times height is taken in 64 bits. A mean difference of 1 gives 45 and one of 10 gives
    // 25; a sum of 0 makes log10 -inf, so the score is +inf.
    return 45.0 - 20.0 * std::log10(sum / double(uint64_t(shape.width) * uint64_t(shape.height)));
}

namespace {

// The reference comes first and later entries need more; select_ciede keeps the last match, so
// this order decides which variant is picked.
const CiedeVariant VARIANTS[] = {
    {"c", ciede_sum_c, 0},
#if FRMCMP_X86
    {"avx2", ciede_sum_avx2, CPU_AVX2},
    {"avx512", ciede_sum_avx512, CPU_AVX512BW},
#endif
#if FRMCMP_ARM64
    {"neon", ciede_sum_neon, CPU_NEON},
#endif
};

}  // namespace

std::span<const CiedeVariant> ciede_variants()
{
    return VARIANTS;
}

// With AVX2 but not AVX512BW, both c and avx2 match, and avx2, the later one, wins; flags of 0
// match only c.
CiedeSumFn select_ciede(unsigned flags)
{
    CiedeSumFn best = ciede_sum_c;
    for (const CiedeVariant& v : VARIANTS)
        if ((v.needs & flags) == v.needs)
            best = v.fn;
    return best;
}

namespace {

// What the record keeps for a pair of inputs, behind the contract's MetricState.
struct CiedeState {
    CiedeShape shape;
    CiedeSumFn sum;
};

MetricState* ciede_open(const FrameFormat& format, const MetricOptions& options,
                        const char** why)
{
    CiedeState* state = static_cast<CiedeState*>(std::malloc(sizeof(CiedeState)));
    if (!state) {
        *why = "no memory";
        return nullptr;
    }
    state->shape = ciede_shape(format);
    state->sum = select_ciede(options.cpu);
    return reinterpret_cast<MetricState*>(state);
}

void ciede_measure(MetricState* opaque, const uint8_t* ref, const uint8_t* trg, double* values)
{
    const CiedeState* state = reinterpret_cast<const CiedeState*>(opaque);
    values[0] = ciede_score(state->sum(state->shape, ref, trg), state->shape);
}

void ciede_close(MetricState* state)
{
    std::free(state);
}

}  // namespace

const Metric CIEDE2000_METRIC = {
    "ciede2000", 1, {"ciede2000"}, ciede_open, ciede_measure, nullptr, ciede_close,
};
