// Reading every report named on the command line, then writing the chart, or nothing.
#include "driver.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "input.h"
#include "platform.h"
#include "report.h"
#include "svg.h"

namespace {

constexpr const char* STDIN_NAME = "(standard input)";

// Reads one report file ("-" is standard input) into pairs; false after an error message.
bool read_named_report(const char* path, std::vector<PlotPair>& pairs)
{
    std::string error;
    if (std::strcmp(path, "-") == 0) {
        error = read_report(stdin, STDIN_NAME, pairs);
    } else {
        std::FILE* file = open_report(path);
        if (file == nullptr) {
            std::fprintf(stderr, "error - failed on _open(%s)\n", path);
            return false;
        }
        error = read_report(file, path, pairs);
        std::fclose(file);
    }
    if (!error.empty())
        std::fprintf(stderr, "%s\n", error.c_str());
    return error.empty();
}

}  // namespace

void print_plot_help()
{
    std::fputs("frmcmp-plot - chart per-frame SNR of frmcmp reports as SVG\n"
               "usage: frmcmp-plot [report.txt ..] > chart.svg\n"
               "  reads standard input when no report is given, or for \"-\"\n"
               "  e.g. frmcmp -w 352 -h 288 ref.420 trg.420 | frmcmp-plot > snr.svg\n",
               stderr);
}

int plot_main(int argc, char** argv)
{
    prepare_streams();
    std::vector<const char*> paths;
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!options_end && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                options_end = true;
                continue;
            }
            std::fprintf(stderr, "error - unknown option '%s' is specified\n", arg);
            print_plot_help();
            return 1;
        }
        paths.push_back(arg);
    }
    if (paths.empty())
        paths.push_back("-");

    // Every report is read before anything is written: an error leaves no half chart. Each
    // file's first error is reported, so one run names every file that needs a look.
    std::vector<PlotPair> pairs;
    bool all_read = true;
    for (const char* path : paths)
        all_read = read_named_report(path, pairs) && all_read;
    if (!all_read)
        return 1;

    const std::string svg = render_svg(pairs);
    const bool written = std::fwrite(svg.data(), 1, svg.size(), stdout) == svg.size();
    // Some file systems report a failed write only when the file is closed.
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
        std::fputs("error - failed on writing to standard output\n", stderr);
        return 1;
    }
    return 0;
}
