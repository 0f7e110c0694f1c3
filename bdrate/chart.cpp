// Drawing the RD panels, in frmcmp-plot's manner: Okabe and Ito's colours, told apart also
// by dash and marker, round ticks, hover titles on the points.
#include "chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text.h"

namespace {

constexpr const char* ANCHOR_COLOUR = "#0072B2";  // blue, solid, circles
constexpr const char* TEST_COLOUR = "#009E73";    // bluish green, dashed, squares
constexpr const char* FAULT_COLOUR = "#D55E00";   // vermilion: a step down, no result
// SVG stroke-dasharray pairs: 6 units drawn, then 3 left blank. The test curve and its legend row
// share this constant so the two always match.
constexpr const char* TEST_DASH = "6 3";
constexpr int MARGIN = 24;
constexpr int LEGEND_ROW = 18;
// The legend's five rows start at MARGIN + 30 = 54 and stand 18 apart. The last row sits at 126
// and its text baseline at 130, so 140 leaves room before the first panel.
constexpr int HEADER = 140;  // title and legend above the panels
// A panel's size, and where its plot area stands within it.
struct PanelLayout {
    int width, height;
    int plot_left, plot_top, plot_width, plot_height;
};
// The plot area runs across 56..312 of a 330-wide panel and down 46..226 of 270. The 44 units
// below it hold the rate tick labels (at +14) and the axis caption (at +30).
constexpr PanelLayout PANEL{330, 270, 56, 46, 256, 180};
// Segments per drawn curve: the loop takes 65 samples, both ends included.
constexpr int CURVE_SAMPLES = 64;
// In pixels along the rate axis, measured from the last tick actually drawn.
constexpr double RATE_LABEL_GAP = 40;
// Keeps the decimals of a tick for a very small span within what %.*f prints into the 32-byte
// buffer of label.
constexpr int MAX_DECIMALS = 12;
// What av2 makes of inf; the chart draws inf there for every method.
constexpr double INF_QUALITY = 100.0;

// A coordinate with one decimal. The chart of a thousand sequences holds millions of them,
// so the common case is formatted here rather than by snprintf.
std::string num(double v)
{
    // NaN fails this test too, so NaN, inf and magnitudes of 1e12 or more go through snprintf.
    // %.1f of the largest double prints over 300 digits, hence the 400-byte buffer. Below 1e12,
    // |v| * 10 fits a long long.
    if (!(std::fabs(v) < 1e12)) {
        char text[400];
        std::snprintf(text, sizeof text, "%.1f", v);
        return text;
    }
    // Rounds the magnitude and adds the sign afterwards. So -0.04 rounds to 0 tenths and prints
    // "0.0", not "-0.0". llround rounds halves away from zero: -1.25 gives 13 tenths, "-1.3".
    const long long tenths = std::llround(std::fabs(v) * 10);
    std::string text = v < 0 && tenths != 0 ? "-" : "";
    text += std::to_string(tenths / 10);
    text += '.';
    text += char('0' + tenths % 10);
    return text;
}

// Fixed decimals: the tick's decimals on the quality axis, 4 in the hover titles.
std::string label(double v, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// %g keeps six significant digits and goes to exponent form for large rates: 500 prints "500",
// 2000000 prints "2e+06".
std::string rate_label(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The defaults, step 1 and no decimals, are what a span without ticks leaves.
struct Ticks {
    double step = 1;
    int decimals = 0;
    std::vector<double> at;
};

// Round ticks (1, 2 or 5 times a power of ten) inside lo..hi, about four of them.
Ticks round_ticks(double lo, double hi)
{
    Ticks t;
    // Example: lo 30.2, hi 41.7 gives raw 2.875, power 1, f 2.875, so step 2 and 0 decimals. k
    // starts at ceil(15.1) = 16, giving ticks 32, 34, 36, 38, 40; 42 passes hi.
    const double raw = (hi - lo) / 4;
    if (!(raw > 0) || !std::isfinite(raw))
        return t;  // a span no double holds: no ticks
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    t.step = (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
    // The 1e-9 lifts a log10 that comes out a hair below a whole number, so a step of a power of
    // ten gets the right count: 0.1 and 0.2 both get one decimal. Steps of 10 or more clamp to 0.
    t.decimals = std::clamp(int(-std::floor(std::log10(t.step) + 1e-9)), 0, MAX_DECIMALS);
    // Each tick is k * step rather than a running sum, so rounding does not build up. The
    // tolerance lets hi itself be a tick when lo / step or k * step is inexact.
    for (double k = std::ceil(lo / t.step); k * t.step <= hi + t.step * 1e-9; k++)
        t.at.push_back(k * t.step);
    return t;
}

// Rate ticks: 1, 2 and 5 in every decade over a range wider than a decade, round linear
// ticks otherwise.
std::vector<double> rate_ticks(double lo, double hi)
{
    // Rates near the ends of the doubles' range have no ticks (exp() gave 0 or inf).
    if (!(lo > 0) || !std::isfinite(hi))
        return {};
    // Example: 150..4000 is wider than a decade. The first decade is 100: 100 is below lo, then
    // 200, 500, 1000 and 2000 pass, and 5000 exceeds hi.
    if (hi / lo <= 10)
        return round_ticks(lo, hi).at;
    std::vector<double> at;
    for (double decade = std::pow(10.0, std::floor(std::log10(lo))); decade <= hi; decade *= 10)
        for (const double m : {1.0, 2.0, 5.0})
            if (m * decade >= lo && m * decade <= hi)
                at.push_back(m * decade);
    return at;
}

// Log-rate runs left to right, quality bottom to top. SVG's y grows downwards, hence the inversion
// in y.
struct Frame {
    double x0, y0;      // the plot area's top left corner
    double lo_r, hi_r;  // log(rate) range across
    double lo_q, hi_q;  // quality range up
    double x(double log_rate) const
    {
        return x0 + (log_rate - lo_r) / (hi_r - lo_r) * PANEL.plot_width;
    }
    // q = hi_q maps to y0, the top edge; q = lo_q maps to y0 + plot_height.
    double y(double q) const { return y0 + (hi_q - q) / (hi_q - lo_q) * PANEL.plot_height; }
};

double drawn_quality(double q)
{
    return std::isinf(q) ? INF_QUALITY : q;
}

// The curve the method drew through the knots, over the knots' range.
void write_interpolant(std::string& out, const Interpolant& c, const Frame& f, const char* colour,
                       const char* dash)
{
    // Interpolants of a failed or absent outcome are empty. For vceg, quality holds the fit's
    // distinct qualities, so front and back still bound the curve.
    if (c.quality.size() < 2)
        return;
    const double lo = c.quality.front(), hi = c.quality.back();
    std::string points;
    for (int i = 0; i <= CURVE_SAMPLES; i++) {
        // interpolant_at returns log(rate), which f.x takes as it is; quality goes straight to
        // f.y.
        const double q = lo + (hi - lo) * i / CURVE_SAMPLES;
        if (!points.empty())
            points += ' ';
        points += num(f.x(interpolant_at(c, q))) + "," + num(f.y(q));
    }
    out += "<polyline class=\"curve\" points=\"" + points + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"1.8\"";
    // An empty dash string leaves the attribute out and the line solid.
    if (*dash)
        out += std::string(" stroke-dasharray=\"") + dash + "\"";
    out += "/>\n";
}

// The measured points in order of rate, joined by a thin line; every step down in quality is
// drawn over it in vermilion. Points the method left out (a saturated VMAF, a repeated
// quality) are hollow.
void write_points(std::string& out, const std::vector<RdPoint>& points, const Interpolant& used,
                  bool drawn_curve, const Frame& f, const char* colour, bool squares,
                  const char* role)
{
    // Sorted by rate, then quality, as av2's VMAF step and awcy sort, so the joining line and the
    // step-downs follow that order.
    std::vector<RdPoint> p = points;
    std::stable_sort(p.begin(), p.end(), [](const RdPoint& a, const RdPoint& b) {
        return a.rate < b.rate || (a.rate == b.rate && a.quality < b.quality);
    });
    std::string line;
    for (const RdPoint& pt : p) {
        if (!line.empty())
            line += ' ';
        line += num(f.x(std::log(pt.rate)));
        line += ',';
        line += num(f.y(drawn_quality(pt.quality)));
    }
    out += "<polyline class=\"measured\" points=\"" + line + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"" + (drawn_curve ? "0.6" : "1.2") + "\" stroke-opacity=\"0.7\"/>\n";
    // Each consecutive pair whose drawn quality falls gets a thick vermilion segment. inf is
    // compared as 100.
    for (size_t i = 1; i < p.size(); i++)
        if (drawn_quality(p[i].quality) < drawn_quality(p[i - 1].quality))
            out += "<line class=\"step-down\" x1=\"" + num(f.x(std::log(p[i - 1].rate))) +
                   "\" y1=\"" + num(f.y(drawn_quality(p[i - 1].quality))) + "\" x2=\"" +
                   num(f.x(std::log(p[i].rate))) + "\" y2=\"" + num(f.y(drawn_quality(p[i].quality))) +
                   "\" stroke=\"" + FAULT_COLOUR + "\" stroke-width=\"3.5\" stroke-linecap=\"round\"/>\n";
    for (const RdPoint& pt : p) {
        const double q = drawn_quality(pt.quality);
        // With no curve drawn there is nothing to compare against, and vceg fits every point, so
        // all are kept. Otherwise a point counts as used only if a knot has its drawn quality and
        // the same log of its rate. Both sides come from std::log of the same double, so exact
        // comparison matches.
        bool kept = !drawn_curve || used.cubic;
        for (size_t k = 0; !kept && k < used.quality.size(); k++)
            kept = used.quality[k] == q && used.log_rate[k] == std::log(pt.rate);
        const std::string x = num(f.x(std::log(pt.rate))), y = num(f.y(q));
        char title[96];
        std::snprintf(title, sizeof title, "%s: rate %g, quality %s%s", role, pt.rate,
                      std::isinf(pt.quality) ? "inf" : label(pt.quality, 4).c_str(),
                      kept ? "" : " (left out)");
        const std::string fill = kept ? std::string(colour) : "#fff";
        // The 6×6 square is shifted by 3 so it centres on the point, as the circle does.
        if (squares)
            out += "<rect class=\"point\" x=\"" + num(f.x(std::log(pt.rate)) - 3) + "\" y=\"" +
                   num(f.y(q) - 3) + "\" width=\"6\" height=\"6\"";
        else
            out += "<circle class=\"point\" cx=\"" + x + "\" cy=\"" + y + "\" r=\"3.4\"";
        out += " fill=\"" + fill + "\" stroke=\"" + colour + "\" stroke-width=\"1.2\"><title>" +
               std::string(title) + "</title>" + (squares ? "</rect>\n" : "</circle>\n");
    }
}

void write_panel(std::string& out, const Comparison& c, const SequenceResult& s, size_t metric,
                 double left, double top)
{
    const std::vector<RdPoint> none;
    // A sequence without that input gets an empty list here instead of an index into an empty
    // vector.
    const std::vector<RdPoint>& anchor = s.anchor.empty() ? none : s.anchor[metric];
    const std::vector<RdPoint>& test = s.test.empty() ? none : s.test[metric];
    // An outcome is read only when the sequence is present in both inputs.
    const BdOutcome* o = s.presence == Presence::both ? &s.outcomes[metric] : nullptr;

    // The ranges start at ±HUGE_VAL so the first point sets both ends of each.
    Frame f{left + PANEL.plot_left, top + PANEL.plot_top, HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    for (const auto* points : {&anchor, &test})
        for (const RdPoint& p : *points) {
            f.lo_r = std::min(f.lo_r, std::log(p.rate));
            f.hi_r = std::max(f.hi_r, std::log(p.rate));
            f.lo_q = std::min(f.lo_q, drawn_quality(p.quality));
            f.hi_q = std::max(f.hi_q, drawn_quality(p.quality));
        }
    // A margin around the data, and a span for a single value.
    const double pad_r = std::max((f.hi_r - f.lo_r) * 0.06, 0.05);
    const double pad_q = std::max((f.hi_q - f.lo_q) * 0.08, std::max(std::fabs(f.hi_q) * 1e-4, 1e-3));
    f.lo_r -= pad_r;
    f.hi_r += pad_r;
    f.lo_q -= pad_q;
    f.hi_q += pad_q;

    const std::string x0 = num(f.x0), y0 = num(f.y0);
    const std::string x1 = num(f.x0 + PANEL.plot_width), y1 = num(f.y0 + PANEL.plot_height);
    out += "<g class=\"panel\" data-sequence=\"" + xml_escaped(s.name) + "\" data-metric=\"" +
           xml_escaped(c.metrics[metric]) + "\">\n";
    out += "<text x=\"" + num(left + 8) + "\" y=\"" + num(top + 16) + "\" font-weight=\"bold\">" +
           xml_escaped(s.name) + "</text>\n";
    out += "<text x=\"" + num(left + 8) + "\" y=\"" + num(top + 32) + "\" fill=\"#444\">" +
           xml_escaped(c.metrics[metric]) + "</text>\n";
    // The result, at the panel's top right: the number in bold, or why there is none.
    std::string result = result_text(s, metric);
    // The number, in black, only when there is an outcome without error. Otherwise result_text's
    // words are shown in vermilion.
    const bool number = o != nullptr && o->error == BdError::none;
    if (number)
        result = "BD-rate " + result + " %";
    out += "<text class=\"bdrate\" x=\"" + num(left + PANEL.width - 10) + "\" y=\"" + num(top + 16) +
           "\" text-anchor=\"end\" font-weight=\"bold\" fill=\"" + (number ? "#000" : FAULT_COLOUR) +
           "\">" + result + "</text>\n";
    // bdrate is the percent change in rate the test needs, so its sign picks the phrase.
    if (number)
        out += "<text x=\"" + num(left + PANEL.width - 10) + "\" y=\"" + num(top + 32) +
               "\" text-anchor=\"end\" fill=\"#444\">" +
               (o->bdrate < 0 ? "test needs less rate" : o->bdrate > 0 ? "test needs more rate" : "equal") +
               "</text>\n";
    out += "<rect x=\"" + x0 + "\" y=\"" + y0 + "\" width=\"" + std::to_string(PANEL.plot_width) +
           "\" height=\"" + std::to_string(PANEL.plot_height) + "\" fill=\"none\" stroke=\"#999\"/>\n";
    // The shaded band spans the integrated range. y inverts, so ya, taken from high, is the band's
    // top edge. A no_overlap outcome leaves low not below high, and nothing is drawn.
    if (o != nullptr && o->low < o->high) {
        const double ya = f.y(o->high), yb = f.y(o->low);
        out += "<rect class=\"overlap\" x=\"" + x0 + "\" y=\"" + num(ya) + "\" width=\"" +
               std::to_string(PANEL.plot_width) + "\" height=\"" + num(yb - ya) +
               "\" fill=\"#000\" fill-opacity=\"0.07\"/>\n";
    }
    const Ticks qt = round_ticks(f.lo_q, f.hi_q);
    for (const double q : qt.at) {
        const std::string y = num(f.y(q));
        out += "<g class=\"ytick\"><line x1=\"" + x0 + "\" x2=\"" + x1 + "\" y1=\"" + y + "\" y2=\"" +
               y + "\" stroke=\"#e4e4e4\"/><text x=\"" + num(f.x0 - 5) + "\" y=\"" +
               num(f.y(q) + 4) + "\" text-anchor=\"end\">" + label(q, qt.decimals) + "</text></g>\n";
    }
    // Starting at -inf, the first tick is always drawn. Each later one is drawn only if it lies at
    // least 40 px right of the last drawn one.
    double last_x = -HUGE_VAL;
    // The ticks are chosen on the padded rate range and placed at their logarithm.
    for (const double r : rate_ticks(std::exp(f.lo_r), std::exp(f.hi_r))) {
        // Labels closer than this would run into each other on the logarithmic axis.
        if (f.x(std::log(r)) - last_x < RATE_LABEL_GAP)
            continue;
        last_x = f.x(std::log(r));
        const std::string x = num(last_x);
        out += "<g class=\"xtick\"><line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + y0 + "\" y2=\"" +
               y1 + "\" stroke=\"#e4e4e4\"/><text x=\"" + x + "\" y=\"" +
               num(f.y0 + PANEL.plot_height + 14) + "\" text-anchor=\"middle\">" + rate_label(r) +
               "</text></g>\n";
    }
    // Without an outcome both interpolants are empty: no curves are drawn, and write_points fills
    // every point.
    const Interpolant empty;
    const Interpolant& ia = o != nullptr ? o->anchor : empty;
    const Interpolant& it = o != nullptr ? o->test : empty;
    // SVG paints in document order, so curves go first and the markers sit on top of them.
    write_interpolant(out, ia, f, ANCHOR_COLOUR, "");
    write_interpolant(out, it, f, TEST_COLOUR, TEST_DASH);
    write_points(out, anchor, ia, ia.quality.size() >= 2, f, ANCHOR_COLOUR, false, "anchor");
    write_points(out, test, it, it.quality.size() >= 2, f, TEST_COLOUR, true, "test");
    out += "<text x=\"" + num(f.x0 + PANEL.plot_width) + "\" y=\"" + num(f.y0 + PANEL.plot_height + 30) +
           "\" text-anchor=\"end\" fill=\"#444\" font-size=\"11\">rate (log) across, " +
           xml_escaped(c.metrics[metric]) + " up</text>\n";
    out += "</g>\n";
}

// The key, one row each: the anchor's and the test's line and marker, the shading, the
// vermilion step down and a hollow point.
void write_legend(std::string& out, const std::string& anchor_name, const std::string& test_name)
{
    // The sample line spans MARGIN..MARGIN+32, its marker sits at +16 and the text at +40. Rows
    // are 18 apart, starting at 54.
    const std::string x = std::to_string(MARGIN), x_end = std::to_string(MARGIN + 32);
    const std::string x_mid = std::to_string(MARGIN + 16), x_text = std::to_string(MARGIN + 40);
    const auto row_y = [](int row) { return double(MARGIN + 30 + row * LEGEND_ROW); };
    const auto text = [&](int row, const std::string& t) {
        out += "<text x=\"" + x_text + "\" y=\"" + num(row_y(row) + 4) + "\">" + t + "</text>\n";
    };
    out += "<g class=\"legend\">\n";
    out += "<line x1=\"" + x + "\" x2=\"" + x_end + "\" y1=\"" + num(row_y(0)) + "\" y2=\"" +
           num(row_y(0)) + "\" stroke=\"" + ANCHOR_COLOUR + "\" stroke-width=\"1.8\"/><circle cx=\"" +
           x_mid + "\" cy=\"" + num(row_y(0)) + "\" r=\"3.4\" fill=\"" + ANCHOR_COLOUR + "\"/>";
    text(0, "anchor: " + xml_escaped(anchor_name));
    out += "<line x1=\"" + x + "\" x2=\"" + x_end + "\" y1=\"" + num(row_y(1)) + "\" y2=\"" +
           num(row_y(1)) + "\" stroke=\"" + TEST_COLOUR + "\" stroke-width=\"1.8\" stroke-dasharray=\"" +
           TEST_DASH + "\"/><rect x=\"" + std::to_string(MARGIN + 13) + "\" y=\"" +
           num(row_y(1) - 3) + "\" width=\"6\" height=\"6\" fill=\"" + TEST_COLOUR + "\"/>";
    text(1, "test: " + xml_escaped(test_name));
    out += "<rect x=\"" + x + "\" y=\"" + num(row_y(2) - 7) + "\" width=\"32\" height=\"14\" "
           "fill=\"#000\" fill-opacity=\"0.07\"/>";
    text(2, "shaded: the range of quality the method integrates over");
    out += "<line x1=\"" + std::to_string(MARGIN + 2) + "\" x2=\"" + std::to_string(MARGIN + 30) +
           "\" y1=\"" + num(row_y(3) + 3) + "\" y2=\"" + num(row_y(3) - 3) + "\" stroke=\"" +
           FAULT_COLOUR + "\" stroke-width=\"3.5\" stroke-linecap=\"round\"/>";
    text(3, "vermilion: the quality falls as the rate rises (not monotonic)");
    out += "<circle cx=\"" + x_mid + "\" cy=\"" + num(row_y(4)) + "\" r=\"3.4\" fill=\"#fff\" "
           "stroke=\"#444\" stroke-width=\"1.2\"/>";
    text(4, "hollow: a point the method leaves out (saturated VMAF, repeated quality)");
    out += "</g>\n";
}

}  // namespace

std::string comparison_svg(const Comparison& c, const std::string& anchor_name,
                           const std::string& test_name)
{
    // At least one column, so the width stays defined with no metrics. Example: three metrics give
    // 48 + 990 = 1038, above the 720 minimum.
    const size_t columns = std::max<size_t>(c.metrics.size(), 1);
    const size_t rows = c.sequences.size();
    const double width = std::max(2.0 * MARGIN + double(columns) * PANEL.width, 720.0);
    // At least one row of height, which holds the no-sequence message. Example: ten sequences give
    // 140 + 2700 + 24 = 2864.
    const double height = HEADER + double(std::max<size_t>(rows, 1)) * PANEL.height + MARGIN;
    const std::string w = num(width), h = num(height);
    const std::string title = "BD-rate (" + std::string(method_name(c.method)) + ")";
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // width and height equal the viewBox, so one user unit is one pixel.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
           "\" viewBox=\"0 0 " + w + " " + h +
           "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
    out += "<title>" + title + " RD curves</title>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    out += "<text x=\"" + std::to_string(MARGIN) + "\" y=\"" + std::to_string(MARGIN + 2) +
           "\" font-size=\"15\">" + title + " RD curves: " + xml_escaped(test_name) + " against " +
           xml_escaped(anchor_name) + "</text>\n";
    // Quality grows upwards and rate to the right, so a better curve lies up and to the left.
    out += "<text x=\"" + num(width - MARGIN) + "\" y=\"" + std::to_string(MARGIN + 2) +
           "\" text-anchor=\"end\" fill=\"#444\">better: up and to the left</text>\n";
    write_legend(out, anchor_name, test_name);
    if (rows == 0)
        out += "<text x=\"" + std::to_string(MARGIN) + "\" y=\"" + std::to_string(HEADER + 20) +
               "\">no sequence in the inputs</text>\n";
    // Panel (r, m) stands at MARGIN + m * 330 across and HEADER + r * 270 down, one row per
    // sequence and one column per metric.
    for (size_t r = 0; r < rows; r++)
        for (size_t m = 0; m < c.metrics.size(); m++)
            write_panel(out, c, c.sequences[r], m, MARGIN + double(m) * PANEL.width,
                        HEADER + double(r) * PANEL.height);
    out += "</svg>\n";
    return out;
}
