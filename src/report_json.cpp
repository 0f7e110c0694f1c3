// The report as one JSON document (RFC 8259) for programs, written as the frames are measured:
// {"frmcmp": VERSION, "pairs": [{"ref", "trg", "format", "frames": [...], "summary", "error"}]}.
#include <cmath>
#include <cstring>

#include "report.h"

namespace {

// A JSON string. A byte that is not part of valid UTF-8 (a file name in another encoding)
// becomes the lone surrogate U+DC80 + (byte - 0x80), as Python's surrogateescape does, so
// that the document stays valid JSON and the bytes can be had back.
void json_string(FILE* out, const char* text)
{
    fputc('"', out);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        const unsigned char c = *s;
        const int n = utf8_length(s);
        if (n == 0) {
            fprintf(out, "\\u%04x", 0xdc00 + c);
            s++;
        } else if (c == '"' || c == '\\') {
            fputc('\\', out);
            fputc(c, out);
            s++;
        } else if (c == '\n') {
            fputs("\\n", out);
            s++;
        } else if (c == '\t') {
            fputs("\\t", out);
            s++;
        } else if (c < 0x20) {
            fprintf(out, "\\u%04x", c);
            s++;
        } else {
            fwrite(s, 1, size_t(n), out);
            s += n;
        }
    }
    fputc('"', out);
}

// JSON has no NaN and no infinity: both are null, as libvmaf writes them (an infinity is the
// score of identical frames for ciede2000 and psnr_hvs).
void json_number(FILE* out, const char* format, double value)
{
    write_number(out, format, std::isfinite(value) ? value : NAN, "null");
}

void json_value(FILE* out, const ReportValue& v, double value)
{
    write_value(out, v, std::isfinite(value) ? value : NAN, "null");
}

// {"y": a, "cb": b, "cr": c} and, with a fourth value, "all".
void json_planes(FILE* out, const char* format, const double* values, int count)
{
    static const char* const NAMES[] = {"y", "cb", "cr", "all"};
    fputc('{', out);
    for (int p = 0; p < count; p++) {
        fprintf(out, "%s\"%s\": ", p ? ", " : "", NAMES[p]);
        json_number(out, format, values[p]);
    }
    fputc('}', out);
}

// The plane a value's name ends in ("psnr_y": "y"), and the length of what comes before it;
// null for a name without one.
const char* plane_of(const char* name, size_t& prefix)
{
    static const char* const PLANES[] = {"_y", "_cb", "_cr", "_all"};
    const size_t n = strlen(name);
    for (const char* p : PLANES) {
        const size_t k = strlen(p);
        if (n > k && strcmp(name + n - k, p) == 0) {
            prefix = n - k;
            return p + 1;
        }
    }
    return nullptr;
}

// Values of the chosen metrics as members of an object, with "key" before each name: the
// values of one metric whose names share a prefix and end in a plane make one object
// ("psnr": {"y": a, "cb": b, "cr": c}), which a value named as the prefix alone right after
// them joins as "all"; any other value is a member of its own. which picks
// the values written; get gives each value.
template <typename Which, typename Get>
void json_values(ReportStream& report, const char* key, Which which, Get get)
{
    FILE* out = report.out;
    int32_t first = 0;
    for (const Metric* m : report.metrics) {
        for (int32_t k = 0; k < m->value_count; k++) {
            const int32_t i = first + k;
            const ReportValue v = report_value(report, i);
            if (!which(v))
                continue;
            size_t prefix = 0;
            const char* plane = plane_of(v.name, prefix);
            if (!plane) {
                fprintf(out, ", \"%s%s\": ", key, v.name);
                json_value(out, v, get(i));
                continue;
            }
            fprintf(out, ", \"%s%.*s\": {", key, int(prefix), v.name);
            int32_t j = k;
            for (;;) {
                fprintf(out, "%s\"%s\": ", j > k ? ", " : "", plane);
                json_value(out, report_value(report, first + j), get(first + j));
                if (j + 1 == m->value_count)
                    break;
                // The next value continues the object when it has the same prefix and a plane,
                // or is named as the object itself (psnr_hvs after psnr_hvs_y, _cb, _cr): "all".
                const char* next_name = m->values[j + 1];
                size_t next = 0;
                const char* next_plane = plane_of(next_name, next);
                if (!next_plane && strlen(next_name) == prefix) {
                    next_plane = "all";
                    next = prefix;
                }
                if (!next_plane || next != prefix || strncmp(next_name, v.name, prefix) != 0)
                    break;
                plane = next_plane;
                j++;
            }
            k = j;
            fputc('}', out);
        }
        first += m->value_count;
    }
}

void json_begin(ReportStream& report)
{
    fputs("{\"frmcmp\": \"" FRMCMP_VERSION "\", \"pairs\": [", report.out);
}

// The opening of a pair's object, up to its format.
void json_pair_head(ReportStream& report, const char* ref, const char* trg)
{
    FILE* out = report.out;
    fputs(report.pairs++ ? ",\n{\"ref\": " : "\n{\"ref\": ", out);
    json_string(out, ref);
    fputs(", \"trg\": ", out);
    json_string(out, trg);
    fputs(", \"format\": ", out);
}

void json_pair_start(ReportStream& report, const char* ref, const char* trg,
                     const FrameFormat& format)
{
    json_pair_head(report, ref, trg);
    fprintf(report.out, "{\"width\": %d, \"height\": %d, \"pix_fmt\": \"%s\", \"peak\": %g}",
            format.width, format.height, pix_fmt_name(format.chroma, format.depth),
            format.peak);
    fputs(", \"frames\": [", report.out);
    report.frames = 0;
}

void json_frame(ReportStream& report, const FrameResult& f)
{
    FILE* out = report.out;
    fprintf(out, "%s{\"n\": %lld", report.frames++ ? ",\n" : "\n", (long long)f.n);
    json_values(report, "", [](const ReportValue&) { return true; },
                [&f](int32_t i) { return f.values[i]; });
    fputc('}', out);
}

void json_error(FILE* out, const char* error)
{
    fputs(", \"error\": ", out);
    if (error)
        json_string(out, error);
    else
        fputs("null", out);
    fputc('}', out);
}

// With --metric or --aom-ctc: "pooled": {"psnr_y": {"min", "max", "mean", "harmonic_mean"},
// ...} for every value libvmaf writes, and "aggregate": {"apsnr_y": ...} for the values of the
// whole pair.
void json_pooled(ReportStream& report, const PairSummary& s)
{
    FILE* out = report.out;
    fputs(", \"pooled\": {", out);
    bool any = false;
    for (int32_t i = 0; i < report.value_count; i++) {
        const ReportValue v = report_value(report, i);
        if (!v.libvmaf)
            continue;
        const PooledValue& p = s.pooled[i];
        const double pools[4] = {p.min, p.max, p.mean, p.harmonic_mean};
        static const char* const NAMES[] = {"min", "max", "mean", "harmonic_mean"};
        fprintf(out, "%s\"%s\": {", any ? ", " : "", v.name);
        for (int k = 0; k < 4; k++) {
            fprintf(out, "%s\"%s\": ", k ? ", " : "", NAMES[k]);
            json_value(out, ReportValue{}, pools[k]);
        }
        fputc('}', out);
        any = true;
    }
    fputs("}, \"aggregate\": {", out);
    for (int32_t i = 0; i < s.pair_values; i++) {
        fprintf(out, "%s\"%s\": ", i ? ", " : "", s.pair_names[i]);
        json_value(out, ReportValue{}, s.pair_values_of[i]);
    }
    fputc('}', out);
}

void json_pair_end(ReportStream& report, const PairSummary& s, const char* error)
{
    FILE* out = report.out;
    fprintf(out, "%s], \"summary\": {\"frames\": %lld, \"avg_psnr\": ",
            report.frames ? "\n" : "", (long long)s.frames);
    json_planes(out, "%.4f", s.avg_psnr, 3);
    fputs(", \"total_psnr\": ", out);
    json_planes(out, "%.4f", s.total_psnr, 3);
    fputs(", \"psnr_yuv\": ", out);
    json_number(out, "%.4f", s.psnr_yuv);
    fputs(", \"min_psnr\": {", out);
    static const char* const NAMES[] = {"y", "cb", "cr"};
    for (int p = 0; p < 3; p++) {
        fprintf(out, "%s\"%s\": ", p ? ", " : "", NAMES[p]);
        if (s.frames == 0) {
            fputs("null", out);
            continue;
        }
        fprintf(out, "{\"psnr\": %.4f, \"n\": %lld}", s.min_psnr[p], (long long)s.min_frame[p]);
    }
    fputc('}', out);
    json_values(report, "avg_", [](const ReportValue& v) { return !v.first_metric; },
                [&s](int32_t i) { return s.pooled[i].avg; });
    if (report.pooled)
        json_pooled(report, s);
    const LeftOver& left = s.left_over;
    static const char* const LONGER[] = {"neither", "ref", "trg", "unknown"};
    static const char* const PARTIAL[] = {"null", "false", "true"};
    fprintf(out, ", \"left_over\": {\"longer\": \"%s\", \"frames\": ", LONGER[int(left.longer)]);
    if (left.longer == Longer::unknown)
        fputs("null", out);
    else
        fprintf(out, "%llu", (unsigned long long)left.frames);
    fprintf(out, ", \"partial_ref\": %s, \"partial_trg\": %s}}", PARTIAL[left.partial[0] + 1],
            PARTIAL[left.partial[1] + 1]);
    json_error(out, error);
}

void json_pair_failed(ReportStream& report, const char* ref, const char* trg, const char* error)
{
    json_pair_head(report, ref, trg);
    fputs("null, \"frames\": [], \"summary\": null", report.out);
    json_error(report.out, error);
}

void json_end(ReportStream& report)
{
    fputs(report.pairs ? "\n]}\n" : "]}\n", report.out);
}

}  // namespace

const ReportWriter JSON_WRITER = {json_begin, json_pair_start, json_frame, json_pair_end,
                                  json_pair_failed, json_end};
