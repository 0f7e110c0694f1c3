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
    report.held.text.clear();
    fprintf(report.out, "SNR(%s, %s)\n", ref, trg);
    fputs("frm\tY SNR\tCb SNR\tCr SNR\n", report.out);
    fputs("----\n", report.out);
}

// The longest line of the SSIM table: a frame number of up to 19 digits, four values from -1
// to 1 with six decimals, and decibels from -3.0103 to 99.9900.
constexpr size_t SSIM_LINE_MAX = 19 + 4 * 10 + 9 + 1;

// Appends to text what write_number writes.
void add_number(std::string& text, const char* format, double value, const char* none)
{
    if (std::isnan(value)) {
        text += none;
        return;
    }
    char number[64];
    const int n = snprintf(number, sizeof number, format, value);
    text.append(number, n > 0 ? size_t(n) : 0);
}

// The values of one line of the SSIM table: the four values, then All in decibels.
void add_ssim_values(std::string& text, const double (&ssim)[4])
{
    for (double v : ssim) {
        text += '\t';
        add_number(text, "%.6f", v, "none");
    }
    text += '\t';
    add_number(text, "%.4f", ssim_db(ssim[3]), "none");
    text += '\n';
}

// Moves the held lines to the spool, opened on first use. The file is unbuffered and written
// in pieces of spool_after bytes or more; only a write that went through whole counts, so
// that after a failure the file gives back exactly what was counted, and text, kept in
// memory from then on, the rest.
void spool_held(HeldLines& held)
{
    if (held.spool_failed)
        return;
    if (!held.spool) {
        held.spool = held.open_spool();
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
    if (!report.ssim)
        return;
    HeldLines& held = report.held;
    // Room for the bound and a line, taken once: growing the text as lines come would copy
    // it, and hold the old and the new copy at once.
    if (held.text.capacity() < held.spool_after && held.spool_after <= SPOOL_AFTER)
        held.text.reserve(held.spool_after + SSIM_LINE_MAX);
    char number[32];
    snprintf(number, sizeof number, "%5lld", (long long)f.n);
    held.text += number;
    add_ssim_values(held.text, f.ssim);
    if (held.text.size() >= held.spool_after)
        spool_held(held);
}

// Writes the spooled lines to out and closes the spool; false when they cannot all be read
// back.
bool unspool(HeldLines& held, FILE* out)
{
    bool whole = true;
    if (held.spool) {
        char piece[1 << 16];
        uint64_t left = held.spooled;
        whole = fseek(held.spool, 0, SEEK_SET) == 0;
        while (whole && left > 0) {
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
    fputs("----\n\n", out);
    if (!report.ssim)
        return;
    fprintf(out, "SSIM(%s, %s)\n", report.ref, report.trg);
    fputs("frm\tY SSIM\tCb SSIM\tCr SSIM\tAll SSIM\tAll dB\n", out);
    fputs("----\n", out);
    HeldLines& held = report.held;
    if (!unspool(held, out)) {
        // The table would lack lines: the report is lost, not shortened in silence.
        fflush(out);
        fputs("error - failed on reading back the SSIM table from a temporary file\n", stderr);
        report.lost = true;
        held.text.clear();
        return;
    }
    fwrite(held.text.data(), 1, held.text.size(), out);
    held.text.clear();
    std::string avg = "----\navg";
    add_ssim_values(avg, s.avg_ssim);
    avg += "----\n\n";
    fputs(avg.c_str(), out);
}

// A failed pair writes nothing on standard output: its message is on standard error.
void tsv_pair_failed(ReportStream&, const char*, const char*, const char*) {}

}  // namespace

const ReportWriter TSV_WRITER = {tsv_nothing, tsv_pair_start, tsv_frame, tsv_pair_end,
                                 tsv_pair_failed, tsv_nothing};
