// Writing the chart: panels with round axes, one line per pair in a colour and dash pattern
// of its own, the identical level above each ratio axis, SSIM panels below the ratio panels
// when a report has SSIM, the legend and the hover titles.
#include "svg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "scale.h"

namespace {

// Okabe and Ito's palette, which readers with any common colour-vision deficiency can tell
// apart, without its yellow (too faint on white); with five dash patterns, so that pairs
// differ in two ways and up to 35 lines stay distinct.
constexpr const char* COLOURS[] = {"#0072B2", "#E69F00", "#009E73", "#CC79A7",
                                   "#D55E00", "#56B4E9", "#000000"};
constexpr const char* DASHES[] = {"", "8 3", "2 2", "10 3 2 3", "4 2 1 2 1 2"};
constexpr const char* PLANE_NAMES[] = {"Y", "Cb", "Cr", "All"};
constexpr int LEGEND_ENTRY = 40;
constexpr int LEGEND_ENTRY_SSIM = 56;  // with a line for the SSIM averages
constexpr int KEY_ROW = 24;  // the legend's last row, the key to the identical level
// The identical level's line, in the panels and in the key.
constexpr const char* IDENTICAL_STYLE = "stroke=\"#bbb\" stroke-dasharray=\"1 3\"";

// SSIM panels have no identical level: their highest tick lies this far below the top edge.
constexpr int SSIM_DATA_OFFSET = 10;
// The smallest span of an SSIM axis, as 1 dB is of a ratio axis.
constexpr double SSIM_MIN_SPAN = 0.001;
constexpr double UNIT[] = {10000.0, 1000000.0};  // per Measure: ratios and SSIM as kept

struct PanelScale {
    Axis axis;
    double top;  // of the panel
    Measure measure;
};

// One panel: a plane's ratio, or a plane's SSIM (All is the SSIM of the whole frame).
struct Panel {
    int plane;
    Measure measure;
};

// Each pair's lines, reduced to pixel columns: the ratios, and the SSIM when it has them.
struct PairColumns {
    std::vector<Column> ratios[PLANE_COUNT];
    std::vector<Column> ssim[SSIM_COUNT];
};

const std::vector<Column>& columns_of(const PairColumns& c, const Panel& panel)
{
    return panel.measure == Measure::psnr ? c.ratios[panel.plane] : c.ssim[panel.plane];
}

const char* colour_of(size_t pair)
{
    return COLOURS[pair % std::size(COLOURS)];
}

const char* dash_of(size_t pair)
{
    return DASHES[pair % std::size(DASHES)];
}

// Appends the pieces in order (and spares GCC 12 a false -Wrestrict on chains of +).
void append(std::string& out, std::initializer_list<std::string_view> parts)
{
    for (const std::string_view part : parts)
        out.append(part);
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

double value_y(int32_t value, const PanelScale& s)
{
    if (s.measure == Measure::psnr && value == IDENTICAL)
        return s.top + IDENTICAL_OFFSET;
    const int offset = s.measure == Measure::psnr ? DATA_OFFSET : SSIM_DATA_OFFSET;
    const double data_top = s.top + offset;
    const double data_height = PANEL_HEIGHT - offset;
    return data_top + (s.axis.hi - value / UNIT[int(s.measure)]) / (s.axis.hi - s.axis.lo) * data_height;
}

std::string shown(int32_t value, Measure measure = Measure::psnr)
{
    if (measure == Measure::ssim)
        return value == NO_VALUE ? "none" : ssim_text(value);
    return value == IDENTICAL ? "identical" : ratio_text(value);
}

// A summary value as the legend shows it: "" is a value that the report does not have.
std::string shown_summary(const std::string& text)
{
    return text == "99.9900" ? "identical" : text.empty() ? "none" : text;
}

void append_utf8_or_escape(std::string& out, std::string_view s, size_t& i)
{
    const auto byte = [&](size_t k) { return k < s.size() ? uint8_t(s[k]) : uint8_t(0); };
    const uint8_t b = byte(i);
    size_t length = 0;
    uint32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        cp = b & 0x07u;
    }
    bool valid = length > 0 && i + length <= s.size();
    for (size_t k = 1; valid && k < length; k++) {
        valid = (byte(i + k) & 0xC0) == 0x80;
        cp = cp << 6 | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates, code points past U+10FFFF, and U+FFFE and U+FFFF, which
    // XML does not allow, are escaped byte by byte.
    static constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && cp >= SMALLEST[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
            cp != 0xFFFE && cp != 0xFFFF;
    if (valid) {
        out.append(s.substr(i, length));
        i += length;
        return;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(b));
    out += hex;
    i += 1;
}

void write_panel(std::string& out, const Panel& panel, const PanelScale& s, int64_t frames)
{
    const bool ratios = panel.measure == Measure::psnr;
    const std::string top = number(s.top);
    const std::string bottom = number(s.top + PANEL_HEIGHT);
    const std::string left = std::to_string(PLOT_LEFT);
    const std::string right = std::to_string(PLOT_LEFT + PLOT_WIDTH);
    const std::string name = PLANE_NAMES[panel.plane];
    out += "<g class=\"panel\" id=\"panel-" + name + (ratios ? "" : "-SSIM") + "\">\n";
    out += "<text class=\"plane\" x=\"" + left + "\" y=\"" + number(s.top - 8) +
           "\" font-weight=\"bold\">" + name + (ratios ? " (dB)" : " SSIM") + "</text>\n";
    out += "<rect x=\"" + left + "\" y=\"" + top + "\" width=\"" + std::to_string(PLOT_WIDTH) +
           "\" height=\"" + std::to_string(PANEL_HEIGHT) + "\" fill=\"none\" stroke=\"#999\"/>\n";
    // The axis, with a light grid line at every tick.
    const int64_t first = int64_t(std::llround(s.axis.lo / s.axis.step));
    const int64_t last = int64_t(std::llround(s.axis.hi / s.axis.step));
    for (int64_t k = first; k <= last; k++) {
        const double v = double(k) * s.axis.step;
        const double tick_y = value_y(int32_t(std::llround(v * UNIT[int(s.measure)])), s);
        const std::string y = number(tick_y);
        char label[32];
        std::snprintf(label, sizeof label, "%.*f", s.axis.decimals, v);
        out += "<g class=\"ytick\"><line x1=\"" + left + "\" x2=\"" + right + "\" y1=\"" + y +
               "\" y2=\"" + y + "\" stroke=\"#e4e4e4\"/><text x=\"" +
               std::to_string(PLOT_LEFT - 6) + "\" y=\"" + number(tick_y + 4) +
               "\" text-anchor=\"end\">" + label + "</text></g>\n";
    }
    // Frames whose plane is identical to the reference have no finite ratio: they are drawn
    // on this level, above the axis. (Their SSIM, 1, is a value like any other.)
    if (ratios) {
        const std::string iy = number(s.top + IDENTICAL_OFFSET);
        out += "<g class=\"identical\"><line x1=\"" + left + "\" x2=\"" + right + "\" y1=\"" + iy +
               "\" y2=\"" + iy + "\" " + IDENTICAL_STYLE + "/><text x=\"" +
               std::to_string(PLOT_LEFT - 6) + "\" y=\"" + number(s.top + IDENTICAL_OFFSET + 4) +
               "\" text-anchor=\"end\" font-size=\"10\" fill=\"#555\">identical</text></g>\n";
    }
    for (const int64_t f : frame_ticks(frames, 8)) {
        const Column c{f - 1, f - 1, f - 1, f - 1, 0, 0};
        const std::string x = number(PLOT_LEFT + column_x(c, frames, PLOT_WIDTH, PLOT_WIDTH));
        out += "<g class=\"xtick\"><line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + bottom +
               "\" y2=\"" + number(s.top + PANEL_HEIGHT + 4) + "\" stroke=\"#999\"/><text x=\"" +
               x + "\" y=\"" + number(s.top + PANEL_HEIGHT + 16) + "\" text-anchor=\"middle\">" +
               std::to_string(f) + "</text></g>\n";
    }
}

// Draws one pair's line in one panel. Columns without a value (an SSIM that does not exist)
// are gaps: the line stops there and goes on after them.
void write_line(std::string& out, size_t pair, const std::vector<Column>& columns,
                const PanelScale& s, int64_t frames)
{
    if (columns.empty())
        return;
    using Vertex = std::pair<std::string, std::string>;
    std::vector<std::vector<Vertex>> runs(1);
    for (const Column& c : columns) {
        if (c.low == NO_VALUE) {
            if (!runs.back().empty())
                runs.emplace_back();
            continue;
        }
        const std::string x = number(PLOT_LEFT + column_x(c, frames, PLOT_WIDTH, PLOT_WIDTH));
        const bool low_first = c.low_frame <= c.high_frame;
        const int32_t a = low_first ? c.low : c.high;
        const int32_t b = low_first ? c.high : c.low;
        runs.back().emplace_back(x, number(value_y(a, s)));
        if (c.low_frame != c.high_frame)
            runs.back().emplace_back(x, number(value_y(b, s)));
    }
    const std::string colour = colour_of(pair);
    const std::string dash = dash_of(pair);
    const std::string cls = "pair-" + std::to_string(pair + 1);
    // A line of few frames shows each frame, and a single point needs a marker to be seen.
    const bool every_frame = columns.back().last < MARKER_FRAMES;
    std::vector<Vertex> marked;
    for (const std::vector<Vertex>& run : runs) {
        if (run.size() > 1) {
            std::string points;
            for (const auto& [x, y] : run) {
                if (!points.empty())
                    points += ' ';
                points += x + "," + y;
            }
            out += "<polyline class=\"" + cls + "\" points=\"" + points + "\" fill=\"none\" stroke=\"" +
                   colour + "\" stroke-width=\"1.5\" stroke-linejoin=\"round\"";
            if (!dash.empty())
                out += " stroke-dasharray=\"" + dash + "\"";
            out += "/>\n";
        }
        if (run.size() == 1 || every_frame)
            marked.insert(marked.end(), run.begin(), run.end());
    }
    if (!marked.empty()) {
        out += "<g class=\"" + cls + "\" fill=\"" + colour + "\">";
        for (const auto& [x, y] : marked)
            out += "<circle cx=\"" + x + "\" cy=\"" + y + "\" r=\"2.5\"/>";
        out += "</g>\n";
    }
    if (s.measure != Measure::psnr)
        return;
    // Identical frames carry a hollow ring on the identical level, over any dot: a mark,
    // not a value.
    const std::string identical_y = number(s.top + IDENTICAL_OFFSET);
    std::string rings;
    for (const auto& [x, y] : runs[0])
        if (y == identical_y)
            rings += "<circle cx=\"" + x + "\" cy=\"" + y + "\" r=\"3\"/>";
    if (!rings.empty())
        out += "<g class=\"identical-" + cls + "\" fill=\"#fff\" stroke=\"" + colour +
               "\" stroke-width=\"1.2\">" + rings + "</g>\n";
}

// One invisible strip per frame, or per pixel column on a long chart, over all the panels:
// hovering it shows the frame numbers and every pair's ratios and SSIM there.
void write_hover(std::string& out, const std::vector<PlotPair>& pairs,
                 const std::vector<PairColumns>& columns, int64_t frames, size_t strips, double top,
                 double height)
{
    const bool per_frame = frames <= PLOT_WIDTH;
    const double width = per_frame ? double(PLOT_WIDTH) / double(frames) : 1.0;
    out += "<g class=\"hover\" fill=\"#000\" fill-opacity=\"0\">\n";
    for (size_t i = 0; i < strips; i++) {
        // The frames of strip i: those f (from 0) with f * PLOT_WIDTH / frames == i.
        const int64_t first = per_frame ? int64_t(i) : (int64_t(i) * frames + PLOT_WIDTH - 1) / PLOT_WIDTH;
        const int64_t last = per_frame ? int64_t(i)
                                       : (int64_t(i + 1) * frames + PLOT_WIDTH - 1) / PLOT_WIDTH - 1;
        std::string text = first == last ? "frame " + std::to_string(first + 1)
                                         : "frames " + std::to_string(first + 1) + " to " +
                                               std::to_string(last + 1);
        for (size_t p = 0; p < pairs.size(); p++) {
            const std::vector<Column>* planes = columns[p].ratios;
            if (i >= planes[0].size())
                continue;
            const std::vector<Column>* ssim = columns[p].ssim;
            const bool has_ssim = pairs[p].has_ssim && i < ssim[0].size();
            const std::string label = std::to_string(p + 1);
            if (per_frame) {
                append(text, {"\n", label, ":"});
                for (int plane = 0; plane < PLANE_COUNT; plane++)
                    append(text, {" ", PLANE_NAMES[plane], " ", shown(planes[plane][i].low)});
                if (has_ssim) {
                    append(text, {"\n", label, " SSIM:"});
                    for (int k = 0; k < SSIM_COUNT; k++)
                        append(text, {" ", PLANE_NAMES[k], " ", shown(ssim[k][i].low, Measure::ssim)});
                }
                continue;
            }
            for (int plane = 0; plane < PLANE_COUNT; plane++) {
                const Column& c = planes[plane][i];
                append(text, {"\n", label, " ", PLANE_NAMES[plane], ": lowest ",
                              shown(c.low), " at ", std::to_string(c.low_frame + 1), ", highest ",
                              shown(c.high), " at ", std::to_string(c.high_frame + 1)});
            }
            for (int k = 0; has_ssim && k < SSIM_COUNT; k++) {
                const Column& c = ssim[k][i];
                append(text, {"\n", label, " ", PLANE_NAMES[k], " SSIM: "});
                if (c.low == NO_VALUE)
                    append(text, {"none"});
                else
                    append(text, {"lowest ", shown(c.low, Measure::ssim), " at ",
                                  std::to_string(c.low_frame + 1), ", highest ",
                                  shown(c.high, Measure::ssim), " at ", std::to_string(c.high_frame + 1)});
            }
        }
        out += "<rect x=\"" + number(PLOT_LEFT + double(i) * width) + "\" y=\"" + number(top) +
               "\" width=\"" + number(width) + "\" height=\"" + number(height) + "\"><title>" +
               text + "</title></rect>\n";
    }
    out += "</g>\n";
}

void write_legend(std::string& out, const std::vector<PlotPair>& pairs, double top, int entry)
{
    out += "<g class=\"legend\">\n";
    if (pairs.empty())
        out += "<text x=\"" + std::to_string(PLOT_LEFT) + "\" y=\"" + number(top + 12) +
               "\">no pair in the input</text>\n";
    for (size_t p = 0; p < pairs.size(); p++) {
        const PlotPair& pair = pairs[p];
        const double y = top + double(p) * entry;
        const std::string line_y = number(y + 8);
        out += "<g class=\"entry\"><line x1=\"" + std::to_string(PLOT_LEFT) + "\" x2=\"" +
               std::to_string(PLOT_LEFT + 32) + "\" y1=\"" + line_y + "\" y2=\"" + line_y +
               "\" stroke=\"" + colour_of(p) + "\" stroke-width=\"2\"";
        if (*dash_of(p) != '\0')
            out += std::string(" stroke-dasharray=\"") + dash_of(p) + "\"";
        out += "/>";
        out += "<text x=\"" + std::to_string(PLOT_LEFT + 40) + "\" y=\"" + number(y + 12) +
               "\">" + std::to_string(p + 1) + "  " + xml_text(pair.heading) + "</text>";
        const size_t frames = pair.ratios[PLANE_Y].size();
        std::string summary;
        if (frames == 0) {
            summary = "no frames compared";
        } else {
            summary = std::to_string(frames) + (frames == 1 ? " frame" : " frames") + ", avg ";
            for (int plane = 0; plane < PLANE_COUNT; plane++)
                summary += (plane ? " / " : "") + shown_summary(pair.avg[plane]);
            summary += ", total ";
            for (int plane = 0; plane < PLANE_COUNT; plane++)
                summary += (plane ? " / " : "") + shown_summary(pair.total[plane]);
            summary += " dB (Y / Cb / Cr)";
        }
        out += "<text x=\"" + std::to_string(PLOT_LEFT + 40) + "\" y=\"" + number(y + 28) +
               "\" fill=\"#444\">" + xml_text(summary) + "</text>";
        if (pair.has_ssim && frames > 0) {
            std::string ssim = "avg SSIM ";
            for (int k = 0; k < SSIM_COUNT; k++)
                ssim += (k ? " / " : "") + pair.avg_ssim[k];
            ssim += " (Y / Cb / Cr / All)";
            out += "<text x=\"" + std::to_string(PLOT_LEFT + 40) + "\" y=\"" + number(y + 44) +
                   "\" fill=\"#444\">" + xml_text(ssim) + "</text>";
        }
        out += "</g>\n";
    }
    // The key to the dotted level above every axis, drawn as the panels draw it, with the
    // ring that marks an identical frame.
    const double y = top + double(std::max<size_t>(pairs.size(), 1)) * entry;
    const std::string line_y = number(y + 8);
    out += "<g class=\"key\"><line x1=\"" + std::to_string(PLOT_LEFT) + "\" x2=\"" +
           std::to_string(PLOT_LEFT + 32) + "\" y1=\"" + line_y + "\" y2=\"" + line_y + "\" " +
           IDENTICAL_STYLE + "/><circle cx=\"" + std::to_string(PLOT_LEFT + 16) + "\" cy=\"" +
           line_y + "\" r=\"3\" fill=\"#fff\" stroke=\"#444\" stroke-width=\"1.2\"/><text x=\"" +
           std::to_string(PLOT_LEFT + 40) + "\" y=\"" + number(y + 12) +
           "\" fill=\"#444\">identical: a plane equal to its reference (99.9900 in the report) is "
           "drawn on the dotted level above the axis, with a ring</text></g>\n";
    out += "</g>\n";
}

}  // namespace

std::string xml_text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t b = uint8_t(bytes[i]);
        switch (b) {
        case '<': out += "&lt;"; i++; continue;
        case '>': out += "&gt;"; i++; continue;
        case '&': out += "&amp;"; i++; continue;
        case '"': out += "&quot;"; i++; continue;
        case '\'': out += "&apos;"; i++; continue;
        default: break;
        }
        if (b < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(b));
            out += hex;
            i++;
        } else if (b < 0x80) {
            out += char(b);
            i++;
        } else {
            append_utf8_or_escape(out, bytes, i);
        }
    }
    return out;
}

std::string render_svg(const std::vector<PlotPair>& pairs)
{
    int64_t frames = 0;
    bool any_ssim = false;
    for (const PlotPair& p : pairs) {
        frames = std::max(frames, int64_t(p.ratios[PLANE_Y].size()));
        any_ssim = any_ssim || p.has_ssim;
    }
    const int64_t chart_frames = std::max<int64_t>(frames, 1);

    std::vector<PairColumns> columns(pairs.size());
    for (size_t p = 0; p < pairs.size(); p++) {
        for (int plane = 0; plane < PLANE_COUNT; plane++)
            columns[p].ratios[plane] = reduce_to_columns(pairs[p].ratios[plane], chart_frames, PLOT_WIDTH);
        for (int k = 0; k < SSIM_COUNT; k++)
            columns[p].ssim[k] =
                reduce_to_columns(pairs[p].ssim[k], chart_frames, PLOT_WIDTH, Measure::ssim);
    }
    std::vector<Panel> panels;
    for (int plane = 0; plane < PLANE_COUNT; plane++)
        panels.push_back({plane, Measure::psnr});
    for (int k = 0; any_ssim && k < SSIM_COUNT; k++)
        panels.push_back({k, Measure::ssim});

    const double legend_top = PANEL_TOP + double(panels.size()) * PANEL_STEP;
    const size_t legend_rows = std::max<size_t>(pairs.size(), 1);
    const int entry = any_ssim ? LEGEND_ENTRY_SSIM : LEGEND_ENTRY;
    const std::string height =
        std::to_string(int(legend_top) + int(legend_rows) * entry + KEY_ROW + 8);
    const char* title = any_ssim ? "SNR and SSIM per frame" : "SNR per frame";
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(CHART_WIDTH) +
           "\" height=\"" + height + "\" viewBox=\"0 0 " + std::to_string(CHART_WIDTH) + " " +
           height + "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
    out += std::string("<title>") + title + "</title>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    out += "<text x=\"" + std::to_string(PLOT_LEFT) + "\" y=\"18\" font-size=\"15\">" + title +
           "</text>\n";
    out += "<text x=\"" + std::to_string(PLOT_LEFT + PLOT_WIDTH) + "\" y=\"18\" text-anchor=\"end\" "
           "fill=\"#444\">frame number across, " + (any_ssim ? "dB or SSIM up" : "dB up") + "</text>\n";

    for (size_t k = 0; k < panels.size(); k++) {
        const Panel& panel = panels[k];
        const bool ratios = panel.measure == Measure::psnr;
        // The axis covers every finite value of the panel; identical frames lie above it.
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (const PlotPair& p : pairs)
            for (const int32_t v : ratios ? p.ratios[panel.plane] : p.ssim[panel.plane])
                if (ratios ? v != IDENTICAL : v != NO_VALUE) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
        PanelScale s;
        s.top = PANEL_TOP + double(k) * PANEL_STEP;
        s.measure = panel.measure;
        if (ratios) {
            s.axis = lo > hi ? round_axis(30, 50, 4, 1) : round_axis(lo / 10000.0, hi / 10000.0, 4, 1);
        } else if (lo > hi) {
            s.axis = round_axis(0.9, 1, 4, 0);
        } else {
            // A narrow span is widened as for ratios, but not past an SSIM of 1.
            double low = lo / UNIT[1], high = hi / UNIT[1];
            if (high - low < SSIM_MIN_SPAN) {
                high = std::min((low + high + SSIM_MIN_SPAN) / 2, std::max(high, 1.0));
                low = high - SSIM_MIN_SPAN;
            }
            s.axis = round_axis(low, high, 4, 0);
        }
        write_panel(out, panel, s, chart_frames);
        for (size_t p = 0; p < pairs.size(); p++)
            write_line(out, p, columns_of(columns[p], panel), s, chart_frames);
        out += "</g>\n";
    }
    const size_t strips = size_t(std::min<int64_t>(frames, PLOT_WIDTH));
    write_hover(out, pairs, columns, chart_frames, strips, PANEL_TOP,
                double(panels.size() - 1) * PANEL_STEP + PANEL_HEIGHT);
    write_legend(out, pairs, legend_top, entry);
    out += "</svg>\n";
    return out;
}
