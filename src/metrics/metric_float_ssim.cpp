// float_ssim: libvmaf's SSIM of luma with the 11x11 Gaussian window, optionally in decibels.
#include <cstdlib>

#include "gauss_ssim.h"
#include "gauss_ssim_metrics.h"

namespace {

// open fills this once per pair with the luma template, the shrink setup and one block of scratch,
// which measure then reuses for every frame.
struct FloatSsim {
    GaussSsimKernels kernels;
    SsimPlane luma;         // samples set per frame
    int32_t scale;          // 1: the frame's own luma; more: shrunk by a box filter first
    // A decimation by scale, with scale taps and its centre at scale / 2; its weight pointer stays
    // null until open places the weight table.
    Decimation box;
    float* shrunk[2];       // the two shrunk planes, when scale > 1
    int32_t shrunk_width;
    int32_t shrunk_height;
    SsimPassScratch pass;
    DecimateScratch decimate;
    bool db;
    double db_cap;
    float box_weight;
    void* memory;
};

// libvmaf's automatic factor: min(width, height) / 256 rounded half up, at least 1.
int32_t automatic_scale(int32_t width, int32_t height)
{
    // Examples: 1920x1080 gives (1080 + 128) / 256 = 4; a side of 384 gives 2, since 1.5 rounds
    // up; 352x288 gives 1.
    const int32_t side = width < height ? width : height;
    const int32_t scale = (side + 128) / 256;
    return scale > 1 ? scale : 1;
}

uint8_t* align64(void* p)
{
    // Advances p by 0 to 63 bytes to the next multiple of 64; the outer % 64 leaves an aligned p
    // where it is, and the 64 extra bytes allocated cover the advance.
    return static_cast<uint8_t*>(p) + (64 - reinterpret_cast<uintptr_t>(p) % 64) % 64;
}

MetricState* open(const FrameFormat& format, const MetricOptions& options, const char** why)
{
    const int32_t w = format.width, h = format.height;
    // An ssim_scale of 0 or less asks for the automatic factor.
    const int32_t scale = options.ssim_scale > 0 ? options.ssim_scale : automatic_scale(w, h);
    const int32_t sw = decimated_size(w, scale), sh = decimated_size(h, scale);
    // Each shrunk side must hold the window, so the count of window positions that measure
    // computes is at least 1.
    if (sw < SSIM_WINDOW || sh < SSIM_WINDOW) {
        *why = scale == 1 ? "frames smaller than 11x11"
                          : "frames smaller than the 11x11 window once shrunk";
        return nullptr;
    }
    // calloc leaves shrunk and box.weight null when scale is 1, where they are never set.
    FloatSsim* s = static_cast<FloatSsim*>(std::calloc(1, sizeof(FloatSsim)));
    if (!s) {
        *why = "no memory";
        return nullptr;
    }
    s->kernels = select_gauss_ssim(options.cpu);
    s->luma = SsimPlane{nullptr, nullptr, w, h, format.sample_bytes,
                        float(1 << (format.depth - 8))};
    s->scale = scale;
    s->shrunk_width = sw;
    s->shrunk_height = sh;
    s->db = options.db;
    s->db_cap = ssim_db_cap(w, h, format.depth, options.clip_db);
    // A box of scale x scale, each weight 1 / scale² in float, centred as libvmaf centres it.
    s->box_weight = 1.0f / float(scale * scale);
    s->box = Decimation{scale, scale, scale / 2, nullptr};
    // The block holds the pass scratch for the shrunk width, then, only when shrinking, two shrunk
    // planes and the weight table, both rounded up to 64 bytes, and the decimation scratch for the
    // full width.
    const size_t pass_bytes = ssim_pass_bytes(sw);
    size_t bytes = pass_bytes;
    size_t plane_bytes = 0, weight_bytes = 0, decimate_offset = 0;
    if (scale > 1) {
        plane_bytes = (size_t(sw) * size_t(sh) * sizeof(float) + 63) / 64 * 64;
        weight_bytes = (size_t(scale) * size_t(scale) * sizeof(float) + 63) / 64 * 64;
        decimate_offset = bytes + 2 * plane_bytes + weight_bytes;
        bytes = decimate_offset + decimate_bytes(w, s->box);
    }
    s->memory = std::malloc(bytes + 64);
    if (!s->memory) {
        std::free(s);
        *why = "no memory";
        return nullptr;
    }
    uint8_t* memory = align64(s->memory);
    place_ssim_pass(s->pass, memory, sw);
    if (scale > 1) {
        s->shrunk[0] = reinterpret_cast<float*>(memory + pass_bytes);
        s->shrunk[1] = reinterpret_cast<float*>(memory + pass_bytes + plane_bytes);
        float* weight = reinterpret_cast<float*>(memory + pass_bytes + 2 * plane_bytes);
        for (int32_t i = 0; i < scale * scale; i++)
            weight[i] = s->box_weight;
        s->box.weight = weight;
        place_decimate(s->decimate, memory + decimate_offset, w, s->box);
    }
    return reinterpret_cast<MetricState*>(s);
}

void measure(MetricState* state, const uint8_t* ref, const uint8_t* trg, double* values)
{
    FloatSsim* s = reinterpret_cast<FloatSsim*>(state);
    // Copies of the template take this frame's samples, so the state itself stays as open left it.
    SsimPlane r = s->luma, t = s->luma;
    r.samples = ref;
    t.samples = trg;
    if (s->scale > 1) {
        decimate_plane(r, s->box, s->shrunk[0], s->kernels, s->decimate);
        decimate_plane(t, s->box, s->shrunk[1], s->kernels, s->decimate);
        r = SsimPlane{nullptr, s->shrunk[0], s->shrunk_width, s->shrunk_height, 4, 1.0f};
        t = SsimPlane{nullptr, s->shrunk[1], s->shrunk_width, s->shrunk_height, 4, 1.0f};
    }
    const SsimSums sums = ssim_map_sums(r, t, s->kernels, s->pass);
    // The window positions are width - 10 by height - 10 for the 11-sample window, for example 470
    // x 260 for a 480x270 plane; the product is taken in 64 bits.
    const double map_samples =
        double(int64_t(r.width - (SSIM_WINDOW - 1)) * int64_t(r.height - (SSIM_WINDOW - 1)));
    // libvmaf hands the mean over as a float.
    const double ssim = double(float(sums.lcs / map_samples));
    values[0] = s->db ? ssim_to_db(ssim, s->db_cap) : ssim;
}

void close(MetricState* state)
{
    FloatSsim* s = reinterpret_cast<FloatSsim*>(state);
    if (!s)
        return;
    std::free(s->memory);
    std::free(s);
}

}  // namespace

const Metric FLOAT_SSIM_METRIC = {
    "float_ssim", 1, {"float_ssim"}, open, measure, nullptr, close,
};
