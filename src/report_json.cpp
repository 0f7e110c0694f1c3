// The report as one JSON document (RFC 8259) for programs, written as the frames are measured:
// {"frmcmp": VERSION, "pairs": [{"ref", "trg", "format", "frames": [...], "summary", "error"}]}.
#include <cmath>

#include "report.h"

namespace {

// Length of the valid UTF-8 sequence at s (1 to 4), or 0 when the bytes there are not one:
// no overlong forms, no surrogates, nothing above U+10FFFF.
int utf8_length(const unsigned char* s)
{
    const unsigned char c = s[0];
    auto tail = [s](int i) { return (s[i] & 0xc0) == 0x80; };
    if (c < 0x80)
        return 1;
    if (c >= 0xc2 && c <= 0xdf)
        return tail(1) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        const unsigned char low = c == 0xe0 ? 0xa0 : 0x80, high = c == 0xed ? 0x9f : 0xbf;
        return s[1] >= low && s[1] <= high && tail(2) ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        const unsigned char low = c == 0xf0 ? 0x90 : 0x80, high = c == 0xf4 ? 0x8f : 0xbf;
        return s[1] >= low && s[1] <= high && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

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

void json_number(FILE* out, const char* format, double value)
{
    write_number(out, format, value, "null");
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
    fprintf(out, "%s{\"n\": %lld, \"psnr\": ", report.frames++ ? ",\n" : "\n", (long long)f.n);
    json_planes(out, "%.4f", f.psnr, 3);
    const double mse[3] = {f.mse.y, f.mse.cb, f.mse.cr};
    fputs(", \"mse\": ", out);
    json_planes(out, "%.17g", mse, 3);
    if (report.ssim) {
        fputs(", \"ssim\": ", out);
        json_planes(out, "%.6f", f.ssim, 4);
    }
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
    if (report.ssim) {
        fputs(", \"avg_ssim\": ", out);
        json_planes(out, "%.6f", s.avg_ssim, 4);
    }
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
