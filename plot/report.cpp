// The TSV report parser: a pair is its heading, the column titles, "----", the frame lines,
// "----", the avg and total lines, the lines of values of the whole pair ("apsnr_y\t48.1"),
// and "----"; an empty line follows. With SSIM the pair's SSIM table comes next: its heading,
// titles, "----", frame lines, "----", avg and "----". Tables of other metrics follow in the
// same shape, headed "name(ref, trg)"; the chart does not draw them.
#include "report.h"

namespace {

constexpr std::string_view TITLES = "frm\tY SNR\tCb SNR\tCr SNR";
constexpr std::string_view SSIM_TITLES = "frm\tY SSIM\tCb SSIM\tCr SSIM\tAll SSIM\tAll dB";
constexpr std::string_view SEPARATOR = "----";
constexpr std::string_view NONE = "none";

bool read_ratio(std::string_view& s, int32_t& ratio)
{
    int64_t value = 0;
    if (!read_fixed(s, 5, RATIO_DECIMALS, value))
        return false;
    ratio = int32_t(value);
    return true;
}

// An SSIM as "%.6f" prints it, or "none"; text is what the line holds.
bool read_ssim(std::string_view& s, int32_t& ssim, std::string_view& text)
{
    const std::string_view start = s;
    int64_t value = 0;
    if (s.substr(0, NONE.size()) == NONE) {
        s.remove_prefix(NONE.size());
        ssim = NO_VALUE;
    } else if (read_fixed(s, 1, SSIM_DECIMALS, value) && value >= -SSIM_LIMIT && value <= SSIM_LIMIT) {
        ssim = int32_t(value);
    } else {
        return false;
    }
    text = start.substr(0, start.size() - s.size());
    return true;
}

// A summary column: a ratio, or the C library's text for NaN ("-nan" with glibc on x86,
// "nan" on aarch64 and with MinGW), which the average of a pair without frames shows.
bool read_summary_value(std::string_view& s, std::string& text)
{
    const std::string_view start = s;
    int32_t ignored;
    if (s.substr(0, 4) == "-nan")
        s.remove_prefix(4);
    else if (s.substr(0, 3) == "nan")
        s.remove_prefix(3);
    else if (!read_ratio(s, ignored))
        return false;
    text = std::string(start.substr(0, start.size() - s.size()));
    return true;
}

// "avg" or "total", then three tab-separated summary values and nothing else.
bool read_summary(std::string_view line, std::string_view label, std::string (&values)[PLANE_COUNT])
{
    if (line.substr(0, label.size()) != label)
        return false;
    line.remove_prefix(label.size());
    for (std::string& value : values) {
        if (line.empty() || line[0] != '\t')
            return false;
        line.remove_prefix(1);
        if (!read_summary_value(line, value))
            return false;
    }
    return line.empty();
}

// Four SSIM values and the All dB, each after a tab, and nothing else; texts gets the SSIM
// values as printed.
bool read_ssim_values(std::string_view s, int32_t (&values)[SSIM_COUNT],
                      std::string_view (&texts)[SSIM_COUNT])
{
    for (int k = 0; k < SSIM_COUNT; k++) {
        if (s.empty() || s[0] != '\t')
            return false;
        s.remove_prefix(1);
        if (!read_ssim(s, values[k], texts[k]))
            return false;
    }
    if (s.empty() || s[0] != '\t')
        return false;
    s.remove_prefix(1);
    int32_t decibels;
    if (s == NONE)
        return true;
    return read_ratio(s, decibels) && s.empty();
}

std::string quoted(std::string_view text)
{
    std::string out(1, '"');
    out.append(text);
    out += '"';
    return out;
}

// A frame number right-aligned in at least five characters, as "%5d" prints it; what follows
// is left in s.
bool read_frame_number(std::string_view& s, int64_t& number)
{
    while (!s.empty() && s[0] == ' ')
        s.remove_prefix(1);
    number = 0;
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
        if (n == 12)
            return false;
        number = number * 10 + (s[n] - '0');
        n++;
    }
    s.remove_prefix(n);
    return n > 0;
}

std::string out_of_order(int64_t number, int64_t expected)
{
    return "frame " + std::to_string(number) + " where frame " + std::to_string(expected) +
           " was expected";
}

// One frame line: the frame number, then the three ratios, each after a tab.
std::string parse_frame_line(std::string_view line, PlotPair& pair)
{
    std::string_view s = line;
    int64_t number = 0;
    int32_t ratios[PLANE_COUNT];
    bool ok = read_frame_number(s, number);
    for (int32_t& ratio : ratios) {
        if (!ok || s.empty() || s[0] != '\t') {
            ok = false;
            break;
        }
        s.remove_prefix(1);
        ok = read_ratio(s, ratio);
    }
    if (!ok || !s.empty())
        return "expected a frame line or " + quoted(SEPARATOR);
    const int64_t expected = int64_t(pair.ratios[PLANE_Y].size()) + 1;
    if (number != expected)
        return out_of_order(number, expected);
    for (int p = 0; p < PLANE_COUNT; p++)
        pair.ratios[p].push_back(ratios[p]);
    return {};
}

// One line of the SSIM table: the frame number, four SSIM values and the All dB.
std::string parse_ssim_frame_line(std::string_view line, PlotPair& pair)
{
    std::string_view s = line;
    int64_t number = 0;
    int32_t values[SSIM_COUNT];
    std::string_view texts[SSIM_COUNT];
    if (!read_frame_number(s, number) || !read_ssim_values(s, values, texts))
        return "expected an SSIM frame line or " + quoted(SEPARATOR);
    const int64_t expected = int64_t(pair.ssim[SSIM_Y].size()) + 1;
    if (number != expected)
        return out_of_order(number, expected);
    for (int k = 0; k < SSIM_COUNT; k++)
        pair.ssim[k].push_back(values[k]);
    return {};
}

// Whether line is the heading of the SSIM table of pairs' last pair, which has none yet.
bool is_ssim_heading(std::string_view line, const std::vector<PlotPair>& pairs)
{
    if (pairs.empty() || pairs.back().has_ssim || line.substr(0, 5) != "SSIM(")
        return false;
    return line.substr(5) == std::string_view(pairs.back().heading).substr(4);
}

// Whether line heads the table of another metric of pairs' last pair: "float_ssim(ref, trg)".
bool is_other_heading(std::string_view line, const std::vector<PlotPair>& pairs)
{
    if (pairs.empty())
        return false;
    const std::string_view names = std::string_view(pairs.back().heading).substr(3);
    if (line.size() <= names.size() || line.substr(line.size() - names.size()) != names)
        return false;
    const std::string_view name = line.substr(0, line.size() - names.size());
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// A value of the whole pair: a lower-case name, a tab and a number.
bool is_pair_value(std::string_view line)
{
    const size_t tab = line.find('\t');
    if (tab == 0 || tab == std::string_view::npos || tab + 1 == line.size())
        return false;
    for (const char c : line.substr(0, tab))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    for (const char c : line.substr(tab + 1))
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return true;
}

}  // namespace

std::string pair_heading(std::string_view ref, std::string_view trg)
{
    std::string heading = "SNR(";
    heading.append(ref);
    heading += ", ";
    heading.append(trg);
    heading += ')';
    return heading;
}

std::string parse_report_line(ReportParser& parser, std::string_view line,
                              std::vector<PlotPair>& pairs)
{
    switch (parser.state) {
    case ReportState::between_pairs:
        if (line.empty())
            return {};
        if (is_ssim_heading(line, pairs)) {
            pairs.back().has_ssim = true;
            parser.state = ReportState::ssim_titles;
            return {};
        }
        if (line.substr(0, 5) == "SSIM(")
            return "an SSIM table that does not follow the SNR table of its pair";
        if (line.substr(0, 4) != "SNR(" && is_other_heading(line, pairs)) {
            parser.state = ReportState::other_table;
            parser.separators = 0;
            return {};
        }
        if (line.size() < 6 || line.substr(0, 4) != "SNR(" || line.back() != ')')
            return "expected a pair heading " + quoted("SNR(ref, trg)");
        pairs.emplace_back();
        pairs.back().heading = line;
        parser.state = ReportState::titles;
        return {};
    case ReportState::titles:
        if (line != TITLES)
            return "expected the column titles " + quoted("frm\\tY SNR\\tCb SNR\\tCr SNR");
        parser.state = ReportState::opening;
        return {};
    case ReportState::opening:
        if (line != SEPARATOR)
            return "expected " + quoted(SEPARATOR) + " after the column titles";
        parser.state = ReportState::frames;
        return {};
    case ReportState::frames:
        if (line == SEPARATOR) {
            parser.state = ReportState::average;
            return {};
        }
        return parse_frame_line(line, pairs.back());
    case ReportState::average:
        if (!read_summary(line, "avg", pairs.back().avg))
            return "expected the " + quoted("avg") + " line";
        parser.state = ReportState::total;
        return {};
    case ReportState::total:
        if (!read_summary(line, "total", pairs.back().total))
            return "expected the " + quoted("total") + " line";
        parser.state = ReportState::closing;
        return {};
    case ReportState::closing:
        if (line != SEPARATOR && is_pair_value(line))
            return {};
        if (line != SEPARATOR)
            return "expected " + quoted(SEPARATOR) + " after the " + quoted("total") + " line";
        parser.state = ReportState::between_pairs;
        return {};
    case ReportState::ssim_titles:
        if (line != SSIM_TITLES)
            return "expected the column titles " +
                   quoted("frm\\tY SSIM\\tCb SSIM\\tCr SSIM\\tAll SSIM\\tAll dB");
        parser.state = ReportState::ssim_opening;
        return {};
    case ReportState::ssim_opening:
        if (line != SEPARATOR)
            return "expected " + quoted(SEPARATOR) + " after the column titles";
        parser.state = ReportState::ssim_frames;
        return {};
    case ReportState::ssim_frames: {
        PlotPair& pair = pairs.back();
        if (line != SEPARATOR)
            return parse_ssim_frame_line(line, pair);
        const size_t frames = pair.ratios[PLANE_Y].size();
        if (pair.ssim[SSIM_Y].size() != frames)
            return "the SSIM table has " + std::to_string(pair.ssim[SSIM_Y].size()) +
                   " frames, the SNR table " + std::to_string(frames);
        parser.state = ReportState::ssim_average;
        return {};
    }
    case ReportState::ssim_average: {
        int32_t values[SSIM_COUNT];
        std::string_view texts[SSIM_COUNT];
        if (line.substr(0, 3) != "avg" || !read_ssim_values(line.substr(3), values, texts))
            return "expected the " + quoted("avg") + " line";
        for (int k = 0; k < SSIM_COUNT; k++)
            pairs.back().avg_ssim[k] = std::string(texts[k]);
        parser.state = ReportState::ssim_closing;
        return {};
    }
    case ReportState::ssim_closing:
        if (line != SEPARATOR)
            return "expected " + quoted(SEPARATOR) + " after the " + quoted("avg") + " line";
        parser.state = ReportState::between_pairs;
        return {};
    case ReportState::other_table:
        // Titles, "----", frame lines, "----", avg, "----": taken as they are.
        if (line.empty())
            return "expected " + quoted(SEPARATOR) + " to end the table";
        if (line == SEPARATOR && ++parser.separators == 3)
            parser.state = ReportState::between_pairs;
        return {};
    }
    return {};
}

std::string finish_report(const ReportParser& parser)
{
    if (parser.state == ReportState::between_pairs)
        return {};
    return "the report ends inside a pair";
}
