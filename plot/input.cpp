// Reading reports in blocks, telling their format, and cutting TSV reports into lines.
#include "input.h"

#include <cstring>
#include <string_view>

namespace {

constexpr size_t BLOCK_BYTES = size_t(1) << 16;

// Skips the white space before the first thing the report holds and tells its format. JSON
// skips any white space; TSV skips empty lines (LF or CRLF) and nothing else, so the number
// of the first line that holds other white space goes to tsv_bad_line, for the TSV reader
// to refuse. Nothing is kept, however much white space there is.
ReportKind detect_kind(Input& in, int64_t& tsv_bad_line)
{
    while (in.end - in.pos < 5 && refill(in)) {
    }
    if (in.end - in.pos >= 5 && std::memcmp(in.buffer.data() + in.pos, "kind,", 5) == 0)
        return ReportKind::csv;
    tsv_bad_line = 0;
    for (;;) {
        if (in.pos == in.end && !refill(in))
            return ReportKind::tsv;
        const char c = in.buffer[in.pos];
        if (c == '\n') {
            in.line++;
        } else if (c == '\r') {
            if (in.end - in.pos < 2)
                refill(in);
            const bool line_end = in.end - in.pos < 2 || in.buffer[in.pos + 1] == '\n';
            if (!line_end && tsv_bad_line == 0)
                tsv_bad_line = in.line;
        } else if (c == ' ' || c == '\t') {
            if (tsv_bad_line == 0)
                tsv_bad_line = in.line;
        } else {
            return c == '{' ? ReportKind::json : ReportKind::tsv;
        }
        in.pos++;
    }
}

// The next line of a TSV report without its LF and the CR before it, numbered in number.
// False at the end of the input, or with why set when the line is too long or reading
// failed. A last line without LF counts as a line.
bool next_line(Input& in, std::string_view& line, int64_t& number, std::string& why)
{
    size_t scanned = in.pos;
    for (;;) {
        const char* start = in.buffer.data() + in.pos;
        const void* lf = std::memchr(in.buffer.data() + scanned, '\n', in.end - scanned);
        size_t length;
        if (lf != nullptr) {
            length = size_t(static_cast<const char*>(lf) - start);
            in.pos += length + 1;
        } else {
            if (in.end - in.pos >= MAX_LINE_BYTES) {
                why = line_error(in, in.line,
                                 "line longer than " + std::to_string(MAX_LINE_BYTES) + " bytes");
                return false;
            }
            scanned = in.end - in.pos;
            if (refill(in)) {
                continue;
            }
            if (in.failed) {
                why = read_error(in);
                return false;
            }
            if (in.pos == in.end)
                return false;
            start = in.buffer.data() + in.pos;
            length = in.end - in.pos;
            in.pos = in.end;
        }
        line = std::string_view(start, length);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        number = in.line++;
        return true;
    }
}

}  // namespace

bool refill(Input& in)
{
    if (in.at_end)
        return false;
    const size_t held = in.end - in.pos;
    std::memmove(in.buffer.data(), in.buffer.data() + in.pos, held);
    in.pos = 0;
    in.end = held;
    if (held == in.buffer.size())
        in.buffer.resize(in.buffer.size() * 2);
    const size_t wanted = in.buffer.size() - held;
    const size_t got = std::fread(in.buffer.data() + held, 1, wanted, in.file);
    in.end += got;
    if (got < wanted) {
        in.failed = std::ferror(in.file) != 0;
        in.at_end = true;
    }
    return got > 0;
}

std::string line_error(const Input& in, int64_t line, const std::string& why)
{
    std::string message = "error - ";
    message += in.name;
    message += ':';
    message += std::to_string(line);
    message += ": ";
    message += why;
    return message;
}

std::string read_error(const Input& in)
{
    return std::string("error - failed on _read(") + in.name + ")";
}

std::string read_tsv_report(Input& in, std::vector<PlotPair>& pairs)
{
    ReportParser parser;
    std::string_view line;
    int64_t number = in.line - 1;
    std::string why;
    while (next_line(in, line, number, why)) {
        const std::string error = parse_report_line(parser, line, pairs);
        if (!error.empty())
            return line_error(in, number, error);
    }
    if (!why.empty())
        return why;
    const std::string error = finish_report(parser);
    if (!error.empty())
        return line_error(in, number, error);
    return {};
}

std::string read_report(std::FILE* file, const char* name, std::vector<PlotPair>& pairs)
{
    Input in{file, name, std::vector<char>(BLOCK_BYTES)};
    int64_t tsv_bad_line;
    switch (detect_kind(in, tsv_bad_line)) {
    case ReportKind::csv:
        return read_csv_report(in, pairs);
    case ReportKind::json:
        return read_json_report(in, pairs);
    case ReportKind::tsv:
        break;
    }
    if (tsv_bad_line != 0) {
        // The line is white space, or starts with it: the parser says what it says of any
        // such line before a pair.
        ReportParser parser;
        return line_error(in, tsv_bad_line, parse_report_line(parser, " ", pairs));
    }
    return read_tsv_report(in, pairs);
}
