// The frmcmp report parser: a pair is its heading, the column titles, "----", the frame
// lines, "----", the avg and total lines and "----"; an empty line follows.
#include "report.h"

namespace {

constexpr std::string_view TITLES = "frm\tY SNR\tCb SNR\tCr SNR";
constexpr std::string_view SEPARATOR = "----";

// Reads digits into value; false when there are none, or more than max_digits.
bool read_digits(std::string_view& s, int max_digits, int64_t& value)
{
    size_t n = 0;
    value = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
        if (int(n) == max_digits)
            return false;
        value = value * 10 + (s[n] - '0');
        n++;
    }
    s.remove_prefix(n);
    return n > 0;
}

// A ratio as "%.4f" prints it: an optional minus, digits, a point and four digits. Values
// up to 99999.9999 are read (frmcmp's never exceed about 140 dB), so every one fits int32_t.
bool read_ratio(std::string_view& s, int32_t& ratio)
{
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int64_t whole, fraction;
    if (!read_digits(s, 5, whole) || s.empty() || s[0] != '.')
        return false;
    s.remove_prefix(1);
    const size_t before = s.size();
    if (!read_digits(s, 4, fraction) || before - s.size() != 4)
        return false;
    const int64_t value = whole * 10000 + fraction;
    ratio = int32_t(negative ? -value : value);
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

std::string quoted(std::string_view text)
{
    std::string out(1, '"');
    out.append(text);
    out += '"';
    return out;
}

// One frame line: the frame number right-aligned in at least five characters, then the
// three ratios, each after a tab.
std::string parse_frame_line(std::string_view line, PlotPair& pair)
{
    std::string_view s = line;
    while (!s.empty() && s[0] == ' ')
        s.remove_prefix(1);
    int64_t number;
    int32_t ratios[PLANE_COUNT];
    bool ok = read_digits(s, 12, number);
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
        return "frame " + std::to_string(number) + " where frame " + std::to_string(expected) +
               " was expected";
    for (int p = 0; p < PLANE_COUNT; p++)
        pair.ratios[p].push_back(ratios[p]);
    return {};
}

}  // namespace

std::string ratio_text(int32_t ratio)
{
    const int64_t magnitude = ratio < 0 ? -int64_t(ratio) : ratio;
    std::string fraction = std::to_string(magnitude % 10000);
    fraction.insert(0, 4 - fraction.size(), '0');
    std::string out = ratio < 0 ? "-" : "";
    out += std::to_string(magnitude / 10000);
    out += '.';
    out += fraction;
    return out;
}

std::string parse_report_line(ReportParser& parser, std::string_view line,
                              std::vector<PlotPair>& pairs)
{
    switch (parser.state) {
    case ReportState::between_pairs:
        if (line.empty())
            return {};
        if (line.size() < 6 || line.substr(0, 4) != "SNR(" || line.back() != ')')
            return "expected a pair heading " + quoted("SNR(ref, trg)");
        pairs.push_back(PlotPair{std::string(line), {}, {}, {}});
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
        if (line != SEPARATOR)
            return "expected " + quoted(SEPARATOR) + " after the " + quoted("total") + " line";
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
