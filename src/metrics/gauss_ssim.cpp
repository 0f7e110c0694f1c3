// The Gaussian SSIM map of two planes a row at a time, and the decimation of a plane.
#include "gauss_ssim.h"

#include <cmath>

namespace {

// The 11-tap Gaussian (σ = 1.5) that the window is made of, as libvmaf rounds it.
constexpr float GAUSS[SSIM_WINDOW] = {0.001028f, 0.007599f, 0.036001f, 0.109361f,
                                      0.213006f, 0.266012f, 0.213006f, 0.109361f,
                                      0.036001f, 0.007599f, 0.001028f};

// The five filtered quantities are ref, target, ref², target² and ref·target.
constexpr int32_t MOMENTS = 5;
constexpr size_t ALIGN = 64;

size_t aligned(size_t bytes)
{
    // Rounds up to a multiple of ALIGN, so 100 bytes becomes 128 and 128 stays 128.
    return (bytes + ALIGN - 1) / ALIGN * ALIGN;
}

size_t float_bytes(size_t n)
{
    return aligned(n * sizeof(float));
}

// Hands out consecutive aligned regions of one block of memory.
struct Carver {
    // Nothing checks the end of the block, so it must be at least the size that the matching
    // *_bytes function returns.
    uint8_t* next;
    float* floats(size_t n)
    {
        float* p = reinterpret_cast<float*>(next);
        next += float_bytes(n);
        return p;
    }
};

// An index mirrored at the edges of [0, size): −1 is 0, size is size − 1. One mirroring is
// enough for every index the filters reach.
int32_t mirror(int32_t i, int32_t size)
{
    if (i < 0)
        return -1 - i;
    if (i >= size)
        return 2 * size - 1 - i;
    return i;
}

// Row y of a plane in float: the float plane's own row, or the samples converted into out.
const float* plane_row(const SsimPlane& p, int32_t y, float* out)
{
    const size_t w = size_t(p.width);
    // A null samples pointer means the plane is already float; its own row is returned and out is
    // left untouched.
    if (!p.samples)
        return p.floats + size_t(y) * w;
    if (p.sample_bytes == 1) {
        const uint8_t* row = p.samples + size_t(y) * w;
        for (size_t i = 0; i < w; i++)
            out[i] = float(row[i]);
    } else {
        // 16-bit samples are two bytes little-endian and scaled by p.divisor, while 8-bit samples
        // are not scaled.
        const uint8_t* row = p.samples + size_t(y) * w * 2;
        for (size_t i = 0; i < w; i++)
            out[i] = float(uint32_t(row[2 * i]) | uint32_t(row[2 * i + 1]) << 8) / p.divisor;
    }
    return out;
}

}  // namespace

int32_t decimated_size(int32_t size, int32_t step)
{
    // An odd size adds one: 1081 at step 2 gives 540 + 1 = 541, and 1080 gives 540.
    return size / step + (size & 1);
}

size_t ssim_pass_bytes(int32_t max_width)
{
    // mw is the width of the valid map, 10 less than the row width, so max_width must be at least
    // SSIM_WINDOW or mw wraps around.
    const size_t w = size_t(max_width), mw = w - (SSIM_WINDOW - 1);
    // Five full rows (two converted rows and three products), an 11 × 5 ring of map-width rows,
    // then five moment rows, in the order place_ssim_pass carves them.
    return 5 * float_bytes(w) + SSIM_WINDOW * MOMENTS * float_bytes(mw) +
           MOMENTS * float_bytes(mw);
}

void place_ssim_pass(SsimPassScratch& s, void* memory, int32_t max_width)
{
    const size_t w = size_t(max_width), mw = w - (SSIM_WINDOW - 1);
    Carver c{static_cast<uint8_t*>(memory)};
    s.ref_row = c.floats(w);
    s.trg_row = c.floats(w);
    for (float*& p : s.products)
        p = c.floats(w);
    // The ring is one region of 55 rows, each padded to float_bytes(mw), and it is addressed
    // through the ring lambda in ssim_map_sums.
    s.ring = reinterpret_cast<float*>(c.next);
    c.next += SSIM_WINDOW * MOMENTS * float_bytes(mw);
    for (float*& p : s.moments)
        p = c.floats(mw);
    s.max_width = max_width;
}

namespace {

size_t slot_floats(int32_t max_width, const Decimation& d)
{
    // Each phase holds the out_width + (taps − 1) / step inputs that the output row reaches.
    const size_t out = size_t(decimated_size(max_width, d.step));
    // Each phase row is padded to ALIGN on its own. Example: width 1920, step 2, taps 3 gives 960
    // + 1 = 961 floats, padded to 3904 bytes, so 1952 floats per slot.
    return size_t(d.step) * aligned((out + size_t((d.taps - 1) / d.step)) * sizeof(float)) /
           sizeof(float);
}

int32_t cache_slots(const Decimation& d)
{
    // A power of two, so that y & (slots − 1) is y mod slots; taps 5 gives 16.
    int32_t slots = 1;
    while (slots < 2 * d.taps)
        slots *= 2;
    return slots;
}

}  // namespace

size_t decimate_bytes(int32_t max_width, const Decimation& d)
{
    const size_t slots = size_t(cache_slots(d));
    // Converted row, row cache, one tag per slot, and taps² source pointers, in place_decimate's
    // order.
    return float_bytes(size_t(max_width)) + slots * slot_floats(max_width, d) * sizeof(float) +
           aligned(slots * sizeof(int32_t)) +
           aligned(size_t(d.taps) * size_t(d.taps) * sizeof(float*));
}

void place_decimate(DecimateScratch& s, void* memory, int32_t max_width, const Decimation& d)
{
    Carver c{static_cast<uint8_t*>(memory)};
    s.max_width = max_width;
    s.slots = cache_slots(d);
    s.slot_floats = slot_floats(max_width, d);
    s.row = c.floats(size_t(max_width));
    s.cache = reinterpret_cast<float*>(c.next);
    c.next += size_t(s.slots) * s.slot_floats * sizeof(float);
    s.cached_row = reinterpret_cast<int32_t*>(c.next);
    c.next += aligned(size_t(s.slots) * sizeof(int32_t));
    s.src = reinterpret_cast<const float**>(c.next);
}

SsimSums ssim_map_sums(const SsimPlane& ref, const SsimPlane& trg,
                       const GaussSsimKernels& kernels, SsimPassScratch& s)
{
    const size_t w = size_t(ref.width);
    const size_t mw = w - (SSIM_WINDOW - 1);
    const size_t ring_row = float_bytes(mw) / sizeof(float);
    // Row y reuses the group of row y − 11, which the vertical window top..y no longer reaches.
    const auto ring = [&](int32_t row, int32_t moment) {
        return s.ring + (size_t(row % SSIM_WINDOW) * MOMENTS + size_t(moment)) * ring_row;
    };
    SsimSums sums{0.0, 0.0, 0.0, 0.0};
    const float* src[SSIM_WINDOW];
    for (int32_t y = 0; y < ref.height; y++) {
        const float* x_row = plane_row(ref, y, s.ref_row);
        const float* y_row = plane_row(trg, y, s.trg_row);
        for (size_t i = 0; i < w; i++) {
            s.products[0][i] = x_row[i] * x_row[i];
            s.products[1][i] = y_row[i] * y_row[i];
            s.products[2][i] = x_row[i] * y_row[i];
        }
        // The horizontal pass of this row, for each of the five quantities.
        const float* inputs[MOMENTS] = {x_row, y_row, s.products[0], s.products[1],
                                        s.products[2]};
        for (int32_t m = 0; m < MOMENTS; m++) {
            // src[t] starts t samples in, so output i weights inputs i..i+10. There is no edge
            // padding, so the map loses 10 columns and later 10 rows.
            for (int32_t t = 0; t < SSIM_WINDOW; t++)
                src[t] = inputs[m] + t;
            kernels.weighted_sum(src, GAUSS, SSIM_WINDOW, mw, ring(y, m));
        }
        // The first ten rows only fill the ring.
        if (y < SSIM_WINDOW - 1)
            continue;
        // The vertical pass over the last 11 rows gives one row of the map.
        const int32_t top = y - (SSIM_WINDOW - 1);
        for (int32_t m = 0; m < MOMENTS; m++) {
            for (int32_t t = 0; t < SSIM_WINDOW; t++)
                src[t] = ring(top + t, m);
            kernels.weighted_sum(src, GAUSS, SSIM_WINDOW, mw, s.moments[m]);
        }
        const SsimMoments moments{s.moments[0], s.moments[1], s.moments[2], s.moments[3],
                                  s.moments[4]};
        kernels.terms(moments, mw, sums);
    }
    return sums;
}

namespace {

// Input row y split into its step phases: phase j holds the samples at step·m + j − offset.
const float* phases_of_row(const SsimPlane& in, const Decimation& d, int32_t y,
                           DecimateScratch& s)
{
    // A tag of −1, set by decimate_plane, matches no row, so each slot is filled on first use.
    const int32_t slot = y & (s.slots - 1);
    float* phases = s.cache + size_t(slot) * s.slot_floats;
    if (s.cached_row[slot] == y)
        return phases;
    const float* row = plane_row(in, y, s.row);
    const size_t phase_floats = s.slot_floats / size_t(d.step);
    // Each phase needs one entry per output column plus (taps − 1) / step more for the taps beyond
    // it.
    const int32_t reach = decimated_size(in.width, d.step) + (d.taps - 1) / d.step;
    for (int32_t j = 0; j < d.step; j++) {
        float* phase = phases + size_t(j) * phase_floats;
        // Mirrored only at the two ends: m from first to last lies in the row.
        const int32_t lead = d.offset - j;
        // First is the smallest m with step·m ≥ lead. With step 2, offset 3 and j 0, lead is 3 and
        // first is 2; m = 1 maps to −1, which is mirrored to 0.
        const int32_t first = lead > 0 ? (lead + d.step - 1) / d.step : 0;
        // Last is the largest m still inside the row, clipped to the entries needed.
        int32_t last = (in.width - 1 + lead) / d.step;
        last = last < reach - 1 ? last : reach - 1;
        for (int32_t m = 0; m < reach && m < first; m++)
            phase[m] = row[mirror(d.step * m - lead, in.width)];
        const float* from = row + (d.step * first - lead);
        for (int32_t m = first; m <= last; m++)
            phase[m] = from[size_t(m - first) * size_t(d.step)];
        // Starts at the larger of last + 1 and first, so no entry is written twice.
        for (int32_t m = last + 1 > first ? last + 1 : first; m < reach; m++)
            phase[m] = row[mirror(d.step * m - lead, in.width)];
    }
    s.cached_row[slot] = y;
    return phases;
}

}  // namespace

void decimate_plane(const SsimPlane& in, const Decimation& d, float* out,
                    const GaussSsimKernels& kernels, DecimateScratch& s)
{
    // Tags from a previous plane would otherwise return its rows.
    for (int32_t i = 0; i < s.slots; i++)
        s.cached_row[i] = -1;
    const size_t phase_floats = s.slot_floats / size_t(d.step);
    const int32_t out_w = decimated_size(in.width, d.step);
    const int32_t out_h = decimated_size(in.height, d.step);
    for (int32_t y = 0; y < out_h; y++) {
        for (int32_t v = 0; v < d.taps; v++) {
            const int32_t row = mirror(d.step * y + v - d.offset, in.height);
            const float* phases = phases_of_row(in, d, row, s);
            // Tap u reads phase u % step at entry x + u / step, which is input step·x + u −
            // offset.
            for (int32_t u = 0; u < d.taps; u++)
                s.src[v * d.taps + u] =
                    phases + size_t(u % d.step) * phase_floats + size_t(u / d.step);
        }
        // One weighted sum over taps² sources gives the whole output row.
        kernels.weighted_sum(s.src, d.weight, d.taps * d.taps, size_t(out_w),
                             out + size_t(y) * size_t(out_w));
    }
}

double ssim_db_cap(int32_t width, int32_t height, int32_t depth, bool clip)
{
    if (!clip)
        return INFINITY;
    const double peak = double((int64_t(1) << depth) - 1);
    // Half a squared code step over the picture. Example: 8-bit at 1920 × 1080 gives 10
    // log10(65025 · 4147200), about 114.31, so the cap is 115.
    const double mse = 0.5 / double(int64_t(width) * height);
    return std::ceil(10.0 * std::log10(peak * peak / mse));
}

double ssim_to_db(double v, double cap)
{
    // v = 1 gives +infinity, which the cap limits. For v above 1 the result is NaN, the comparison
    // fails, and cap is returned.
    const double db = -10.0 * std::log10(1.0 - v);
    return db < cap ? db : cap;
}
