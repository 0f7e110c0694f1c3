// frmcmp's 8x8 SSIM as a metric record, alone or fused with PSNR.
#include "metrics/metric_ssim.h"

#include <new>

#include "kernels.h"
#include "metrics/metric_psnr.h"
#include "ssim.h"

namespace {

// One state serves both records. The plain SSIM record never reads psnr, yet open_ssim starts it
// for either record so the fused one can use it. scratch is owned here until close_ssim frees it.
struct SsimState {
    FrameFormat format;
    Kernels kernels;
    SsimScratch scratch;
    PsnrSums psnr;  // the fused record's
};

SsimState& state_of(MetricState* state)
{
    return *reinterpret_cast<SsimState*>(state);
}

MetricState* open_ssim(const FrameFormat& format, const MetricOptions& options, const char** why)
{
    // If the state or its scratch cannot be had, the state is deleted (deleting null does nothing)
    // and the caller gets null with why set.
    SsimState* s = new (std::nothrow) SsimState;
    if (!s || !alloc_ssim_scratch(s->scratch, format)) {
        delete s;
        *why = "no memory";
        return nullptr;
    }
    s->format = format;
    s->kernels = select_kernels(options.cpu);
    start_psnr(s->psnr, format, options);
    return reinterpret_cast<MetricState*>(s);
}

// Four values in the order of the record's names: Y, Cb and Cr, then the whole frame.
void put_ssim(const FrameSsim& ssim, double* values)
{
    values[0] = ssim.plane[0];
    values[1] = ssim.plane[1];
    values[2] = ssim.plane[2];
    values[3] = ssim.all;
}

void measure_ssim(MetricState* state, const uint8_t* ref, const uint8_t* trg, double* values)
{
    SsimState& s = state_of(state);
    uint64_t sums[3];
    FrameSsim ssim;
    // The same pass also yields per-plane sums, which only the fused record turns into PSNR; here
    // they are dropped.
    measure_frame_ssim_sums(ref, trg, s.format, s.kernels, s.scratch, sums, ssim);
    put_ssim(ssim, values);
}

void measure_psnr_ssim(MetricState* state, const uint8_t* ref, const uint8_t* trg,
                       double* values)
{
    SsimState& s = state_of(state);
    uint64_t sums[3];
    FrameSsim ssim;
    measure_frame_ssim_sums(ref, trg, s.format, s.kernels, s.scratch, sums, ssim);
    // PSNR's values fill the front of values and SSIM's four follow at PSNR_VALUES, matching the
    // fused record's list of names.
    psnr_from_sums(s.psnr, sums, values);
    put_ssim(ssim, values + PSNR_VALUES);
}

int32_t finish_psnr_ssim(MetricState* state, const char** names, double* values)
{
    return finish_psnr(state_of(state).psnr, names, values);
}

// Accepts null, and frees the scratch before the state that holds it.
void close_ssim(MetricState* state)
{
    if (!state)
        return;
    free_ssim_scratch(state_of(state).scratch);
    delete &state_of(state);
}

}  // namespace

const Metric SSIM_METRIC = {
    "ssim", SSIM_VALUES, {"ssim_y", "ssim_cb", "ssim_cr", "ssim_all"},
    open_ssim, measure_ssim, nullptr, close_ssim,
    {"%.6f", "%.6f", "%.6f", "%.6f"},
};

const Metric PSNR_SSIM_METRIC = {
    "psnr,ssim", PSNR_VALUES + SSIM_VALUES,
    {"psnr_y", "psnr_cb", "psnr_cr", "mse_y", "mse_cb", "mse_cr", "ssim_y", "ssim_cb", "ssim_cr",
     "ssim_all"},
    open_ssim, measure_psnr_ssim, finish_psnr_ssim, close_ssim,
};
