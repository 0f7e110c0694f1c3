// What differs between operating systems for frmcmp-plot, behind three plain functions. No
// other file of the plotter tests for an operating system, except the entry point's name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Makes standard input and output pass bytes unchanged (on Windows they would otherwise
// turn LF into CRLF and stop reading at a byte 0x1A).
void prepare_streams();

// Opens a report read-only in binary mode; the path is UTF-8 on every system. Null when it
// cannot be opened.
std::FILE* open_report(const char* path);

// The command line as UTF-8 from the wide one that Windows gives wmain: any file name
// reaches the plotter. An unpaired surrogate becomes U+FFFD.
std::vector<std::string> utf8_arguments(int argc, const wchar_t* const* wargv);
