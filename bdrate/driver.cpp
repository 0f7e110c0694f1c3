// Options, reading both files, checking that they describe the same metrics, and writing the
// chosen report (and the chart) only once everything has been read.
#include "driver.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "bd_methods.h"
#include "chart.h"
#include "comparison.h"
#include "platform.h"
#include "rd_input.h"
#include "text.h"

// The version the packages carry, from the project's version in CMake.
#ifndef FRMCMP_VERSION
#error "FRMCMP_VERSION is defined by the build, from the project version"
#endif

namespace {

enum class Format { tsv, csv, json };

struct Options {
    Method method = Method::av2;
    Format format = Format::tsv;
    // Null unless --svg was given; otherwise it points into argv.
    const char* svg = nullptr;
    std::vector<const char*> files;
};

// The value of an option given as "--name VALUE" or "--name=VALUE"; null when the option is
// not this one. missing is set when the value is not there.
const char* option_value(int argc, char** argv, int& i, const char* name, bool& missing)
{
    // Matches the name as a prefix, then decides by the next character: '=' gives the text after
    // it, the end of the string takes the next argument, and anything else (as in --methods) means
    // another option. Example: for --svg=out.svg the value is out.svg; for --svg out.svg, i
    // advances past out.svg so the caller's loop does not take it as a file.
    const size_t n = std::strlen(name);
    const char* arg = argv[i];
    if (std::strncmp(arg, name, n) != 0)
        return nullptr;
    if (arg[n] == '=')
        return arg + n + 1;
    if (arg[n] != '\0')
        return nullptr;
    // --name as the last argument: missing tells the caller to report a missing value, not an
    // unknown option.
    if (i + 1 >= argc) {
        missing = true;
        return nullptr;
    }
    return argv[++i];
}

std::string place_text(const std::string& file, const FieldPlace& p)
{
    return file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column);
}

// Every metric of one file that the other lacks, as errors.
void check_metrics(const RdFile& a, const std::string& a_name, const RdFile& b,
                   const std::string& b_name, std::string& err)
{
    // The caller runs this in both directions, so a metric found on only one side is reported, at
    // its place in that file's header.
    for (size_t m = 0; m < a.metrics.size(); m++) {
        bool found = false;
        for (const std::string& other : b.metrics)
            found = found || other == a.metrics[m];
        if (!found)
            err += "error - " + place_text(a_name, a.metric_place[m]) + ": metric \"" +
                   tsv_cell(a.metrics[m]) + "\" is not in " + b_name + "\n";
    }
}

// A warning for every sequence of one file that the other lacks.
void warn_alone(const RdFile& a, const std::string& a_name, const RdFile& b,
                const std::string& b_name, std::string& err)
{
    // Views into b's names, valid as long as b; the search is linear for each sequence of a.
    std::vector<std::string_view> names;
    for (const RdSequence& s : b.sequences)
        names.push_back(s.name);
    for (const RdSequence& s : a.sequences) {
        bool found = false;
        for (const std::string_view n : names)
            found = found || n == s.name;
        if (!found)
            err += "warning - " + place_text(a_name, s.place) + ": sequence \"" + tsv_cell(s.name) +
                   "\" is not in " + b_name + "; it is left out of the averages\n";
    }
}

}  // namespace

std::string bdrate_help()
{
    return "frmcmp-bdrate - Bjontegaard delta rate of two sets of encodes\n"
           "usage: frmcmp-bdrate [--method av2|awcy|vceg] [--format tsv|csv|json] [--svg FILE]\n"
           "                     ANCHOR.csv TEST.csv\n"
           "  each CSV file: a header row sequence,rate,METRIC..., then one row per encode\n"
           "  --method  av2 (default): AOM AV2 test conditions, PCHIP, 100 samples;\n"
           "            awcy: AWCY's report, PCHIP, 5000 samples; vceg: VCEG-M33 cubic fit\n"
           "  --svg     also draw the RD curves of every sequence and metric in FILE\n";
}

int bdrate_run(int argc, char** argv, std::string& out, std::string& err)
{
    Options opt;
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // Anything not starting with '-', a lone '-', and everything after -- is taken as a file
        // name.
        if (options_end || arg[0] != '-' || arg[1] == '\0') {
            opt.files.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        // --help and --version end the run at once with status 0, leaving any later arguments
        // unread.
        if (std::strcmp(arg, "--help") == 0) {
            out = bdrate_help();
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            out = std::string("frmcmp-bdrate ") + FRMCMP_VERSION + "\n";
            return 0;
        }
        // missing is shared by the three option_value calls; only the call whose name matched can
        // set it, and the last two branches use it to tell a known option without its value from
        // an unknown one.
        bool missing = false;
        if (const char* v = option_value(argc, argv, i, "--method", missing)) {
            if (!method_from_name(v, opt.method)) {
                err = std::string("error - unknown method '") + v + "' (av2, awcy or vceg)\n";
                return 1;
            }
        } else if (const char* f = option_value(argc, argv, i, "--format", missing)) {
            if (std::strcmp(f, "tsv") == 0) {
                opt.format = Format::tsv;
            } else if (std::strcmp(f, "csv") == 0) {
                opt.format = Format::csv;
            } else if (std::strcmp(f, "json") == 0) {
                opt.format = Format::json;
            } else {
                err = std::string("error - unknown format '") + f + "' (tsv, csv or json)\n";
                return 1;
            }
        } else if (const char* s = option_value(argc, argv, i, "--svg", missing)) {
            opt.svg = s;
        } else if (missing) {
            err = std::string("error - option '") + arg + "' needs a value\n";
            return 1;
        } else {
            err = std::string("error - unknown option '") + arg + "' is specified\n" + bdrate_help();
            return 1;
        }
    }
    // Exactly two files; options may come before, between or after them.
    if (opt.files.size() != 2) {
        err = "error - two RD files are needed, the anchor's and the test's\n" + bdrate_help();
        return 1;
    }

    // Both files are read and checked before anything is written: each file's first error is
    // reported, so one run names every file at fault.
    RdFile files[2];
    const std::string names[2] = {opt.files[0], opt.files[1]};
    bool read = true;
    // The loop does not stop at a failing file, so the problems of both files appear in one run; a
    // file that cannot be read is not parsed.
    for (int k = 0; k < 2; k++) {
        std::string bytes;
        if (!read_whole_file(opt.files[k], bytes)) {
            err += "error - failed on _open(" + names[k] + ")\n";
            read = false;
            continue;
        }
        const std::string error = read_rd_csv(bytes, names[k], files[k]);
        if (!error.empty()) {
            err += error + "\n";
            read = false;
        }
    }
    if (!read)
        return 1;
    // check_metrics only appends, so growth of err means a mismatch; one in either direction stops
    // the run before anything is computed.
    const size_t had = err.size();
    check_metrics(files[0], names[0], files[1], names[1], err);
    check_metrics(files[1], names[1], files[0], names[0], err);
    if (err.size() != had)
        return 1;
    // Sequences found in one file only are warnings: the run goes on, and the comparison lists
    // them without outcomes.
    warn_alone(files[0], names[0], files[1], names[1], err);
    warn_alone(files[1], names[1], files[0], names[0], err);

    const Comparison c = compare_rd_files(opt.method, files[0], files[1]);
    // The chart is written before the report is built; if writing it fails, the status is 1 and
    // out stays empty, so no report is printed.
    if (opt.svg != nullptr && !write_whole_file(opt.svg, comparison_svg(c, names[0], names[1]))) {
        err += std::string("error - failed on writing ") + opt.svg + "\n";
        return 1;
    }
    out = opt.format == Format::tsv   ? comparison_tsv(c, names[0], names[1])
          : opt.format == Format::csv ? comparison_csv(c)
                                      : comparison_json(c);
    return 0;
}

int bdrate_main(int argc, char** argv)
{
    // Binary mode first, so the report's LF line ends reach standard output unchanged on Windows.
    prepare_streams();
    std::string out, err;
    const int status = bdrate_run(argc, argv, out, err);
    // Errors and warnings are written before the report; the report is written even after a failed
    // run, in which case it is empty.
    std::fputs(err.c_str(), stderr);
    const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    // A short write or a failing flush or close, as on a full disk, turns any status into 1 with
    // its own message.
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
        std::fputs("error - failed on writing to standard output\n", stderr);
        return 1;
    }
    return status;
}
