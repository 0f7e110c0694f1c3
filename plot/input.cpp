// Reading reports in blocks and cutting them into lines for the report parser.
#include "input.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr size_t BLOCK_BYTES = size_t(1) << 16;

std::string line_error(const char* name, int64_t line, const std::string& why)
{
    std::string message = "error - ";
    message += name;
    message += ':';
    message += std::to_string(line);
    message += ": ";
    message += why;
    return message;
}

}  // namespace

std::string read_report(std::FILE* file, const char* name, std::vector<PlotPair>& pairs)
{
    ReportParser parser;
    std::vector<char> buffer(BLOCK_BYTES);
    size_t held = 0;  // bytes of an unfinished line at the start of buffer
    int64_t line_number = 0;
    bool at_end = false;
    while (!at_end) {
        if (held == buffer.size()) {
            if (buffer.size() >= MAX_LINE_BYTES) {
                return line_error(name, line_number + 1,
                                  "line longer than " + std::to_string(MAX_LINE_BYTES) + " bytes");
            }
            buffer.resize(buffer.size() * 2);
        }
        const size_t got = std::fread(buffer.data() + held, 1, buffer.size() - held, file);
        if (got < buffer.size() - held) {
            if (std::ferror(file))
                return std::string("error - failed on _read(") + name + ")";
            at_end = true;
        }
        const char* start = buffer.data();
        const char* end = buffer.data() + held + got;
        // At the end of the input, a last line without its LF counts as a line.
        if (at_end && end > start && end[-1] != '\n') {
            if (held + got == buffer.size())
                buffer.push_back('\n');
            else
                buffer[held + got] = '\n';
            start = buffer.data();
            end = buffer.data() + held + got + 1;
        }
        for (;;) {
            const char* lf = static_cast<const char*>(std::memchr(start, '\n', size_t(end - start)));
            if (lf == nullptr)
                break;
            line_number++;
            std::string_view line(start, size_t(lf - start));
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            const std::string why = parse_report_line(parser, line, pairs);
            if (!why.empty())
                return line_error(name, line_number, why);
            start = lf + 1;
        }
        held = size_t(end - start);
        std::memmove(buffer.data(), start, held);
    }
    const std::string why = finish_report(parser);
    if (!why.empty())
        return line_error(name, line_number, why);
    return {};
}
