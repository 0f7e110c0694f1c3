// The process: the walk over the file pairs and the exit status.
#pragma once

#include "options.h"

// Options and the pair walk on the process's standard streams as they are; returns the exit
// status. Leaves standard output open, so that it can run more than once in one process.
int frmcmp_main(int argc, char** argv);

// The whole process: prepares the standard streams and the command line, runs frmcmp_main,
// then closes standard output and fails if what was written to it was lost at the close.
int frmcmp_process(int argc, char** argv);
