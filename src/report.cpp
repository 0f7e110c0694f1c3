// The report stream and what its writers share.
#include "report.h"

#include <cmath>

#include "platform.h"

ReportStream open_report(FILE* out, ReportFormat format, bool ssim)
{
    ReportStream report{};
    report.out = out;
    report.writer = format == ReportFormat::csv    ? &CSV_WRITER
                    : format == ReportFormat::json ? &JSON_WRITER
                                                   : &TSV_WRITER;
    report.ssim = ssim;
    report.held.spool_after = SPOOL_AFTER;
    report.held.open_spool = open_scratch_file;
    return report;
}

void write_number(FILE* out, const char* format, double value, const char* none)
{
    if (std::isnan(value))
        fputs(none, out);
    else
        fprintf(out, format, value);
}
