// The plotter's command line: report files (or standard input) in, one SVG chart out.
#pragma once

#include <cstdio>

// The help text, on standard output for --help, on standard error after a wrong option.
void print_plot_help(std::FILE* stream);

// Runs frmcmp-plot with its arguments as UTF-8; returns the exit status.
int plot_main(int argc, char** argv);
