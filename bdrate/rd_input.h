// The RD points of one CSV file: a header row naming `sequence`, `rate` and the quality
// metrics, then one row per encode. A pure parser: bytes in, a table or one message out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where a field begins: its line and byte column, both from 1.
struct FieldPlace {
    int line = 1;
    int column = 1;
};

// The rows of one sequence, in file order: rates[i] and quality[m][i] are one encode.
struct RdSequence {
    std::string name;
    FieldPlace place;  // of the name in its first row
    std::vector<double> rates;
    std::vector<std::vector<double>> quality;  // per metric; +inf where the file says inf
};

struct RdFile {
    std::vector<std::string> metrics;     // in column order
    std::vector<FieldPlace> metric_place;  // of each metric's name in the header
    std::vector<RdSequence> sequences;     // in order of first appearance
};

// Reads an RD table from the bytes of a CSV file (RFC 4180: quoted fields, "" for a quote,
// CRLF or LF; a UTF-8 byte order mark and empty lines are skipped). Returns "" or the message
// "error - NAME:LINE:COLUMN: reason" for the first fault; out then holds what was read so far.
std::string read_rd_csv(std::string_view bytes, std::string_view name, RdFile& out);

// A decimal number as the inputs write it ([+-]digits[.digits][e[+-]digits], or "inf",
// "infinity" in any case with an optional "+"); no spaces. False for anything else, and for
// a finite text whose value does not fit a double.
bool parse_rd_number(std::string_view text, double& value);
