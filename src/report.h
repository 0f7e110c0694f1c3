// The report: one stream of a few events (a pair starts, a frame is measured, a pair ends or
// fails) written by one of four small writers, TSV, CSV, JSON or libvmaf's XML, chosen once by
// name. The pair comparison feeds the stream and never knows which writer it feeds; the
// writers print the values the chosen metric records name, and know no metric but PSNR, whose
// ratios and errors every report is built around.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format.h"
#include "measure.h"
#include "metrics/metrics.h"
#include "options.h"

// What one frame pair measured.
struct FrameResult {
    int64_t n;         // from 1
    PlaneErrors mse;
    double psnr[3];    // Y, Cb, Cr
    const double* values;  // every value of the chosen metrics, in ReportStream::metrics' order;
                           // NaN for the values of a metric absent from the pair
};

// A value pooled over the frames of a pair, as libvmaf pools it (min, max, mean,
// harmonic_mean) and as frmcmp's own averages take it (avg: the sum times 1 / frames). NaN
// without frames, and for a metric absent from the pair.
struct PooledValue {
    double min;
    double max;
    double mean;           // sum / frames
    double harmonic_mean;  // frames / sum(1 / (v + 1)) - 1
    double avg;            // (1 / frames) x sum
};

// The values a pair has only at its end, such as APSNR.
constexpr int32_t MAX_PAIR_VALUES = 16;

enum class Longer : uint8_t { neither, ref, trg, unknown };

// Whole frames and partial frames the inputs held beyond the compared ones, where that is
// known without reading further.
struct LeftOver {
    Longer longer;
    uint64_t frames;    // whole frames the longer input had beyond the other's
    int8_t partial[2];  // ref, trg: 1 a trailing partial frame was skipped, 0 none, -1 unknown
};

struct PairSummary {
    int64_t frames;
    double avg_psnr[3];    // NaN without frames
    double total_psnr[3];  // NaN without frames
    double psnr_yuv;       // of the total error, planes weighted by their sample counts; NaN
                           // without frames
    double min_psnr[3];    // the lowest among frames with an error in the plane, the ceiling
                           // when there was none; NaN without frames
    int64_t min_frame[3];  // the first frame with that ratio
    const PooledValue* pooled;  // one per value of the chosen metrics
    int32_t pair_values;        // up to MAX_PAIR_VALUES
    const char* pair_names[MAX_PAIR_VALUES];
    double pair_values_of[MAX_PAIR_VALUES];
    LeftOver left_over;
};

struct ReportStream;

// One writer: the events of the report. error is the message line the failure wrote on
// standard error, without its line feed, or null.
struct ReportWriter {
    void (*begin)(ReportStream& report);
    void (*pair_start)(ReportStream& report, const char* ref, const char* trg,
                       const FrameFormat& format);
    void (*frame)(ReportStream& report, const FrameResult& frame);
    void (*pair_end)(ReportStream& report, const PairSummary& summary, const char* error);
    // A pair that failed before its first heading (no memory, an input that cannot be used).
    void (*pair_failed)(ReportStream& report, const char* ref, const char* trg,
                        const char* error);
    void (*end)(ReportStream& report);
};

// The lines of one of the TSV report's tables that follow the SNR table of the same pair
// (SSIM's, each other metric's), formatted as each frame comes. They are held in memory up to
// the stream's spool_after bytes, then moved to an unnamed temporary file, so that memory
// stays bounded however many frames a pair has.
struct HeldLines {
    std::string text;       // the lines not moved to the file
    FILE* spool;            // the temporary file, or null
    uint64_t spooled;       // the bytes written to it whole, which it gives back in order
    bool spool_failed;      // it could not be had or written: text keeps every later line
};

constexpr size_t SPOOL_AFTER = size_t(4) << 20;

struct ReportStream {
    FILE* out;
    const ReportWriter* writer;
    bool ssim;                  // frames and summaries carry SSIM
    bool pooled;                // summaries carry every value pooled (--metric, --aom-ctc)
    std::vector<const Metric*> metrics;  // the chosen ones, in table order
    int32_t value_count;        // their values per frame
    int32_t ssim_first;         // where SSIM's values start among them, or -1
    // Per value of the chosen metrics, set before each pair starts: 1 where the value's metric
    // cannot be computed for the pair (its format is one the metric refuses). Such a value is
    // absent: NaN in frames and summaries, which TSV, CSV and JSON print as they print any
    // value that is no number, and which XML leaves out.
    std::vector<uint8_t> absent;
    // What the writers keep between events.
    int64_t pairs;              // pairs begun so far
    int64_t frames;             // frames of the current pair written so far
    const char* ref;            // the current pair
    const char* trg;
    FrameFormat format;
    std::vector<HeldLines> held;  // TSV: the tables after the SNR table, one per metric but PSNR
    size_t spool_after;           // SPOOL_AFTER, or less for tests
    FILE* (*open_spool)();        // open_scratch_file, or a test's own
    bool lost;                    // part of the report could not be written out
};

// A stream on out in the given format; begin it before the first pair and end it after the
// last one written.
ReportStream open_report(FILE* out, ReportFormat format, MetricChoice metrics, bool pooled);

extern const ReportWriter TSV_WRITER;
extern const ReportWriter CSV_WRITER;
extern const ReportWriter JSON_WRITER;
extern const ReportWriter XML_WRITER;

// Shared by the writers: a number as "%.4f" (ratios), "%.6f" (SSIM) or "%.17g" (errors, read
// back as the same double), or what stands for no number.
void write_number(FILE* out, const char* format, double value, const char* none);

// A value as libvmaf prints it: "%.6f", or "%.16f" when its fraction begins with more than
// six zeros (counted as libvmaf counts them, by multiplying the fraction by 10 until it is at
// least 1).
void write_libvmaf_number(FILE* out, double value);
// The format write_libvmaf_number prints value with.
const char* libvmaf_format(double value);

// Length of the valid UTF-8 sequence at s (1 to 4), or 0 when the bytes there are not one:
// no overlong forms, no surrogates, nothing above U+10FFFF.
int utf8_length(const unsigned char* s);

// What a writer needs of one value of the chosen metrics.
struct ReportValue {
    const char* name;    // "psnr_y"
    const char* format;  // in TSV, CSV and JSON; null: as libvmaf prints it
    bool libvmaf;        // libvmaf writes it (XML holds it)
    bool first_metric;   // PSNR's: the classic columns already hold its summary
    bool absent;         // its metric cannot be computed for the current pair
};

// The i-th value (0 to value_count - 1) of the report's metrics.
ReportValue report_value(const ReportStream& report, int32_t i);

// A value with the format the report gives it.
void write_value(FILE* out, const ReportValue& v, double value, const char* none);
