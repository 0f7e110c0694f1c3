// A quality metric as a record: its name and the names of the values it gives, as libvmaf
// writes them, and four operations on the frame pairs of one pair of inputs. The table of
// every metric is held in one place; the pair loop runs the selected ones on the frame pair it
// already holds, and the report writers print name/value pairs without knowing the metrics.
#pragma once

#include <cstdint>

#include "format.h"

// What the command line sets for the metrics: libvmaf's feature options, as --aom-ctc or
// --metric give them. Each metric reads the fields that concern it.
struct MetricOptions {
    unsigned cpu;           // CpuFlag bits, read once at start-up: the kernels a metric runs
    bool ctc;               // the AOM test conditions' PSNR: peak 255 x 2^(depth - 8), the
                            // cap that min_sse = 0.5 sets, APSNR at the end of the pair
    bool db;                // float_ssim, float_ms_ssim: values in decibels, -10 log10(1 - v)
    bool clip_db;           // ... capped as libvmaf caps them
    int32_t ssim_scale;     // float_ssim: 0 libvmaf's automatic decimation, 1 full size
};

constexpr int32_t METRIC_MAX_VALUES = 10;

// What a metric keeps for one pair of inputs (scratch, chosen kernels, sums for the end of the
// pair). Never defined: each metric keeps a record of its own and casts it to and from this
// type, so that no two files give one name two definitions.
struct MetricState;

struct Metric {
    const char* name;                          // as --metric selects it: "float_ms_ssim"
    int32_t value_count;                       // per frame, 1 to METRIC_MAX_VALUES
    const char* values[METRIC_MAX_VALUES];     // their names, in libvmaf's order

    // Readies the metric for frames of format. Null when it cannot measure them, with *why
    // set to a static text that ends the sentence "cannot be computed: ..." ("frames smaller
    // than 176x176", "more than 12 bits", "no memory").
    MetricState* (*open)(const FrameFormat& format, const MetricOptions& options,
                         const char** why);
    // Measures one frame pair laid out as format says (planes Y, Cb, Cr, rows packed; 16-bit
    // samples little-endian at any byte address) and writes value_count values. Allocates
    // nothing and takes no lock: a fault on a mapped frame may end it at any load, and the
    // state must stay fit for the next frame and for close.
    void (*measure)(MetricState* state, const uint8_t* ref, const uint8_t* trg,
                    double* values);
    // Values of the whole pair that exist only at its end (APSNR), or null for none: writes
    // up to METRIC_MAX_VALUES names and values and returns how many.
    int32_t (*finish)(MetricState* state, const char** names, double* values);
    // Releases what open acquired; state may be null.
    void (*close)(MetricState* state);

    // Optional; a record that leaves them out gets null and 0.
    // How TSV, CSV and JSON print each value ("%.4f"); null prints it as libvmaf does (XML
    // always does): "%.6f", or "%.16f" when the fraction starts with more than 6 zeros.
    const char* formats[METRIC_MAX_VALUES] = {};
    // How many of the last values are frmcmp's own, which libvmaf does not write (mse_y, ...):
    // the XML report leaves them out.
    int32_t own_values = 0;
    // The names finish may give, for reports that list their columns before the first pair.
    const char* finish_values[METRIC_MAX_VALUES] = {};
};
