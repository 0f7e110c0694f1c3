// Command line: options, help text, the walk over the file pairs and the exit status.
#pragma once

#include "frame_size.h"

constexpr int32_t DEFAULT_WIDTH = 720;
constexpr int32_t DEFAULT_HEIGHT = 480;

// Returned by parse_options when the command line is wrong; the messages and the help
// text have been written and the process must end with status 1.
constexpr int OPTIONS_FAILED = -1;

// Fills and validates size from the options and returns the index of the first file
// argument: the first argument before the last that does not begin with "-", else
// argc - 1 (the last argument is never an option), or argc when the last option took it as
// its value; 1 with no arguments at all.
int parse_options(FrameSize& size, int argc, char** argv);

void print_help();

// Options and the pair walk on the process's standard streams as they are; returns the exit
// status. Leaves standard output open, so that it can run more than once in one process.
int frmcmp_main(int argc, char** argv);

// The whole process: prepares the standard streams and the command line, runs frmcmp_main,
// then closes standard output and fails if what was written to it was lost at the close.
int frmcmp_process(int argc, char** argv);
