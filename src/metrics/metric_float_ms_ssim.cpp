// float_ms_ssim: libvmaf's MS-SSIM of luma over five scales, optionally in decibels.
#include <cmath>
#include <cstdlib>

#include "gauss_ssim.h"
#include "gauss_ssim_metrics.h"

namespace {

constexpr int32_t SCALES = 5;

// The exponents of the five scales (Wang, Simoncelli and Bovik): luminance counts only at the
// coarsest, contrast and structure at every one.
constexpr float LUMINANCE_EXPONENT[SCALES] = {0.0f, 0.0f, 0.0f, 0.0f, 0.1333f};
constexpr float DETAIL_EXPONENT[SCALES] = {0.0448f, 0.2856f, 0.3001f, 0.2363f, 0.1333f};

// The 9x9 low-pass filter (the 9/7 biorthogonal wavelet's) that makes each scale from the
// last, as libvmaf rounds it: symmetric in both directions and between them, so given by its
// weights at distances 0 .. 4 from the centre, row and column.
constexpr int32_t LOWPASS_TAPS = 9;
constexpr float LOWPASS_QUADRANT[5][5] = {
    {0.363505f, 0.160885f, -0.047149f, -0.010146f, 0.016114f},
    {0.160885f, 0.071207f, -0.020867f, -0.004490f, 0.007132f},
    {-0.047149f, -0.020867f, 0.006115f, 0.001316f, -0.002090f},
    {-0.010146f, -0.004490f, 0.001316f, 0.000283f, -0.000450f},
    {0.016114f, 0.007132f, -0.002090f, -0.000450f, 0.000714f},
};

struct FloatMsSsim {
    GaussSsimKernels kernels;
    SsimPlane luma;                 // samples set per frame
    int32_t width[SCALES];
    int32_t height[SCALES];
    float* planes[2][SCALES];       // scales 1 to 4 of each input; [0] unused
    float lowpass[LOWPASS_TAPS * LOWPASS_TAPS];
    Decimation halve;
    SsimPassScratch pass;
    DecimateScratch decimate;
    bool db;
    double db_cap;
    void* memory;
};

uint8_t* align64(void* p)
{
    return static_cast<uint8_t*>(p) + (64 - reinterpret_cast<uintptr_t>(p) % 64) % 64;
}

MetricState* open(const FrameFormat& format, const MetricOptions& options, const char** why)
{
    const int32_t w = format.width, h = format.height;
    // libvmaf asks each scale, found by halving and rounding down, to hold the window.
    if (w >> (SCALES - 1) < SSIM_WINDOW || h >> (SCALES - 1) < SSIM_WINDOW) {
        *why = "frames smaller than 176x176";
        return nullptr;
    }
    FloatMsSsim* s = static_cast<FloatMsSsim*>(std::calloc(1, sizeof(FloatMsSsim)));
    if (!s) {
        *why = "no memory";
        return nullptr;
    }
    s->kernels = select_gauss_ssim(options.cpu);
    s->luma = SsimPlane{nullptr, nullptr, w, h, format.sample_bytes,
                        float(1 << (format.depth - 8))};
    s->db = options.db;
    s->db_cap = ssim_db_cap(w, h, format.depth, options.clip_db);
    for (int32_t v = 0; v < LOWPASS_TAPS; v++) {
        for (int32_t u = 0; u < LOWPASS_TAPS; u++)
            s->lowpass[v * LOWPASS_TAPS + u] = LOWPASS_QUADRANT[std::abs(v - 4)][std::abs(u - 4)];
    }
    s->halve = Decimation{2, LOWPASS_TAPS, LOWPASS_TAPS / 2, s->lowpass};
    size_t plane_bytes[SCALES] = {};
    size_t bytes = ssim_pass_bytes(w) + decimate_bytes(w, s->halve);
    s->width[0] = w;
    s->height[0] = h;
    for (int32_t k = 1; k < SCALES; k++) {
        s->width[k] = decimated_size(s->width[k - 1], 2);
        s->height[k] = decimated_size(s->height[k - 1], 2);
        plane_bytes[k] =
            (size_t(s->width[k]) * size_t(s->height[k]) * sizeof(float) + 63) / 64 * 64;
        bytes += 2 * plane_bytes[k];
    }
    s->memory = std::malloc(bytes + 64);
    if (!s->memory) {
        std::free(s);
        *why = "no memory";
        return nullptr;
    }
    uint8_t* memory = align64(s->memory);
    place_ssim_pass(s->pass, memory, w);
    memory += ssim_pass_bytes(w);
    place_decimate(s->decimate, memory, w, s->halve);
    memory += decimate_bytes(w, s->halve);
    for (int32_t k = 1; k < SCALES; k++) {
        for (float** input : s->planes) {
            input[k] = reinterpret_cast<float*>(memory);
            memory += plane_bytes[k];
        }
    }
    return reinterpret_cast<MetricState*>(s);
}

void measure(MetricState* state, const uint8_t* ref, const uint8_t* trg, double* values)
{
    FloatMsSsim* s = reinterpret_cast<FloatMsSsim*>(state);
    double ms_ssim = 1.0;
    for (int32_t k = 0; k < SCALES; k++) {
        SsimPlane r = s->luma, t = s->luma;
        if (k == 0) {
            r.samples = ref;
            t.samples = trg;
        } else {
            r = SsimPlane{nullptr, s->planes[0][k], s->width[k], s->height[k], 4, 1.0f};
            t = SsimPlane{nullptr, s->planes[1][k], s->width[k], s->height[k], 4, 1.0f};
        }
        if (k + 1 < SCALES) {
            decimate_plane(r, s->halve, s->planes[0][k + 1], s->kernels, s->decimate);
            decimate_plane(t, s->halve, s->planes[1][k + 1], s->kernels, s->decimate);
        }
        const SsimSums sums = ssim_map_sums(r, t, s->kernels, s->pass);
        const double map_samples = double(int64_t(r.width - (SSIM_WINDOW - 1)) *
                                          int64_t(r.height - (SSIM_WINDOW - 1)));
        // The means of the scale are handed over as floats, then raised to their exponents.
        const float l = float(sums.l / map_samples);
        const float c = float(sums.c / map_samples);
        const float st = float(sums.s / map_samples);
        ms_ssim *= std::pow(double(l), double(LUMINANCE_EXPONENT[k])) *
                   std::pow(double(c), double(DETAIL_EXPONENT[k])) *
                   std::pow(double(st), double(DETAIL_EXPONENT[k]));
    }
    values[0] = s->db ? ssim_to_db(ms_ssim, s->db_cap) : ms_ssim;
}

void close(MetricState* state)
{
    FloatMsSsim* s = reinterpret_cast<FloatMsSsim*>(state);
    if (!s)
        return;
    std::free(s->memory);
    std::free(s);
}

}  // namespace

const Metric FLOAT_MS_SSIM_METRIC = {
    "float_ms_ssim", 1, {"float_ms_ssim"}, open, measure, nullptr, close,
};
