// The report as CSV (RFC 4180) for spreadsheets and scripts: one header line, then a line per
// frame and a line per pair summary, told apart by the first column.
#include <cstring>
#include <string_view>

#include "report.h"

namespace {

// Columns of every line, then those of frame lines (frame, then every value of the chosen
// metrics by name), then those of summary lines (PSNR's, then avg_NAME for every value of the
// other metrics, then with --metric or --aom-ctc every value libvmaf writes pooled, NAME_min,
// NAME_max, NAME_mean, NAME_harmonic_mean, and the values of the whole pair, such as apsnr_y),
// then the left-over and error columns.
constexpr const char* COMMON_COLUMNS = "kind,ref,trg,width,height,pix_fmt,peak";
constexpr const char* SUMMARY_COLUMNS =
    ",frames,avg_psnr_y,avg_psnr_cb,avg_psnr_cr,total_psnr_y,total_psnr_cb,total_psnr_cr,"
    "psnr_yuv,min_psnr_y,min_frame_y,min_psnr_cb,min_frame_cb,min_psnr_cr,min_frame_cr";
constexpr const char* LEFT_OVER_COLUMNS = ",longer,extra_frames,partial_ref,partial_trg,error";
constexpr const char* const POOLS[] = {"min", "max", "mean", "harmonic_mean"};

// The values of the whole pair the chosen metrics may give, in their order.
int32_t pair_columns(const ReportStream& report, const char** names)
{
    int32_t n = 0;
    for (const Metric* m : report.metrics)
        for (int32_t k = 0; k < METRIC_MAX_VALUES && m->finish_values[k]; k++)
            names[n++] = m->finish_values[k];
    return n;
}

// Writes the summary columns of the metrics (after PSNR's own), or with s null as many empty
// fields; with header set, their names.
void csv_metric_summary(ReportStream& report, const PairSummary* s, bool header)
{
    FILE* out = report.out;
    for (int32_t i = 0; i < report.value_count; i++) {
        const ReportValue v = report_value(report, i);
        if (v.first_metric)
            continue;
        if (header)
            fprintf(out, ",avg_%s", v.name);
        else if (s)
            (fputc(',', out), write_value(out, v, s->pooled[i].avg, ""));
        else
            fputc(',', out);
    }
    if (!report.pooled)
        return;
    for (int32_t i = 0; i < report.value_count; i++) {
        const ReportValue v = report_value(report, i);
        if (!v.libvmaf)
            continue;
        const PooledValue* p = s ? &s->pooled[i] : nullptr;
        const double pools[4] = {p ? p->min : 0, p ? p->max : 0, p ? p->mean : 0,
                                 p ? p->harmonic_mean : 0};
        for (int k = 0; k < 4; k++) {
            if (header)
                fprintf(out, ",%s_%s", v.name, POOLS[k]);
            else if (s)
                (fputc(',', out), write_value(out, ReportValue{}, pools[k], ""));
            else
                fputc(',', out);
        }
    }
    const char* names[MAX_PAIR_VALUES];
    const int32_t n = pair_columns(report, names);
    for (int32_t c = 0; c < n; c++) {
        fputc(',', out);
        if (header) {
            fputs(names[c], out);
            continue;
        }
        for (int32_t i = 0; s && i < s->pair_values; i++)
            if (std::string_view(s->pair_names[i]) == names[c])
                write_libvmaf_number(out, s->pair_values_of[i]);
    }
}

// Empty fields for the columns a line leaves out: one comma per column.
void skip_columns(FILE* out, const char* columns)
{
    for (const char* c = columns; *c; c++)
        if (*c == ',')
            fputc(',', out);
}

// A field, quoted when it holds a comma, a double quote or a line break.
void csv_field(FILE* out, const char* text)
{
    if (!strpbrk(text, ",\"\r\n")) {
        fputs(text, out);
        return;
    }
    fputc('"', out);
    for (const char* c = text; *c; c++) {
        if (*c == '"')
            fputc('"', out);
        fputc(*c, out);
    }
    fputc('"', out);
}

void csv_number(FILE* out, const char* format, double value)
{
    fputc(',', out);
    write_number(out, format, value, "");
}

// kind, ref, trg and, when the format is known, the format columns.
void csv_common(ReportStream& report, const char* kind, const char* ref, const char* trg,
                const FrameFormat* format)
{
    FILE* out = report.out;
    fputs(kind, out);
    fputc(',', out);
    csv_field(out, ref);
    fputc(',', out);
    csv_field(out, trg);
    if (!format) {
        fputs(",,,,", out);
        return;
    }
    fprintf(out, ",%d,%d,%s,%g", format->width, format->height,
            pix_fmt_name(format->chroma, format->depth), format->peak);
}

// Empty fields for the frame columns.
void skip_frame_columns(ReportStream& report)
{
    for (int32_t i = 0; i <= report.value_count; i++)
        fputc(',', report.out);
}

void csv_begin(ReportStream& report)
{
    fputs(COMMON_COLUMNS, report.out);
    fputs(",frame", report.out);
    for (int32_t i = 0; i < report.value_count; i++)
        fprintf(report.out, ",%s", report_value(report, i).name);
    fputs(SUMMARY_COLUMNS, report.out);
    csv_metric_summary(report, nullptr, true);
    fputs(LEFT_OVER_COLUMNS, report.out);
    fputc('\n', report.out);
}

void csv_pair_start(ReportStream& report, const char* ref, const char* trg,
                    const FrameFormat& format)
{
    report.ref = ref;
    report.trg = trg;
    report.format = format;
}

void csv_frame(ReportStream& report, const FrameResult& f)
{
    FILE* out = report.out;
    csv_common(report, "frame", report.ref, report.trg, &report.format);
    fprintf(out, ",%lld", (long long)f.n);
    for (int32_t i = 0; i < report.value_count; i++) {
        fputc(',', out);
        write_value(out, report_value(report, i), f.values[i], "");
    }
    skip_columns(out, SUMMARY_COLUMNS);
    csv_metric_summary(report, nullptr, false);
    skip_columns(out, LEFT_OVER_COLUMNS);
    fputc('\n', out);
}

const char* const LONGER_NAMES[] = {"neither", "ref", "trg", "unknown"};
const char* const PARTIAL_NAMES[] = {"unknown", "no", "yes"};

void csv_pair_end(ReportStream& report, const PairSummary& s, const char* error)
{
    FILE* out = report.out;
    csv_common(report, "summary", report.ref, report.trg, &report.format);
    skip_frame_columns(report);
    fprintf(out, ",%lld", (long long)s.frames);
    for (double v : s.avg_psnr)
        csv_number(out, "%.4f", v);
    for (double v : s.total_psnr)
        csv_number(out, "%.4f", v);
    csv_number(out, "%.4f", s.psnr_yuv);
    for (int p = 0; p < 3; p++) {
        csv_number(out, "%.4f", s.min_psnr[p]);
        fputc(',', out);
        if (s.frames > 0)
            fprintf(out, "%lld", (long long)s.min_frame[p]);
    }
    csv_metric_summary(report, &s, false);
    const LeftOver& left = s.left_over;
    fprintf(out, ",%s,", LONGER_NAMES[int(left.longer)]);
    if (left.longer != Longer::unknown)
        fprintf(out, "%llu", (unsigned long long)left.frames);
    fprintf(out, ",%s,%s,", PARTIAL_NAMES[left.partial[0] + 1], PARTIAL_NAMES[left.partial[1] + 1]);
    if (error)
        csv_field(out, error);
    fputc('\n', out);
}

void csv_pair_failed(ReportStream& report, const char* ref, const char* trg, const char* error)
{
    FILE* out = report.out;
    csv_common(report, "summary", ref, trg, nullptr);
    skip_frame_columns(report);
    skip_columns(out, SUMMARY_COLUMNS);
    csv_metric_summary(report, nullptr, false);
    fputs(",,,,,", out);
    csv_field(out, error);
    fputc('\n', out);
}

void csv_end(ReportStream&) {}

}  // namespace

const ReportWriter CSV_WRITER = {csv_begin, csv_pair_start, csv_frame, csv_pair_end,
                                 csv_pair_failed, csv_end};
