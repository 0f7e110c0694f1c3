// The plotter's command line: report files (or standard input) in, one SVG chart out.
#pragma once

// The help text, on standard error.
void print_plot_help();

// Runs frmcmp-plot with its arguments as UTF-8; returns the exit status.
int plot_main(int argc, char** argv);
