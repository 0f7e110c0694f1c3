// How far the Gaussian SSIM's convolutions are from what their arithmetic costs on this CPU.
// Each output of a pass is libvmaf's sum of 11 float products, each widened to double and added
// in double; to print libvmaf's digits every product must be rounded to float and the sums
// carried beyond float, so a product costs a float multiplication, a widening and a double
// addition, whatever the order. This times, on one row that stays in the L1 cache:
//   - every weighted_sum variant this CPU runs (11 taps over a 1910-sample row);
//   - on AVX-512, the same multiplications, widenings and additions with nothing else (no
//     pointers per tap, weights in registers): the floor of that operation mix;
//   - the double additions alone.
// and gives each in nanoseconds per product, and what it comes to per 1080p frame for
// float_ssim at full size (110 products per sample: 5 moments, 2 passes) and for
// float_ms_ssim (about 200: the map at five scales and the 9 x 9 low-pass of both inputs at
// four). Rounds run interleaved; the table gives medians.
// usage: weighted_sum_floor [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gauss_ssim_kernels.h"
#include "sqdiff.h"

#if FRMCMP_X86
#include "x86_target.h"
#endif

namespace {

constexpr int32_t TAPS = 11;
constexpr size_t ROW = 1920 - (TAPS - 1);
constexpr double SAMPLES_1080P = 1920.0 * 1080.0;
constexpr double SSIM_PRODUCTS = 110.0;
constexpr double MS_SSIM_PRODUCTS = 200.0;

volatile float sink;

#if FRMCMP_X86
#define FLOOR_AVX512 "avx512f,avx512bw,avx512dq"

FRMCMP_TARGET(FLOOR_AVX512) __m512d widen_hi(__m512 v)
{
    return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
}

// 32 outputs at a time: per tap two float multiplications, four widenings, four additions.
FRMCMP_TARGET(FLOOR_AVX512)
void products_floor(const float* in, size_t n, float* out)
{
    const __m512 w = _mm512_set1_ps(0.213006f);
    for (size_t i = 0; i + 32 <= n; i += 32) {
        __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int32_t t = 0; t < TAPS; t++) {
            const __m512 p0 = _mm512_mul_ps(_mm512_loadu_ps(in + i + t), w);
            const __m512 p1 = _mm512_mul_ps(_mm512_loadu_ps(in + i + 16 + t), w);
            a0 = _mm512_add_pd(a0, _mm512_cvtps_pd(_mm512_castps512_ps256(p0)));
            a1 = _mm512_add_pd(a1, widen_hi(p0));
            a2 = _mm512_add_pd(a2, _mm512_cvtps_pd(_mm512_castps512_ps256(p1)));
            a3 = _mm512_add_pd(a3, widen_hi(p1));
        }
        _mm256_storeu_ps(out + i, _mm512_cvtpd_ps(a0));
        _mm256_storeu_ps(out + i + 8, _mm512_cvtpd_ps(a1));
        _mm256_storeu_ps(out + i + 16, _mm512_cvtpd_ps(a2));
        _mm256_storeu_ps(out + i + 24, _mm512_cvtpd_ps(a3));
    }
}

// The additions alone, in eight chains so that their latency never binds.
FRMCMP_TARGET(FLOOR_AVX512)
void additions_floor(const float* in, size_t n, float* out)
{
    for (size_t i = 0; i + 32 <= n; i += 32) {
        const __m512d x = _mm512_cvtps_pd(_mm256_loadu_ps(in + i));
        __m512d a[8];
        for (__m512d& v : a)
            v = _mm512_setzero_pd();
        for (int32_t t = 0; t < TAPS; t++)
            for (int32_t k = 0; k < 4; k++)
                a[(t & 1) * 4 + k] = _mm512_add_pd(a[(t & 1) * 4 + k], x);
        for (int32_t k = 0; k < 4; k++)
            _mm256_storeu_ps(out + i + 8 * size_t(k),
                             _mm512_cvtpd_ps(_mm512_add_pd(a[k], a[k + 4])));
    }
}
#endif

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Config {
    std::string name;
    void (*run)(const float* in, const float* const* src, const float* weight, float* out);
    WeightedSumFn variant;
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    std::vector<float> in(ROW + TAPS + 64), out(ROW + 64);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = float((i * 37) % 256);
    const float* src[TAPS];
    float weight[TAPS];
    for (int32_t t = 0; t < TAPS; t++) {
        src[t] = in.data() + t;
        weight[t] = 0.01f * float(t + 1);
    }

    std::vector<Config> configs;
    const unsigned flags = cpu_flags();
    for (const GaussSsimVariant& v : gauss_ssim_variants())
        if ((v.needs & flags) == v.needs)
            configs.push_back({std::string("weighted_sum ") + v.name, nullptr,
                               v.kernels.weighted_sum});
#if FRMCMP_X86
    if ((flags & (CPU_AVX2 | CPU_AVX512BW)) == (CPU_AVX2 | CPU_AVX512BW)) {
        configs.push_back({"floor: multiply, widen, add", [](const float* i, const float* const*,
                                                             const float*, float* o) {
                               products_floor(i, ROW, o);
                           }, nullptr});
        configs.push_back({"floor: the additions alone", [](const float* i, const float* const*,
                                                            const float*, float* o) {
                               additions_floor(i, ROW, o);
                           }, nullptr});
    }
#endif

    constexpr int REPEATS = 20000;
    const double products = double(REPEATS) * double(ROW) * TAPS;
    std::vector<std::vector<double>> ns(configs.size());
    for (int r = 0; r < rounds; r++) {
        for (size_t k = 0; k < configs.size(); k++) {
            const Config& c = configs[(k + size_t(r)) % configs.size()];
            const double start = seconds();
            for (int i = 0; i < REPEATS; i++) {
                if (c.variant)
                    c.variant(src, weight, TAPS, ROW, out.data());
                else
                    c.run(in.data(), src, weight, out.data());
            }
            ns[(k + size_t(r)) % configs.size()].push_back((seconds() - start) / products * 1e9);
            sink = out[ROW / 2];
        }
    }
    printf("%-30s %12s %22s %22s\n", "", "ns/product", "float_ssim ms/frame",
           "float_ms_ssim ms/frame");
    for (size_t k = 0; k < configs.size(); k++) {
        std::vector<double>& v = ns[k];
        std::sort(v.begin(), v.end());
        const double median = v[v.size() / 2];
        printf("%-30s %12.4f %22.1f %22.1f\n", configs[k].name.c_str(), median,
               median * SSIM_PRODUCTS * SAMPLES_1080P * 1e-6,
               median * MS_SSIM_PRODUCTS * SAMPLES_1080P * 1e-6);
    }
    return 0;
}
