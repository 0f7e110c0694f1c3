// The CIEDE2000 colour difference of pixels side by side: every step of the per-sample
// arithmetic written once over a lane type, compiled for each width (one lane for the portable
// reference, two for NEON, four for AVX2, eight for AVX-512). Each lane sees the same IEEE
// operations in the same order whatever the width, so every variant gives the reference's bits.
//
// libvmaf mixes float and double in this formula; each step here rounds where libvmaf's does.
// A float variable is held in a double lane, rounded with ciede_f32 after each operation: for
// +, -, *, / and the square root of floats, the double result rounded to float is the float
// result (double carries more than twice float's precision), so the rounding is libvmaf's.
// The powers, roots, logarithm, exponential, sine, cosine and arctangent are this file's own,
// built from additions, multiplications, divisions, square roots and bit operations only,
// accurate to a few units in the last place of a double (eight at most). libvmaf rounds their results to float
// before they matter, so the two agree but for the rare value that lies within a few double
// units of a float's rounding boundary, whose effect on a frame's mean is far below the
// printed digits.
//
// The file that includes this one defines first:
//   CIEDE_NS        a namespace for this width's copy
//   CIEDE_FN        the attributes of every function here (static inline and the target)
//   CiedeD          the lane type of doubles: double, or a vector of doubles
//   CiedeU          the lane type of unsigned 64-bit integers, as many lanes
//   ciede_sqrt      the IEEE square root of each lane
//   ciede_f32       each lane rounded to float and back
//   ciede_bits      the bits of each lane, as CiedeU
//   ciede_real      the lanes whose bits these are
// Conditions are lane masks (bool for one lane) chosen with ?:; both arms are computed.

#include <cstdint>
#include <cstring>

#include "metrics/metric_ciede.h"

#define CIEDE_SPLAT(x) (CiedeD{} + (x))

namespace CIEDE_NS {

// e^x, to two units in the last place for |x| < 700 (beyond, the result of +-700). The
// reduction x = k ln 2 + r with ln 2 in two parts leaves |r| <= ln 2 / 2, where the Taylor
// polynomial of degree 13 is exact to 4e-18.
CIEDE_FN CiedeD ciede_exp(CiedeD x)
{
    const double SHIFTER = 0x1.8p52;  // adding it rounds to an integer held in the low bits
    x = x < -700.0 ? CIEDE_SPLAT(-700.0) : x;
    x = x > 700.0 ? CIEDE_SPLAT(700.0) : x;
    const CiedeD shifted = x * 0x1.71547652b82fep+0 + SHIFTER;
    const CiedeD k = shifted - SHIFTER;
    const CiedeD r = (x - k * 0x1.62e42fee00000p-1) - k * 0x1.a39ef35793c76p-33;
    CiedeD p = CIEDE_SPLAT(1.0 / 6227020800.0);
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // 2^k from k's low bits: the exponent field k + 1023, which the clamp keeps in 1..2046.
    const CiedeU two_k = (ciede_bits(shifted) + 1023u) << 52;
    return p * ciede_real(two_k);
}

// ln x for positive normal x, to about two units in the last place. x = 2^e m with m in
// [sqrt(1/2), sqrt 2); ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| <= 0.1716, whose
// odd series to s^23 is exact to 2e-17 relative.
CIEDE_FN CiedeD ciede_log(CiedeD x)
{
    const CiedeU bits = ciede_bits(x);
    // The exponent e + 1024 of the split, from the bits offset by those of sqrt(1/2).
    const CiedeU biased = (bits - 0x3fe6a09e667f3bcdu + (1ull << 62)) >> 52;
    const CiedeD m = ciede_real(bits - (biased << 52) + (1ull << 62));
    const CiedeD e = ciede_real(biased | 0x4330000000000000u) - (0x1p52 + 1024.0);
    const CiedeD f = m - 1.0;  // exact: m lies within a factor 2 of 1
    const CiedeD s = f / (m + 1.0);
    const CiedeD z = s * s;
    CiedeD p = CIEDE_SPLAT(2.0 / 23.0);
    p = p * z + 2.0 / 21.0;
    p = p * z + 2.0 / 19.0;
    p = p * z + 2.0 / 17.0;
    p = p * z + 2.0 / 15.0;
    p = p * z + 2.0 / 13.0;
    p = p * z + 2.0 / 11.0;
    p = p * z + 2.0 / 9.0;
    p = p * z + 2.0 / 7.0;
    p = p * z + 2.0 / 5.0;
    p = p * z + 2.0 / 3.0;
    const CiedeD log_m = (f - s * f) + s * z * p;  // f - s f is 2s, with f's own precision
    return e * 0x1.62e42fee00000p-1 + (e * 0x1.a39ef35793c76p-33 + log_m);
}

// x^y for positive normal x and moderate |y ln x|: libvmaf's pow(x, 2.4) and pow(x, 1/3).
CIEDE_FN CiedeD ciede_pow(CiedeD x, double y)
{
    return ciede_exp(ciede_log(x) * y);
}

// x^(1/3) for positive normal x, to six units in the last place, with no division:
// x = 2^(3q + r) m with m in [1, 2) and r in {0, 1, 2}; a cubic gives m^(-1/3) to 5e-4, which
// three Newton steps for the inverse cube root, y += y (1 - x y^3) / 3, bring to 1e-24; then
// x^(1/3) = x y^2. (libvmaf takes pow(x, 1/3), which differs from the root by half a unit.)
CIEDE_FN CiedeD ciede_cbrt(CiedeD x)
{
    const double SHIFTER = 0x1.8p52;
    const CiedeU bits = ciede_bits(x);
    const CiedeD e = ciede_real((bits >> 52) | 0x4330000000000000u) - (0x1p52 + 1023.0);
    const CiedeD m = ciede_real((bits & 0x000fffffffffffffu) | 0x3ff0000000000000u);
    // q = round((e - 1) / 3), exact for |e| < 2^40; r = e - 3q.
    const CiedeD q_shifted = (e - 1.0) * (1.0 / 3.0) + SHIFTER;
    const CiedeD r = e - 3.0 * (q_shifted - SHIFTER);
    CiedeD y = ((-0.04827994 * m + 0.30924786) * m - 0.79586404) * m + 1.53436903;
    y = r == 1.0 ? y * 0x1.965fea53d6e3dp-1 : y;  // 2^(-1/3)
    y = r == 2.0 ? y * 0x1.428a2f98d728bp-1 : y;  // 2^(-2/3)
    y = y * ciede_real((1023u - ciede_bits(q_shifted)) << 52);  // 2^-q
    for (int32_t i = 0; i < 3; i++)
        y = y + y * (1.0 - x * (y * y * y)) * (1.0 / 3.0);
    return x * y * y;
}

// x^2.4 for positive normal x, to eight units in the last place, with no division:
// x^2.4 = (x y)^3 with y = x^(-1/5). x = 2^(5q + r) m with m in [1, 2) and r in 0..4; a cubic
// gives m^(-1/5) to 3e-4, which three Newton steps for the inverse fifth root,
// y += y (1 - x y^5) / 5, bring to 1e-24.
CIEDE_FN CiedeD ciede_pow_2_4(CiedeD x)
{
    const double SHIFTER = 0x1.8p52;
    const CiedeU bits = ciede_bits(x);
    const CiedeD e = ciede_real((bits >> 52) | 0x4330000000000000u) - (0x1p52 + 1023.0);
    const CiedeD m = ciede_real((bits & 0x000fffffffffffffu) | 0x3ff0000000000000u);
    // q = round((e - 2) / 5), exact for |e| < 2^40; r = e - 5q.
    const CiedeD q_shifted = (e - 2.0) * (1.0 / 5.0) + SHIFTER;
    const CiedeD r = e - 5.0 * (q_shifted - SHIFTER);
    CiedeD y = ((-0.02596254 * m + 0.16895113) * m - 0.45447194) * m + 1.31122452;
    y = r == 1.0 ? y * 0x1.bdb8cdadbe120p-1 : y;  // 2^(-1/5)
    y = r == 2.0 ? y * 0x1.8406003b2ae5cp-1 : y;  // 2^(-2/5)
    y = r == 3.0 ? y * 0x1.51cb453b9536cp-1 : y;  // 2^(-3/5)
    y = r == 4.0 ? y * 0x1.2611186bae675p-1 : y;  // 2^(-4/5)
    y = y * ciede_real((1023u - ciede_bits(q_shifted)) << 52);  // 2^-q
    for (int32_t i = 0; i < 3; i++) {
        const CiedeD y2 = y * y;
        y = y + y * (1.0 - x * (y2 * y2 * y)) * (1.0 / 5.0);
    }
    const CiedeD u = x * y;
    return u * u * u;
}

// x^7 for x >= 0 in three roundings: x^2 is exact for a float x.
CIEDE_FN CiedeD ciede_pow7(CiedeD x)
{
    const CiedeD x2 = x * x;
    return (x2 * x2) * (x2 * x);
}

// sin x (quadrant 0) or cos x (quadrant 1) for |x| < 1000, to about a unit in the last place.
// x = k pi/2 + r with pi/2 in two parts leaves |r| <= pi/4; Taylor polynomials to r^17 and
// r^18 there are exact to 1e-19.
CIEDE_FN CiedeD ciede_sin_quadrant(CiedeD x, unsigned quadrant)
{
    const double SHIFTER = 0x1.8p52;
    const CiedeD shifted = x * 0x1.45f306dc9c883p-1 + SHIFTER;
    const CiedeD k = shifted - SHIFTER;
    const CiedeD r = (x - k * 0x1.921fb54400000p+0) - k * 0x1.0b4611a626331p-34;
    const CiedeD z = r * r;
    CiedeD ps = CIEDE_SPLAT(1.0 / 355687428096000.0);
    ps = ps * z - 1.0 / 1307674368000.0;
    ps = ps * z + 1.0 / 6227020800.0;
    ps = ps * z - 1.0 / 39916800.0;
    ps = ps * z + 1.0 / 362880.0;
    ps = ps * z - 1.0 / 5040.0;
    ps = ps * z + 1.0 / 120.0;
    ps = ps * z - 1.0 / 6.0;
    const CiedeD sin_r = r + r * z * ps;
    CiedeD pc = CIEDE_SPLAT(1.0 / 6402373705728000.0);
    pc = pc * z - 1.0 / 20922789888000.0;
    pc = pc * z + 1.0 / 87178291200.0;
    pc = pc * z - 1.0 / 479001600.0;
    pc = pc * z + 1.0 / 3628800.0;
    pc = pc * z - 1.0 / 40320.0;
    pc = pc * z + 1.0 / 720.0;
    pc = pc * z - 1.0 / 24.0;
    pc = pc * z + 0.5;
    const CiedeD cos_r = 1.0 - z * pc;
    const CiedeU q = ciede_bits(shifted) + quadrant;
    const CiedeD v = (q & 1u) != 0u ? cos_r : sin_r;
    return (q & 2u) != 0u ? -v : v;
}

CIEDE_FN CiedeD ciede_sin(CiedeD x) { return ciede_sin_quadrant(x, 0); }
CIEDE_FN CiedeD ciede_cos(CiedeD x) { return ciede_sin_quadrant(x, 1); }

// atan2(y, x) in (-pi, pi], to about a unit in the last place; x = y = 0 gives a value the
// caller replaces. The ratio t of the smaller magnitude to the larger is moved to within
// 0.125 of a point c in {0, 1/4, 1/2, 3/4, 1}: atan t = atan c + atan((t - c) / (1 + t c)),
// whose odd series to the 19th power is exact to 1e-18 there.
CIEDE_FN CiedeD ciede_atan2(CiedeD y, CiedeD x)
{
    const uint64_t MAGNITUDE = 0x7fffffffffffffffu;
    const CiedeD ay = ciede_real(ciede_bits(y) & MAGNITUDE);
    const CiedeD ax = ciede_real(ciede_bits(x) & MAGNITUDE);
    const auto steep = ay > ax;
    const CiedeD t = (steep ? ax : ay) / (steep ? ay : ax);
    CiedeD c = CIEDE_SPLAT(0.0), hi = CIEDE_SPLAT(0.0), lo = CIEDE_SPLAT(0.0);
    c = t >= 0.125 ? CIEDE_SPLAT(0.25) : c;
    hi = t >= 0.125 ? CIEDE_SPLAT(0x1.f5b75f92c80ddp-3) : hi;
    lo = t >= 0.125 ? CIEDE_SPLAT(0x1.8ab6e3cf7afbdp-57) : lo;
    c = t >= 0.375 ? CIEDE_SPLAT(0.5) : c;
    hi = t >= 0.375 ? CIEDE_SPLAT(0x1.dac670561bb4fp-2) : hi;
    lo = t >= 0.375 ? CIEDE_SPLAT(0x1.a2b7f222f65e2p-56) : lo;
    c = t >= 0.625 ? CIEDE_SPLAT(0.75) : c;
    hi = t >= 0.625 ? CIEDE_SPLAT(0x1.4978fa3269ee1p-1) : hi;
    lo = t >= 0.625 ? CIEDE_SPLAT(0x1.2419a87f2a458p-56) : lo;
    c = t >= 0.875 ? CIEDE_SPLAT(1.0) : c;
    hi = t >= 0.875 ? CIEDE_SPLAT(0x1.921fb54442d18p-1) : hi;
    lo = t >= 0.875 ? CIEDE_SPLAT(0x1.1a62633145c07p-55) : lo;
    const CiedeD u = (t - c) / (1.0 + t * c);
    const CiedeD z = u * u;
    CiedeD p = CIEDE_SPLAT(-1.0 / 19.0);
    p = p * z + 1.0 / 17.0;
    p = p * z - 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z - 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z - 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z - 1.0 / 3.0;
    CiedeD a = hi + (lo + (u + u * z * p));
    // Back to the octant: pi/2 - a for the steep ones, pi - a left of the axis, then y's sign.
    a = steep ? 0x1.921fb54442d18p+0 - a + 0x1.1a62633145c07p-54 : a;
    a = x < 0.0 ? 0x1.921fb54442d18p+1 - a + 0x1.1a62633145c07p-53 : a;
    return ciede_real(ciede_bits(a) | (ciede_bits(y) & ~MAGNITUDE));
}

// A colour in CIE L*a*b*, each value a float as libvmaf keeps it.
struct Lab {
    CiedeD l, a, b;
};

// R'G'B' in 0..1 to linear light, libvmaf's curve: a power of 2.4 above 10/255, linear below.
CIEDE_FN CiedeD ciede_linear(CiedeD c)
{
    const auto curved = c > 10.0 / 255.0;
    const CiedeD t = (c + 0.055) * (1.0 / 1.055);
    const CiedeD power = ciede_pow_2_4(curved ? t : CIEDE_SPLAT(1.0));
    return curved ? power : c * (1.0 / 12.92);
}

// XYZ relative to the white point to L*a*b*'s f(t): the cube root above (6/29)^3, the line
// below; a float.
CIEDE_FN CiedeD ciede_lab_f(CiedeD t)
{
    const auto root = t > 216.0 / 24389.0;
    const CiedeD cube_root = ciede_cbrt(root ? t : CIEDE_SPLAT(1.0));
    return ciede_f32(root ? cube_root : (24389.0 / 27.0 * t + 16.0) * (1.0 / 116.0));
}

// Y'CbCr codes to L*a*b*: BT.709 limited range, linear sRGB primaries, D65 white.
CIEDE_FN Lab ciede_lab(CiedeD y_code, CiedeD cb_code, CiedeD cr_code, const CiedeShape& k)
{
    const CiedeD y = (y_code - k.luma_offset) * k.luma_scale;
    const CiedeD cb = (cb_code - k.chroma_offset) * k.chroma_scale;
    const CiedeD cr = (cr_code - k.chroma_offset) * k.chroma_scale;
    const CiedeD r = ciede_linear(y + 1.28033 * cr);
    const CiedeD g = ciede_linear(y - 0.21482 * cb - 0.38059 * cr);
    const CiedeD b = ciede_linear(y + 2.12798 * cb);
    const CiedeD x_n = r * 0.4124564390896921 + g * 0.357576077643909 + b * 0.18043748326639894;
    const CiedeD y_n = r * 0.21267285140562248 + g * 0.715152155287818 + b * 0.07217499330655958;
    const CiedeD z_n = r * 0.019333895582329317 + g * 0.119192025881303 + b * 0.9503040785363677;
    const CiedeD fx = ciede_lab_f(x_n * (1.0 / 0.95047));
    const CiedeD fy = ciede_lab_f(y_n);
    const CiedeD fz = ciede_lab_f(z_n * (1.0 / 1.08883));
    return Lab{ciede_f32(116.0 * fy - 16.0), ciede_f32(500.0 * (fx - fy)),
                ciede_f32(200.0 * (fy - fz))};
}

// The hue angle of (a', b) in [0, 2 pi), a float; 0 for the neutral axis.
CIEDE_FN CiedeD ciede_hue(CiedeD b, CiedeD a_prime)
{
    const CiedeD angle = ciede_f32(ciede_atan2(b, a_prime));
    const CiedeD hue = angle < 0.0 ? ciede_f32(angle + 2.0 * 3.141592653589793) : angle;
    return ((b == 0.0) & (a_prime == 0.0)) ? CIEDE_SPLAT(0.0) : hue;
}

// CIEDE2000's difference of two colours with weights k_l, k_c, k_h (floats), a float.
// libvmaf's reading of the formula, which the frame score follows: the mean hue is always
// taken on the side that adds 2 pi when the two hues lie more than pi apart, and Delta h' is 0
// when either colour's C*ab is (rather than C').
CIEDE_FN CiedeD ciede_delta_e(const Lab& p, const Lab& q, double k_l, double k_c, double k_h)
{
    const double TWO_PI = 2.0 * 3.141592653589793;
    const double PI = 3.141592653589793;
    const CiedeD delta_l = ciede_f32(q.l - p.l);
    const CiedeD mean_l = ciede_f32(p.l + q.l) * 0.5;
    const CiedeD c_p = ciede_f32(ciede_sqrt(p.a * p.a + p.b * p.b));
    const CiedeD c_q = ciede_f32(ciede_sqrt(q.a * q.a + q.b * q.b));
    const CiedeD mean_c = ciede_f32(c_p + c_q) * 0.5;
    const CiedeD mean_c7 = ciede_pow7(mean_c);
    const CiedeD g = 1.0 - ciede_sqrt(mean_c7 / (mean_c7 + 6103515625.0));
    const CiedeD a_p = ciede_f32(p.a + (p.a * 0.5) * g);
    const CiedeD a_q = ciede_f32(q.a + (q.a * 0.5) * g);
    const CiedeD cp_p = ciede_f32(ciede_sqrt(a_p * a_p + p.b * p.b));
    const CiedeD cp_q = ciede_f32(ciede_sqrt(a_q * a_q + q.b * q.b));
    const CiedeD mean_cp = ciede_f32(cp_p + cp_q) * 0.5;
    const CiedeD delta_cp = ciede_f32(cp_q - cp_p);
    const CiedeD l50 = ciede_f32(mean_l - 50.0);
    const CiedeD s_l = ciede_f32(1.0 + (0.015 * (l50 * l50)) / ciede_sqrt(20.0 + l50 * l50));
    const CiedeD s_c = ciede_f32(1.0 + 0.045 * mean_cp);
    const CiedeD h_p = ciede_hue(p.b, a_p);
    const CiedeD h_q = ciede_hue(q.b, a_q);

    // Delta h': the hue difference brought within pi.
    const CiedeD dh = ciede_f32(h_q - h_p);
    const CiedeD abs_dh = ciede_real(ciede_bits(dh) & 0x7fffffffffffffffu);
    const auto far = abs_dh > PI;
    CiedeD delta_h = far ? ciede_f32(dh + (h_q <= h_p ? CIEDE_SPLAT(TWO_PI)
                                                      : CIEDE_SPLAT(-TWO_PI)))
                         : dh;
    delta_h = ((c_p == 0.0) | (c_q == 0.0)) ? CIEDE_SPLAT(0.0) : delta_h;
    const CiedeD delta_big_h =
        ciede_f32(2.0 * ciede_sqrt(ciede_f32(cp_p * cp_q)) * ciede_sin(delta_h / 2.0));

    // H', the mean hue.
    const CiedeD sum_h = ciede_f32(h_p + h_q);
    const CiedeD mean_h = ciede_f32((far ? sum_h + TWO_PI : sum_h) / 2.0);
    const CiedeD t = ciede_f32(1.0 - 0.17 * ciede_cos(mean_h - PI / 6.0)
                               + 0.24 * ciede_cos(2.0 * mean_h)
                               + 0.32 * ciede_cos(3.0 * mean_h + PI / 30.0)
                               - 0.20 * ciede_cos(4.0 * mean_h - 7.0 * PI / 20.0));
    const CiedeD s_h = ciede_f32(1.0 + 0.015 * mean_cp * t);

    // R_T, the rotation term, with the float powers libvmaf takes there.
    const CiedeD degrees = ciede_f32(mean_h * (180.0 / PI));
    const CiedeD turn = ciede_f32((degrees - 275.0) * (1.0 / 25.0));
    const CiedeD cp7 = ciede_f32(ciede_pow7(mean_cp));
    const CiedeD ratio = ciede_f32(cp7 / ciede_f32(cp7 + 6103515648.0));
    const CiedeD angle =
        ciede_f32(ciede_f32(60.0 * ciede_exp(-ciede_f32(turn * turn))) * (PI / 180.0));
    const CiedeD r_t = ciede_f32(-2.0 * ciede_sqrt(ratio) * ciede_sin(angle));

    const CiedeD lightness = ciede_f32(delta_l / ciede_f32(k_l * s_l));
    const CiedeD chroma = ciede_f32(delta_cp / ciede_f32(k_c * s_c));
    const CiedeD hue = ciede_f32(delta_big_h / ciede_f32(k_h * s_h));
    return ciede_f32(ciede_sqrt(lightness * lightness + chroma * chroma + hue * hue
                                + ciede_f32(ciede_f32(r_t * chroma) * hue)));
}

// The sample code at index i of a plane: a byte, or two bytes little-endian.
CIEDE_FN double ciede_code(const uint8_t* plane, uint64_t i, int32_t sample_bytes)
{
    if (sample_bytes == 1)
        return plane[i];
    return double(unsigned(plane[2 * i]) | unsigned(plane[2 * i + 1]) << 8);
}

// The differences of the pixels gathered in codes (n of them, 1 to the lane count; the other
// lanes repeat the first), added to sum in order.
CIEDE_FN double ciede_add_lanes(double sum, double (&codes)[6][sizeof(CiedeD) / sizeof(double)],
                                int32_t n, const CiedeShape& shape)
{
    constexpr int32_t LANES = int32_t(sizeof(CiedeD) / sizeof(double));
    for (int32_t i = n; i < LANES; i++)
        for (int32_t c = 0; c < 6; c++)
            codes[c][i] = codes[c][0];
    CiedeD lanes[6];
    std::memcpy(lanes, codes, sizeof lanes);
    const Lab p = ciede_lab(lanes[0], lanes[1], lanes[2], shape);
    const Lab q = ciede_lab(lanes[3], lanes[4], lanes[5], shape);
    const CiedeD de = ciede_delta_e(p, q, double(0.65f), 1.0, 4.0);
    double out[LANES];
    std::memcpy(out, &de, sizeof out);
    for (int32_t i = 0; i < n; i++)
        sum += out[i];
    return sum;
}

// The sum over the frame, in scan order, of each pixel's CIEDE2000 difference with libvmaf's
// weights (k_L 0.65, k_C 1, k_H 4), each a float added to a double as libvmaf adds them. The
// chroma of a pixel is the sample of its chroma plane that covers it (repetition).
//
// A pixel whose three codes are the same in both frames differs by exactly +0 (every term of
// the formula is then 0, and so the root), which leaves the sum as it is: such pixels are
// passed over, and the others are gathered side by side in scan order, so that the lanes
// carry only work that counts and the sum is the one that adds every pixel.
CIEDE_FN double ciede_frame_sum(const CiedeShape& shape, const uint8_t* ref, const uint8_t* trg)
{
    constexpr int32_t LANES = int32_t(sizeof(CiedeD) / sizeof(double));
    const int32_t bytes = shape.sample_bytes;
    const uint8_t* planes[2][3] = {{ref + shape.offset[0], ref + shape.offset[1],
                                    ref + shape.offset[2]},
                                   {trg + shape.offset[0], trg + shape.offset[1],
                                    trg + shape.offset[2]}};
    double sum = 0.0;
    double codes[6][LANES];  // Y, Cb, Cr of the reference, then of the target
    int32_t n = 0;
    for (int32_t row = 0; row < shape.height; row++) {
        const uint64_t luma_row = uint64_t(row) * uint64_t(shape.width);
        const uint64_t chroma_row = uint64_t(row >> shape.shift_y) * uint64_t(shape.chroma_width);
        for (int32_t x = 0; x < shape.width; x++) {
            const uint64_t luma = luma_row + uint64_t(x);
            const uint64_t chroma = chroma_row + uint64_t(x >> shape.shift_x);
            double c[6];
            for (int32_t side = 0; side < 2; side++) {
                c[3 * side] = ciede_code(planes[side][0], luma, bytes);
                c[3 * side + 1] = ciede_code(planes[side][1], chroma, bytes);
                c[3 * side + 2] = ciede_code(planes[side][2], chroma, bytes);
            }
            if (c[0] == c[3] && c[1] == c[4] && c[2] == c[5])
                continue;
            for (int32_t i = 0; i < 6; i++)
                codes[i][n] = c[i];
            if (++n == LANES) {
                sum = ciede_add_lanes(sum, codes, n, shape);
                n = 0;
            }
        }
    }
    if (n > 0)
        sum = ciede_add_lanes(sum, codes, n, shape);
    return sum;
}

}  // namespace CIEDE_NS

#undef CIEDE_SPLAT
