// PSNR-HVS: the record against values libvmaf printed for generated frames, what it refuses,
// which samples of odd chroma planes it reads, and every kernel variant this CPU runs bit-exact
// against the portable one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "kernel_choice_cases.h"
#include "metrics/metric_psnr_hvs.h"
#include "metrics/psnr_hvs_kernels.h"
#include "sqdiff.h"

namespace {

// A frame pair at byte offsets in its buffers (a Y4M frame may start at an odd one).
struct Pair {
    FrameFormat format;
    size_t at;
    std::vector<uint8_t> ref, trg;

    Pair(int32_t w, int32_t h, Chroma chroma, int32_t depth, size_t offset = 0)
        : format(make_format(w, h, chroma, depth, PeakKind::full)), at(offset),
          ref(format.frame_bytes + offset), trg(format.frame_bytes + offset)
    {
    }
    void put(std::vector<uint8_t>& frame, int p, int32_t x, int32_t y, uint32_t v)
    {
        const PlaneLayout& plane = format.planes[p];
        const size_t i = at + plane.offset + (size_t(y) * size_t(plane.width) + size_t(x)) *
                                                 size_t(format.sample_bytes);
        frame[i] = uint8_t(v);
        if (format.sample_bytes == 2)
            frame[i + 1] = uint8_t(v >> 8);
    }
};

struct Values {
    bool opened;
    std::string why;
    double v[4];
};

// The record's values for the pair's one frame, with the kernels that cpu allows.
Values measure(const Pair& pair, unsigned cpu)
{
    MetricOptions options{};
    options.cpu = cpu;
    const char* why = "";
    MetricState* s = PSNR_HVS_METRIC.open(pair.format, options, &why);
    Values r{s != nullptr, why, {0, 0, 0, 0}};
    if (s)
        PSNR_HVS_METRIC.measure(s, pair.ref.data() + pair.at, pair.trg.data() + pair.at, r.v);
    PSNR_HVS_METRIC.close(s);
    return r;
}

uint32_t next_random(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The frames of tests/psnr_hvs_record.py, drawn as its draw() draws them.
struct Case {
    int32_t width, height;
    Chroma chroma;
    int32_t depth;
    int mode;  // 0 noise, 1 texture, 2 checkerboard of extremes; see the script
    uint32_t amplitude;
    uint32_t seed;
};

constexpr Chroma C420 = Chroma::yuv420, C422 = Chroma::yuv422, C444 = Chroma::yuv444;

const Case CASES[] = {
    {8, 8, C444, 8, 0, 3, 1},       {16, 16, C420, 8, 1, 2, 2},     {22, 22, C420, 8, 0, 40, 3},
    {29, 17, C444, 8, 1, 5, 4},     {38, 24, C422, 8, 0, 9, 5},     {64, 48, C444, 8, 1, 1, 6},
    {64, 48, C420, 8, 2, 0, 7},     {40, 34, C420, 10, 0, 20, 8},   {48, 40, C422, 10, 1, 6, 9},
    {36, 36, C444, 10, 2, 0, 10},   {44, 30, C420, 12, 0, 300, 11}, {23, 31, C444, 12, 0, 7, 15},
    {32, 32, C444, 12, 1, 16, 12},  {50, 50, C420, 12, 2, 0, 13},   {24, 24, C420, 8, 1, 0, 14},
};
constexpr int FRAMES = 2;

// Both frames of a case; frames[f] is frame f.
std::vector<Pair> draw_case(const Case& c)
{
    std::vector<Pair> frames;
    const uint32_t top = (1u << c.depth) - 1;
    const int64_t a = int64_t(c.amplitude) << (c.depth - 8);
    uint32_t rng = c.seed;
    for (int frame = 0; frame < FRAMES; frame++) {
        frames.emplace_back(c.width, c.height, c.chroma, c.depth);
        Pair& pair = frames.back();
        for (int p = 0; p < 3; p++)
            for (int32_t y = 0; y < pair.format.planes[p].height; y++)
                for (int32_t x = 0; x < pair.format.planes[p].width; x++) {
                    uint32_t r, t;
                    if (c.mode == 0)
                        r = next_random(rng) % (top + 1);
                    else if (c.mode == 1)
                        r = uint32_t((x * 37 + y * 23 + (x * y) % 17 * 9 + p * 64 + frame * 5) %
                                     256 * int64_t(top + 1) / 256);
                    else
                        r = (x / 3 + y / 2) % 2 ? top : 0;
                    if (c.mode == 2) {
                        t = next_random(rng) % 2 ? top - r : r;
                    } else {
                        const int64_t v = int64_t(r) + next_random(rng) % (2 * a + 1) - a;
                        t = uint32_t(v < 0 ? 0 : v > top ? top : v);
                    }
                    pair.put(pair.ref, p, x, y, r);
                    pair.put(pair.trg, p, x, y, t);
                }
    }
    return frames;
}

// What libvmaf printed for each frame of each case: psnr_hvs_y, _cb, _cr and psnr_hvs.
// Recorded by tests/psnr_hvs_record.py, which says how to record again.
struct Recorded {
    int case_index, frame;
    const char* values[4];
};
const Recorded RECORDED[] = {
    {0, 0, {"62.005589", "inf", "53.984852", "60.440167"}},
    {0, 1, {"62.005589", "51.024369", "50.463027", "56.589869"}},
    {1, 0, {"58.483764", "inf", "inf", "59.452864"}},
    {1, 1, {"61.036489", "60.566794", "53.984852", "59.517879"}},
    {2, 0, {"25.930658", "28.046647", "22.755167", "25.640122"}},
    {2, 1, {"25.482475", "42.593303", "25.192298", "25.897529"}},
    {3, 0, {"51.825720", "49.774982", "51.712415", "51.560407"}},
    {3, 1, {"55.473464", "50.103794", "46.914476", "52.773782"}},
    {4, 0, {"47.607061", "43.406760", "43.781716", "46.453178"}},
    {4, 1, {"47.173314", "47.356762", "46.766916", "47.148744"}},
    {5, 0, {"62.994843", "60.109220", "57.738977", "61.757116"}},
    {5, 1, {"59.159193", "59.317408", "56.573921", "58.833906"}},
    {6, 0, {"5.438803", "5.685700", "5.320341", "5.450811"}},
    {6, 1, {"5.515448", "6.224883", "6.068548", "5.634448"}},
    {7, 0, {"34.579058", "44.592910", "35.894656", "35.115354"}},
    {7, 1, {"36.265539", "35.648805", "34.128450", "35.936007"}},
    {8, 0, {"51.674869", "50.813163", "52.756145", "51.675273"}},
    {8, 1, {"49.537842", "49.288965", "46.303635", "49.059334"}},
    {9, 0, {"4.519095", "5.414913", "6.084061", "4.736811"}},
    {9, 1, {"4.483512", "5.514196", "5.776531", "4.692019"}},
    {10, 0, {"9.312203", "10.086733", "10.629489", "9.500805"}},
    {10, 1, {"9.857418", "11.697215", "10.850052", "10.102942"}},
    {11, 0, {"51.503869", "48.804270", "50.982722", "51.094125"}},
    {11, 1, {"50.446548", "50.202643", "45.396098", "49.562708"}},
    {12, 0, {"38.980694", "41.566055", "37.138325", "38.946177"}},
    {12, 1, {"41.342393", "40.990520", "38.511475", "40.927097"}},
    {13, 0, {"4.998608", "6.003567", "5.484451", "5.136454"}},
    {13, 1, {"4.778017", "5.739183", "5.156275", "4.902225"}},
    {14, 0, {"inf", "inf", "inf", "inf"}},
    {14, 1, {"inf", "inf", "inf", "inf"}},
};

// Whether a value printed with "%.6f" is the recorded text or one unit of its last digit away.
bool agrees(double v, const char* recorded)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    if (std::strcmp(text, recorded) == 0)
        return true;
    if (std::isinf(v) || std::isnan(v) || std::strcmp(recorded, "inf") == 0)
        return false;
    return std::fabs(std::round(v * 1e6) - std::round(std::atof(recorded) * 1e6)) <= 1;
}

uint64_t bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The variants this CPU runs, the portable one first.
std::vector<HvsVariant> runnable()
{
    std::vector<HvsVariant> out;
    const unsigned flags = cpu_flags();
    for (const HvsVariant& v : hvs_variants())
        if ((v.needs & flags) == v.needs)
            out.push_back(v);
    return out;
}

}  // namespace

// Every frame of every case gives what libvmaf printed, with each variant this CPU runs; 8 to
// 12 bits, the three layouts, odd sizes, noise, texture, extremes and identical frames.
TEST(PsnrHvs, ValuesLibvmafPrinted)
{
    for (const HvsVariant& variant : runnable()) {
        for (const Recorded& rec : RECORDED) {
            const std::vector<Pair> frames = draw_case(CASES[rec.case_index]);
            const Values got = measure(frames[size_t(rec.frame)], variant.needs);
            ASSERT_TRUE(got.opened) << got.why;
            for (int i = 0; i < 4; i++)
                EXPECT_TRUE(agrees(got.v[i], rec.values[i]))
                    << variant.name << ": case " << rec.case_index << " frame " << rec.frame
                    << " value " << PSNR_HVS_METRIC.values[i] << ": " << got.v[i]
                    << " against " << rec.values[i];
        }
    }
}

// The record's name and value names, in libvmaf's order.
TEST(PsnrHvs, Names)
{
    EXPECT_STREQ(PSNR_HVS_METRIC.name, "psnr_hvs");
    ASSERT_EQ(PSNR_HVS_METRIC.value_count, 4);
    const char* names[] = {"psnr_hvs_y", "psnr_hvs_cb", "psnr_hvs_cr", "psnr_hvs"};
    for (int i = 0; i < 4; i++)
        EXPECT_STREQ(PSNR_HVS_METRIC.values[i], names[i]);
    EXPECT_EQ(PSNR_HVS_METRIC.finish, nullptr);
}

// A flat block against another flat block differs in the DC coefficient alone, which no masking
// reduces: each plane scores -10 log10((D · csf[0])² / 64 / M²) for the difference D of the DC
// coefficients, an integer within 2 of 8 times the sample difference (the integer DCT rounds),
// the same in each plane; and the combined value mixes the linear scores.
TEST(PsnrHvs, FlatBlocksWorkedOut)
{
    struct Flat {
        int32_t depth;
        uint32_t ref, trg;
    };
    const Flat flats[] = {{8, 0, 255}, {8, 100, 103}, {10, 1023, 0}, {12, 7, 4095}};
    const double csf0[3] = {1.6193873005, 1.91113096927, 2.03871978502};
    for (const Flat& f : flats) {
        Pair pair(8, 8, C444, f.depth);
        for (int p = 0; p < 3; p++)
            for (int32_t y = 0; y < 8; y++)
                for (int32_t x = 0; x < 8; x++) {
                    pair.put(pair.ref, p, x, y, f.ref);
                    pair.put(pair.trg, p, x, y, f.trg);
                }
        const Values got = measure(pair, 0);
        ASSERT_TRUE(got.opened);
        const double m = double((1 << f.depth) - 1);
        const double d = 8.0 * std::fabs(double(f.ref) - double(f.trg));
        double score[3], dc[3];
        for (int p = 0; p < 3; p++) {
            score[p] = std::pow(10, got.v[p] / -10);
            dc[p] = std::sqrt(score[p] * 64 * m * m) / csf0[p];
            EXPECT_NEAR(dc[p], std::round(dc[p]), 1e-6 * d) << f.depth << " " << p;  // float
            EXPECT_LE(std::round(dc[p]), d) << f.depth << " " << p;
            EXPECT_GE(std::round(dc[p]), d - 2) << f.depth << " " << p;
            EXPECT_EQ(std::round(dc[p]), std::round(dc[0])) << f.depth << " " << p;
        }
        EXPECT_NEAR(got.v[3], -10 * std::log10(0.8 * score[0] + 0.1 * (score[1] + score[2])),
                    2e-6);
    }
}

// Open refuses depths above 12 bits and any plane without a whole 8x8 block; the chroma planes
// are measured (width >> 1) wide and, for 4:2:0, (height >> 1) high, as libvmaf has them.
TEST(PsnrHvs, WhatOpenRefuses)
{
    struct Shape {
        int32_t w, h;
        Chroma chroma;
        int32_t depth;
        const char* why;  // null: opens
    };
    const char* small = "a plane smaller than 8x8";
    const Shape shapes[] = {
        {8, 8, C444, 12, nullptr},   {8, 8, C444, 14, "more than 12 bits"},
        {64, 64, C420, 16, "more than 12 bits"},
        {8, 8, C444, 9, nullptr},    {7, 8, C444, 8, small},   {8, 7, C444, 8, small},
        {16, 16, C420, 8, nullptr},  {17, 17, C420, 8, nullptr}, {15, 16, C420, 8, small},
        {16, 15, C420, 8, small},    {16, 8, C422, 10, nullptr}, {15, 8, C422, 8, small},
        {16, 7, C422, 8, small},
    };
    for (const Shape& s : shapes) {
        const Values got = measure(Pair(s.w, s.h, s.chroma, s.depth), cpu_flags());
        EXPECT_EQ(got.opened, s.why == nullptr) << s.w << "x" << s.h << " " << s.depth;
        if (s.why) {
            EXPECT_EQ(got.why, s.why) << s.w << "x" << s.h;
        }
    }
}

// A 4:2:0 frame of 29x17 has chroma planes of 15x9, of which 14x8 are measured: one block
// across, columns 0 to 7, where 15 columns would hold a second one, columns 7 to 14. A change
// in columns 8 to 14 or in the last row leaves the values as they are; one in the block does not.
TEST(PsnrHvs, OddChromaPlanesLeaveTheirLastColumnAndRow)
{
    Pair pair(29, 17, C420, 8);
    uint32_t rng = 5;
    for (size_t i = 0; i < pair.ref.size(); i++) {
        pair.ref[i] = uint8_t(next_random(rng));
        pair.trg[i] = uint8_t(pair.ref[i] + next_random(rng) % 9 - 4);
    }
    const Values base = measure(pair, 0);
    ASSERT_TRUE(base.opened);
    for (int p = 1; p < 3; p++) {
        struct Spot {
            int32_t x, y;
            bool counts;
        };
        const Spot spots[] = {{14, 3, false}, {13, 3, false}, {8, 0, false}, {2, 8, false},
                              {14, 8, false}, {7, 3, true}, {2, 7, true}};
        for (const Spot& s : spots) {
            Pair changed = pair;
            changed.put(changed.trg, p, s.x, s.y, 255);
            changed.put(changed.ref, p, s.x, s.y, 0);
            const Values got = measure(changed, 0);
            EXPECT_EQ(bits(got.v[p]) != bits(base.v[p]), s.counts)
                << "plane " << p << " at " << s.x << "," << s.y;
            EXPECT_EQ(bits(got.v[0]), bits(base.v[0]));
        }
    }
}

// Every variant writes the reference's terms to the bit, for groups of 1 to 16 blocks, 8-bit
// and 16-bit samples of 9 to 16 bits at even and odd addresses, on random samples, small
// differences, extremes and flat blocks; and nothing for the blocks a group does not have.
TEST(PsnrHvsKernels, VariantsMatchTheReference)
{
    const std::vector<HvsVariant> variants = runnable();
    const HvsVariant& reference = variants[0];
    ASSERT_STREQ(reference.name, "c");
    std::mt19937 engine(30);
    const auto gen = [&] { return uint32_t(engine()); };
    HvsWeights weights{};
    for (int k = 0; k < HVS_COEFFS; k++) {
        weights.csf[k] = 0.1f + float(k % 11) * 0.23f;
        weights.mask[k] = float((double(weights.csf[k]) * 0.3885746225901003) *
                                (double(weights.csf[k]) * 0.3885746225901003));
    }
    // 16: any sample a file of 9 to 12 bits may hold, beyond the depth's largest, where the
    // DCT's products and the coefficients' squares pass 2^31 and wrap: the reference runs them
    // without undefined behaviour (the sanitizer build checks), and the variants wrap alike.
    const int32_t depths[] = {8, 9, 10, 12, 16};
    for (int32_t depth : depths) {
        const uint32_t top = (1u << depth) - 1;
        const size_t bytes = depth > 8 ? 2 : 1;
        for (size_t blocks = 1; blocks <= HVS_GROUP; blocks++) {
            for (int kind = 0; kind < 5; kind++) {
                const size_t width = HVS_STEP * blocks + 1;
                const size_t offset = blocks % 2;  // odd addresses for half the rows
                const size_t stride = width * bytes + 3;
                std::vector<uint8_t> ref(offset + HVS_BLOCK * stride), trg(ref.size());
                for (size_t row = 0; row < HVS_BLOCK; row++)
                    for (size_t col = 0; col < width; col++) {
                        uint32_t r = 0, t = 0;
                        switch (kind) {
                        case 0:  // random
                            r = gen() & top;
                            t = gen() & top;
                            break;
                        case 1:  // small differences
                            r = gen() & top;
                            t = uint32_t(std::clamp(int64_t(r) + int64_t(gen() % 7) - 3,
                                                    int64_t(0), int64_t(top)));
                            break;
                        case 2:  // extremes
                            r = gen() % 2 ? top : 0;
                            t = gen() % 2 ? top : 0;
                            break;
                        case 3:  // top against 0: flat blocks
                            r = top;
                            break;
                        default:  // blocks flat but for a step, against flat blocks
                            r = col % 7 < 3 ? top : 1;
                            t = 2;
                            break;
                        }
                        const size_t i = offset + row * stride + col * bytes;
                        ref[i] = uint8_t(r);
                        trg[i] = uint8_t(t);
                        if (bytes == 2) {
                            ref[i + 1] = uint8_t(r >> 8);
                            trg[i + 1] = uint8_t(t >> 8);
                        }
                    }
                std::vector<float> want(HVS_GROUP_TERMS, -1.f), got(want.size());
                const auto fn = [&](const HvsKernels& k) {
                    return bytes == 1 ? k.terms8 : k.terms16;
                };
                fn(reference.kernels)(ref.data() + offset, trg.data() + offset, stride, blocks,
                                      weights, want.data());
                for (const HvsVariant& v : variants) {
                    std::fill(got.begin(), got.end(), -1.f);
                    fn(v.kernels)(ref.data() + offset, trg.data() + offset, stride, blocks,
                                  weights, got.data());
                    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)),
                              0)
                        << v.name << ": " << depth << " bits, " << blocks << " blocks, kind "
                        << kind;
                }
            }
        }
    }
}

// The whole record with each variant gives the reference's doubles to the bit, on frames at an
// odd address whose planes end inside a group of blocks.
TEST(PsnrHvsKernels, RecordWithEachVariant)
{
    struct Shape {
        int32_t w, h;
        Chroma chroma;
        int32_t depth;
    };
    const Shape shapes[] = {{130, 40, C420, 8}, {123, 37, C444, 10}, {250, 20, C422, 12},
                            {64, 64, C420, 9}};
    for (const Shape& s : shapes) {
        Pair pair(s.w, s.h, s.chroma, s.depth, 1);
        uint32_t rng = 77;
        const uint32_t top = (1u << s.depth) - 1;
        for (int p = 0; p < 3; p++)
            for (int32_t y = 0; y < pair.format.planes[p].height; y++)
                for (int32_t x = 0; x < pair.format.planes[p].width; x++) {
                    const uint32_t r = (uint32_t(x * 9 + y * 4) + next_random(rng) % 64) & top;
                    pair.put(pair.ref, p, x, y, r);
                    pair.put(pair.trg, p, x, y, (r + next_random(rng) % 17) & top);
                }
        const Values want = measure(pair, 0);
        for (const HvsVariant& v : runnable()) {
            const Values got = measure(pair, v.needs);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(bits(got.v[i]), bits(want.v[i]))
                    << v.name << " " << s.w << "x" << s.h << " value " << i;
        }
    }
}

// The variant chosen from the CPU's flags: the fastest one whose every need is among them. AVX2
// alone gives AVX2's, AVX-512 (which its variant uses with AVX2) without AVX2 the portable one.
TEST(PsnrHvsKernels, ChoiceFromFlags)
{
    const auto name = [](const HvsKernels& k) {
        for (const HvsVariant& v : hvs_variants())
            if (v.kernels.terms8 == k.terms8 && v.kernels.terms16 == k.terms16 &&
                v.kernels.add == k.add)
                return std::string(v.name);
        return std::string("(not a listed variant)");
    };
    for (const KernelChoiceCase& c : FLOAT_KERNEL_CHOICES)
        EXPECT_EQ(name(select_hvs(c.flags)), expected_choice(c)) << "flags " << c.flags;
}

namespace {

float add_one_by_one(float sum, const float* terms, size_t blocks)
{
    for (size_t b = 0; b < blocks; b++)
        for (size_t k = 0; k < HVS_COEFFS; k++)
            sum += terms[HVS_GROUP * k + b];
    return sum;
}

uint32_t float_bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace

// Adding a group's terms gives the float that adding them one by one gives, to the bit: from
// 0, a subnormal and sums of every size against terms of every size; sums just below a power
// of two, which the group crosses; terms that are exactly half a unit of the sum (ties, both
// ways of rounding), and a unit and a half; zeros; terms of 2^22 units and more.
TEST(PsnrHvsKernels, AddTermsAsOneByOne)
{
    std::mt19937 engine(31);
    const auto uniform = [&] { return float(engine() >> 8) * 0x1p-24f; };
    float terms[HVS_GROUP_TERMS];
    int checked = 0;
    const float sums[] = {0.f, 0x1p-140f, 1e-30f, 0.75f, 1.f, 3.f, 1000.f, 0x1p24f, 1e12f,
                          std::nextafter(2.f, 0.f), std::nextafter(65536.f, 0.f), 1e35f};
    for (float start : sums) {
        for (int kind = 0; kind < 8; kind++) {
            const float unit = start > 0 ? std::nextafter(start, 1e38f) - start : 0x1p-149f;
            for (float& t : terms) {
                switch (kind) {
                case 0:  // small against the sum
                    t = uniform() * unit * 64;
                    break;
                case 1:  // about the sum's size
                    t = uniform() * (start + 1);
                    break;
                case 2:  // half units: ties
                    t = unit / 2 * float(engine() % 3);
                    break;
                case 3:  // a unit and a half, or zero
                    t = engine() % 2 ? unit * 1.5f : 0.f;
                    break;
                case 4:  // around 2^22 units
                    t = unit * float(4194304 - 2 + int(engine() % 5));
                    break;
                case 5:  // all zero
                    t = 0;
                    break;
                case 6:  // terms of every size
                    t = std::ldexp(uniform(), int(engine() % 60) - 40);
                    break;
                default:  // tiny
                    t = uniform() * unit / 1024;
                    break;
                }
            }
            for (size_t blocks : {size_t(1), size_t(7), HVS_GROUP}) {
                const float want = add_one_by_one(start, terms, blocks);
                for (const HvsVariant& v : runnable()) {
                    const float got = v.kernels.add(start, terms, blocks);
                    EXPECT_EQ(float_bits(got), float_bits(want))
                        << v.name << ": from " << start << ", kind " << kind << ", " << blocks
                        << " blocks: " << got << " against " << want;
                    checked++;
                }
            }
        }
    }
    // Long runs that climb through many binades, as a plane's sum does.
    for (const HvsVariant& v : runnable()) {
        for (int run = 0; run < 3; run++) {
            float want = 0, got = 0;
            for (int group = 0; group < 600; group++) {
                const size_t blocks = group % 5 ? HVS_GROUP : size_t(group % 16 + 1);
                for (float& t : terms)
                    t = engine() % 4 == 0 ? 0.f : uniform() * float(1 << (run * 3));
                want = add_one_by_one(want, terms, blocks);
                got = v.kernels.add(got, terms, blocks);
                ASSERT_EQ(float_bits(got), float_bits(want))
                    << v.name << ": run " << run << " group " << group;
            }
        }
    }
    EXPECT_GT(checked, 0);
}
