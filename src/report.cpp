// The report stream and what its writers share.
#include "report.h"

#include <cmath>
#include <string_view>

#include "platform.h"

ReportStream open_report(FILE* out, ReportFormat format, MetricChoice metrics, bool pooled)
{
    ReportStream report{};
    report.out = out;
    report.writer = format == ReportFormat::csv    ? &CSV_WRITER
                    : format == ReportFormat::json ? &JSON_WRITER
                    : format == ReportFormat::xml  ? &XML_WRITER
                                                   : &TSV_WRITER;
    report.pooled = pooled;
    report.ssim_first = -1;
    const std::span<const Metric* const> table = metric_table();
    for (size_t i = 0; i < table.size(); i++) {
        if (!(metrics >> i & 1))
            continue;
        if (std::string_view(table[i]->name) == "ssim") {
            report.ssim = true;
            report.ssim_first = report.value_count;
        }
        report.metrics.push_back(table[i]);
        report.value_count += table[i]->value_count;
    }
    report.spool_after = SPOOL_AFTER;
    report.open_spool = open_scratch_file;
    return report;
}

ReportValue report_value(const ReportStream& report, int32_t i)
{
    const bool absent = i >= 0 && size_t(i) < report.absent.size() && report.absent[size_t(i)];
    for (const Metric* m : report.metrics) {
        if (i < m->value_count)
            return ReportValue{m->values[i], m->formats[i], i < m->value_count - m->own_values,
                               m == report.metrics[0], absent};
        i -= m->value_count;
    }
    return ReportValue{};
}

void write_value(FILE* out, const ReportValue& v, double value, const char* none)
{
    if (v.format)
        write_number(out, v.format, value, none);
    else if (std::isnan(value))
        fputs(none, out);
    else
        write_libvmaf_number(out, value);
}

const char* libvmaf_format(double value)
{
    // The whole part converted to an int, as the reference converts it; where it does not fit
    // (and for NaN) x86 gives INT_MIN, so the fraction is at least 1 and printed with 6 digits.
    const double magnitude = std::fabs(value);
    const double whole = magnitude < 2147483648.0 ? double(int(magnitude)) : -2147483648.0;
    double fraction = magnitude - whole;
    int zeros = 0;
    while (fraction < 1.0 && fraction != 0) {
        fraction *= 10;
        zeros++;
    }
    return zeros <= 6 ? "%.6f" : "%.16f";
}

void write_libvmaf_number(FILE* out, double value)
{
    fprintf(out, libvmaf_format(value), value);
}

void write_number(FILE* out, const char* format, double value, const char* none)
{
    if (std::isnan(value))
        fputs(none, out);
    else
        fprintf(out, format, value);
}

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
