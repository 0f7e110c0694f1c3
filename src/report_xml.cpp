// The report in libvmaf's XML layout, for programs that read libvmaf's reports: one <VMAF>
// document per pair, one element per line, values printed as libvmaf prints them.
//
// <VMAF version="frmcmp 1.1" ref="a.y4m" trg="b.y4m">
//   <params qualityWidth="352" qualityHeight="288" />
//   <frames>
//     <frame frameNum="0" psnr_y="38.123456" psnr_cb="41.000000" psnr_cr="40.654321" />
//   </frames>
//   <pooled_metrics>
//     <metric name="psnr_y" min="..." max="..." mean="..." harmonic_mean="..." />
//   </pooled_metrics>
//   <aggregate_metrics apsnr_y="..." apsnr_cb="..." apsnr_cr="..." />
//   <error message="..." />             (only for a pair that an error ended)
// </VMAF>
//
// Several pairs give several such documents one after the other, each from a line that starts
// with "<VMAF " to a line "</VMAF>". A pair that fails before its frames is a document with
// only its error. A metric that cannot be computed for a pair is left out of its document:
// no attribute in any <frame>, no <metric> line, as libvmaf leaves out a feature it cannot
// extract.
#include <cstring>

#include "report.h"

namespace {

// An attribute value: markup characters as references, tab and line breaks as character
// references (a parser would read them as spaces), and every byte XML cannot carry (another
// control character, a byte outside valid UTF-8) as U+FFFD.
void xml_text(FILE* out, const char* text)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        const unsigned char c = *s;
        const int n = utf8_length(s);
        if (c == '&')
            fputs("&amp;", out);
        else if (c == '<')
            fputs("&lt;", out);
        else if (c == '>')
            fputs("&gt;", out);
        else if (c == '"')
            fputs("&quot;", out);
        else if (c == '\t' || c == '\n' || c == '\r')
            fprintf(out, "&#%d;", c);
        else if (n == 0 || c < 0x20)
            fputs("\xef\xbf\xbd", out);
        else
            fwrite(s, 1, size_t(n), out);
        s += n ? n : 1;
    }
}

void xml_head(ReportStream& report, const char* ref, const char* trg)
{
    FILE* out = report.out;
    fputs("<VMAF version=\"frmcmp " FRMCMP_VERSION "\" ref=\"", out);
    xml_text(out, ref);
    fputs("\" trg=\"", out);
    xml_text(out, trg);
    fputs("\">\n", out);
}

void xml_error(FILE* out, const char* error)
{
    if (error) {
        fputs("  <error message=\"", out);
        xml_text(out, error);
        fputs("\" />\n", out);
    }
    fputs("</VMAF>\n", out);
}

void xml_nothing(ReportStream&) {}

void xml_pair_start(ReportStream& report, const char* ref, const char* trg,
                    const FrameFormat& format)
{
    xml_head(report, ref, trg);
    fprintf(report.out, "  <params qualityWidth=\"%d\" qualityHeight=\"%d\" />\n  <frames>\n",
            format.width, format.height);
}

void xml_frame(ReportStream& report, const FrameResult& f)
{
    FILE* out = report.out;
    fprintf(out, "    <frame frameNum=\"%lld\" ", (long long)(f.n - 1));
    for (int32_t i = 0; i < report.value_count; i++) {
        const ReportValue v = report_value(report, i);
        if (!v.libvmaf || v.absent)
            continue;
        fprintf(out, "%s=\"", v.name);
        write_libvmaf_number(out, f.values[i]);
        fputs("\" ", out);
    }
    fputs("/>\n", out);
}

void xml_pair_end(ReportStream& report, const PairSummary& s, const char* error)
{
    FILE* out = report.out;
    fputs("  </frames>\n  <pooled_metrics>\n", out);
    static const char* const POOLS[] = {"min", "max", "mean", "harmonic_mean"};
    for (int32_t i = 0; i < report.value_count; i++) {
        const ReportValue v = report_value(report, i);
        if (!v.libvmaf || v.absent)
            continue;
        fprintf(out, "    <metric name=\"%s\" ", v.name);
        // Without frames there is nothing to pool: the element holds its name alone.
        const PooledValue& p = s.pooled[i];
        const double pools[4] = {p.min, p.max, p.mean, p.harmonic_mean};
        for (int k = 0; s.frames > 0 && k < 4; k++) {
            fprintf(out, "%s=\"", POOLS[k]);
            write_libvmaf_number(out, pools[k]);
            fputs("\" ", out);
        }
        fputs("/>\n", out);
    }
    fputs("  </pooled_metrics>\n  <aggregate_metrics ", out);
    for (int32_t i = 0; i < s.pair_values; i++) {
        fprintf(out, "%s=\"", s.pair_names[i]);
        write_libvmaf_number(out, s.pair_values_of[i]);
        fputs("\" ", out);
    }
    fputs("/>\n", out);
    xml_error(out, error);
}

void xml_pair_failed(ReportStream& report, const char* ref, const char* trg, const char* error)
{
    xml_head(report, ref, trg);
    xml_error(report.out, error);
}

}  // namespace

const ReportWriter XML_WRITER = {xml_nothing, xml_pair_start, xml_frame, xml_pair_end,
                                 xml_pair_failed, xml_nothing};
