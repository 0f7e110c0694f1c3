// Option reading and validation, and the help text.
#include "options.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Decimal value of text as the C library's atoi reads it, except that digits beyond the
// range of int32_t wrap modulo 2^32 instead of being undefined: accumulated unsigned,
// converted once at the end.
int32_t option_value(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        value = value * 10u + uint32_t(*p - '0');
    if (negative)
        value = 0u - value;
    return int32_t(value);
}

// A count of frames: plain decimal digits, at least one, up to UINT64_MAX. No blank, sign or
// trailing text: a count that is not exactly what was typed would skip the wrong frames.
bool frame_count(const char* text, uint64_t& count)
{
    uint64_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; p++) {
        const uint64_t digit = uint64_t(*p - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (p == text || *p != '\0')
        return false;
    count = value;
    return true;
}

// The long options that take a value.
enum class LongOption { pix_fmt, peak, format, skip_ref, skip_trg, frames, metric, aom_ctc };

struct LongOptionName {
    const char* name;  // without the leading "--"
    LongOption option;
};

constexpr LongOptionName VALUE_OPTIONS[] = {
    {"pix-fmt", LongOption::pix_fmt},
    {"peak", LongOption::peak},
    {"format", LongOption::format},
    {"skip-ref", LongOption::skip_ref},
    {"skip-trg", LongOption::skip_trg},
    {"frames", LongOption::frames},
    {"metric", LongOption::metric},
    {"aom-ctc", LongOption::aom_ctc},
};

// Chooses the metrics of a comma-separated list of names; false, with the message written, at
// the first name that is not in the table (an empty one included).
bool choose_metrics(Options& options, std::string_view names)
{
    for (;;) {
        const size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        const int32_t i = find_metric(name);
        if (i < 0) {
            fprintf(stderr, "error - unknown metric '%.*s'\n", int(name.size()), name.data());
            return false;
        }
        options.metrics |= MetricChoice(1) << i;
        if (comma == std::string_view::npos)
            return true;
        names.remove_prefix(comma + 1);
    }
}

// Sets the option from its value; false, with the message written, when the value is not
// one the option takes.
bool set_long_option(Options& options, const LongOptionName& o, const char* value)
{
    if (*value == '\0') {
        fprintf(stderr, "error - no value given for '--%s'\n", o.name);
        return false;
    }
    const std::string_view v = value;
    switch (o.option) {
    case LongOption::pix_fmt:
        if (parse_pix_fmt(v, options.chroma, options.depth)) {
            options.pix_fmt_given = true;
            return true;
        }
        fprintf(stderr, "error - unknown pixel format '%s'\n", value);
        return false;
    case LongOption::peak:
        if (v == "full" || v == "scaled") {
            options.peak = v == "full" ? PeakKind::full : PeakKind::scaled;
            return true;
        }
        fprintf(stderr, "error - unknown peak '%s' (full or scaled)\n", value);
        return false;
    case LongOption::format:
        if (v == "tsv" || v == "csv" || v == "json" || v == "xml") {
            options.report = v == "tsv"    ? ReportFormat::tsv
                             : v == "csv"  ? ReportFormat::csv
                             : v == "json" ? ReportFormat::json
                                           : ReportFormat::xml;
            return true;
        }
        fprintf(stderr, "error - unknown report format '%s' (tsv, csv, json or xml)\n", value);
        return false;
    case LongOption::metric:
        options.metrics_given = true;
        return choose_metrics(options, v);
    case LongOption::aom_ctc:
        options.metrics_given = true;
        if (aom_ctc_preset(v, options.metrics, options.metric_options))
            return true;
        fprintf(stderr, "error - unknown AOM CTC version '%s' (v6.0 or v7.0)\n", value);
        return false;
    case LongOption::skip_ref:
    case LongOption::skip_trg:
    case LongOption::frames:
        if (frame_count(value, o.option == LongOption::skip_ref   ? options.skip_ref
                               : o.option == LongOption::skip_trg ? options.skip_trg
                                                                  : options.frames))
            return true;
        fprintf(stderr,
                "error - invalid frame count '%s' for '--%s' (0 to %llu in plain digits)\n",
                value, o.name, (unsigned long long)UINT64_MAX);
        return false;
    }
    return false;
}

// The value option named by arg ("--name" or "--name=value"), or null. *attached is the
// text after "=", or null when the value is the next argument.
const LongOptionName* value_option(const char* arg, const char** attached)
{
    for (const LongOptionName& o : VALUE_OPTIONS) {
        const size_t n = strlen(o.name);
        if (strncmp(arg + 2, o.name, n) != 0)
            continue;
        if (arg[2 + n] == '\0') {
            *attached = nullptr;
            return &o;
        }
        if (arg[2 + n] == '=') {
            *attached = arg + 3 + n;
            return &o;
        }
    }
    return nullptr;
}

void print_version()
{
    fputs("frmcmp " FRMCMP_VERSION "\n", stdout);
}

}  // namespace

void print_help(FILE* stream)
{
    fputs("frmcmp - calc SNR raw 420 files\n"
          "usage: frmcmp [option] ref.420 trg.420 [more.420 pair.420 ..]\n"
          "option:\n"
          "  -w width  (default: 720)\n"
          "  -h height (default: 480)\n"
          "  --pix-fmt name  layout of raw input (default: yuv420p), one of:\n"
          "      yuv420p yuv420p9le yuv420p10le yuv420p12le yuv420p14le yuv420p16le\n"
          "      yuv422p yuv422p9le yuv422p10le yuv422p12le yuv422p14le yuv422p16le\n"
          "      yuv444p yuv444p9le yuv444p10le yuv444p12le yuv444p14le yuv444p16le\n"
          "  --peak full|scaled     peak of N-bit samples: 2^N-1 (default) or 255*2^(N-8)\n"
          "  --format tsv|csv|json|xml  report format (default: tsv)\n"
          "  --skip-ref N           skip the first N frames of each reference\n"
          "  --skip-trg N           skip the first N frames of each target\n"
          "  --frames N             compare at most N frames (default: 0, all)\n"
          "  --ssim     SSIM beside the SNR (--metric ssim)\n"
          "  --metric name[,name...]  metrics measured beside PSNR, of:\n"
          "     ",
          stream);
    for (const Metric* m : metric_table())
        fprintf(stream, " %s", m->name);
    fputs("\n"
          "  --aom-ctc v6.0|v7.0  the metrics of libvmaf's --aom_ctc less VMAF and CAMBI\n"
          "      (PSNR with peak 255*2^(N-8), capped; APSNR; ciede2000, float_ssim and\n"
          "      float_ms_ssim in dB, psnr_hvs)\n"
          "  --help     this text, on standard output\n"
          "  --version  the version\n"
          "Y4M inputs carry their own size and format.\n",
          stream);
}

int parse_options(Options& options, int argc, char** argv)
{
    options = Options{};
    options.size = FrameSize{DEFAULT_WIDTH, DEFAULT_HEIGHT};
    options.chroma = Chroma::yuv420;
    options.depth = 8;
    options.peak = PeakKind::full;
    options.report = ReportFormat::tsv;
    options.metrics = PSNR_ONLY;
    int i = 1;
    while (i < argc) {
        const char* arg = argv[i];
        // --help and --version take no value, so they are read even as the last argument.
        if (strcmp(arg, "--help") == 0) {
            print_help(stdout);
            return OPTIONS_ANSWERED;
        }
        if (strcmp(arg, "--version") == 0) {
            print_version();
            return OPTIONS_ANSWERED;
        }
        if (i == argc - 1 || arg[0] != '-')
            break;
        if (arg[1] == '-' && arg[2] != '\0') {
            if (strcmp(arg, "--ssim") == 0) {
                options.metrics |= MetricChoice(1) << find_metric("ssim");
                i += 1;
                continue;
            }
            const char* value = nullptr;
            if (const LongOptionName* o = value_option(arg, &value)) {
                i += value ? 1 : 2;
                if (!set_long_option(options, *o, value ? value : argv[i - 1])) {
                    print_help();
                    return OPTIONS_FAILED;
                }
                continue;
            }
            // Any other long option is unknown, and is named whole.
            fprintf(stderr, "error - unknown option '%s' is specified\n", arg);
            print_help();
            return OPTIONS_FAILED;
        }
        const char letter = arg[1];
        if (letter != 'w' && letter != 'h') {
            fprintf(stderr, "error - unknown option '-%c' is specified\n", letter);
            print_help();
            return OPTIONS_FAILED;
        }
        int32_t value;
        if (arg[2] != '\0') {
            value = option_value(arg + 2);
            i += 1;
        } else {
            value = option_value(argv[i + 1]);
            i += 2;
        }
        (letter == 'w' ? options.size.width : options.size.height) = value;
        (letter == 'w' ? options.width_given : options.height_given) = true;
    }

    // The test conditions measure against the scaled peak; so do the totals beside them.
    if (options.metric_options.ctc)
        options.peak = PeakKind::scaled;
    // Zero is refused too: a frame of no bytes would never reach the end of any input.
    const bool width_ok = width_valid(options.size.width, options.chroma);
    if (!width_ok)
        fprintf(stderr, "error - invalid width=%d\n", options.size.width);
    const bool height_ok = height_valid(options.size.height, options.chroma);
    if (!height_ok)
        fprintf(stderr, "error - invalid height=%d\n", options.size.height);
    if (!width_ok || !height_ok) {
        print_help();
        return OPTIONS_FAILED;
    }
    return i;
}
