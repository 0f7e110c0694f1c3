// The CSV reader of frmcmp-bdrate: RFC 4180 records, the header's columns, and every field
// checked where it stands, so that a message can name its line and column.
#include "rd_input.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "text.h"

namespace {

// A field's text after unquoting, and where its first character stood.
struct Field {
    std::string text;
    FieldPlace place;
};

// The position in the input, plus the line number and the offset where the current line starts,
// from which column_of derives 1-based columns.
struct Cursor {
    std::string_view s;
    size_t pos = 0;
    int line = 1;
    size_t line_start = 0;
};

// Columns count bytes from the start of the line, so a multibyte UTF-8 character moves the column
// on by its byte count.
int column_of(const Cursor& c)
{
    return int(c.pos - c.line_start + 1);
}

void next_line(Cursor& c)
{
    c.line++;
    c.line_start = c.pos;
}

// Reads one record into fields. False at the end of the input (fields empty) or on a
// malformed record (reason and where set).
bool next_record(Cursor& c, std::vector<Field>& fields, std::string& reason, FieldPlace& where)
{
    fields.clear();
    const std::string_view s = c.s;
    // Empty lines hold no record.
    for (;;) {
        // Blank lines ending in LF or CRLF are skipped before a record; a lone CR is not a blank
        // line and is left for the field parser, which reports it.
        if (c.pos < s.size() && s[c.pos] == '\n') {
            c.pos++;
            next_line(c);
        } else if (c.pos + 1 < s.size() && s[c.pos] == '\r' && s[c.pos + 1] == '\n') {
            c.pos += 2;
            next_line(c);
        } else {
            break;
        }
    }
    // Returning false with reason left empty marks a clean end of input.
    if (c.pos >= s.size())
        return false;
    for (;;) {
        Field f;
        f.place = {c.line, column_of(c)};
        // In a quoted field, "" stands for one quote, and a line break is kept in the text while
        // the line count advances, so later places stay right.
        if (c.pos < s.size() && s[c.pos] == '"') {
            c.pos++;
            for (;;) {
                if (c.pos >= s.size()) {
                    reason = "a quoted field is not closed";
                    where = f.place;
                    return false;
                }
                const char ch = s[c.pos++];
                if (ch == '"') {
                    if (c.pos < s.size() && s[c.pos] == '"') {
                        f.text += '"';
                        c.pos++;
                        continue;
                    }
                    break;
                }
                f.text += ch;
                if (ch == '\n')
                    next_line(c);
            }
            // After the closing quote only a comma, a line end or the end of input may follow, so
            // "a"b is rejected at b.
            if (c.pos < s.size() && s[c.pos] != ',' && s[c.pos] != '\n' && s[c.pos] != '\r') {
                reason = "a quoted field must be followed by a comma or the end of the line";
                where = {c.line, column_of(c)};
                return false;
            }
        } else {
            // An unquoted field runs to a comma or a line end; a quote anywhere in it is an error
            // instead of being taken literally.
            while (c.pos < s.size() && s[c.pos] != ',' && s[c.pos] != '\n' && s[c.pos] != '\r') {
                if (s[c.pos] == '"') {
                    reason = "a double quote inside a field that is not quoted";
                    where = {c.line, column_of(c)};
                    return false;
                }
                f.text += s[c.pos++];
            }
        }
        fields.push_back(std::move(f));
        // The last record may end at the end of input without a line feed.
        if (c.pos >= s.size())
            return true;
        // A comma always starts another field, so a trailing comma gives an empty last field.
        if (s[c.pos] == ',') {
            c.pos++;
            continue;
        }
        // A CR may end a line only as part of CRLF; a lone CR is reported at its own column.
        if (s[c.pos] == '\r') {
            if (c.pos + 1 >= s.size() || s[c.pos + 1] != '\n') {
                reason = "a carriage return that does not end a line";
                where = {c.line, column_of(c)};
                return false;
            }
            c.pos++;
        }
        c.pos++;  // the line feed
        next_line(c);
        return true;
    }
}

// The field's text for a message, which is one line: quoted, cut at 40 bytes, control
// characters (a quoted line break among them) as \xHH.
std::string shown(const std::string& text)
{
    constexpr size_t LIMIT = 40;
    std::string out = "\"";
    out += tsv_cell(text.size() > LIMIT ? text.substr(0, LIMIT) + "..." : text);
    out += '"';
    return out;
}

std::string message(std::string_view name, const FieldPlace& where, const std::string& reason)
{
    return "error - " + std::string(name) + ":" + std::to_string(where.line) + ":" +
           std::to_string(where.column) + ": " + reason;
}

// Only a is lowercased, so b must already be in lower case, as the literals passed here are.
bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

// Checks the whole text against a strict grammar before strtod: an optional sign, digits with an
// optional point and at least one digit in all, and an optional exponent that must have digits; or
// inf or infinity in any case. So 1e3, .5 and 5. pass, while nan, hex, leading spaces and trailing
// text fail.
bool parse_rd_number(std::string_view text, double& value)
{
    std::string_view t = text;
    const bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '+' || t[0] == '-'))
        t.remove_prefix(1);
    if (equal_ignoring_case(t, "inf") || equal_ignoring_case(t, "infinity")) {
        // Infinity is accepted here as a value; each caller decides where it is allowed.
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    size_t i = 0, digits = 0;
    while (i < t.size() && is_digit(t[i])) {
        i++;
        digits++;
    }
    if (i < t.size() && t[i] == '.') {
        i++;
        while (i < t.size() && is_digit(t[i])) {
            i++;
            digits++;
        }
    }
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        i++;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            i++;
        size_t exponent_digits = 0;
        while (i < t.size() && is_digit(t[i])) {
            i++;
            exponent_digits++;
        }
        if (exponent_digits == 0)
            return false;
    }
    if (i != t.size())
        return false;
    // The syntax is strtod's in the C locale, which the program never leaves.
    const std::string copy(text);
    // strtod needs a terminated string, hence the copy.
    value = std::strtod(copy.c_str(), nullptr);
    // Text that passes the grammar can still overflow, as 1e999 does; that is reported as false
    // instead of an infinity.
    return std::isfinite(value);
}

std::string read_rd_csv(std::string_view bytes, std::string_view name, RdFile& out)
{
    out = RdFile{};
    Cursor c;
    c.s = bytes;
    // A UTF-8 byte order mark is skipped, and line_start moves with it, so the first column is
    // still counted as 1.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        c.pos = c.line_start = 3;
    std::vector<Field> fields;
    std::string reason;
    FieldPlace where;
    if (!next_record(c, fields, reason, where)) {
        if (reason.empty())
            return message(name, {c.line, column_of(c)}, "no header row (sequence,rate,metric...)");
        return message(name, where, reason);
    }

    // The header: sequence, rate, and every other column a metric.
    const FieldPlace header_place = fields[0].place;
    int sequence_column = -1, rate_column = -1;
    std::vector<int> metric_columns;
    for (size_t i = 0; i < fields.size(); i++) {
        const Field& f = fields[i];
        // Header names must be non-empty and distinct; each one is compared with all the names
        // before it.
        if (f.text.empty())
            return message(name, f.place, "a column without a name");
        for (size_t k = 0; k < i; k++)
            if (fields[k].text == f.text)
                return message(name, f.place, "column " + shown(f.text) + " appears twice");
        // The names are matched exactly and case-sensitively; every other column becomes a metric
        // in header order, which fixes the metric indices used from here on.
        if (f.text == "sequence") {
            sequence_column = int(i);
        } else if (f.text == "rate") {
            rate_column = int(i);
        } else {
            metric_columns.push_back(int(i));
            out.metrics.push_back(f.text);
            out.metric_place.push_back(f.place);
        }
    }
    if (sequence_column < 0)
        return message(name, header_place, "no \"sequence\" column in the header");
    if (rate_column < 0)
        return message(name, header_place, "no \"rate\" column in the header");
    if (metric_columns.empty())
        return message(name, header_place, "no metric column in the header");
    const size_t columns = fields.size();

    std::unordered_map<std::string, size_t> index;
    while (next_record(c, fields, reason, where)) {
        if (fields.size() != columns) {
            // Too many fields are reported at the first extra one, too few at the start of the
            // record.
            const FieldPlace at = fields.size() > columns ? fields[columns].place : fields[0].place;
            return message(name, at,
                           std::to_string(fields.size()) + " fields where the header has " +
                               std::to_string(columns));
        }
        const Field& seq = fields[size_t(sequence_column)];
        if (seq.text.empty())
            return message(name, seq.place, "an empty sequence name");
        const Field& rate_field = fields[size_t(rate_column)];
        double rate = 0;
        // The rate must be finite and strictly positive; parse_rd_number accepts inf, so it is
        // excluded here.
        if (!parse_rd_number(rate_field.text, rate) || !(rate > 0) || std::isinf(rate))
            return message(name, rate_field.place,
                           "rate: " + shown(rate_field.text) + " is not a positive number");
        std::vector<double> values(metric_columns.size());
        for (size_t m = 0; m < metric_columns.size(); m++) {
            const Field& f = fields[size_t(metric_columns[m])];
            // A metric value may be +inf but not -inf; any other text stops the whole read at that
            // field.
            if (!parse_rd_number(f.text, values[m]) || values[m] == -HUGE_VAL)
                return message(name, f.place,
                               tsv_cell(out.metrics[m]) + ": " + shown(f.text) +
                                   " is not a number or inf");
        }
        // Rows of one sequence need not be adjacent: the name is looked up, and its first row
        // creates the sequence and keeps its place for later warnings. Each row then appends one
        // rate and one value per metric, so the rates and every quality column keep equal lengths.
        auto [it, added] = index.try_emplace(seq.text, out.sequences.size());
        if (added) {
            RdSequence s;
            s.name = seq.text;
            s.place = seq.place;
            s.quality.resize(metric_columns.size());
            out.sequences.push_back(std::move(s));
        }
        RdSequence& s = out.sequences[it->second];
        s.rates.push_back(rate);
        for (size_t m = 0; m < values.size(); m++)
            s.quality[m].push_back(values[m]);
    }
    // The loop also ends on a malformed record; a non-empty reason tells that case apart from the
    // end of input.
    if (!reason.empty())
        return message(name, where, reason);
    return "";
}
