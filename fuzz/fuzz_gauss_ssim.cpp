// float_ssim and float_ms_ssim on random frame pairs with every kernel variant this CPU runs:
// no fault and no read past a frame (AddressSanitizer), the variants giving the reference's
// bits, and a value in [-1, 1] (or NaN, as libvmaf's MS-SSIM gives when a scale's structure
// term is negative), in decibels at most the cap. The range holds for luma within the depth's
// largest value: there the constants outweigh the rounding of the float sums. A file may hold
// larger words (any 16-bit word at 10 bits), measured as they are, as libvmaf does: their
// variances lose more to rounding, and the value can pass -1 (-1.000007, libvmaf's value too).
//
// Input: byte 0 the width (1 to 64, or from 176 to 239 when its top bit is set, so that
// MS-SSIM measures), byte 1 the height the same way, byte 2 the depth (8 + byte % 9), the
// layout (byte / 9 % 3) and the options (byte 2 / 27: decibels, clipping, full size); the rest
// is repeated to fill the reference's luma and then, from where it stopped, the target's.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format.h"
#include "gauss_ssim.h"
#include "gauss_ssim_kernels.h"
#include "gauss_ssim_metrics.h"

namespace {

int32_t side(uint8_t b)
{
    return b & 0x80 ? 176 + (b & 0x3f) : 1 + (b & 0x3f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int32_t w = side(data[0]), h = side(data[1]);
    const int32_t depth = 8 + data[2] % 9;
    const Chroma chroma = Chroma(data[2] / 9 % 3);
    const int32_t flags = data[2] / 27;
    const FrameFormat f = make_format(w, h, chroma, depth, PeakKind::full);
    // Exactly one frame each, so that a read past it is caught.
    std::vector<uint8_t> ref(f.frame_bytes), trg(f.frame_bytes);
    const uint8_t* fill = data + 3;
    const size_t fill_size = size - 3;
    size_t at = 0;
    for (std::vector<uint8_t>* frame : {&ref, &trg}) {
        for (uint8_t& b : *frame)
            b = fill[at++ % fill_size];
    }
    bool in_range = true;
    if (depth > 8)
        for (const std::vector<uint8_t>* frame : {&ref, &trg})
            for (size_t i = 0; i < size_t(w) * size_t(h); i++)
                in_range = in_range && ((*frame)[2 * i] | (*frame)[2 * i + 1] << 8) >> depth == 0;
    const double cap = ssim_db_cap(w, h, depth, flags & 2);
    for (const Metric* metric : {&FLOAT_SSIM_METRIC, &FLOAT_MS_SSIM_METRIC}) {
        double want = 0.0;
        bool first = true;
        for (const GaussSsimVariant& v : gauss_ssim_variants()) {
            const MetricOptions o{v.needs, false, bool(flags & 1), bool(flags & 2),
                                  flags & 4 ? 1 : 0};
            if ((v.needs & cpu_flags()) != v.needs)
                continue;
            const char* why = nullptr;
            MetricState* state = metric->open(f, o, &why);
            if (!state) {
                if (!why)
                    abort();
                break;
            }
            double got = -7.0;
            metric->measure(state, ref.data(), trg.data(), &got);
            metric->close(state);
            if (first) {
                want = got;
                first = false;
                if (!(flags & 1) && in_range && !std::isnan(got) &&
                    (got < -1.0 || got > 1.0 + 1e-6))
                    abort();
                if ((flags & 1) && !(got <= cap))
                    abort();
            } else if (std::memcmp(&got, &want, sizeof got) != 0) {
                abort();
            }
        }
    }
    return 0;
}
