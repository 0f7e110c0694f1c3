// Pair comparison: one buffer of two frames, two read-only inputs, one pair of the report.
#include "compare.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "measure.h"
#include "frame_input.h"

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
    bool erred[3];         // some frame had an error in the plane
    double min_snr[3];     // the lowest ratio among those frames
    int64_t min_frame[3];  // the first frame that has it
};

// The sums every chosen value is pooled from, as libvmaf pools them.
struct ValueSums {
    double sum;
    double inverse_sum;  // of 1 / (v + 1)
    double min;
    double max;
};

// The lowest ratio of a plane is looked for among the frames with an error only: an identical
// plane shows the ceiling, which a small error at a high depth or a large size can exceed.
void add_frame(PairTotals& t, const FrameResult& f)
{
    const double mse[3] = {f.mse.y, f.mse.cb, f.mse.cr};
    t.count++;
    for (int p = 0; p < 3; p++) {
        t.snr_sum[p] += f.psnr[p];
        t.mse_sum[p] += mse[p];
        if (mse[p] >= MSE_FLOOR && (!t.erred[p] || f.psnr[p] < t.min_snr[p])) {
            t.erred[p] = true;
            t.min_snr[p] = f.psnr[p];
            t.min_frame[p] = t.count;
        }
    }
}

void add_values(std::vector<ValueSums>& sums, int64_t count, const double* values)
{
    for (size_t i = 0; i < sums.size(); i++) {
        ValueSums& v = sums[i];
        const double x = values[i];
        v.sum += x;
        v.inverse_sum += 1. / (x + 1.);
        if (count == 1 || x < v.min)
            v.min = x;
        if (count == 1 || x > v.max)
            v.max = x;
    }
}

// The pooled values; those of an absent metric are NaN, whatever its NaN values summed to.
void pool_values(const std::vector<ValueSums>& sums, int64_t count,
                 const std::vector<uint8_t>& absent, std::vector<PooledValue>& pooled)
{
    pooled.resize(sums.size());
    const double r = count ? 1.0 / double(count) : INFINITY;
    const double n = double(count);
    for (size_t i = 0; i < sums.size(); i++) {
        const ValueSums& v = sums[i];
        if (i < absent.size() && absent[i])
            pooled[i] = PooledValue{NAN, NAN, NAN, NAN, NAN};
        else
            pooled[i] = PooledValue{count ? v.min : NAN, count ? v.max : NAN, v.sum / n,
                                    n / v.inverse_sum - 1.0, r * v.sum};
    }
}

double total_snr(double mse_sum, double r, double peak_power)
{
    if (mse_sum < MSE_FLOOR)
        return SNR_CEILING;
    return DECIBEL_FACTOR * std::log10(peak_power / (r * mse_sum));
}

// Weights of Y, Cb and Cr in the ratio of all three planes: their sample counts relative to a
// chroma plane's, as ffmpeg's psnr filter weighs them. Exactly 4, 1, 1 (2, 1, 1; 1, 1, 1)
// wherever the chroma planes halve a dimension evenly; at odd sizes they hold more.
void yuv_weights(const FrameFormat& format, double (&w)[3])
{
    const double chroma = double(format.planes[1].samples);
    w[0] = double(format.planes[0].samples) / chroma;
    w[1] = w[2] = 1.0;
}

// Without a frame, the averages, totals and the lowest ratios do not exist: NaN.
PairSummary summarise(const PairTotals& t, const FrameFormat& format)
{
    PairSummary s{};
    s.frames = t.count;
    // With no frame, r is infinite and the averages 0 x infinity: NaN.
    const double r = t.count ? 1.0 / double(t.count) : INFINITY;
    for (int p = 0; p < 3; p++) {
        s.avg_psnr[p] = r * t.snr_sum[p];
        s.total_psnr[p] = t.count ? total_snr(t.mse_sum[p], r, format.peak_power) : NAN;
        s.min_psnr[p] = !t.count ? NAN : t.erred[p] ? t.min_snr[p] : SNR_CEILING;
        s.min_frame[p] = t.erred[p] ? t.min_frame[p] : 1;
    }
    double w[3];
    yuv_weights(format, w);
    const double weighted_sum = w[0] * t.mse_sum[0] + w[1] * t.mse_sum[1] + w[2] * t.mse_sum[2];
    if (!t.count) {
        s.psnr_yuv = NAN;
    } else if (weighted_sum < MSE_FLOOR) {
        s.psnr_yuv = SNR_CEILING;
    } else {
        const double mse = (w[0] * (r * t.mse_sum[0]) + w[1] * (r * t.mse_sum[1]) +
                            w[2] * (r * t.mse_sum[2])) /
                           (w[0] + w[1] + w[2]);
        s.psnr_yuv = DECIBEL_FACTOR * std::log10(format.peak_power / mse);
    }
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
    bool opened;       // file is open and must be closed
};

// What went wrong with the pair's inputs, when something did: the message line.
struct PairError {
    std::string text;
};

// Opens one input of the pair and tells what it is, or reports why it cannot be compared: it
// cannot be opened; it is the file the report goes to, which is never read (as cat refuses to
// read its own output: appending to a file while reading it would never end); it is a
// compressed container, whose bytes are not frames; or its Y4M stream header is wrong, cut
// off or cannot be read.
bool open_input(PairInput& in, const OutputFile& output, FILE* out, PairError& error)
{
    switch (open_frame_input(in.file, in.path, output)) {
    case OpenStatus::opened:
        in.opened = true;
        return true;
    case OpenStatus::is_output:
        error.text =
            report_failure(out, "error - input file is output file (%s) [%s]", in.path, in.side);
        return false;
    case OpenStatus::container:
        error.text = report_failure(out, "error - %s (%s) [%s]", container_reason(in.file.kind),
                                    in.path, in.side);
        return false;
    case OpenStatus::bad_header:
        error.text = report_failure(out, "error - %s (%s) [%s]", in.file.reason, in.path, in.side);
        return false;
    case OpenStatus::read_failed:
        error.text = report_failure(out, "error - failed on _read(%s) [%s]", in.path, in.side);
        return false;
    case OpenStatus::failed:
        break;
    }
    error.text = report_failure(out, "error - failed on _open(%s) [%s]", in.path, in.side);
    return false;
}

const Y4mLayout* header_of(const PairInput& in)
{
    return in.file.kind == InputKind::y4m ? &in.file.layout : nullptr;
}

// The options given that a header disagrees with, as the command line wrote them.
std::string options_against(const Y4mLayout& header, const RawFormat& raw)
{
    const FrameFormat& f = raw.format;
    std::string text;
    auto add = [&text](const std::string& option) {
        text += (text.empty() ? "" : " ") + option;
    };
    if (raw.width_given && header.width != f.width)
        add("-w " + std::to_string(f.width));
    if (raw.height_given && header.height != f.height)
        add("-h " + std::to_string(f.height));
    if (raw.pix_fmt_given && (header.chroma != f.chroma || header.depth != f.depth))
        add(std::string("--pix-fmt ") + pix_fmt_name(f.chroma, f.depth));
    return text;
}

// The format of the pair from its inputs and the options, or a report of why they disagree.
bool agree_on_format(const PairInput& ref, const PairInput& trg, const RawFormat& raw, FILE* out,
                     FrameFormat& format, PairError& error)
{
    const PairFormatStatus status = pair_format(raw, header_of(ref), header_of(trg), format);
    if (status == PairFormatStatus::agreed)
        return true;
    char a[64], b[64];
    if (status == PairFormatStatus::headers_differ) {
        describe_layout(ref.file.layout, a, sizeof a);
        describe_layout(trg.file.layout, b, sizeof b);
        error.text = report_failure(out, "error - formats differ: %s (%s) [%s], %s (%s) [%s]", a,
                                    ref.path, ref.side, b, trg.path, trg.side);
        return false;
    }
    const PairInput& in = status == PairFormatStatus::ref_vs_options ? ref : trg;
    describe_layout(in.file.layout, a, sizeof a);
    error.text = report_failure(
        out, "error - the Y4M header gives %s but the options give %s (%s) [%s]", a,
        options_against(in.file.layout, raw).c_str(), in.path, in.side);
    return false;
}

// Reports a read error of one input: an I/O error must not pass for the end of a sequence.
void report_read_error(FILE* out, const PairInput& in, PairError& error)
{
    error.text = report_failure(out, "error - failed on _read(%s) [%s]", in.path, in.side);
}

// The next frame of one input. False at its end, a partial last frame included, and after
// a read error or a wrong Y4M FRAME line, which are reported.
bool next_frame(PairInput& in, const uint8_t*& frame, FILE* out, PairError& error)
{
    const FrameStatus status = next_frame(in.file, frame);
    if (status == FrameStatus::failed)
        report_read_error(out, in, error);
    else if (status == FrameStatus::invalid)
        error.text = report_failure(out, "error - %s (%s) [%s]", in.file.reason, in.path, in.side);
    return status == FrameStatus::whole;
}

// The chosen metrics of one pair, opened for its format, and the values of its current frame.
struct PairMetrics {
    MetricRun runs[32];
    MetricState* states[32];  // null for a metric that cannot be computed for the pair
    int32_t count;            // runs
    std::vector<double> values;
    std::vector<ValueSums> sums;
};

struct FrameMeasure {
    const uint8_t* ref;
    const uint8_t* trg;
    PairMetrics* metrics;
};

void measure_frame(void* context)
{
    FrameMeasure& m = *static_cast<FrameMeasure*>(context);
    PairMetrics& pm = *m.metrics;
    for (int32_t i = 0; i < pm.count; i++)
        if (pm.states[i])
            pm.runs[i].metric->measure(pm.states[i], m.ref, m.trg,
                                       pm.values.data() + pm.runs[i].first);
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

// Skips the frames the settings ask for at the start of each input, the reference's first,
// as reading them would. An input that ends within its skip has no frame to compare, but the
// other is still skipped, so that what is left of it is counted from the same place as when
// it is compared. False when no frame is to be compared: an input ended, or failed (that is
// reported, and the target is then left as it is).
bool skip_start(PairInput& ref, PairInput& trg, const CompareSettings& settings, FILE* out,
                PairError& error)
{
    bool both = true;
    for (PairInput* in : {&ref, &trg}) {
        const FrameStatus status =
            skip_frames(in->file, in == &ref ? settings.skip_ref : settings.skip_trg);
        if (status == FrameStatus::failed)
            report_read_error(out, *in, error);
        else if (status == FrameStatus::invalid)
            error.text =
                report_failure(out, "error - %s (%s) [%s]", in->file.reason, in->path, in->side);
        if (!error.text.empty())
            return false;
        both = both && status == FrameStatus::whole;
    }
    return both;
}

// Reads and measures frame pairs until either input ends; reports every frame. held says
// which inputs gave a frame that was not measured when the frames ended. Returns false when
// the report's stream failed.
bool compare_frames(PairInput& ref, PairInput& trg, const CompareSettings& settings,
                    PairMetrics& metrics, ReportStream& report, PairTotals& t, PairError& error,
                    bool (&held)[2])
{
    FILE* out = report.out;
    FrameMeasure m{nullptr, nullptr, &metrics};
    for (;;) {
        held[0] = held[1] = false;
        // At the limit nothing more is read: what is left is counted from here.
        if (settings.frames && uint64_t(t.count) >= settings.frames)
            break;
        if (!next_frame(ref, m.ref, out, error))
            break;
        held[0] = true;
        if (!next_frame(trg, m.trg, out, error))
            break;
        held[1] = true;
        if (!measure_frames(ref, trg, m, out, error))
            break;
        held[0] = held[1] = false;
        // PSNR, always chosen, gives the first values: psnr_y, _cb, _cr, mse_y, _cb, _cr.
        const double* v = metrics.values.data();
        FrameResult f{};
        f.n = t.count + 1;
        f.mse = PlaneErrors{v[3], v[4], v[5]};
        f.psnr[0] = v[0];
        f.psnr[1] = v[1];
        f.psnr[2] = v[2];
        f.values = v;
        add_frame(t, f);
        add_values(metrics.sums, t.count, v);
        report.writer->frame(report, f);
        if (ferror(out))
            return false;
    }
    return true;
}

// The frames left over beyond the compared ones, where both inputs' rests are known: a frame
// that an input gave but that was not measured (the other input had ended) counts as left.
// A pair ended by an error knows nothing of what was left.
LeftOver left_over(const PairInput& ref, const PairInput& trg, const bool (&held)[2],
                   const PairError& error)
{
    LeftOver left{Longer::unknown, 0, {-1, -1}};
    if (!error.text.empty())
        return left;
    InputRest rest[2] = {rest_of_input(ref.file), rest_of_input(trg.file)};
    for (int i = 0; i < 2; i++) {
        if (!rest[i].known)
            continue;
        rest[i].frames += held[i] ? 1 : 0;
        left.partial[i] = rest[i].partial ? 1 : 0;
    }
    if (!rest[0].known || !rest[1].known)
        return left;
    if (rest[0].frames == rest[1].frames)
        left.longer = Longer::neither;
    else
        left.longer = rest[0].frames > rest[1].frames ? Longer::ref : Longer::trg;
    left.frames = rest[0].frames > rest[1].frames ? rest[0].frames - rest[1].frames
                                                  : rest[1].frames - rest[0].frames;
    return left;
}

// What a pair holds while it is compared; released together, however far it got.
struct Pair {
    PairInput ref;
    PairInput trg;
    uint8_t* buffer;      // two frames of the pair's format, or null
    PairMetrics metrics;  // states open for the pair's format
    FrameFormat format;
};

// Opens every chosen metric for the pair's format. A metric that refuses the format is absent
// from the pair: it is reported, its values are marked in absent and stay NaN, and the others
// are measured. Only a lack of memory fails the pair.
bool open_metrics(Pair& pair, const CompareSettings& settings, FILE* out,
                  std::vector<uint8_t>& absent, PairError& error)
{
    PairMetrics& pm = pair.metrics;
    const int32_t runs = plan_runs(settings.metrics, pm.runs);
    const size_t values = size_t(chosen_value_count(settings.metrics));
    pm.values.assign(values, NAN);
    pm.sums.assign(values, ValueSums{});
    absent.assign(values, 0);
    for (; pm.count < runs; pm.count++) {
        const MetricRun& run = pm.runs[pm.count];
        const char* why = "no memory";
        pm.states[pm.count] = run.metric->open(pair.format, settings.metric_options, &why);
        if (pm.states[pm.count])
            continue;
        if (std::string_view(why) == "no memory") {
            error.text = report_failure(out, "error - no enough memory");
            return false;
        }
        report_failure(out, "error - %s cannot be computed: %s (%s, %s)", run.metric->name, why,
                       pair.ref.path, pair.trg.path);
        for (int32_t k = 0; k < run.metric->value_count; k++)
            absent[size_t(run.first + k)] = 1;
    }
    return true;
}

// Acquires what the pair needs, in this order, and stops at the first failure, which is
// reported: the buffer for the options' format (before any input is opened, so that a size
// that cannot be had fails alone), the reference, the target, the format they and the options
// agree on, a buffer for that format if its frames are another size, and the metrics.
bool start_pair(Pair& pair, const CompareSettings& settings, FILE* out,
                std::vector<uint8_t>& absent, PairError& error)
{
    uint64_t frame = settings.raw.format.frame_bytes;
    pair.buffer = alloc_frame_buffer(frame * 2);
    if (!pair.buffer) {
        error.text = report_failure(out, "error - no enough memory");
        return false;
    }
    const OutputFile output = output_file(out);
    if (!open_input(pair.ref, output, out, error) || !open_input(pair.trg, output, out, error) ||
        !agree_on_format(pair.ref, pair.trg, settings.raw, out, pair.format, error))
        return false;
    if (pair.format.frame_bytes != frame) {
        free_frame_buffer(pair.buffer);
        frame = pair.format.frame_bytes;
        pair.buffer = alloc_frame_buffer(frame * 2);
    }
    if (!pair.buffer) {
        error.text = report_failure(out, "error - no enough memory");
        return false;
    }
    if (!open_metrics(pair, settings, out, absent, error))
        return false;
    start_frames(pair.ref.file, pair.buffer, frame);
    start_frames(pair.trg.file, pair.buffer + frame, frame);
    return true;
}

void release_pair(Pair& pair)
{
    for (int32_t i = 0; i < pair.metrics.count; i++)
        pair.metrics.runs[i].metric->close(pair.metrics.states[i]);
    if (pair.trg.opened)
        close_frame_input(pair.trg.file);
    if (pair.ref.opened)
        close_frame_input(pair.ref.file);
    free_frame_buffer(pair.buffer);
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
    Pair pair{{{}, ref_path, "ref", false}, {{}, trg_path, "trg", false}, nullptr, {}, {}};
    pair.metrics.count = 0;
    PairError error;
    report.absent.assign(size_t(report.value_count), 0);
    if (!start_pair(pair, settings, out, report.absent, error)) {
        release_pair(pair);
        return pair_failed(report, ref_path, trg_path, error.text);
    }

    PairTotals t{};
    bool held[2] = {false, false};
    report.writer->pair_start(report, ref_path, trg_path, pair.format);
    bool ok = !ferror(out);
    if (ok && skip_start(pair.ref, pair.trg, settings, out, error))
        ok = compare_frames(pair.ref, pair.trg, settings, pair.metrics, report, t, error, held);
    if (ok) {
        PairSummary summary = summarise(t, pair.format);
        std::vector<PooledValue> pooled;
        pool_values(pair.metrics.sums, t.count, report.absent, pooled);
        summary.pooled = pooled.data();
        summary.pair_values = 0;
        // Values of the whole pair exist only with frames: APSNR of nothing is no number.
        for (int32_t i = 0; t.count > 0 && i < pair.metrics.count; i++) {
            const Metric& m = *pair.metrics.runs[i].metric;
            if (m.finish && pair.metrics.states[i] &&
                summary.pair_values + METRIC_MAX_VALUES <= MAX_PAIR_VALUES)
                summary.pair_values +=
                    m.finish(pair.metrics.states[i], summary.pair_names + summary.pair_values,
                             summary.pair_values_of + summary.pair_values);
        }
        summary.left_over = left_over(pair.ref, pair.trg, held, error);
        report.writer->pair_end(report, summary, error.text.empty() ? nullptr : error.text.c_str());
        ok = !ferror(out) && !report.lost;
    }
    release_pair(pair);
    return ok;
}
