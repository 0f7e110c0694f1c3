// The CSV report reader: records as RFC 4180 has them (LF or CRLF line ends), checked field by
// field against the columns of the header frmcmp writes, with or without SSIM and other
// metrics (whose fields are taken as they are). A pair is its
// frame rows, numbered from 1, and then its summary row.
#include <cstring>
#include <string_view>

#include "input.h"

namespace {

enum class Field : uint8_t { kind, text, pix_fmt, count, frame, ratio, mse, ssim, peak, longer, partial };
enum class Need : uint8_t { empty, filled, any };

struct CsvColumn {
    std::string_view name;
    Field field;
    Need in_frame;    // in frame rows
    Need in_summary;  // in the summary row of a pair that was measured
    bool ssim_only;   // a column of the header with SSIM only
};

constexpr CsvColumn COLUMNS[] = {
    {"kind", Field::kind, Need::filled, Need::filled, false},
    {"ref", Field::text, Need::any, Need::any, false},
    {"trg", Field::text, Need::any, Need::any, false},
    {"width", Field::count, Need::filled, Need::filled, false},
    {"height", Field::count, Need::filled, Need::filled, false},
    {"pix_fmt", Field::pix_fmt, Need::filled, Need::filled, false},
    {"peak", Field::peak, Need::filled, Need::filled, false},
    {"frame", Field::frame, Need::filled, Need::empty, false},
    {"psnr_y", Field::ratio, Need::filled, Need::empty, false},
    {"psnr_cb", Field::ratio, Need::filled, Need::empty, false},
    {"psnr_cr", Field::ratio, Need::filled, Need::empty, false},
    {"mse_y", Field::mse, Need::filled, Need::empty, false},
    {"mse_cb", Field::mse, Need::filled, Need::empty, false},
    {"mse_cr", Field::mse, Need::filled, Need::empty, false},
    {"ssim_y", Field::ssim, Need::any, Need::empty, true},
    {"ssim_cb", Field::ssim, Need::any, Need::empty, true},
    {"ssim_cr", Field::ssim, Need::any, Need::empty, true},
    {"ssim_all", Field::ssim, Need::any, Need::empty, true},
    {"frames", Field::count, Need::empty, Need::filled, false},
    {"avg_psnr_y", Field::ratio, Need::empty, Need::any, false},
    {"avg_psnr_cb", Field::ratio, Need::empty, Need::any, false},
    {"avg_psnr_cr", Field::ratio, Need::empty, Need::any, false},
    {"total_psnr_y", Field::ratio, Need::empty, Need::any, false},
    {"total_psnr_cb", Field::ratio, Need::empty, Need::any, false},
    {"total_psnr_cr", Field::ratio, Need::empty, Need::any, false},
    {"psnr_yuv", Field::ratio, Need::empty, Need::any, false},
    {"min_psnr_y", Field::ratio, Need::empty, Need::any, false},
    {"min_frame_y", Field::frame, Need::empty, Need::any, false},
    {"min_psnr_cb", Field::ratio, Need::empty, Need::any, false},
    {"min_frame_cb", Field::frame, Need::empty, Need::any, false},
    {"min_psnr_cr", Field::ratio, Need::empty, Need::any, false},
    {"min_frame_cr", Field::frame, Need::empty, Need::any, false},
    {"avg_ssim_y", Field::ssim, Need::empty, Need::any, true},
    {"avg_ssim_cb", Field::ssim, Need::empty, Need::any, true},
    {"avg_ssim_cr", Field::ssim, Need::empty, Need::any, true},
    {"avg_ssim_all", Field::ssim, Need::empty, Need::any, true},
    {"longer", Field::longer, Need::empty, Need::filled, false},
    {"extra_frames", Field::count, Need::empty, Need::any, false},
    {"partial_ref", Field::partial, Need::empty, Need::filled, false},
    {"partial_trg", Field::partial, Need::empty, Need::filled, false},
    {"error", Field::text, Need::empty, Need::any, false},
};

// The columns of one header, and where the fields the chart needs are.
struct Layout {
    std::vector<const CsvColumn*> columns;
    bool ssim = false;
    size_t width, frame, psnr, ssim_first, frames, avg_psnr, total_psnr, psnr_yuv, avg_ssim,
        error;
};

size_t column_index(const Layout& layout, std::string_view name)
{
    size_t i = 0;
    while (i < layout.columns.size() && layout.columns[i]->name != name)
        i++;
    return i;
}

// A column of another metric's values (float_ssim, avg_float_ssim, psnr_y_mean, apsnr_y, ...),
// which the chart does not draw: any field is taken.
constexpr CsvColumn OTHER_COLUMN = {"", Field::text, Need::any, Need::any, false};

// A column name as frmcmp gives a metric's value: lower-case letters, digits and underscores.
bool is_value_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The layout of a header: frmcmp's columns in their order, the SSIM ones all or none, and the
// values of other metrics where frmcmp puts them (after a frame's values, after the summary's);
// false for any other header.
bool make_layout(const std::vector<std::string_view>& header, size_t count, Layout& l)
{
    l = Layout{};
    constexpr size_t N = std::size(COLUMNS);
    size_t c = 0, ssim_columns = 0;
    for (size_t k = 0; k < count; k++) {
        const std::string_view h = header[k];
        while (c < N && COLUMNS[c].ssim_only && COLUMNS[c].name != h)
            c++;
        if (c < N && COLUMNS[c].name == h) {
            ssim_columns += COLUMNS[c].ssim_only ? 1 : 0;
            l.columns.push_back(&COLUMNS[c++]);
            continue;
        }
        if (c == N || (COLUMNS[c].name != "frames" && COLUMNS[c].name != "longer") ||
            !is_value_name(h) || column_index(l, h) < l.columns.size())
            return false;
        for (const CsvColumn& known : COLUMNS)
            if (known.name == h)
                return false;
        l.columns.push_back(&OTHER_COLUMN);
    }
    if (c != N || (ssim_columns != 0 && ssim_columns != 8))
        return false;
    l.ssim = ssim_columns != 0;
    l.width = column_index(l, "width");
    l.frame = column_index(l, "frame");
    l.psnr = column_index(l, "psnr_y");
    l.ssim_first = column_index(l, "ssim_y");
    l.frames = column_index(l, "frames");
    l.avg_psnr = column_index(l, "avg_psnr_y");
    l.total_psnr = column_index(l, "total_psnr_y");
    l.psnr_yuv = column_index(l, "psnr_yuv");
    l.avg_ssim = column_index(l, "avg_ssim_y");
    l.error = column_index(l, "error");
    return true;
}

// One record: its fields, the line each field starts on, and the line the record ends on.
// The fields lie in the input's buffer, or in owned when quotes had to be undone; either way
// they hold until the next record is read.
struct Record {
    std::vector<std::string_view> fields;
    std::vector<int64_t> lines;
    std::vector<std::string> owned;  // reused from record to record
    size_t count = 0;
    int64_t last_line = 0;
};

void start_field(Record& r, int64_t line)
{
    if (r.count == r.owned.size()) {
        r.owned.emplace_back();
        r.fields.emplace_back();
        r.lines.push_back(0);
    }
    r.owned[r.count].clear();
    r.lines[r.count] = line;
    r.count++;
}

// The common record, read where it lies: whole in the buffer, on one line, without quotes
// or a carriage return before its end. False, having taken nothing, for any other.
bool read_plain_record(Input& in, Record& r)
{
    const char* start = in.buffer.data() + in.pos;
    const size_t held = in.end - in.pos;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', held));
    if (lf == nullptr)
        return false;
    const char* stop = lf > start && lf[-1] == '\r' ? lf - 1 : lf;
    const size_t length = size_t(stop - start);
    if (length > MAX_LINE_BYTES || std::memchr(start, '"', length) || std::memchr(start, '\r', length))
        return false;
    r.count = 0;
    for (const char* field = start;;) {
        const char* field_end = field;  // fields are short: a plain loop beats memchr here
        while (field_end < stop && *field_end != ',')
            field_end++;
        if (r.count == r.fields.size()) {
            r.owned.emplace_back();
            r.fields.emplace_back();
            r.lines.push_back(0);
        }
        r.fields[r.count] = std::string_view(field, size_t(field_end - field));
        r.lines[r.count] = in.line;
        r.count++;
        if (field_end == stop)
            break;
        field = field_end + 1;
    }
    r.last_line = in.line++;
    in.pos += size_t(lf - start) + 1;
    return true;
}

bool is_plain(char c)
{
    return c != ',' && c != '"' && c != '\r' && c != '\n';
}

// Reads the next record into r. False at the end of the input, with why set when the input
// cannot be read or the record is not well-formed.
bool read_record(Input& in, Record& r, std::string& why)
{
    if (read_plain_record(in, r))
        return true;
    r.count = 0;
    if (in.pos == in.end && !refill(in)) {
        if (in.failed)
            why = read_error(in);
        return false;
    }
    if (read_plain_record(in, r))
        return true;
    start_field(r, in.line);
    const int64_t first_line = in.line;
    size_t bytes = 0;
    bool quoted = false;       // inside a quoted field
    bool after_quote = false;  // just after a quote that closed a field, or stands for one
    bool field_start = true;
    for (;;) {
        if (bytes > MAX_LINE_BYTES) {
            why = line_error(in, first_line,
                             "record longer than " + std::to_string(MAX_LINE_BYTES) + " bytes");
            return false;
        }
        if (in.pos == in.end && !refill(in)) {
            if (in.failed) {
                why = read_error(in);
                return false;
            }
            if (quoted) {
                why = line_error(in, in.line, "the report ends inside a quoted field");
                return false;
            }
            r.last_line = in.line;  // a last record without its line end
            break;
        }
        std::string& field = r.owned[r.count - 1];
        const char* data = in.buffer.data();
        if (quoted) {
            size_t k = in.pos;
            while (k < in.end && data[k] != '"') {
                in.line += data[k] == '\n';
                k++;
            }
            field.append(data + in.pos, k - in.pos);
            bytes += k - in.pos;
            in.pos = k;
            if (k < in.end) {
                in.pos++;
                quoted = false;
                after_quote = true;
            }
            continue;
        }
        const char c = data[in.pos];
        if (c == ',') {
            in.pos++;
            bytes++;
            start_field(r, in.line);
            field_start = true;
            after_quote = false;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r') {
                if (in.end - in.pos < 2)
                    refill(in);
                if (in.end - in.pos >= 2 && in.buffer[in.pos + 1] != '\n') {
                    why = line_error(in, in.line, "a carriage return inside a field");
                    return false;
                }
                in.pos++;
            }
            if (in.pos < in.end)
                in.pos++;  // the LF
            r.last_line = in.line++;
            break;
        } else if (c == '"') {
            if (!field_start && !after_quote) {
                why = line_error(in, in.line, "a double quote inside a field without quotes");
                return false;
            }
            if (after_quote)
                field += '"';  // "" inside quotes
            in.pos++;
            bytes++;
            quoted = true;
            field_start = false;
            after_quote = false;
        } else {
            if (after_quote) {
                why = line_error(in, in.line, "expected a comma or the line end after a closing quote");
                return false;
            }
            size_t k = in.pos;
            while (k < in.end && is_plain(data[k]))
                k++;
            field.append(data + in.pos, k - in.pos);
            bytes += k - in.pos;
            in.pos = k;
            field_start = false;
        }
    }
    for (size_t k = 0; k < r.count; k++)
        r.fields[k] = r.owned[k];
    return true;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> words)
{
    for (const std::string_view w : words)
        if (s == w)
            return true;
    return false;
}

bool fits(Field field, std::string_view s)
{
    int64_t value = 0;
    switch (field) {
    case Field::kind:
        return one_of(s, {"frame", "summary"});
    case Field::text:
        return true;
    case Field::pix_fmt:
        for (const char c : s)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
        return true;
    case Field::count:
        return read_count(s, value);
    case Field::frame:
        return read_count(s, value) && value >= 1;
    case Field::ratio:
        return read_fixed(s, 5, RATIO_DECIMALS, value) && s.empty();
    case Field::ssim:
        return read_fixed(s, 1, SSIM_DECIMALS, value) && s.empty() && value >= -SSIM_LIMIT &&
               value <= SSIM_LIMIT;
    case Field::mse:
    case Field::peak:
        return s[0] != '-' && is_json_number(s);
    case Field::longer:
        return one_of(s, {"ref", "trg", "neither", "unknown"});
    case Field::partial:
        return one_of(s, {"yes", "no", "unknown"});
    }
    return false;
}

const char* expectation(Field field)
{
    switch (field) {
    case Field::kind: return "frame or summary";
    case Field::text: return "text";
    case Field::pix_fmt: return "a pixel format name";
    case Field::count: return "a whole number";
    case Field::frame: return "a frame number from 1";
    case Field::ratio: return "a ratio in dB with four decimals";
    case Field::ssim: return "an SSIM from -1 to 1 with six decimals";
    case Field::mse: return "a mean squared error";
    case Field::peak: return "a peak sample value";
    case Field::longer: return "ref, trg, neither or unknown";
    case Field::partial: return "yes, no or unknown";
    }
    return "";
}

// What the field should have been, when it does not fit its column in a row that needs it
// so; null when it fits.
const char* misfit(const CsvColumn& column, Need need, std::string_view value)
{
    if (value.empty())
        return need == Need::filled ? "a value" : nullptr;
    if (need == Need::empty)
        return "an empty field";
    return fits(column.field, value) ? nullptr : expectation(column.field);
}

// The pair whose frame rows are being read: the row fields that name it, and its first line.
struct OpenPair {
    bool open = false;
    std::string names[6];  // ref, trg, width, height, pix_fmt and peak
    int64_t line = 0;
};

bool same_pair(const OpenPair& pair, const Record& r)
{
    for (size_t k = 0; k < 6; k++)
        if (pair.names[k] != r.fields[1 + k])
            return false;
    return true;
}

int32_t read_ssim_field(std::string_view field)
{
    std::string_view s = field;
    int64_t value = NO_VALUE;
    if (!s.empty())
        read_fixed(s, 1, SSIM_DECIMALS, value);
    return int32_t(value);
}

std::string another_pair(const OpenPair& pair)
{
    return "a row of another pair before the summary row of the pair begun on line " +
           std::to_string(pair.line);
}

}  // namespace

std::string read_csv_report(Input& in, std::vector<PlotPair>& pairs)
{
    Layout header_layout;
    const Layout* layout = nullptr;
    Record r;
    OpenPair open;
    std::string why;
    while (read_record(in, r, why)) {
        const auto error = [&](size_t k, const std::string& text) {
            return line_error(in, k < r.count ? r.lines[k] : r.last_line, text);
        };
        if (r.fields[0] == "kind") {
            // The header, at the start and wherever another report follows.
            if (open.open)
                return error(0, another_pair(open));
            layout = make_layout(r.fields, r.count, header_layout) ? &header_layout : nullptr;
            if (layout == nullptr)
                return error(0, "expected the header line of a frmcmp CSV report");
            continue;
        }
        if (layout == nullptr)  // the detection saw "kind,"; a reader called alone has not
            return error(0, "expected the header line of a frmcmp CSV report");
        const Layout& l = *layout;
        if (r.count != l.columns.size())
            return line_error(in, r.last_line, "expected " + std::to_string(l.columns.size()) +
                                                   " fields, found " + std::to_string(r.count));
        const bool frame_row = r.fields[0] == "frame";
        if (!frame_row && r.fields[0] != "summary")
            return error(0, "kind: expected " + std::string(expectation(Field::kind)));
        // The summary of a pair that failed before it was measured names the files and the
        // error and nothing else. The chart leaves it out, as the TSV report has no trace of it.
        if (!frame_row && r.fields[l.width].empty()) {
            for (size_t k = 1; k < r.count; k++) {
                const CsvColumn& c = *l.columns[k];
                const Need need = k == l.error ? Need::filled : c.field == Field::text ? Need::any : Need::empty;
                if (const char* expected = misfit(c, need, r.fields[k]))
                    return error(k, std::string(c.name) + ": expected " + expected);
            }
            if (open.open)
                return error(0, another_pair(open));
            continue;
        }
        for (size_t k = 1; k < r.count; k++) {
            const CsvColumn& c = *l.columns[k];
            if (const char* expected = misfit(c, frame_row ? c.in_frame : c.in_summary, r.fields[k]))
                return error(k, std::string(c.name) + ": expected " + expected);
        }
        if (open.open && !same_pair(open, r))
            return error(0, another_pair(open));
        if (!open.open) {
            open.open = true;
            for (size_t k = 0; k < 6; k++)
                open.names[k] = std::string(r.fields[1 + k]);
            open.line = r.lines[0];
            pairs.emplace_back();
            pairs.back().heading = pair_heading(r.fields[1], r.fields[2]);
            pairs.back().has_ssim = l.ssim;
        }
        PlotPair& pair = pairs.back();
        const int64_t frames = int64_t(pair.ratios[PLANE_Y].size());
        int64_t number = 0;
        if (frame_row) {
            read_count(r.fields[l.frame], number);
            if (number != frames + 1)
                return error(l.frame, "frame " + std::to_string(number) + " where frame " +
                                          std::to_string(frames + 1) + " was expected");
            for (int p = 0; p < PLANE_COUNT; p++) {
                std::string_view s = r.fields[l.psnr + size_t(p)];
                int64_t ratio = 0;
                read_fixed(s, 5, RATIO_DECIMALS, ratio);
                pair.ratios[p].push_back(int32_t(ratio));
            }
            if (l.ssim)
                for (int k = 0; k < SSIM_COUNT; k++)
                    pair.ssim[k].push_back(read_ssim_field(r.fields[l.ssim_first + size_t(k)]));
            continue;
        }
        read_count(r.fields[l.frames], number);
        if (number != frames)
            return error(l.frames, "frames: the summary counts " + std::to_string(number) +
                                       " frames, the rows " + std::to_string(frames));
        // The totals exist once a frame was compared; a pair without frames leaves them empty
        // (reports of earlier frmcmp builds show the ceiling there).
        for (size_t k = l.total_psnr; k <= l.psnr_yuv && number > 0; k++)
            if (r.fields[k].empty())
                return error(k, std::string(l.columns[k]->name) + ": expected a value");
        for (int p = 0; p < PLANE_COUNT; p++) {
            pair.avg[p] = std::string(r.fields[l.avg_psnr + size_t(p)]);
            pair.total[p] = std::string(r.fields[l.total_psnr + size_t(p)]);
        }
        if (l.ssim)
            for (int k = 0; k < SSIM_COUNT; k++) {
                const std::string_view field = r.fields[l.avg_ssim + size_t(k)];
                pair.avg_ssim[k] = field.empty() ? "none" : std::string(field);
            }
        open.open = false;
    }
    if (!why.empty())
        return why;
    if (open.open)
        return line_error(in, r.last_line, "the report ends inside a pair");
    return {};
}
