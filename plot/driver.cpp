// Reading every report named on the command line, then writing the chart, or nothing.
#include "driver.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "input.h"
#include "platform.h"
#include "report.h"
#include "svg.h"

// The version the packages carry, from the project's version in CMake.
#ifndef FRMCMP_VERSION
#error "FRMCMP_VERSION is defined by the build, from the project version"
#endif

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

// Ends the output written on standard output: status 0, or 1 with a message when it is lost.
// Some file systems report a failed write only when the file is closed.
int finish_output(bool written)
{
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
        std::fputs("error - failed on writing to standard output\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace

void print_plot_help(std::FILE* stream)
{
    std::fputs("frmcmp-plot - chart per-frame SNR of frmcmp reports as SVG\n"
               "usage: frmcmp-plot [report.txt ..] > chart.svg\n"
               "  reads standard input when no report is given, or for \"-\"\n"
               "  e.g. frmcmp -w 352 -h 288 ref.420 trg.420 | frmcmp-plot > snr.svg\n",
               stream);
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
            // The first option decides: help or version then, or the error of an unknown one.
            if (std::strcmp(arg, "--help") == 0) {
                print_plot_help(stdout);
                return finish_output(!std::ferror(stdout));
            }
            if (std::strcmp(arg, "--version") == 0)
                return finish_output(std::printf("frmcmp-plot %s\n", FRMCMP_VERSION) > 0);
            std::fprintf(stderr, "error - unknown option '%s' is specified\n", arg);
            print_plot_help(stderr);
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
    return finish_output(std::fwrite(svg.data(), 1, svg.size(), stdout) == svg.size());
}
