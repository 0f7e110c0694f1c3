// Comparison of one (reference, target) file pair, reported on a report stream.
#pragma once

#include "format.h"
#include "kernels.h"
#include "metrics/metrics.h"
#include "pair_format.h"
#include "report.h"

// What every pair of a run is compared with.
struct CompareSettings {
    RawFormat raw;       // the options' format of raw input
    MetricChoice metrics;         // PSNR always
    MetricOptions metric_options;
    uint64_t skip_ref;   // frames skipped at the start of the reference
    uint64_t skip_trg;   // ... of the target
    uint64_t frames;     // the most frames compared; 0 for no limit
};

// Compares the two files frame by frame and writes the pair to the report; failures go to
// standard error as one line each, are written to the report too, and end only this pair. A
// chosen metric that cannot be computed for the pair's format is named on standard error too,
// marked in report.absent for this pair, and left out; the others are measured.
// Everything acquired here is released before returning. Returns false only when the
// report's stream could not be written, that is when the report is lost and comparing
// further pairs is pointless.
bool compare_pair(const char* ref_path, const char* trg_path, const CompareSettings& settings,
                  ReportStream& report);
