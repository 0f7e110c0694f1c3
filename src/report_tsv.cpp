// The tab-separated report for people and frmcmp-plot: a table of ratios per pair, and with
// SSIM a second table after it.
#include <cmath>

#include "report.h"

namespace {

void tsv_nothing(ReportStream&) {}

void tsv_pair_start(ReportStream& report, const char* ref, const char* trg, const FrameFormat&)
{
    report.ref = ref;
    report.trg = trg;
    report.held.clear();
    fprintf(report.out, "SNR(%s, %s)\n", ref, trg);
    fputs("frm\tY SNR\tCb SNR\tCr SNR\n", report.out);
    fputs("----\n", report.out);
}

void tsv_frame(ReportStream& report, const FrameResult& f)
{
    fprintf(report.out, "%5lld\t%.4f\t%.4f\t%.4f\n", (long long)f.n, f.psnr[0], f.psnr[1],
            f.psnr[2]);
    if (report.ssim)
        report.held.push_back(f);
}

// One line of the SSIM table: the four values, then All in decibels.
void tsv_ssim_values(FILE* out, const double (&ssim)[4])
{
    for (double v : ssim) {
        fputc('\t', out);
        write_number(out, "%.6f", v, "none");
    }
    fputc('\t', out);
    write_number(out, "%.4f", ssim_db(ssim[3]), "none");
    fputc('\n', out);
}

void tsv_pair_end(ReportStream& report, const PairSummary& s, const char*)
{
    FILE* out = report.out;
    fputs("----\n", out);
    fprintf(out, "avg\t%.4f\t%.4f\t%.4f\n", s.avg_psnr[0], s.avg_psnr[1], s.avg_psnr[2]);
    fprintf(out, "total\t%.4f\t%.4f\t%.4f\n", s.total_psnr[0], s.total_psnr[1],
            s.total_psnr[2]);
    fputs("----\n\n", out);
    if (!report.ssim)
        return;
    fprintf(out, "SSIM(%s, %s)\n", report.ref, report.trg);
    fputs("frm\tY SSIM\tCb SSIM\tCr SSIM\tAll SSIM\tAll dB\n", out);
    fputs("----\n", out);
    for (const FrameResult& f : report.held) {
        fprintf(out, "%5lld", (long long)f.n);
        tsv_ssim_values(out, f.ssim);
    }
    report.held.clear();
    fputs("----\navg", out);
    tsv_ssim_values(out, s.avg_ssim);
    fputs("----\n\n", out);
}

// A failed pair writes nothing on standard output: its message is on standard error.
void tsv_pair_failed(ReportStream&, const char*, const char*, const char*) {}

}  // namespace

const ReportWriter TSV_WRITER = {tsv_nothing, tsv_pair_start, tsv_frame, tsv_pair_end,
                                 tsv_pair_failed, tsv_nothing};
