// The table of every metric, what --metric and --aom-ctc choose from it, and the records the
// pair loop runs for a choice.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "metrics/metric.h"

// Every metric, in the order the reports list their values: libvmaf's order where it has them.
// The first, PSNR, is always measured.
std::span<const Metric* const> metric_table();

// A choice of metrics: bit i chooses metric_table()[i].
using MetricChoice = uint32_t;
constexpr MetricChoice PSNR_ONLY = 1;

// The index in the table of the metric that --metric names, or -1.
int32_t find_metric(std::string_view name);

// What libvmaf's --aom_ctc of a version ("v6.0", "v7.0") chooses, less VMAF, VMAF-NEG and
// CAMBI, among the metrics of the table, with the feature options it sets. False for another
// version.
bool aom_ctc_preset(std::string_view version, MetricChoice& choice, MetricOptions& options);

// A record the pair loop runs and where its values go among the chosen metrics' values.
struct MetricRun {
    const Metric* metric;
    int32_t first;
};

// The records to run for a choice, in table order, and how many: PSNR and SSIM together run as
// one record (PSNR_SSIM_METRIC) that reads each plane once. runs holds one per metric at most.
int32_t plan_runs(MetricChoice choice, MetricRun* runs);

// The values per frame of the chosen metrics together.
int32_t chosen_value_count(MetricChoice choice);
