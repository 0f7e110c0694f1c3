// Pair comparison: one buffer of two frames, two read-only inputs, one pair of the report.
#include "compare.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "measure.h"
#include "frame_input.h"
#include "ssim.h"

#if defined(__GNUC__)
#define FRMCMP_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define FRMCMP_PRINTF_FORMAT(fmt, first)
#endif

namespace {

struct PairTotals {
    int64_t count;  // 64 bits: a pipe of tiny frames can outlast any 32-bit count
    double snr_sum[3];
    double mse_sum[3];
    double min_snr[3];
    int64_t min_frame[3];
    double ssim_sum[4];
};

void add_frame(PairTotals& t, const FrameResult& f)
{
    const double mse[3] = {f.mse.y, f.mse.cb, f.mse.cr};
    t.count++;
    for (int p = 0; p < 3; p++) {
        t.snr_sum[p] += f.psnr[p];
        t.mse_sum[p] += mse[p];
        if (t.count == 1 || f.psnr[p] < t.min_snr[p]) {
            t.min_snr[p] = f.psnr[p];
            t.min_frame[p] = t.count;
        }
    }
    for (int p = 0; p < 4; p++)
        t.ssim_sum[p] += f.ssim[p];
}

double total_snr(double mse_sum, double r, double peak_power)
{
    if (mse_sum < MSE_FLOOR)
        return SNR_CEILING;
    return DECIBEL_FACTOR * std::log10(peak_power / (r * mse_sum));
}

// Weights of Y, Cb and Cr in the ratio of all three planes: their sample counts relative to
// each other.
void yuv_weights(Chroma chroma, double (&w)[3])
{
    w[0] = chroma == Chroma::yuv420 ? 4.0 : chroma == Chroma::yuv422 ? 2.0 : 1.0;
    w[1] = w[2] = 1.0;
}

PairSummary summarise(const PairTotals& t, const FrameFormat& format)
{
    PairSummary s{};
    s.frames = t.count;
    // With no frame, r is infinite and the averages 0 x infinity: NaN.
    const double r = t.count ? 1.0 / double(t.count) : INFINITY;
    for (int p = 0; p < 3; p++) {
        s.avg_psnr[p] = r * t.snr_sum[p];
        s.total_psnr[p] = total_snr(t.mse_sum[p], r, format.peak_power);
        s.min_psnr[p] = t.count ? t.min_snr[p] : NAN;
        s.min_frame[p] = t.min_frame[p];
    }
    double w[3];
    yuv_weights(format.chroma, w);
    const double weighted_sum = w[0] * t.mse_sum[0] + w[1] * t.mse_sum[1] + w[2] * t.mse_sum[2];
    if (weighted_sum < MSE_FLOOR) {
        s.psnr_yuv = SNR_CEILING;
    } else {
        const double mse = (w[0] * (r * t.mse_sum[0]) + w[1] * (r * t.mse_sum[1]) +
                            w[2] * (r * t.mse_sum[2])) /
                           (w[0] + w[1] + w[2]);
        s.psnr_yuv = DECIBEL_FACTOR * std::log10(format.peak_power / mse);
    }
    for (int p = 0; p < 4; p++)
        s.avg_ssim[p] = r * t.ssim_sum[p];
    s.left_over = LeftOver{Longer::unknown, 0, {-1, -1}};
    return s;
}

// A failure of the pair: one message line. Flushes the report so far first, so that the two
// streams keep their order when they go to the same place; when the flush shows that the
// report is lost, that is the failure to report, and the caller's check of the stream says
// so. Returns the message without its line feed, for the report.
FRMCMP_PRINTF_FORMAT(2, 3) std::string report_failure(FILE* out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0)
        vsnprintf(message.data(), message.size() + 1, format, again);
    va_end(again);
    if (fflush(out) == 0 && !ferror(out))
        fprintf(stderr, "%s\n", message.c_str());
    return message;
}

// One input of the pair as the report names it.
struct PairInput {
    FrameInput file;
    const char* path;
    const char* side;  // "ref" or "trg"
};

// What went wrong with the pair's inputs, when something did: the message line.
struct PairError {
    std::string text;
};

// Opens one input of the pair into buffer, or reports why it cannot be compared: it cannot be
// opened, or it is the file the report goes to, which is never read (as cat refuses to read
// its own output: appending to a file while reading it would never end).
bool open_input(PairInput& in, uint8_t* buffer, uint64_t frame_bytes, const OutputFile& output,
                FILE* out, PairError& error)
{
    switch (open_frame_input(in.file, in.path, buffer, frame_bytes, output)) {
    case OpenStatus::opened:
        return true;
    case OpenStatus::is_output:
        error.text =
            report_failure(out, "error - input file is output file (%s) [%s]", in.path, in.side);
        return false;
    case OpenStatus::failed:
        break;
    }
    error.text = report_failure(out, "error - failed on _open(%s) [%s]", in.path, in.side);
    return false;
}

// Reports a read error of one input: an I/O error must not pass for the end of a sequence.
void report_read_error(FILE* out, const PairInput& in, PairError& error)
{
    error.text = report_failure(out, "error - failed on _read(%s) [%s]", in.path, in.side);
}

// The next frame of one input. False at its end, a partial last frame included, and after
// a read error, which is reported.
bool next_frame(PairInput& in, const uint8_t*& frame, FILE* out, PairError& error)
{
    const FrameStatus status = next_frame(in.file, frame);
    if (status == FrameStatus::failed)
        report_read_error(out, in, error);
    return status == FrameStatus::whole;
}

struct FrameMeasure {
    const uint8_t* ref;
    const uint8_t* trg;
    const FrameFormat* format;
    const Kernels* kernels;
    SsimScratch* scratch;  // null without SSIM
    PlaneErrors errors;
    FrameSsim ssim;
};

void measure_frame(void* context)
{
    FrameMeasure& m = *static_cast<FrameMeasure*>(context);
    if (m.scratch)
        measure_frame_ssim(m.ref, m.trg, *m.format, *m.kernels, *m.scratch, m.errors, m.ssim);
    else
        m.errors = measure_plane_errors(m.ref, m.trg, *m.format, *m.kernels);
}

// Measures the frame pair where it lies. False when one of the frames turned out not to be
// whole (its file shrank) or not readable, which is reported; that ends the pair's frames.
bool measure_frames(PairInput& ref, PairInput& trg, FrameMeasure& m, FILE* out,
                    PairError& error)
{
    const FrameInput* culprit = nullptr;
    const FrameStatus status = measure_in_place(ref.file, trg.file, measure_frame, &m, &culprit);
    if (status == FrameStatus::failed)
        report_read_error(out, culprit == &ref.file ? ref : trg, error);
    return status == FrameStatus::whole;
}

// Reads and measures frame pairs until either input ends; reports every frame. Returns false
// when the report's stream failed.
bool compare_frames(PairInput& ref, PairInput& trg, const FrameFormat& format,
                    const CompareSettings& settings, SsimScratch* scratch, ReportStream& report,
                    PairTotals& t, PairError& error)
{
    FILE* out = report.out;
    FrameMeasure m{nullptr, nullptr, &format, &settings.kernels, scratch, {}, {NAN, NAN, NAN, NAN}};
    while (next_frame(ref, m.ref, out, error) && next_frame(trg, m.trg, out, error) &&
           measure_frames(ref, trg, m, out, error)) {
        FrameResult f{};
        f.n = t.count + 1;
        f.mse = m.errors;
        f.psnr[0] = snr_from_mse(m.errors.y, format.peak_power);
        f.psnr[1] = snr_from_mse(m.errors.cb, format.peak_power);
        f.psnr[2] = snr_from_mse(m.errors.cr, format.peak_power);
        for (int p = 0; p < 3; p++)
            f.ssim[p] = m.ssim.plane[p];
        f.ssim[3] = m.ssim.all;
        add_frame(t, f);
        report.writer->frame(report, f);
        if (ferror(out))
            return false;
    }
    return true;
}

// Reports a pair that failed before it started; false when the report is lost.
bool pair_failed(ReportStream& report, const char* ref, const char* trg, const std::string& error)
{
    if (ferror(report.out))
        return false;
    report.writer->pair_failed(report, ref, trg, error.c_str());
    return !ferror(report.out);
}

}  // namespace

bool compare_pair(const char* ref_path, const char* trg_path, const CompareSettings& settings,
                  ReportStream& report)
{
    FILE* out = report.out;
    const FrameFormat& format = settings.raw.format;
    const uint64_t frame = format.frame_bytes;
    uint8_t* buffer = alloc_frame_buffer(frame * 2);
    if (!buffer)
        return pair_failed(report, ref_path, trg_path,
                           report_failure(out, "error - no enough memory"));
    const OutputFile output = output_file(out);
    PairError error;
    PairInput ref{{}, ref_path, "ref"};
    if (!open_input(ref, buffer, frame, output, out, error)) {
        free_frame_buffer(buffer);
        return pair_failed(report, ref_path, trg_path, error.text);
    }
    PairInput trg{{}, trg_path, "trg"};
    if (!open_input(trg, buffer + frame, frame, output, out, error)) {
        close_frame_input(ref.file);
        free_frame_buffer(buffer);
        return pair_failed(report, ref_path, trg_path, error.text);
    }

    // A few rows of block sums, for this pair's format.
    SsimScratch scratch{};
    if (settings.ssim && !alloc_ssim_scratch(scratch, format)) {
        close_frame_input(trg.file);
        close_frame_input(ref.file);
        free_frame_buffer(buffer);
        return pair_failed(report, ref_path, trg_path,
                           report_failure(out, "error - no enough memory"));
    }

    PairTotals t{};
    report.writer->pair_start(report, ref_path, trg_path, format);
    bool ok = !ferror(out) &&
              compare_frames(ref, trg, format, settings, settings.ssim ? &scratch : nullptr,
                             report, t, error);
    if (ok) {
        const PairSummary summary = summarise(t, format);
        report.writer->pair_end(report, summary, error.text.empty() ? nullptr : error.text.c_str());
        ok = !ferror(out);
    }

    free_ssim_scratch(scratch);
    close_frame_input(trg.file);
    close_frame_input(ref.file);
    free_frame_buffer(buffer);
    return ok;
}
