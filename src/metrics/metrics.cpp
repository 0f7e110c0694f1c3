// The table of metrics and what chooses from it.
#include "metrics/metrics.h"

#include <iterator>

#include "metrics/gauss_ssim_metrics.h"
#include "metrics/metric_ciede.h"
#include "metrics/metric_psnr.h"
#include "metrics/metric_psnr_hvs.h"
#include "metrics/metric_ssim.h"

namespace {

// A new metric is one line here (after its header above); keep libvmaf's order of values:
// psnr, ciede2000, float_ssim, float_ms_ssim, psnr_hvs. frmcmp's own 8x8 SSIM, which libvmaf
// does not have, sits right after PSNR: the two then fuse into one record (plan_runs), and the
// reports of --ssim keep SSIM's columns right after PSNR's, wherever the other metrics go.
const Metric* const METRICS[] = {
    &PSNR_METRIC,
    &SSIM_METRIC,
    &CIEDE2000_METRIC,
    &FLOAT_SSIM_METRIC,
    &FLOAT_MS_SSIM_METRIC,
    &PSNR_HVS_METRIC,
};

static_assert(sizeof METRICS / sizeof METRICS[0] <= 32, "a MetricChoice holds 32 metrics");

// What libvmaf's presets name, by the names --metric takes.
constexpr std::string_view CTC_METRICS[] = {"psnr", "ciede2000", "float_ssim", "float_ms_ssim",
                                            "psnr_hvs"};

}  // namespace

std::span<const Metric* const> metric_table()
{
    return METRICS;
}

int32_t find_metric(std::string_view name)
{
    for (size_t i = 0; i < std::size(METRICS); i++)
        if (name == METRICS[i]->name)
            return int32_t(i);
    return -1;
}

bool aom_ctc_preset(std::string_view version, MetricChoice& choice, MetricOptions& options)
{
    if (version != "v6.0" && version != "v7.0")
        return false;
    for (std::string_view name : CTC_METRICS) {
        const int32_t i = find_metric(name);
        if (i >= 0)
            choice |= MetricChoice(1) << i;
    }
    // psnr=reduced_hbd_peak:enable_apsnr:min_sse=0.5, float_ssim and float_ms_ssim in decibels
    // clipped; v7.0 measures float_ssim at full size (scale=1).
    options.ctc = true;
    options.db = true;
    options.clip_db = true;
    options.ssim_scale = version == "v7.0" ? 1 : 0;
    return true;
}

int32_t plan_runs(MetricChoice choice, MetricRun* runs)
{
    int32_t n = 0, first = 0;
    for (size_t i = 0; i < std::size(METRICS); i++) {
        if (!(choice >> i & 1))
            continue;
        // SSIM's values directly follow PSNR's; the fused record gives both.
        if (METRICS[i] == &SSIM_METRIC && n > 0 && runs[n - 1].metric == &PSNR_METRIC) {
            runs[n - 1].metric = &PSNR_SSIM_METRIC;
        } else {
            runs[n++] = MetricRun{METRICS[i], first};
        }
        first += METRICS[i]->value_count;
    }
    return n;
}

int32_t chosen_value_count(MetricChoice choice)
{
    int32_t count = 0;
    for (size_t i = 0; i < std::size(METRICS); i++)
        if (choice >> i & 1)
            count += METRICS[i]->value_count;
    return count;
}
