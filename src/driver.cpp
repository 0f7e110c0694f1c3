// The walk over the file pairs and the exit status.
#include "driver.h"

#include <cstdio>

#include "compare.h"
#include "platform.h"
#include "kernels.h"

namespace {

void report_lost_output()
{
    fputs("error - failed on writing to standard output\n", stderr);
}

}  // namespace

int frmcmp_main(int argc, char** argv)
{
    Options options;
    const int first = parse_options(options, argc, argv);
    if (first == OPTIONS_ANSWERED)
        return fflush(stdout) == 0 && !ferror(stdout) ? 0 : (report_lost_output(), 1);
    if (first == OPTIONS_FAILED)
        return 1;
    if (first + 1 >= argc) {
        print_help();
        return 1;
    }

    CompareSettings settings{};
    settings.raw.format = make_format(options.size.width, options.size.height, options.chroma,
                                      options.depth, options.peak);
    settings.raw.width_given = options.width_given;
    settings.raw.height_given = options.height_given;
    settings.raw.pix_fmt_given = options.pix_fmt_given;
    settings.metrics = options.metrics;
    settings.metric_options = options.metric_options;
    settings.metric_options.cpu = cpu_flags();
    settings.skip_ref = options.skip_ref;
    settings.skip_trg = options.skip_trg;
    settings.frames = options.frames;
    ReportStream report =
        open_report(stdout, options.report, options.metrics, options.metrics_given);
    report.writer->begin(report);
    bool written = !ferror(stdout);
    for (int i = first; written && i + 1 < argc; i += 2)
        written = compare_pair(argv[i], argv[i + 1], settings, report);
    if (written)
        report.writer->end(report);
    // A report that could not be written, wholly or in part, must not end as a success.
    if (!written || fflush(stdout) != 0 || ferror(stdout)) {
        report_lost_output();
        return 1;
    }
    return 0;
}

int frmcmp_process(int argc, char** argv)
{
    if (!start_process(argc, argv))
        return 1;
    int status = frmcmp_main(argc, argv);
    // Some file systems report a failed write only when the file is closed.
    if (!close_stdout() && status == 0) {
        report_lost_output();
        status = 1;
    }
    return status;
}
