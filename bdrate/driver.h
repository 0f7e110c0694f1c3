// The command line of frmcmp-bdrate: two RD files in, the BD-rates out, the chart on request.
#pragma once

#include <string>

// The usage text.
std::string bdrate_help();

// Runs frmcmp-bdrate with its arguments as UTF-8, collecting what it writes on standard output
// and standard error; reads the inputs and writes the --svg file itself. Returns the status.
int bdrate_run(int argc, char** argv, std::string& out, std::string& err);

// bdrate_run, with its output written to the standard streams.
int bdrate_main(int argc, char** argv);
