// The tab-separated report for people and frmcmp-plot: a table of ratios per pair, and a table
// after it for each other metric chosen (SSIM's as it always was).
#include <cmath>
#include <string_view>

#include "report.h"

namespace {

void tsv_nothing(ReportStream&) {}

void tsv_pair_start(ReportStream& report, const char* ref, const char* trg, const FrameFormat&)
{
    report.ref = ref;
    report.trg = trg;
    report.held.clear();
    report.held_values.clear();
    fprintf(report.out, "SNR(%s, %s)\n", ref, trg);
    fputs("frm\tY SNR\tCb SNR\tCr SNR\n", report.out);
    fputs("----\n", report.out);
}

void tsv_frame(ReportStream& report, const FrameResult& f)
{
    fprintf(report.out, "%5lld\t%.4f\t%.4f\t%.4f\n", (long long)f.n, f.psnr[0], f.psnr[1],
            f.psnr[2]);
    if (report.metrics.size() > 1) {
        report.held.push_back(f.n);
        report.held_values.insert(report.held_values.end(), f.values,
                                  f.values + report.value_count);
    }
}

// The values of one metric on a line of its table (held frame or summary) and, for SSIM, All in
// decibels after them.
void tsv_values(ReportStream& report, int32_t first, int32_t count, bool ssim,
                const double* values)
{
    FILE* out = report.out;
    for (int32_t k = 0; k < count; k++) {
        fputc('\t', out);
        write_value(out, report_value(report, first + k), values[k], "none");
    }
    if (ssim) {
        fputc('\t', out);
        write_number(out, "%.4f", ssim_db(values[3]), "none");
    }
    fputc('\n', out);
}

// The table of one metric other than PSNR: its frames held so far, then its averages.
void tsv_table(ReportStream& report, const Metric& m, int32_t first, const PairSummary& s)
{
    FILE* out = report.out;
    const bool ssim = first == report.ssim_first;
    if (ssim) {
        fprintf(out, "SSIM(%s, %s)\n", report.ref, report.trg);
        fputs("frm\tY SSIM\tCb SSIM\tCr SSIM\tAll SSIM\tAll dB\n", out);
    } else {
        fprintf(out, "%s(%s, %s)\nfrm", m.name, report.ref, report.trg);
        for (int32_t k = 0; k < m.value_count; k++)
            fprintf(out, "\t%s", m.values[k]);
        fputc('\n', out);
    }
    fputs("----\n", out);
    for (size_t i = 0; i < report.held.size(); i++) {
        fprintf(out, "%5lld", (long long)report.held[i]);
        tsv_values(report, first, m.value_count, ssim,
                   report.held_values.data() + i * size_t(report.value_count) + size_t(first));
    }
    fputs("----\navg", out);
    double avg[METRIC_MAX_VALUES];
    for (int32_t k = 0; k < m.value_count; k++)
        avg[k] = s.pooled[first + k].avg;
    tsv_values(report, first, m.value_count, ssim, avg);
    fputs("----\n\n", out);
}

void tsv_pair_end(ReportStream& report, const PairSummary& s, const char*)
{
    FILE* out = report.out;
    fputs("----\n", out);
    fprintf(out, "avg\t%.4f\t%.4f\t%.4f\n", s.avg_psnr[0], s.avg_psnr[1], s.avg_psnr[2]);
    fprintf(out, "total\t%.4f\t%.4f\t%.4f\n", s.total_psnr[0], s.total_psnr[1],
            s.total_psnr[2]);
    for (int32_t i = 0; i < s.pair_values; i++) {
        fprintf(out, "%s\t", s.pair_names[i]);
        write_libvmaf_number(out, s.pair_values_of[i]);
        fputc('\n', out);
    }
    fputs("----\n\n", out);
    int32_t first = report.metrics[0]->value_count;
    for (size_t i = 1; i < report.metrics.size(); i++) {
        tsv_table(report, *report.metrics[i], first, s);
        first += report.metrics[i]->value_count;
    }
    report.held.clear();
    report.held_values.clear();
}

// A failed pair writes nothing on standard output: its message is on standard error.
void tsv_pair_failed(ReportStream&, const char*, const char*, const char*) {}

}  // namespace

const ReportWriter TSV_WRITER = {tsv_nothing, tsv_pair_start, tsv_frame, tsv_pair_end,
                                 tsv_pair_failed, tsv_nothing};
