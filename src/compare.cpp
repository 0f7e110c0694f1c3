// Pair comparison: one buffer of two frames, two read-only inputs, one table on out.
#include "compare.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>

#include "measure.h"
#include "platform.h"

#if defined(__GNUC__)
#define FRMCMP_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define FRMCMP_PRINTF_FORMAT(fmt, first)
#endif

namespace {

struct PairTotals {
    int64_t count;  // 64 bits: a pipe of tiny frames can outlast any 32-bit count
    double snr_sum_y, snr_sum_cb, snr_sum_cr;
    double mse_sum_y, mse_sum_cb, mse_sum_cr;
};

double total_snr(double mse_sum, double r, double peak_power)
{
    if (mse_sum < MSE_FLOOR)
        return SNR_CEILING;
    return DECIBEL_FACTOR * std::log10(peak_power / (r * mse_sum));
}

// Flushes the report so far, then writes one failure line on standard error, so that the two
// streams keep their order when they go to the same place. When the flush shows that the
// report is lost, that is the failure to report, and the caller's check of out says so.
FRMCMP_PRINTF_FORMAT(2, 3) void report_failure(FILE* out, const char* format, ...)
{
    if (fflush(out) != 0 || ferror(out))
        return;
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

// One input of the pair as the report names it.
struct PairInput {
    FrameInput file;
    const char* path;
    const char* side;  // "ref" or "trg"
};

// Opens one input of the pair into buffer, or reports why it cannot be compared: it cannot be
// opened, or it is the file the report goes to, which is never read (as cat refuses to read
// its own output: appending to a file while reading it would never end).
bool open_input(PairInput& in, uint8_t* buffer, uint64_t frame_bytes, const OutputFile& report,
                FILE* out)
{
    switch (open_frame_input(in.file, in.path, buffer, frame_bytes, report)) {
    case OpenStatus::opened:
        return true;
    case OpenStatus::is_output:
        report_failure(out, "error - input file is output file (%s) [%s]\n", in.path, in.side);
        return false;
    case OpenStatus::failed:
        break;
    }
    report_failure(out, "error - failed on _open(%s) [%s]\n", in.path, in.side);
    return false;
}

// Reports a read error of one input: an I/O error must not pass for the end of a sequence.
void report_read_error(FILE* out, const PairInput& in)
{
    report_failure(out, "error - failed on _read(%s) [%s]\n", in.path, in.side);
}

// The next frame of one input. False at its end, a partial last frame included, and after
// a read error, which is reported.
bool next_frame(PairInput& in, const uint8_t*& frame, FILE* out)
{
    const FrameStatus status = next_frame(in.file, frame);
    if (status == FrameStatus::failed)
        report_read_error(out, in);
    return status == FrameStatus::whole;
}

struct FrameMeasure {
    const uint8_t* ref;
    const uint8_t* trg;
    const FrameFormat* format;
    const Kernels* kernels;
    PlaneErrors errors;
};

void measure_frame(void* context)
{
    FrameMeasure& m = *static_cast<FrameMeasure*>(context);
    m.errors = measure_plane_errors(m.ref, m.trg, *m.format, *m.kernels);
}

// Measures the frame pair where it lies. False when one of the frames turned out not to be
// whole (its file shrank) or not readable, which is reported; that ends the pair's frames.
bool measure_frames(PairInput& ref, PairInput& trg, FrameMeasure& m, FILE* out)
{
    const FrameInput* culprit = nullptr;
    const FrameStatus status = measure_in_place(ref.file, trg.file, measure_frame, &m, &culprit);
    if (status == FrameStatus::failed)
        report_read_error(out, culprit == &ref.file ? ref : trg);
    return status == FrameStatus::whole;
}

// Reads and measures frame pairs until either input ends; writes one line per frame.
// Returns false when out failed.
bool compare_frames(PairInput& ref, PairInput& trg, const FrameFormat& format,
                    const Kernels& kernels, FILE* out, PairTotals& t)
{
    FrameMeasure m{nullptr, nullptr, &format, &kernels, {}};
    while (next_frame(ref, m.ref, out) && next_frame(trg, m.trg, out) &&
           measure_frames(ref, trg, m, out)) {
        const PlaneErrors& e = m.errors;
        const double snr_y = snr_from_mse(e.y, format.peak_power);
        const double snr_cb = snr_from_mse(e.cb, format.peak_power);
        const double snr_cr = snr_from_mse(e.cr, format.peak_power);
        t.snr_sum_y += snr_y;
        t.snr_sum_cb += snr_cb;
        t.snr_sum_cr += snr_cr;
        t.mse_sum_y += e.y;
        t.mse_sum_cb += e.cb;
        t.mse_sum_cr += e.cr;
        t.count++;
        fprintf(out, "%5lld\t%.4f\t%.4f\t%.4f\n", (long long)t.count, snr_y, snr_cb, snr_cr);
        if (ferror(out))
            return false;
    }
    return true;
}

}  // namespace

bool compare_pair(const char* ref_path, const char* trg_path, const FrameFormat& format,
                  const Kernels& kernels, FILE* out)
{
    const uint64_t frame = format.frame_bytes;
    uint8_t* buffer = alloc_frame_buffer(frame * 2);
    if (!buffer) {
        report_failure(out, "error - no enough memory\n");
        return !ferror(out);
    }
    const OutputFile report = output_file(out);
    PairInput ref{{}, ref_path, "ref"};
    if (!open_input(ref, buffer, frame, report, out)) {
        free_frame_buffer(buffer);
        return !ferror(out);
    }
    PairInput trg{{}, trg_path, "trg"};
    if (!open_input(trg, buffer + frame, frame, report, out)) {
        close_frame_input(ref.file);
        free_frame_buffer(buffer);
        return !ferror(out);
    }

    PairTotals t{};
    fprintf(out, "SNR(%s, %s)\n", ref_path, trg_path);
    fputs("frm\tY SNR\tCb SNR\tCr SNR\n", out);
    fputs("----\n", out);
    bool ok = !ferror(out) &&
              compare_frames(ref, trg, format, kernels, out, t);
    if (ok) {
        const double r = t.count ? 1.0 / double(t.count) : INFINITY;
        fputs("----\n", out);
        fprintf(out, "avg\t%.4f\t%.4f\t%.4f\n", r * t.snr_sum_y, r * t.snr_sum_cb,
                r * t.snr_sum_cr);
        const double power = format.peak_power;
        fprintf(out, "total\t%.4f\t%.4f\t%.4f\n", total_snr(t.mse_sum_y, r, power),
                total_snr(t.mse_sum_cb, r, power), total_snr(t.mse_sum_cr, r, power));
        fputs("----\n\n", out);
        ok = !ferror(out);
    }

    close_frame_input(trg.file);
    close_frame_input(ref.file);
    free_frame_buffer(buffer);
    return ok;
}
