// PSNR-HVS as libvmaf's psnr_hvs computes it, the measure of the AOM common test conditions:
// per plane, the contrast-weighted DCT differences of 8x8 blocks stepped by 7 samples, less
// what the block's own texture masks (see psnr_hvs_kernels.h), as a ratio to the squared peak
// in decibels; and a combined value from the planes' linear scores, 0.8 Y + 0.1 (Cb + Cr).
//
// libvmaf's chroma planes are (width >> 1) wide and, for 4:2:0, (height >> 1) high, so a frame
// of odd size leaves the last column or row of its chroma planes out, and so does this.
#include "metric_psnr_hvs.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "psnr_hvs_kernels.h"

namespace {

// The contrast sensitivity of each DCT coefficient, for luma, Cb and Cr (the 4:2:0 tables,
// which libvmaf uses for every chroma layout). The tables are symmetric; each holds its upper
// triangle, row by row: (0,0) ... (0,7), (1,1) ... (1,7), ..., (7,7).
constexpr int32_t TRIANGLE = HVS_BLOCK * (HVS_BLOCK + 1) / 2;
constexpr float CSF_LUMA[TRIANGLE] = {
    1.6193873005f, 2.2901594831f, 2.08509755623f, 1.48366094411f, 1.00227514334f,
    0.678296995242f, 0.466224900598f, 0.3265091542f,
    1.94321815382f, 2.04793073064f, 1.68731108984f, 1.2305666963f, 0.868920337363f,
    0.61280991668f, 0.436405793551f,
    1.34329019223f, 1.09205635862f, 0.875748795257f, 0.670882927016f, 0.501731932449f,
    0.372504254596f,
    0.772819797575f, 0.605636379554f, 0.48309405692f, 0.380429446972f, 0.295774038565f,
    0.448996256676f, 0.352889268808f, 0.283006984131f, 0.226951348204f,
    0.27032073436f, 0.215017739696f, 0.17408067321f,
    0.168869545842f, 0.136153931001f,
    0.109083846276f,
};
constexpr float CSF_BLUE[TRIANGLE] = {
    1.91113096927f, 2.46074210438f, 1.18284184739f, 1.14982565193f, 1.05017074788f,
    0.898018824055f, 0.74725392039f, 0.615105596242f,
    1.58529308355f, 1.21363250036f, 1.38190029285f, 1.33100189972f, 1.17428548929f,
    0.996404342439f, 0.830890433625f,
    0.978712413627f, 1.02624506078f, 1.03145147362f, 0.960060382087f, 0.849823426169f,
    0.731221236837f,
    0.861317501629f, 0.801821139099f, 0.751437590932f, 0.685398513368f, 0.608694761374f,
    0.676555426187f, 0.605503172737f, 0.55002013668f, 0.495804539034f,
    0.514674450957f, 0.454353482512f, 0.407050308965f,
    0.389234902883f, 0.342353999733f,
    0.295530605237f,
};
constexpr float CSF_RED[TRIANGLE] = {
    2.03871978502f, 2.62502345193f, 1.26180942886f, 1.11019789803f, 1.01397751469f,
    0.867069376285f, 0.721500455585f, 0.593906509971f,
    1.69112867013f, 1.17180569821f, 1.3342742857f, 1.28513006198f, 1.13381474809f,
    0.962064122248f, 0.802254508198f,
    0.944981930573f, 0.990876405848f, 0.995903384143f, 0.926972725286f, 0.820534991409f,
    0.706020324706f,
    0.831632933426f, 0.77418706195f, 0.725539939514f, 0.661776842059f, 0.587716619023f,
    0.653238524286f, 0.584635025748f, 0.531064164893f, 0.478717061273f,
    0.496936637883f, 0.438694579826f, 0.393021669543f,
    0.375820256136f, 0.330555063063f,
    0.285345396658f,
};

// The weight that turns a sensitivity into a masking weight, (csf · MASK_SCALE)², in double.
constexpr double MASK_SCALE = 0.3885746225901003;

HvsWeights weights_of(const float (&triangle)[TRIANGLE])
{
    HvsWeights w{};
    int32_t t = 0;
    for (int32_t i = 0; i < HVS_BLOCK; i++)
        for (int32_t j = i; j < HVS_BLOCK; j++, t++) {
            const float csf = triangle[t];
            const float mask = float((double(csf) * MASK_SCALE) * (double(csf) * MASK_SCALE));
            w.csf[HVS_BLOCK * i + j] = w.csf[HVS_BLOCK * j + i] = csf;
            w.mask[HVS_BLOCK * i + j] = w.mask[HVS_BLOCK * j + i] = mask;
        }
    return w;
}

struct HvsState {
    FrameFormat format;
    HvsKernels kernels;
    HvsWeights weights[3];  // Y, Cb, Cr
    int32_t widths[3];      // the measured part of each plane
    int32_t heights[3];
};

// A plane's score: its terms summed in float in block order, over the number of terms and the
// squared largest sample value, both as floats.
float plane_score(const HvsState& s, int p, const uint8_t* ref, const uint8_t* trg)
{
    const FrameFormat& f = s.format;
    const size_t stride = size_t(f.planes[p].width) * size_t(f.sample_bytes);
    const HvsTermsFn terms_of = f.sample_bytes == 1 ? s.kernels.terms8 : s.kernels.terms16;
    const size_t across = size_t((s.widths[p] - HVS_BLOCK) / HVS_STEP + 1);
    const size_t down = size_t((s.heights[p] - HVS_BLOCK) / HVS_STEP + 1);
    ref += f.planes[p].offset;
    trg += f.planes[p].offset;
    float sum = 0;
    float terms[HVS_GROUP_TERMS];  // 4 KiB on the stack
    for (size_t row = 0; row < down; row++) {
        const size_t at = HVS_STEP * row * stride;
        for (size_t b = 0; b < across; b += HVS_GROUP) {
            const size_t n = across - b < HVS_GROUP ? across - b : HVS_GROUP;
            const size_t x = HVS_STEP * b * size_t(f.sample_bytes);
            terms_of(ref + at + x, trg + at + x, stride, n, s.weights[p], terms);
            sum = s.kernels.add(sum, terms, n);
        }
    }
    const int64_t max = (int64_t(1) << f.depth) - 1;
    sum /= float(int64_t(across * down) * HVS_COEFFS);
    return sum / float(max * max);
}

double decibels(double score)
{
    return -10 * std::log10(score);
}

MetricState* open_psnr_hvs(const FrameFormat& format, const MetricOptions& options,
                           const char** why)
{
    if (format.depth > 12) {
        *why = "more than 12 bits";
        return nullptr;
    }
    HvsState* s = new (std::nothrow) HvsState{};
    if (!s) {
        *why = "no memory";
        return nullptr;
    }
    s->format = format;
    s->kernels = select_hvs(options.cpu);
    s->weights[0] = weights_of(CSF_LUMA);
    s->weights[1] = weights_of(CSF_BLUE);
    s->weights[2] = weights_of(CSF_RED);
    const bool halve_width = format.chroma != Chroma::yuv444;
    const bool halve_height = format.chroma == Chroma::yuv420;
    for (int p = 0; p < 3; p++) {
        s->widths[p] = p > 0 && halve_width ? format.width >> 1 : format.width;
        s->heights[p] = p > 0 && halve_height ? format.height >> 1 : format.height;
        if (s->widths[p] < HVS_BLOCK || s->heights[p] < HVS_BLOCK) {
            // libvmaf divides 0 by 0 and writes NaN for such a plane and the combined value.
            delete s;
            *why = "a plane smaller than 8x8";
            return nullptr;
        }
    }
    return reinterpret_cast<MetricState*>(s);
}

void measure_psnr_hvs(MetricState* state, const uint8_t* ref, const uint8_t* trg,
                      double* values)
{
    const HvsState* s = reinterpret_cast<const HvsState*>(state);
    double scores[3];
    for (int p = 0; p < 3; p++) {
        scores[p] = plane_score(*s, p, ref, trg);
        values[p] = decibels(scores[p]);
    }
    values[3] = decibels(scores[0] * 0.8 + 0.1 * (scores[1] + scores[2]));
}

void close_psnr_hvs(MetricState* state)
{
    delete reinterpret_cast<HvsState*>(state);
}

}  // namespace

const Metric PSNR_HVS_METRIC = {
    "psnr_hvs",
    4,
    {"psnr_hvs_y", "psnr_hvs_cb", "psnr_hvs_cr", "psnr_hvs"},
    open_psnr_hvs,
    measure_psnr_hvs,
    nullptr,
    close_psnr_hvs,
};
