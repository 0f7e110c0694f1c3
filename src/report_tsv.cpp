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
    // One table, and its held lines, for each metric after PSNR.
    report.held.resize(report.metrics.size() - 1);
    for (HeldLines& held : report.held)
        held.text.clear();
    fprintf(report.out, "SNR(%s, %s)\n", ref, trg);
    fputs("frm\tY SNR\tCb SNR\tCr SNR\n", report.out);
    fputs("----\n", report.out);
}

// Room for the longest line of a table in practice, beyond the bound: a frame number of up to
// 19 digits, then up to METRIC_MAX_VALUES values and SSIM's decibels, each a tab and at most
// 23 characters (a sign, 6 digits, the point and 16 decimals). A longer line only grows the
// text.
constexpr size_t HELD_LINE_ROOM = 19 + (METRIC_MAX_VALUES + 1) * 24 + 1;

// Appends to text what fprintf writes.
void add_printed(std::string& text, const char* format, double value)
{
    char number[64];
    const int n = snprintf(number, sizeof number, format, value);
    if (n <= 0)
        return;
    if (size_t(n) < sizeof number) {
        text.append(number, size_t(n));
        return;
    }
    const size_t at = text.size();
    text.resize(at + size_t(n) + 1);
    snprintf(text.data() + at, size_t(n) + 1, format, value);
    text.resize(at + size_t(n));
}

// Appends to text what write_number writes.
void add_number(std::string& text, const char* format, double value, const char* none)
{
    if (std::isnan(value))
        text += none;
    else
        add_printed(text, format, value);
}

// Appends to text what write_value writes.
void add_value(std::string& text, const ReportValue& v, double value, const char* none)
{
    if (v.format || std::isnan(value))
        add_number(text, v.format, value, none);
    else
        add_printed(text, libvmaf_format(value), value);
}

// The values of one metric on a line of its table (a frame or the averages) and, for SSIM,
// All in decibels after them.
void add_values(std::string& text, const ReportStream& report, int32_t first, int32_t count,
                bool ssim, const double* values)
{
    for (int32_t k = 0; k < count; k++) {
        text += '\t';
        add_value(text, report_value(report, first + k), values[k], "none");
    }
    if (ssim) {
        text += '\t';
        add_number(text, "%.4f", ssim_db(values[3]), "none");
    }
    text += '\n';
}

// Moves the held lines to the spool, opened on first use. The file is unbuffered and written
// in pieces of spool_after bytes or more; only a write that went through whole counts, so
// that after a failure the file gives back exactly what was counted, and text, kept in
// memory from then on, the rest.
void spool_held(HeldLines& held, FILE* (*open_spool)())
{
    if (held.spool_failed)
        return;
    if (!held.spool) {
        held.spool = open_spool();
        if (!held.spool || setvbuf(held.spool, nullptr, _IONBF, 0) != 0) {
            held.spool_failed = true;
            return;
        }
    }
    if (fwrite(held.text.data(), 1, held.text.size(), held.spool) != held.text.size() ||
        ferror(held.spool)) {
        held.spool_failed = true;
        return;
    }
    held.spooled += held.text.size();
    held.text.clear();
}

void tsv_frame(ReportStream& report, const FrameResult& f)
{
    fprintf(report.out, "%5lld\t%.4f\t%.4f\t%.4f\n", (long long)f.n, f.psnr[0], f.psnr[1],
            f.psnr[2]);
    char number[32];
    snprintf(number, sizeof number, "%5lld", (long long)f.n);
    int32_t first = report.metrics[0]->value_count;
    for (size_t i = 1; i < report.metrics.size(); i++) {
        const int32_t count = report.metrics[i]->value_count;
        HeldLines& held = report.held[i - 1];
        // Room for the bound and a line, taken once: growing the text as lines come would copy
        // it, and hold the old and the new copy at once.
        if (held.text.capacity() < report.spool_after && report.spool_after <= SPOOL_AFTER)
            held.text.reserve(report.spool_after + HELD_LINE_ROOM);
        held.text += number;
        add_values(held.text, report, first, count, first == report.ssim_first,
                   f.values + first);
        if (held.text.size() >= report.spool_after)
            spool_held(held, report.open_spool);
        first += count;
    }
}

// Writes the spooled lines to out (or drops them when out is null) and closes the spool;
// false when they cannot all be read back.
bool unspool(HeldLines& held, FILE* out)
{
    bool whole = true;
    if (held.spool) {
        char piece[1 << 16];
        uint64_t left = held.spooled;
        whole = fseek(held.spool, 0, SEEK_SET) == 0;
        while (out && whole && left > 0) {
            const size_t n = left < sizeof piece ? size_t(left) : sizeof piece;
            whole = fread(piece, 1, n, held.spool) == n;
            if (whole)
                fwrite(piece, 1, n, out);
            left -= whole ? n : 0;
        }
        fclose(held.spool);
    }
    held.spool = nullptr;
    held.spooled = 0;
    held.spool_failed = false;
    return whole;
}

// The table of one metric other than PSNR: its held lines, then its averages. False, with the
// message written, when the lines cannot all be read back.
bool tsv_table(ReportStream& report, const Metric& m, int32_t first, HeldLines& held,
               const PairSummary& s)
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
    if (!unspool(held, out)) {
        // The table would lack lines: the report is lost, not shortened in silence.
        fflush(out);
        fprintf(stderr, "error - failed on reading back the %s table from a temporary file\n",
                ssim ? "SSIM" : m.name);
        held.text.clear();
        return false;
    }
    fwrite(held.text.data(), 1, held.text.size(), out);
    held.text.clear();
    double avg[METRIC_MAX_VALUES];
    for (int32_t k = 0; k < m.value_count; k++)
        avg[k] = s.pooled[first + k].avg;
    std::string lines = "----\navg";
    add_values(lines, report, first, m.value_count, ssim, avg);
    lines += "----\n\n";
    fputs(lines.c_str(), out);
    return true;
}

void tsv_pair_end(ReportStream& report, const PairSummary& s, const char*)
{
    FILE* out = report.out;
    // A pair without frames has no total; its table has always shown the ceiling there.
    double total[3];
    for (int p = 0; p < 3; p++)
        total[p] = std::isnan(s.total_psnr[p]) ? SNR_CEILING : s.total_psnr[p];
    fputs("----\n", out);
    fprintf(out, "avg\t%.4f\t%.4f\t%.4f\n", s.avg_psnr[0], s.avg_psnr[1], s.avg_psnr[2]);
    fprintf(out, "total\t%.4f\t%.4f\t%.4f\n", total[0], total[1], total[2]);
    for (int32_t i = 0; i < s.pair_values; i++) {
        fprintf(out, "%s\t", s.pair_names[i]);
        write_libvmaf_number(out, s.pair_values_of[i]);
        fputc('\n', out);
    }
    fputs("----\n\n", out);
    int32_t first = report.metrics[0]->value_count;
    for (size_t i = 1; i < report.metrics.size(); i++) {
        HeldLines& held = report.held[i - 1];
        if (report.lost) {
            // A table before this one is lost, and the report with it: nothing more is written.
            unspool(held, nullptr);
            held.text.clear();
        } else if (!tsv_table(report, *report.metrics[i], first, held, s)) {
            report.lost = true;
        }
        first += report.metrics[i]->value_count;
    }
}

// A failed pair writes nothing on standard output: its message is on standard error.
void tsv_pair_failed(ReportStream&, const char*, const char*, const char*) {}

}  // namespace

const ReportWriter TSV_WRITER = {tsv_nothing, tsv_pair_start, tsv_frame, tsv_pair_end,
                                 tsv_pair_failed, tsv_nothing};
