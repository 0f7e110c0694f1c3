// Random small inputs through compare_pair with every kernel variant this CPU runs and every
// metric of the table, each report's SNR table checked byte for byte against a model of the
// pair written here: what each input is (raw, Y4M, a container that fails the pair), the format
// the pair is read in, the frames each gives before its end or a wrong FRAME line, and their
// ratios, squares added one by one as doubles in scan order; the whole report, every metric's
// table included, must be the same with every variant. The metrics that cannot be
// computed for the pair's format (MS-SSIM below 176x176, Gaussian SSIM below 11x11, PSNR-HVS
// above 12 bits or with a plane below 8x8) must be the ones the report stream marks absent; the
// others run on every frame, under the sanitizers, at every size and depth the inputs give.
//
// Input: byte 0 gives the options' width (2 to 24, even, from byte 0 % 12) and their layout
// (byte 0 / 12: the depth, 8, 9, 10, 12, 14 or 16, from its remainder by 6, and 4:2:0, 4:2:2
// or 4:4:4 from its quotient); byte 1 their height (the same way, from byte 1 % 12) and which
// of -w and -h count as given (byte 1 / 12, bits 0 and 1); bytes 2 and 3 the length of the
// reference; the rest is the reference's bytes followed by the target's. The model trusts the
// Y4M and signature parsers, which fuzz_y4m exercises.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "compare.h"
#include "measure.h"
#include "metrics/metric_ciede.h"
#include "metrics/metrics.h"
#include "signature.h"
#include "sqdiff.h"
#include "y4m.h"

namespace {

std::string ref_path, trg_path;

void write_file(const std::string& path, const uint8_t* data, size_t n)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, data, n) != ssize_t(n))
        abort();
    close(fd);
}

// The model's own layout of a frame: three planes, samples of one or two bytes.
struct Layout {
    int w, h;
    int chroma_w, chroma_h;
    int bytes;     // per sample
    double peak;
    size_t plane_samples(int p) const
    {
        return p == 0 ? size_t(w) * h : size_t(chroma_w) * chroma_h;
    }
    size_t frame() const { return (plane_samples(0) + 2 * plane_samples(1)) * size_t(bytes); }
};

Layout layout_of(int w, int h, Chroma chroma, int depth)
{
    Layout l{w, h, w, h, depth > 8 ? 2 : 1, double((1 << depth) - 1)};
    if (chroma != Chroma::yuv444)
        l.chroma_w = (w + 1) / 2;
    if (chroma == Chroma::yuv420)
        l.chroma_h = (h + 1) / 2;
    return l;
}

// One input as the model reads it.
struct Side {
    bool usable;                        // false: the pair fails before it starts
    bool y4m;
    Y4mLayout header;
    const uint8_t* data;
    size_t size;
    size_t start;                       // after a Y4M header
};

Side side_of(const uint8_t* data, size_t size)
{
    Side s{true, false, {}, data, size, 0};
    const size_t wanted = signature_bytes(data, std::min(size, SIGNATURE_BYTES));
    const InputKind kind = identify_input(data, std::min(size, wanted));
    if (container_reason(kind)) {
        s.usable = false;
    } else if (kind == InputKind::y4m) {
        const Y4mHeaderResult h = parse_y4m_header(data, size);
        s.y4m = true;
        s.usable = h.status == Y4mStatus::complete;
        s.header = h.layout;
        s.start = h.length;
    }
    return s;
}

// The frames an input gives, in order, until its end, a partial frame or a wrong FRAME line.
std::vector<const uint8_t*> frames_of(const Side& s, size_t frame)
{
    std::vector<const uint8_t*> frames;
    size_t at = s.start;
    for (;;) {
        if (s.y4m) {
            if (at == s.size)
                break;
            const Y4mFrameLineResult line = parse_y4m_frame_line(s.data + at, s.size - at);
            if (line.status != Y4mStatus::complete)
                break;
            at += line.length;
        }
        if (s.size - at < frame)
            break;
        frames.push_back(s.data + at);
        at += frame;
    }
    return frames;
}

double sample(const uint8_t* p, size_t i, int bytes)
{
    return bytes == 1 ? double(p[i]) : double(p[2 * i] | p[2 * i + 1] << 8);
}

double plane_mse_sum(const uint8_t* ref, const uint8_t* trg, size_t n, int bytes)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; i++) {
        const double d = sample(trg, i, bytes) - sample(ref, i, bytes);
        sum += d * d;
    }
    return sum;
}

std::string format(const char* fmt, double a, double b, double c)
{
    char line[128];
    snprintf(line, sizeof line, fmt, a, b, c);
    return line;
}

std::string expected_report(const Layout& l, const std::vector<const uint8_t*>& ref,
                            const std::vector<const uint8_t*>& trg)
{
    const double power = l.peak * l.peak;
    auto snr = [power](double mse) {
        return mse < 2.220446049250313e-16 ? 99.99 : 10.0 * std::log10(power / mse);
    };
    const size_t frames = std::min(ref.size(), trg.size());
    std::string s = "SNR(" + ref_path + ", " + trg_path + ")\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n";
    double snr_sum[3] = {0, 0, 0}, mse_sum[3] = {0, 0, 0};
    const double q = 1.0 / double(l.plane_samples(1));
    for (size_t k = 0; k < frames; k++) {
        double mse[3];
        size_t offset = 0;
        for (int p = 0; p < 3; p++) {
            const size_t n = l.plane_samples(p);
            const double sum = plane_mse_sum(ref[k] + offset, trg[k] + offset, n, l.bytes);
            mse[p] = p == 0 ? sum / double(n) : sum * q;
            offset += n * size_t(l.bytes);
        }
        double ratio[3];
        for (int p = 0; p < 3; p++) {
            ratio[p] = snr(mse[p]);
            snr_sum[p] += ratio[p];
            mse_sum[p] += mse[p];
        }
        char number[32];
        snprintf(number, sizeof number, "%5d", int(k + 1));
        s += number + format("\t%.4f\t%.4f\t%.4f\n", ratio[0], ratio[1], ratio[2]);
    }
    volatile double count = double(frames);
    const double r = 1.0 / count;
    s += "----\n";
    s += format("avg\t%.4f\t%.4f\t%.4f\n", r * snr_sum[0], r * snr_sum[1], r * snr_sum[2]);
    double total[3];
    for (int p = 0; p < 3; p++)
        total[p] = mse_sum[p] < 2.220446049250313e-16 ? 99.99
                                                      : 10.0 * std::log10(power / (r * mse_sum[p]));
    s += format("total\t%.4f\t%.4f\t%.4f\n", total[0], total[1], total[2]);
    s += "----\n\n";
    return s;
}

// Every CIEDE2000 kernel this CPU runs gives the reference's sum on each frame pair the model
// reads, in the pair's own layout and depth (the pair loop runs only the one it chose).
void check_ciede(const FrameFormat& format, const std::vector<const uint8_t*>& ref,
                 const std::vector<const uint8_t*>& trg)
{
    const CiedeShape shape = ciede_shape(format);
    const unsigned flags = cpu_flags();
    for (size_t k = 0; k < std::min(ref.size(), trg.size()); k++) {
        const double want = ciede_sum_c(shape, ref[k], trg[k]);
        for (const CiedeVariant& v : ciede_variants()) {
            if ((v.needs & flags) != v.needs)
                continue;
            const double got = v.fn(shape, ref[k], trg[k]);
            if (std::memcmp(&got, &want, sizeof got) != 0) {
                fprintf(stderr, "fuzz_compare: ciede2000 %s variant gives %a, reference %a\n",
                        v.name, got, want);
                abort();
            }
        }
    }
}

// Frames above this are not modelled: the tool's buffer of two of them must stay far below the
// fuzzer's memory limit.
constexpr size_t MODEL_FRAME_LIMIT = size_t(1) << 20;

// Whether the metric cannot be computed for frames of format, with the options the target
// gives it (float_ssim at full size).
bool cannot_compute(const char* metric, const FrameFormat& f)
{
    const std::string name = metric;
    if (name == "float_ms_ssim")
        return f.width < 176 || f.height < 176;
    if (name == "float_ssim")
        return f.width < 11 || f.height < 11;
    if (name == "psnr_hvs") {
        const int cw = f.chroma == Chroma::yuv444 ? f.width : f.width / 2;
        const int ch = f.chroma == Chroma::yuv420 ? f.height / 2 : f.height;
        return f.depth > 12 || f.width < 8 || f.height < 8 || cw < 8 || ch < 8;
    }
    return false;
}

// The SNR table the pair must begin its report with, or "" when it fails before it starts
// (TSV writes nothing for such a pair), and the format of its frames; false when the frames are
// too large to model.
bool expected(const FrameFormat& options, bool width_given, bool height_given, const Side& ref,
              const Side& trg, std::string& report, FrameFormat& format)
{
    const int w = options.width, h = options.height;
    report.clear();
    if (!ref.usable || !trg.usable)
        return true;
    const Y4mLayout* header = ref.y4m ? &ref.header : trg.y4m ? &trg.header : nullptr;
    if (ref.y4m && trg.y4m &&
        (ref.header.width != trg.header.width || ref.header.height != trg.header.height ||
         ref.header.chroma != trg.header.chroma || ref.header.depth != trg.header.depth))
        return true;
    if (header && ((width_given && header->width != w) || (height_given && header->height != h)))
        return true;
    format = header ? make_format(header->width, header->height, header->chroma, header->depth,
                                  PeakKind::full)
                    : options;
    const Layout l = layout_of(format.width, format.height, format.chroma, format.depth);
    if (l.frame() > MODEL_FRAME_LIMIT)
        return false;
    const std::vector<const uint8_t*> ref_frames = frames_of(ref, l.frame());
    const std::vector<const uint8_t*> trg_frames = frames_of(trg, l.frame());
    report = expected_report(l, ref_frames, trg_frames);
    check_ciede(format, ref_frames, trg_frames);
    return true;
}

// The scratch directory, removed with its files when the fuzzer exits.
char scratch[] = "/tmp/frmcmp-fuzz-compare-XXXXXX";

void remove_scratch()
{
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char* dir = scratch;
    if (!mkdtemp(dir) || atexit(remove_scratch) != 0)
        abort();
    ref_path = std::string(dir) + "/ref %s.yuv";
    trg_path = std::string(dir) + "/trg %n.yuv";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int w = 2 * (1 + data[0] % 12), h = 2 * (1 + data[1] % 12);
    static const int32_t DEPTHS[] = {8, 9, 10, 12, 14, 16};
    static const Chroma LAYOUTS[] = {Chroma::yuv420, Chroma::yuv422, Chroma::yuv444,
                                     Chroma::yuv420};
    const FrameFormat raw = make_format(w, h, LAYOUTS[data[0] / 12 / 6], DEPTHS[data[0] / 12 % 6],
                                        PeakKind::full);
    const bool width_given = (data[1] / 12) & 1, height_given = (data[1] / 12) & 2;
    const size_t body = size - 4;
    const size_t ref_n = std::min<size_t>(body, size_t(data[2]) | size_t(data[3]) << 8);
    const uint8_t* ref = data + 4;
    const uint8_t* trg = ref + ref_n;
    const size_t trg_n = body - ref_n;
    std::string report;
    FrameFormat format{};
    if (!expected(raw, width_given, height_given, side_of(ref, ref_n), side_of(trg, trg_n),
                  report, format))
        return 0;
    write_file(ref_path, ref, ref_n);
    write_file(trg_path, trg, trg_n);

    // Every metric, measured as --aom-ctc v7.0 does but with frmcmp's own PSNR, which the model
    // knows: the other metrics in decibels, float_ssim at full size.
    const MetricChoice every = (MetricChoice(1) << metric_table().size()) - 1;
    MetricOptions options{};
    options.db = options.clip_db = true;
    options.ssim_scale = 1;

    // Each variant in turn: the PSNR record chooses the last one whose needs, and those of
    // every variant before it, are within the flags it is given (and so does every other
    // metric's choice of kernels).
    const unsigned flags = cpu_flags();
    unsigned upto = 0;
    std::string first_report;  // the portable kernels': every variant must write the same
    for (const SqdiffVariant& v : sqdiff_variants()) {
        upto |= v.needs;
        if ((upto & flags) != upto)
            break;
        char* text = nullptr;
        size_t length = 0;
        FILE* out = open_memstream(&text, &length);
        if (!out)
            abort();
        CompareSettings settings{};
        settings.raw = {raw, width_given, height_given, false};
        settings.metrics = every;
        settings.metric_options = options;
        settings.metric_options.cpu = upto;
        ReportStream report_stream = open_report(out, ReportFormat::tsv, every, false);
        if (!compare_pair(ref_path.c_str(), trg_path.c_str(), settings, report_stream))
            abort();
        fclose(out);
        // The SNR table, then the other metrics' tables, which only a failed pair leaves out.
        const std::string got(text, length);
        if (got.compare(0, report.size(), report) != 0 || (report.empty() && !got.empty())) {
            fprintf(stderr, "fuzz_compare: %s variant, %dx%d, report differs:\n%s\nexpected:\n%s\n",
                    v.name, w, h, text, report.c_str());
            abort();
        }
        free(text);
        if (upto == 0) {
            first_report = got;
        } else if (got != first_report) {
            fprintf(stderr, "fuzz_compare: %s variant, %dx%d, the metrics' tables differ from "
                    "the portable kernels':\n%s\nportable:\n%s\n", v.name, format.width,
                    format.height, got.c_str(), first_report.c_str());
            abort();
        }
        int32_t first = 0;
        for (const Metric* m : report_stream.metrics) {
            const bool absent = !report.empty() && cannot_compute(m->name, format);
            for (int32_t k = 0; k < m->value_count; k++) {
                if (bool(report_stream.absent[size_t(first + k)]) != absent) {
                    fprintf(stderr, "fuzz_compare: %s %s absent for %dx%d %s\n", m->name,
                            absent ? "not" : "wrongly", format.width, format.height,
                            pix_fmt_name(format.chroma, format.depth));
                    abort();
                }
            }
            first += m->value_count;
        }
    }
    return 0;
}
