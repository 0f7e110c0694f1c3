// Reading reports: a stream is cut into lines (LF or CRLF) and handed to the report parser.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "report.h"

// A report line longer than this is refused rather than held in memory: frmcmp writes at
// most two paths on a line, and no system's paths come near it.
constexpr size_t MAX_LINE_BYTES = size_t(1) << 20;

// Reads the whole of file as one or more frmcmp reports and adds their pairs. name is what
// messages call the file. Returns an empty string, or at the first line that does not fit,
// a read error or an end inside a pair, the message that says so: "error - NAME:LINE: why"
// or "error - failed on _read(NAME)". Reading stops there.
std::string read_report(std::FILE* file, const char* name, std::vector<PlotPair>& pairs);
