// What differs between operating systems for frmcmp-bdrate, behind four plain functions. No
// other file of the program tests for an operating system.
#pragma once

#include <string>
#include <vector>

// Makes standard output pass bytes unchanged (on Windows it would turn LF into CRLF).
void prepare_streams();

// The whole of a file, named in UTF-8 on every system; false when it cannot be opened or read.
bool read_whole_file(const char* path, std::string& bytes);

// Writes bytes to a file, named in UTF-8, replacing it; false when that fails.
bool write_whole_file(const char* path, const std::string& bytes);

// The command line as UTF-8. On Windows main's argv is in the ANSI code page, so the wide
// command line is read and converted instead (an unpaired surrogate becomes U+FFFD);
// elsewhere argv as it is. Empty when it cannot be read.
std::vector<std::string> utf8_arguments(int argc, char** argv);
