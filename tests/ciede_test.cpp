// CIEDE2000: the colour difference against the published test pairs, the frame score against
// values libvmaf printed, the chroma layouts and depths, and every kernel variant against the
// portable reference.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/metric_ciede.h"
#include "sqdiff.h"

namespace {

// Sharma, Wu and Dalal's test pairs for CIEDE2000 (Color Research and Application 30(1), 2005,
// table 1): L*a*b* of two colours and the difference with k_L = k_C = k_H = 1, to four places.
struct SharmaPair {
    float lab_1[3];
    float lab_2[3];
    double delta_e;
};

const SharmaPair SHARMA_PAIRS[] = {
    {{50.0000f, 2.6772f, -79.7751f}, {50.0000f, 0.0000f, -82.7485f}, 2.0425},
    {{50.0000f, 3.1571f, -77.2803f}, {50.0000f, 0.0000f, -82.7485f}, 2.8615},
    {{50.0000f, 2.8361f, -74.0200f}, {50.0000f, 0.0000f, -82.7485f}, 3.4412},
    {{50.0000f, -1.3802f, -84.2814f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},
    {{50.0000f, -1.1848f, -84.8006f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},
    {{50.0000f, -0.9009f, -85.5211f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},
    {{50.0000f, 0.0000f, 0.0000f}, {50.0000f, -1.0000f, 2.0000f}, 2.3669},
    {{50.0000f, -1.0000f, 2.0000f}, {50.0000f, 0.0000f, 0.0000f}, 2.3669},
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0009f}, 7.1792},
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0010f}, 7.1792},
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0011f}, 7.2195},
    {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0012f}, 7.2195},
    {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0009f, -2.4900f}, 4.8045},
    {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0010f, -2.4900f}, 4.8045},
    {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0011f, -2.4900f}, 4.7461},
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 0.0000f, -2.5000f}, 4.3065},
    {{50.0000f, 2.5000f, 0.0000f}, {73.0000f, 25.0000f, -18.0000f}, 27.1492},
    {{50.0000f, 2.5000f, 0.0000f}, {61.0000f, -5.0000f, 29.0000f}, 22.8977},
    {{50.0000f, 2.5000f, 0.0000f}, {56.0000f, -27.0000f, -3.0000f}, 31.9030},
    {{50.0000f, 2.5000f, 0.0000f}, {58.0000f, 24.0000f, 15.0000f}, 19.4535},
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.1736f, 0.5854f}, 1.0000},
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.2972f, 0.0000f}, 1.0000},
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 1.8634f, 0.5757f}, 1.0000},
    {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.2592f, 0.3350f}, 1.0000},
    {{60.2574f, -34.0099f, 36.2677f}, {60.4626f, -34.1751f, 39.4387f}, 1.2644},
    {{63.0109f, -31.0961f, -5.8663f}, {62.8187f, -29.7946f, -4.0864f}, 1.2630},
    {{61.2901f, 3.7196f, -5.3901f}, {61.4292f, 2.2480f, -4.9620f}, 1.8731},
    {{35.0831f, -44.1164f, 3.7933f}, {35.0232f, -40.0716f, 1.5901f}, 1.8645},
    {{22.7233f, 20.0904f, -46.6940f}, {23.0331f, 14.9730f, -42.5619f}, 2.0373},
    {{36.4612f, 47.8580f, 18.3852f}, {36.2715f, 50.5065f, 21.2231f}, 1.4146},
    {{90.8027f, -2.0831f, 1.4410f}, {91.1528f, -1.6435f, 0.0447f}, 1.4441},
    {{90.9257f, -0.5406f, -0.9208f}, {88.6381f, -0.8985f, -0.7239f}, 1.5381},
    {{6.7747f, -0.2908f, -2.4247f}, {5.8714f, -0.0985f, -2.2286f}, 0.6377},
    {{2.0776f, 0.0795f, -1.1350f}, {0.9033f, -0.0636f, -0.5514f}, 0.9082},
};

// Every pair, in both orders, within 1e-4 of the published difference: the formula's hue
// cases (neutral colours, hues on either side of 0 and of pi, mean hues that wrap) as
// libvmaf reads them, in float.
TEST(Ciede, SharmaPairs)
{
    int32_t index = 1;
    for (const SharmaPair& pair : SHARMA_PAIRS) {
        SCOPED_TRACE(index++);
        EXPECT_NEAR(ciede_delta_e00(pair.lab_1, pair.lab_2, 1.0f, 1.0f, 1.0f), pair.delta_e,
                    1e-4);
        EXPECT_NEAR(ciede_delta_e00(pair.lab_2, pair.lab_1, 1.0f, 1.0f, 1.0f), pair.delta_e,
                    1e-4);
    }
}

// Hues at the edges of the formula's cases, with libvmaf's weights (k_L 0.65, k_C 1, k_H 4):
// hues 0 and pi (pi in float lies just past pi, so the pair counts as more than pi apart),
// hues on either side of the turn at 2 pi, and hue differences either side of pi whose mean
// wraps. The values are the float results of ciede_model.py, written apart from the kernels.
TEST(Ciede, HueEdgesAsTheModelGivesThem)
{
    const struct {
        float lab_1[3], lab_2[3];
        float delta_e;
    } pairs[] = {
        {{50.0f, 1.0f, 0.0f}, {50.0f, -60.0f, 0.0f}, 27.826934814453125f},
        {{50.0f, -60.0f, 3.0f}, {50.0f, 60.0f, -3.0f}, 19.492897033691406f},
        {{50.0f, -38.0f, -11.0f}, {50.0f, 6.0f, 0.0f}, 23.809902191162109f},
        {{50.0f, -59.0f, 10.0f}, {50.0f, -42.0f, -15.0f}, 5.8980526924133301f},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(ciede_delta_e00(p.lab_1, p.lab_2, 0.65f, 1.0f, 4.0f), p.delta_e) << p.lab_1[1];
        EXPECT_EQ(ciede_delta_e00(p.lab_2, p.lab_1, 0.65f, 1.0f, 4.0f), p.delta_e) << p.lab_1[1];
    }
}

// The weights divide their own terms: k_L the lightness, k_C the chroma, k_H the hue.
TEST(Ciede, Weights)
{
    const float grey[3] = {50.0f, 0.0f, 0.0f};
    const float lighter[3] = {60.0f, 0.0f, 0.0f};
    // Mean L* 55: S_L = 1 + 0.015 * 25 / sqrt(20 + 25).
    EXPECT_NEAR(ciede_delta_e00(grey, lighter, 1.0f, 1.0f, 1.0f),
                10.0 / (1.0 + 0.375 / std::sqrt(45.0)), 1e-5);
    const float d = ciede_delta_e00(grey, lighter, 1.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(ciede_delta_e00(grey, lighter, 0.5f, 3.0f, 3.0f), 2.0f * d);
    // Pair 17 mixes all three terms; each weight changes it.
    const SharmaPair& mixed = SHARMA_PAIRS[16];
    const float base = ciede_delta_e00(mixed.lab_1, mixed.lab_2, 1.0f, 1.0f, 1.0f);
    EXPECT_NE(ciede_delta_e00(mixed.lab_1, mixed.lab_2, 2.0f, 1.0f, 1.0f), base);
    EXPECT_NE(ciede_delta_e00(mixed.lab_1, mixed.lab_2, 1.0f, 2.0f, 1.0f), base);
    EXPECT_NE(ciede_delta_e00(mixed.lab_1, mixed.lab_2, 1.0f, 1.0f, 2.0f), base);
}

// The generator that ciede_libvmaf.py shares: a 64-bit LCG, each sample (state >> 33) mod
// (top + 1).
struct Lcg {
    uint64_t state;
    uint32_t next(uint32_t top)
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return uint32_t((state >> 33) % (uint64_t(top) + 1));
    }
};

void put_sample(std::vector<uint8_t>& frame, uint64_t i, uint32_t v, int32_t bytes)
{
    if (bytes == 1) {
        frame[i] = uint8_t(v);
    } else {
        frame[2 * i] = uint8_t(v);
        frame[2 * i + 1] = uint8_t(v >> 8);
    }
}

uint32_t get_sample(const std::vector<uint8_t>& frame, uint64_t i, int32_t bytes)
{
    return bytes == 1 ? frame[i] : uint32_t(frame[2 * i]) | uint32_t(frame[2 * i + 1]) << 8;
}

// Units in the last place between a and b, in b's binade.
double ulps(double a, double b)
{
    const double mag = std::fabs(b);
    return std::fabs(a - b) / (std::nextafter(mag, INFINITY) - mag);
}

// The kernels' own functions agree with the C library's to a few units in the last place over
// the ranges the colour arithmetic gives them (and beyond), so that their results, rounded to
// float where libvmaf rounds, are libvmaf's.
TEST(Ciede, OwnFunctionsMatchTheLibrary)
{
    Lcg rng{2024};
    auto uniform = [&rng](double lo, double hi) {
        return lo + (hi - lo) * double(rng.next(0x7fffffff)) / double(0x7fffffff);
    };
    double worst[7] = {};
    for (int32_t i = 0; i < 20000; i++) {
        const double e = uniform(-130.0, 3.0);
        worst[0] = std::max(worst[0], ulps(ciede_math(CiedeMath::exp, e, 0), std::exp(e)));
        const double l = uniform(0.001, 30.0);
        worst[1] = std::max(worst[1], ulps(ciede_math(CiedeMath::log, l, 0), std::log(l)));
        // Sine and cosine as absolute errors in units of 2^-53: near their zeros the
        // reduction's error, not the value's, is what the score sees.
        const double a = uniform(-1.0, 26.0);
        const double unit = std::ldexp(1.0, -53);
        worst[2] = std::max(worst[2],
                            std::fabs(ciede_math(CiedeMath::sin, a, 0) - std::sin(a)) / unit);
        worst[3] = std::max(worst[3],
                            std::fabs(ciede_math(CiedeMath::cos, a, 0) - std::cos(a)) / unit);
        const double y = uniform(-150.0, 150.0), x = uniform(-150.0, 150.0);
        worst[4] = std::max(worst[4], ulps(ciede_math(CiedeMath::atan2, y, x), std::atan2(y, x)));
        const double t = uniform(0.0893, 2.3), c = uniform(0.0088, 8.0);
        worst[5] = std::max(worst[5], ulps(ciede_math(CiedeMath::pow, t, 2.4), std::pow(t, 2.4)));
        worst[6] = std::max(worst[6], ulps(ciede_math(CiedeMath::cbrt, c, 0), std::cbrt(c)));
    }
    EXPECT_LE(worst[0], 1.0) << "exp";  // the polynomial's every term counts
    EXPECT_LE(worst[1], 2.0) << "log";
    EXPECT_LE(worst[2], 2.0) << "sin";
    EXPECT_LE(worst[3], 2.0) << "cos";
    EXPECT_LE(worst[4], 2.0) << "atan2";
    // The powers come from Newton steps, whose last rounding the result multiplies.
    EXPECT_LE(worst[5], 8.0) << "pow";
    EXPECT_LE(worst[6], 6.0) << "cbrt";
    // atan2 on the axes and signed zeros, as the C library gives it.
    const double PI = 3.141592653589793;
    EXPECT_EQ(ciede_math(CiedeMath::atan2, 0.0, -1.0), PI);
    EXPECT_EQ(ciede_math(CiedeMath::atan2, -0.0, -1.0), -PI);
    EXPECT_EQ(ciede_math(CiedeMath::atan2, 0.0, 1.0), 0.0);
    EXPECT_EQ(ciede_math(CiedeMath::atan2, 2.0, 0.0), PI / 2);
    EXPECT_EQ(ciede_math(CiedeMath::atan2, -2.0, 0.0), -PI / 2);
    EXPECT_EQ(ciede_math(CiedeMath::atan2, 1.0, 1.0), PI / 4);
    EXPECT_EQ(ciede_math(CiedeMath::atan2, 1.0, -1.0), 3 * PI / 4);
    EXPECT_EQ(ciede_math(CiedeMath::exp, 0.0, 0), 1.0);
    EXPECT_EQ(ciede_math(CiedeMath::log, 1.0, 0), 0.0);
    EXPECT_EQ(ciede_math(CiedeMath::cbrt, 8.0, 0), 2.0);
    EXPECT_EQ(ciede_math(CiedeMath::cbrt, 0.125, 0), 0.5);
    EXPECT_EQ(ciede_math(CiedeMath::cbrt, 27.0, 0), 3.0);
}

Chroma chroma_of(const std::string& layout)
{
    return layout == "420" ? Chroma::yuv420 : layout == "422" ? Chroma::yuv422 : Chroma::yuv444;
}

// A pair of frames of a kind (see ciede_libvmaf.py): noise, near, flat or extreme.
void make_pair(const FrameFormat& f, const std::string& kind, uint64_t seed,
               std::vector<uint8_t>& ref, std::vector<uint8_t>& trg)
{
    const uint64_t n = f.planes[0].samples + f.planes[1].samples + f.planes[2].samples;
    const uint32_t top = (1u << f.depth) - 1;
    ref.assign(f.frame_bytes, 0);
    trg.assign(f.frame_bytes, 0);
    Lcg rng{seed};
    if (kind == "flat") {
        const uint32_t a = rng.next(top), b = rng.next(top);
        for (uint64_t i = 0; i < n; i++) {
            put_sample(ref, i, a, f.sample_bytes);
            put_sample(trg, i, b, f.sample_bytes);
        }
        return;
    }
    if (kind == "extreme") {
        for (uint64_t i = 0; i < n; i++)
            put_sample(trg, i, top, f.sample_bytes);
        return;
    }
    for (uint64_t i = 0; i < n; i++)
        put_sample(ref, i, rng.next(top), f.sample_bytes);
    const int32_t spread = int32_t(top / 50);
    for (uint64_t i = 0; i < n; i++) {
        if (kind == "noise") {
            put_sample(trg, i, rng.next(top), f.sample_bytes);
        } else {
            const int32_t v = int32_t(get_sample(ref, i, f.sample_bytes))
                              + int32_t(rng.next(uint32_t(2 * spread))) - spread;
            put_sample(trg, i, uint32_t(v < 0 ? 0 : v > int32_t(top) ? int32_t(top) : v),
                       f.sample_bytes);
        }
    }
}

// The record's score of one frame pair, as open, measure and close give it.
double record_score(const FrameFormat& f, unsigned cpu, const uint8_t* ref, const uint8_t* trg)
{
    const MetricOptions options{cpu, false, false, false, 0};
    const char* why = nullptr;
    MetricState* state = CIEDE2000_METRIC.open(f, options, &why);
    EXPECT_NE(state, nullptr);
    double values[METRIC_MAX_VALUES] = {-1.0, -1.0, -1.0, -1.0};
    CIEDE2000_METRIC.measure(state, ref, trg, values);
    EXPECT_EQ(values[1], -1.0);  // one value, no more
    CIEDE2000_METRIC.close(state);
    return values[0];
}

struct LibvmafScore {
    const char* layout;
    int32_t depth, width, height;
    const char* kind;
    uint64_t seed;
    const char* printed;  // libvmaf's ciede2000, "%.6f"
};

// Recorded by tests/ciede_libvmaf.py, which says how to record them again.
const LibvmafScore LIBVMAF_SCORES[] = {
    {"420", 8, 64, 48, "near", 1, "40.695036"},
    {"420", 8, 64, 48, "noise", 2, "11.282448"},
    {"420", 8, 16, 8, "extreme", 3, "2.565165"},
    {"420", 8, 18, 6, "flat", 4, "18.808207"},
    {"444", 8, 31, 19, "near", 5, "40.903954"},
    {"444", 8, 9, 5, "extreme", 6, "2.565165"},
    {"420", 10, 32, 18, "near", 7, "40.997782"},
    {"420", 10, 20, 10, "noise", 8, "11.340278"},
    {"444", 10, 17, 3, "near", 9, "42.392833"},
    {"420", 12, 34, 12, "near", 10, "41.451539"},
    {"444", 12, 17, 11, "near", 11, "41.894444"},
    {"444", 12, 13, 7, "flat", 12, "11.817417"},
    {"420", 16, 24, 10, "near", 13, "41.813666"},
    {"420", 16, 8, 4, "extreme", 14, "2.549740"},
    {"444", 16, 9, 7, "noise", 15, "12.301053"},
    {"444", 16, 11, 5, "near", 16, "40.387816"},
};

// Printed with libvmaf's "%.6f", each score equals libvmaf's or is one unit of the last digit
// apart, with the reference and with the kernel this CPU runs.
TEST(Ciede, LibvmafScores)
{
    for (const LibvmafScore& c : LIBVMAF_SCORES) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.depth) + "-bit "
                     + std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.kind);
        const FrameFormat f =
            make_format(c.width, c.height, chroma_of(c.layout), c.depth, PeakKind::full);
        std::vector<uint8_t> ref, trg;
        make_pair(f, c.kind, c.seed, ref, trg);
        for (unsigned cpu : {0u, cpu_flags()}) {
            char printed[32];
            std::snprintf(printed, sizeof printed, "%.6f",
                          record_score(f, cpu, ref.data(), trg.data()));
            EXPECT_NEAR(std::atof(printed), std::atof(c.printed), 1.5e-6) << printed;
        }
    }
}

// The four chroma layouts' frames turned into 4:4:4 frames of the same pixels: the chroma
// sample that covers each pixel, repeated (4:2:0 across and down, 4:2:2 across only).
std::vector<uint8_t> as_444(const FrameFormat& f, const std::vector<uint8_t>& frame)
{
    const FrameFormat full = make_format(f.width, f.height, Chroma::yuv444, f.depth, f.peak_kind);
    std::vector<uint8_t> out(full.frame_bytes);
    const int32_t sx = f.chroma == Chroma::yuv444 ? 0 : 1;
    const int32_t sy = f.chroma == Chroma::yuv420 ? 1 : 0;
    for (int32_t p = 0; p < 3; p++) {
        const uint64_t dst0 = full.planes[p].offset / uint64_t(f.sample_bytes);
        const uint64_t src0 = f.planes[p].offset / uint64_t(f.sample_bytes);
        for (int32_t y = 0; y < f.height; y++) {
            for (int32_t x = 0; x < f.width; x++) {
                const uint64_t src = p == 0 ? uint64_t(y) * uint64_t(f.width) + uint64_t(x)
                                            : uint64_t(y >> sy) * uint64_t(f.planes[p].width)
                                                  + uint64_t(x >> sx);
                put_sample(out, dst0 + uint64_t(y) * uint64_t(f.width) + uint64_t(x),
                           get_sample(frame, src0 + src, f.sample_bytes), f.sample_bytes);
            }
        }
    }
    return out;
}

uint64_t bits_of(double v)
{
    return std::bit_cast<uint64_t>(v);
}

// Chroma reaches full size by repetition as each layout means it: a subsampled frame scores
// exactly as its 4:4:4 expansion, odd sizes (a last chroma column or row covering one pixel)
// included. (libvmaf repeats 4:2:2 chroma down rather than across.)
TEST(Ciede, ChromaRepeatedAsTheLayoutMeans)
{
    const CiedeSumFn sum = ciede_sum_c;
    for (Chroma chroma : {Chroma::yuv420, Chroma::yuv422}) {
        for (int32_t depth : {8, 10}) {
            for (auto [w, h] : {std::pair{6, 4}, std::pair{7, 5}, std::pair{1, 3}}) {
                SCOPED_TRACE(std::string(pix_fmt_name(chroma, depth)) + " "
                             + std::to_string(w) + "x" + std::to_string(h));
                const FrameFormat f = make_format(w, h, chroma, depth, PeakKind::full);
                const FrameFormat full =
                    make_format(w, h, Chroma::yuv444, depth, PeakKind::full);
                std::vector<uint8_t> ref, trg;
                make_pair(f, "noise", uint64_t(w * 100 + h + depth), ref, trg);
                EXPECT_EQ(bits_of(sum(ciede_shape(f), ref.data(), trg.data())),
                          bits_of(sum(ciede_shape(full), as_444(f, ref).data(),
                                      as_444(f, trg).data())));
            }
        }
    }
}

// Codes scale with the depth: codes times 2^(depth - 8) give the 8-bit frame's colours, so
// the same sum to the last bit at every depth from 9 to 16, the two bytes little-endian.
TEST(Ciede, EveryDepthScalesTheCodes)
{
    const FrameFormat f8 = make_format(13, 3, Chroma::yuv420, 8, PeakKind::full);
    std::vector<uint8_t> ref8, trg8;
    make_pair(f8, "noise", 99, ref8, trg8);
    const double want = ciede_sum_c(ciede_shape(f8), ref8.data(), trg8.data());
    for (int32_t depth = 9; depth <= 16; depth++) {
        SCOPED_TRACE(depth);
        const FrameFormat f = make_format(13, 3, Chroma::yuv420, depth, PeakKind::full);
        std::vector<uint8_t> ref(f.frame_bytes), trg(f.frame_bytes);
        for (uint64_t i = 0; i < f8.frame_bytes; i++) {
            put_sample(ref, i, uint32_t(ref8[i]) << (depth - 8), 2);
            put_sample(trg, i, uint32_t(trg8[i]) << (depth - 8), 2);
        }
        EXPECT_EQ(bits_of(ciede_sum_c(ciede_shape(f), ref.data(), trg.data())), bits_of(want));
    }
}

// A hand-computed score: black against white (8-bit codes 16 and 235, neutral chroma) differ
// by L* 100 at mean L* 50 (S_L = 1) with k_L 0.65, and the neutral axis gives nothing else
// but rounding: 45 - 20 log10(100 / 0.65).
TEST(Ciede, BlackAgainstWhite)
{
    const FrameFormat f = make_format(1, 1, Chroma::yuv444, 8, PeakKind::full);
    const uint8_t black[3] = {16, 128, 128}, white[3] = {235, 128, 128};
    EXPECT_NEAR(record_score(f, 0, black, white), 45.0 - 20.0 * std::log10(100.0 / 0.65), 1e-3);
}

// The score is 45 - 20 log10 of the mean, all in double as libvmaf takes it: a sum whose mean
// held in float (or whose log10 rounded to float) moves the sixth decimal printed.
TEST(Ciede, ScoreInDouble)
{
    const CiedeShape shape = ciede_shape(make_format(4, 4, Chroma::yuv444, 8, PeakKind::full));
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", ciede_score(31.9101 * 16, shape));
    EXPECT_STREQ(text, "14.921437");
}

// The record: libvmaf's name and value, one value a frame, no values at the end of a pair,
// +inf for identical frames (libvmaf prints "inf"), and close takes a null state.
TEST(Ciede, Record)
{
    EXPECT_STREQ(CIEDE2000_METRIC.name, "ciede2000");
    EXPECT_EQ(CIEDE2000_METRIC.value_count, 1);
    EXPECT_STREQ(CIEDE2000_METRIC.values[0], "ciede2000");
    EXPECT_EQ(CIEDE2000_METRIC.finish, nullptr);
    const FrameFormat f = make_format(5, 3, Chroma::yuv420, 10, PeakKind::full);
    std::vector<uint8_t> ref, trg;
    make_pair(f, "noise", 7, ref, trg);
    EXPECT_EQ(record_score(f, 0, ref.data(), ref.data()), INFINITY);
    const double score = record_score(f, 0, ref.data(), trg.data());
    EXPECT_TRUE(std::isfinite(score));
    // The state holds nothing of a frame: the same pair again gives the same score.
    const MetricOptions options{0, false, false, false, 0};
    const char* why = nullptr;
    MetricState* state = CIEDE2000_METRIC.open(f, options, &why);
    ASSERT_NE(state, nullptr);
    double values[METRIC_MAX_VALUES] = {};
    for (int32_t i = 0; i < 2; i++) {
        CIEDE2000_METRIC.measure(state, ref.data(), trg.data(), values);
        EXPECT_EQ(values[0], score);
    }
    CIEDE2000_METRIC.close(state);
    CIEDE2000_METRIC.close(nullptr);
}

// The variants this CPU runs, after the reference; the others skipped with the reason.
bool runs_here(const CiedeVariant& v)
{
    return (v.needs & cpu_flags()) == v.needs;
}

// Every variant gives the reference's sum to the last bit: widths around the vector lengths
// (1, 2, 4 and 8 pixels), heights of one to three rows, every layout and depth, independent
// and near frames, flat and extreme frames, 16-bit samples at an odd address.
// One test per chroma layout. Under an emulator (qemu-user, whose float arithmetic is some
// 200 times slower) three depths stand for the six: 8 bits (one byte a sample), 10 and 16
// (two bytes, the least and the largest scale); the native run has them all.
class CiedeLayout : public testing::TestWithParam<Chroma> {};

#if defined(FRMCMP_EMULATOR)
constexpr bool UNDER_EMULATOR = FRMCMP_EMULATOR[0] != '\0';
#else
constexpr bool UNDER_EMULATOR = false;
#endif

TEST_P(CiedeLayout, VariantsMatchTheReference)
{
    const int32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 31, 33};
    for (const CiedeVariant& v : ciede_variants().subspan(1)) {
        if (!runs_here(v)) {
            std::printf("[ SKIPPED  ] %s: this CPU lacks its instructions\n", v.name);
            continue;
        }
        SCOPED_TRACE(v.name);
        {
            const Chroma chroma = GetParam();
            for (int32_t depth : {8, 9, 10, 12, 14, 16}) {
                if (UNDER_EMULATOR && depth != 8 && depth != 10 && depth != 16)
                    continue;
                for (int32_t w : widths) {
                    for (int32_t h = 1; h <= 3; h++) {
                        const FrameFormat f = make_format(w, h, chroma, depth, PeakKind::full);
                        const CiedeShape shape = ciede_shape(f);
                        for (const char* kind : {"noise", "near", "flat", "extreme"}) {
                            std::vector<uint8_t> ref, trg;
                            make_pair(f, kind, uint64_t(w * 7 + h * 3 + depth), ref, trg);
                            // Extreme frames both ways: 0 against the top code and back.
                            for (int32_t swap = 0; swap < 2; swap++) {
                                if (swap)
                                    std::swap(ref, trg);
                                ASSERT_EQ(bits_of(v.fn(shape, ref.data(), trg.data())),
                                          bits_of(ciede_sum_c(shape, ref.data(), trg.data())))
                                    << pix_fmt_name(chroma, depth) << " " << w << "x" << h
                                    << " " << kind << (swap ? " swapped" : "");
                            }
                        }
                    }
                }
            }
        }
        // 16-bit samples at an odd byte address, over a frame wide enough for every path.
        const FrameFormat f = make_format(37, 5, GetParam(), 16, PeakKind::full);
        std::vector<uint8_t> ref, trg;
        make_pair(f, "near", 5, ref, trg);
        std::vector<uint8_t> ref_odd(ref.size() + 1), trg_odd(trg.size() + 1);
        std::memcpy(ref_odd.data() + 1, ref.data(), ref.size());
        std::memcpy(trg_odd.data() + 1, trg.data(), trg.size());
        const CiedeShape shape = ciede_shape(f);
        EXPECT_EQ(bits_of(v.fn(shape, ref_odd.data() + 1, trg_odd.data() + 1)),
                  bits_of(ciede_sum_c(shape, ref.data(), trg.data())));
    }
}

INSTANTIATE_TEST_SUITE_P(All, CiedeLayout,
                         testing::Values(Chroma::yuv420, Chroma::yuv422, Chroma::yuv444),
                         [](const testing::TestParamInfo<Chroma>& p) {
                             return std::string(pix_fmt_name(p.param, 8)).substr(3, 3);
                         });

// The kernel chosen for a CPU is the last variant it can run; the reference without flags.
TEST(Ciede, Selection)
{
    EXPECT_EQ(select_ciede(0), ciede_sum_c);
    CiedeSumFn best = ciede_sum_c;
    for (const CiedeVariant& v : ciede_variants())
        if (runs_here(v))
            best = v.fn;
    EXPECT_EQ(select_ciede(cpu_flags()), best);
    EXPECT_EQ(ciede_variants()[0].fn, ciede_sum_c);
    // A variant runs only on a CPU with its instruction set: an AVX-512 kernel chosen on an
    // AVX2 CPU is an illegal instruction.
    const struct {
        const char* name;
        unsigned flag;
    } NEEDS[] = {{"avx2", CPU_AVX2}, {"avx512", CPU_AVX512BW}, {"neon", CPU_NEON}};
    for (const CiedeVariant& v : ciede_variants()) {
        for (const auto& need : NEEDS) {
            if (std::string_view(v.name) == need.name) {
                EXPECT_NE(v.needs & need.flag, 0u) << v.name;
                EXPECT_NE(select_ciede(~0u & ~need.flag), v.fn) << v.name;
            }
        }
    }
}

}  // namespace
