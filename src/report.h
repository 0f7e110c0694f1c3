// The report: one stream of a few events (a pair starts, a frame is measured, a pair ends or
// fails) written by one of three small writers, TSV, CSV or JSON, chosen once by name. The
// pair comparison feeds the stream and never knows which writer it feeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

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
    double total_psnr[3];  // NaN without frames
    double psnr_yuv;       // of the total error, planes weighted by their sample counts; NaN
                           // without frames
    double min_psnr[3];    // the lowest among frames with an error in the plane, the ceiling
                           // when there was none; NaN without frames
    int64_t min_frame[3];  // the first frame with that ratio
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

// The lines of the TSV report's SSIM table, which follows the SNR table of the same pair. They
// are held in memory up to spool_after bytes, then moved to an unnamed temporary file, so that
// memory stays bounded however many frames a pair has.
struct HeldLines {
    std::string text;       // the lines not moved to the file
    FILE* spool;            // the temporary file, or null
    uint64_t spooled;       // the bytes written to it whole, which it gives back in order
    bool spool_failed;      // it could not be had or written: text keeps every later line
    size_t spool_after;     // SPOOL_AFTER, or less for tests
    FILE* (*open_spool)();  // open_scratch_file, or a test's own
};

constexpr size_t SPOOL_AFTER = size_t(4) << 20;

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
    HeldLines held;             // TSV with SSIM
    bool lost;                  // part of the report could not be written out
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
