// The report as CSV (RFC 4180) for spreadsheets and scripts: one header line, then a line per
// frame and a line per pair summary, told apart by the first column.
#include <cstring>

#include "report.h"

namespace {

// Columns of every line, then those of frame lines, then those of summary lines; the SSIM
// columns only with --ssim. Keep in step with the writers below.
constexpr const char* COMMON_COLUMNS = "kind,ref,trg,width,height,pix_fmt,peak";
constexpr const char* FRAME_COLUMNS = ",frame,psnr_y,psnr_cb,psnr_cr,mse_y,mse_cb,mse_cr";
constexpr const char* FRAME_SSIM_COLUMNS = ",ssim_y,ssim_cb,ssim_cr,ssim_all";
constexpr const char* SUMMARY_COLUMNS =
    ",frames,avg_psnr_y,avg_psnr_cb,avg_psnr_cr,total_psnr_y,total_psnr_cb,total_psnr_cr,"
    "psnr_yuv,min_psnr_y,min_frame_y,min_psnr_cb,min_frame_cb,min_psnr_cr,min_frame_cr";
constexpr const char* SUMMARY_SSIM_COLUMNS = ",avg_ssim_y,avg_ssim_cb,avg_ssim_cr,avg_ssim_all";
constexpr const char* LEFT_OVER_COLUMNS = ",longer,extra_frames,partial_ref,partial_trg,error";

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

void csv_begin(ReportStream& report)
{
    fputs(COMMON_COLUMNS, report.out);
    fputs(FRAME_COLUMNS, report.out);
    if (report.ssim)
        fputs(FRAME_SSIM_COLUMNS, report.out);
    fputs(SUMMARY_COLUMNS, report.out);
    if (report.ssim)
        fputs(SUMMARY_SSIM_COLUMNS, report.out);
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
    for (double v : f.psnr)
        csv_number(out, "%.4f", v);
    csv_number(out, "%.17g", f.mse.y);
    csv_number(out, "%.17g", f.mse.cb);
    csv_number(out, "%.17g", f.mse.cr);
    if (report.ssim)
        for (double v : f.ssim)
            csv_number(out, "%.6f", v);
    skip_columns(out, SUMMARY_COLUMNS);
    if (report.ssim)
        skip_columns(out, SUMMARY_SSIM_COLUMNS);
    skip_columns(out, LEFT_OVER_COLUMNS);
    fputc('\n', out);
}

const char* const LONGER_NAMES[] = {"neither", "ref", "trg", "unknown"};
const char* const PARTIAL_NAMES[] = {"unknown", "no", "yes"};

void csv_pair_end(ReportStream& report, const PairSummary& s, const char* error)
{
    FILE* out = report.out;
    csv_common(report, "summary", report.ref, report.trg, &report.format);
    skip_columns(out, FRAME_COLUMNS);
    if (report.ssim)
        skip_columns(out, FRAME_SSIM_COLUMNS);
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
    if (report.ssim)
        for (double v : s.avg_ssim)
            csv_number(out, "%.6f", v);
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
    skip_columns(out, FRAME_COLUMNS);
    if (report.ssim)
        skip_columns(out, FRAME_SSIM_COLUMNS);
    skip_columns(out, SUMMARY_COLUMNS);
    if (report.ssim)
        skip_columns(out, SUMMARY_SSIM_COLUMNS);
    fputs(",,,,,", out);
    csv_field(out, error);
    fputc('\n', out);
}

void csv_end(ReportStream&) {}

}  // namespace

const ReportWriter CSV_WRITER = {csv_begin, csv_pair_start, csv_frame, csv_pair_end,
                                 csv_pair_failed, csv_end};
