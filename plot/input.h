// Reading reports: a stream of bytes read in blocks, its format told from its first bytes, and
// the reader of that format, which keeps the pairs and never the text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "report.h"

// A report line (for CSV a record, for JSON a string) longer than this is refused rather
// than held in memory: frmcmp writes at most two paths and an error message on a line, and
// no system's paths come near it.
constexpr size_t MAX_LINE_BYTES = size_t(1) << 20;

// A report being read. The unread bytes are buffer[pos, end); refill() reads more.
struct Input {
    std::FILE* file;
    const char* name;          // what messages call the file
    std::vector<char> buffer;
    size_t pos = 0;
    size_t end = 0;
    bool at_end = false;       // the file has given all it has
    bool failed = false;       // reading it failed
    int64_t line = 1;          // the line of the byte at pos, as far as the reader counts
};

enum class ReportKind { tsv, csv, json };

// Moves the unread bytes to the front and reads more after them, first doubling the buffer
// when they fill it. False when nothing more came: the end of the file, or a read error.
bool refill(Input& in);

// "error - NAME:LINE: why", and "error - failed on _read(NAME)".
std::string line_error(const Input& in, int64_t line, const std::string& why);
std::string read_error(const Input& in);

// Reads the whole of file as one or more frmcmp reports, all in the format that its first
// bytes show (CSV when the first line starts with "kind,", JSON when the first byte that is
// not white space is '{', TSV otherwise), and adds their pairs. Returns an empty string, or
// at the first thing that does not fit, a read error or an end inside a pair, the message
// that says so. Reading stops there.
std::string read_report(std::FILE* file, const char* name, std::vector<PlotPair>& pairs);

// The readers of each format, from the first byte that the detection left.
std::string read_tsv_report(Input& in, std::vector<PlotPair>& pairs);
std::string read_csv_report(Input& in, std::vector<PlotPair>& pairs);
std::string read_json_report(Input& in, std::vector<PlotPair>& pairs);
