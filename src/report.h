// The report: one stream of a few events (a pair starts, a frame is measured, a pair ends or
// fails) written by one of three small writers, TSV, CSV or JSON, chosen once by name. The
// pair comparison feeds the stream and never knows which writer it feeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "format.h"
#include "measure.h"
#include "options.h"

// What one frame pair measured.
struct FrameResult {
    int64_t n;         // from 1
    PlaneErrors mse;
    double psnr[3];    // Y, Cb, Cr
    double ssim[4];    // Y, Cb, Cr, All; read only with --ssim; NaN where a plane has none
};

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
    double total_psnr[3];
    double psnr_yuv;       // of the total error, planes weighted 4:1:1, 2:1:1 or 1:1:1
    double min_psnr[3];    // NaN without frames
    int64_t min_frame[3];  // the first frame with the lowest ratio
    double avg_ssim[4];    // with --ssim: Y, Cb, Cr, All; NaN where none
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

struct ReportStream {
    FILE* out;
    const ReportWriter* writer;
    bool ssim;                  // frames and summaries carry SSIM
    // What the writers keep between events.
    int64_t pairs;              // pairs begun so far
    int64_t frames;             // frames of the current pair written so far
    const char* ref;            // the current pair
    const char* trg;
    FrameFormat format;
    std::vector<FrameResult> held;  // TSV: frames whose SSIM lines follow the SNR table
};

// A stream on out in the given format; begin it before the first pair and end it after the
// last one written.
ReportStream open_report(FILE* out, ReportFormat format, bool ssim);

extern const ReportWriter TSV_WRITER;
extern const ReportWriter CSV_WRITER;
extern const ReportWriter JSON_WRITER;

// Shared by the writers: a number as "%.4f" (ratios), "%.6f" (SSIM) or "%.17g" (errors, read
// back as the same double), or what stands for no number.
void write_number(FILE* out, const char* format, double value, const char* none);
