// The command line's options: reading and validating them, and the help text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "format.h"
#include "frame_size.h"
#include "metrics/metrics.h"

constexpr int32_t DEFAULT_WIDTH = 720;
constexpr int32_t DEFAULT_HEIGHT = 480;

// Returned by parse_options when the command line is wrong; the messages and the help
// text have been written and the process must end with status 1.
constexpr int OPTIONS_FAILED = -1;
// Returned when --help or --version was answered on standard output: status 0, nothing else.
constexpr int OPTIONS_ANSWERED = -2;

enum class ReportFormat : uint8_t { tsv, csv, json, xml };

struct Options {
    FrameSize size;      // of raw input: -w and -h, 720 x 480 by default
    bool width_given;    // -w appeared
    bool height_given;   // -h appeared
    Chroma chroma;       // --pix-fmt, 4:2:0 8-bit by default
    int32_t depth;
    bool pix_fmt_given;  // --pix-fmt appeared
    PeakKind peak;       // --peak, full by default
    ReportFormat report; // --format, tsv by default
    MetricChoice metrics;         // --metric and --aom-ctc; PSNR always
    MetricOptions metric_options; // --aom-ctc's feature options
    bool metrics_given;           // --metric or --aom-ctc appeared: summaries pool every value
    uint64_t skip_ref;   // --skip-ref: frames skipped at the start of each reference
    uint64_t skip_trg;   // --skip-trg: ... of each target
    uint64_t frames;     // --frames: the most frames compared in a pair; 0 for all of them
};

// Fills and validates options from the command line and returns the index of the first file
// argument: the first argument before the last that does not begin with "-", else argc - 1
// (the last argument is never an option), or argc when the last option took it as its value;
// 1 with no arguments at all. --help and --version are answered wherever option reading
// reaches them, the last argument included (OPTIONS_ANSWERED); a wrong command line gives
// OPTIONS_FAILED after its messages and the help text on standard error.
int parse_options(Options& options, int argc, char** argv);

// The help text, on stream (standard error after a wrong command line, standard output for
// --help).
void print_help(FILE* stream = stderr);
