// frmcmp-plot in process: the report parser on every form frmcmp writes and on lines that do
// not belong, the reduction of long lines to pixel columns, the axes, XML escaping of file
// names, and the size of the chart of a million frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "plot_text.h"
#include "input.h"
#include "report.h"
#include "scale.h"
#include "svg.h"

namespace {

std::string frame_line(int64_t frame, const char* y, const char* cb, const char* cr)
{
    char line[96];
    std::snprintf(line, sizeof line, "%5lld\t%s\t%s\t%s\n", static_cast<long long>(frame), y, cb, cr);
    return line;
}

// One pair's block as frmcmp writes it; frames are the frame lines.
std::string pair_block(const std::string& heading, const std::string& frames,
                       const std::string& avg = "avg\t45.0000\t46.0000\t47.0000",
                       const std::string& total = "total\t44.0000\t45.0000\t46.0000")
{
    return "SNR(" + heading + ")\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n" + frames + "----\n" + avg +
           "\n" + total + "\n----\n\n";
}

const std::string TWO_FRAMES =
    frame_line(1, "49.9050", "49.8715", "49.8907") + frame_line(2, "45.1294", "45.1631", "45.1161");

std::string with_crlf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Rule: every form frmcmp writes reads back to the same numbers, whatever the platform's NaN
// text, the width of the frame number or the line ends.
TEST(PlotReport, ReadsEveryFormOfTheReport)
{
    std::vector<PlotPair> pairs;
    ASSERT_EQ(read_text(pair_block("a.yuv, b.yuv", TWO_FRAMES), pairs), "");
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].heading, "SNR(a.yuv, b.yuv)");
    EXPECT_EQ(pairs[0].ratios[PLANE_Y], (std::vector<int32_t>{499050, 451294}));
    EXPECT_EQ(pairs[0].ratios[PLANE_CB], (std::vector<int32_t>{498715, 451631}));
    EXPECT_EQ(pairs[0].ratios[PLANE_CR], (std::vector<int32_t>{498907, 451161}));
    EXPECT_EQ(pairs[0].avg[PLANE_CB], "46.0000");
    EXPECT_EQ(pairs[0].total[PLANE_CR], "46.0000");

    // Negative ratios keep their sign both ways.
    pairs.clear();
    ASSERT_EQ(read_text(pair_block("n, m", frame_line(1, "-1.5000", "-0.0005", "0.0000")), pairs), "");
    EXPECT_EQ(pairs[0].ratios[PLANE_Y][0], -15000);
    EXPECT_EQ(pairs[0].ratios[PLANE_CB][0], -5);
    EXPECT_EQ(ratio_text(-15000), "-1.5000");
    EXPECT_EQ(ratio_text(-5), "-0.0005");
    EXPECT_EQ(ratio_text(451294), "45.1294");

    // The average of a pair without frames, as glibc on x86 and as aarch64 and MinGW print it.
    for (const char* nan : {"-nan", "nan"}) {
        pairs.clear();
        const std::string avg = std::string("avg\t") + nan + "\t" + nan + "\t" + nan;
        ASSERT_EQ(read_text(pair_block("e, f", "", avg, "total\t99.9900\t99.9900\t99.9900"), pairs), "")
            << nan;
        EXPECT_TRUE(pairs[0].ratios[PLANE_Y].empty());
        EXPECT_EQ(pairs[0].avg[PLANE_Y], nan);
    }

    // Frame numbers widen past five digits.
    std::string many;
    for (int64_t f = 1; f <= 100001; f++)
        many += frame_line(f, "30.0000", "31.0000", "32.0000");
    pairs.clear();
    ASSERT_EQ(read_text(pair_block("a, b", many), pairs), "");
    EXPECT_EQ(pairs[0].ratios[PLANE_CR].size(), 100001u);
    EXPECT_EQ(pairs[0].ratios[PLANE_CR].back(), 320000);

    // Several pairs, from one report or two reports one after the other, empty lines between
    // pairs, and a last line without its line end.
    const std::string two_pairs = pair_block("a, b", TWO_FRAMES) + pair_block("c, d", "") + "\n\n";
    pairs.clear();
    ASSERT_EQ(read_text(two_pairs + two_pairs, pairs), "");
    EXPECT_EQ(pairs.size(), 4u);
    pairs.clear();
    const std::string cut = pair_block("a, b", TWO_FRAMES);
    ASSERT_EQ(read_text(cut.substr(0, cut.size() - 2), pairs), "");
    EXPECT_EQ(pairs.size(), 1u);
}

// Rule: a report edited on Windows (CRLF) reads as the same pairs as the one frmcmp wrote.
TEST(PlotReport, CrlfReadsLikeLf)
{
    const std::string report = pair_block("a.yuv, b.yuv", TWO_FRAMES) + pair_block("c, d", TWO_FRAMES);
    std::vector<PlotPair> lf, crlf;
    ASSERT_EQ(read_text(report, lf), "");
    ASSERT_EQ(read_text(with_crlf(report), crlf), "");
    ASSERT_EQ(lf.size(), crlf.size());
    EXPECT_EQ(render_svg(lf), render_svg(crlf));
}

struct BadReport {
    const char* what;
    std::string text;
    std::string error;
};

// Rule: the first line that does not belong where it stands is named with its line number,
// at the start, in the middle and at the end of a report.
TEST(PlotReport, NamesTheFirstLineThatDoesNotBelong)
{
    const std::string good = pair_block("a, b", TWO_FRAMES);  // 10 lines and an empty one
    const std::vector<BadReport> cases = {
        {"text before the first heading", "hello\n" + good,
         "error - r.txt:1: expected a pair heading \"SNR(ref, trg)\""},
        {"a stray message of frmcmp's", "error - failed on _open(x) [ref]\n",
         "error - r.txt:1: expected a pair heading \"SNR(ref, trg)\""},
        {"a heading without its parenthesis", "SNR(a, b\n",
         "error - r.txt:1: expected a pair heading \"SNR(ref, trg)\""},
        {"spaces instead of tabs in the titles",
         "SNR(a, b)\nfrm Y SNR Cb SNR Cr SNR\n",
         "error - r.txt:2: expected the column titles \"frm\\tY SNR\\tCb SNR\\tCr SNR\""},
        {"a frame line with three decimals", good + pair_block("c, d", frame_line(1, "1.000", "2.0000", "3.0000")),
         "error - r.txt:14: expected a frame line or \"----\""},
        {"a frame line with a fourth ratio",
         pair_block("c, d", "    1\t1.0000\t2.0000\t3.0000\t4.0000\n"),
         "error - r.txt:4: expected a frame line or \"----\""},
        {"a whole part of six digits", pair_block("c, d", "    1\t123456.0000\t1.0000\t1.0000\n"),
         "error - r.txt:4: expected a frame line or \"----\""},
        {"a frame line cut short", pair_block("c, d", "    1\t1.0000\t2.0000\n"),
         "error - r.txt:4: expected a frame line or \"----\""},
        {"a carriage return inside a line", pair_block("c, d", "    1\t1.0000\r\t2.0000\t3.0000\n"),
         "error - r.txt:4: expected a frame line or \"----\""},
        {"a frame left out", pair_block("c, d", frame_line(1, "1.0000", "1.0000", "1.0000") +
                                                    frame_line(3, "1.0000", "1.0000", "1.0000")),
         "error - r.txt:5: frame 3 where frame 2 was expected"},
        {"numbering from 0", pair_block("c, d", frame_line(0, "1.0000", "1.0000", "1.0000")),
         "error - r.txt:4: frame 0 where frame 1 was expected"},
        {"an average that is neither a ratio nor NaN",
         pair_block("c, d", "", "avg\tinf\tinf\tinf"), "error - r.txt:5: expected the \"avg\" line"},
        {"text after the averages", pair_block("c, d", "", "avg\t1.0000\t2.0000\t3.0000\tx"),
         "error - r.txt:5: expected the \"avg\" line"},
        {"a tab and a space after the totals",
         pair_block("c, d", "", "avg\t1.0000\t2.0000\t3.0000", "total\t1.0000\t2.0000\t3.0000\t "),
         "error - r.txt:6: expected the \"total\" line"},
        {"the total missing", pair_block("c, d", TWO_FRAMES, "avg\t1.0000\t1.0000\t1.0000", "----"),
         "error - r.txt:8: expected the \"total\" line"},
        {"something after the total", good.substr(0, good.size() - 6) + "extra\n",
         "error - r.txt:9: expected \"----\" after the \"total\" line"},
        {"a report cut inside the frames", good.substr(0, good.find("----\navg")),
         "error - r.txt:5: the report ends inside a pair"},
        {"a report cut after the heading", good + "SNR(e, f)\n",
         "error - r.txt:11: the report ends inside a pair"},
        {"a report cut before its closing line", good.substr(0, good.size() - 6),
         "error - r.txt:8: the report ends inside a pair"},
        {"a line too long to be a report's", std::string(MAX_LINE_BYTES + 10, 'x'),
         "error - r.txt:1: line longer than 1048576 bytes"},
    };
    for (const BadReport& c : cases) {
        std::vector<PlotPair> pairs;
        EXPECT_EQ(read_text(c.text, pairs), c.error) << c.what;
    }
}

// Rule: each pixel column keeps the lowest and the highest ratio of its frames, with the
// frame each was first seen at, so that one bad frame among a million stays on the chart.
TEST(PlotScale, ColumnsKeepTheExtremes)
{
    std::mt19937 random(7);
    for (const int64_t n : {int64_t(1), int64_t(PLOT_WIDTH), int64_t(PLOT_WIDTH + 1), int64_t(1000000)}) {
        std::vector<int32_t> ratios(static_cast<size_t>(n));
        for (int32_t& r : ratios)
            r = 400000 + int32_t(random() % 50000);
        if (n > 10) {
            ratios[size_t(n / 3)] = 12345;        // one bad frame
            ratios[size_t(n / 2)] = IDENTICAL;    // one identical frame
            ratios[size_t(n / 2) + 1] = 1200000;  // above the ceiling's text, below identical
        }
        const std::vector<Column> columns = reduce_to_columns(ratios, n, PLOT_WIDTH);
        ASSERT_EQ(int64_t(columns.size()), std::min<int64_t>(n, PLOT_WIDTH)) << n;
        int64_t next = 0;
        for (const Column& c : columns) {
            ASSERT_EQ(c.first, next);
            int64_t low = c.first, high = c.first;
            for (int64_t f = c.first; f <= c.last; f++) {
                const auto rank = [](int32_t r) { return r == IDENTICAL ? INT32_MAX : r; };
                if (rank(ratios[size_t(f)]) < rank(ratios[size_t(low)]))
                    low = f;
                if (rank(ratios[size_t(f)]) > rank(ratios[size_t(high)]))
                    high = f;
            }
            ASSERT_EQ(c.low_frame, low);
            ASSERT_EQ(c.high_frame, high);
            ASSERT_EQ(c.low, ratios[size_t(low)]);
            ASSERT_EQ(c.high, ratios[size_t(high)]);
            next = c.last + 1;
        }
        EXPECT_EQ(next, n);
    }
}

// Rule: for SSIM a value that does not exist is a gap, never a lowest or highest value, and
// 999900 (0.999900) is a value like any other, ranked below 1.
TEST(PlotScale, SsimColumnsSkipGaps)
{
    const std::vector<int32_t> values = {NO_VALUE, 999900, 1000000, NO_VALUE, 500000, NO_VALUE, NO_VALUE, NO_VALUE};
    const std::vector<Column> each = reduce_to_columns(values, 8, PLOT_WIDTH, Measure::ssim);
    ASSERT_EQ(each.size(), 8u);
    EXPECT_EQ(each[0].low, NO_VALUE);
    EXPECT_EQ(each[1].low, 999900);
    // Four frames to a column: {gap, 0.9999, 1, gap} and {0.5, gap, gap, gap}, then only gaps.
    const std::vector<Column> four = reduce_to_columns(values, 4 * PLOT_WIDTH, PLOT_WIDTH, Measure::ssim);
    ASSERT_EQ(four.size(), 2u);
    EXPECT_EQ(four[0].low, 999900);
    EXPECT_EQ(four[0].low_frame, 1);
    EXPECT_EQ(four[0].high, 1000000);
    EXPECT_EQ(four[0].high_frame, 2);
    EXPECT_EQ(four[1].low, 500000);
    EXPECT_EQ(four[1].high, 500000);
    EXPECT_EQ(four[1].low_frame, 4);
    EXPECT_EQ(four[1].last, 7);
    const std::vector<Column> gaps = reduce_to_columns({NO_VALUE, NO_VALUE}, 4 * PLOT_WIDTH, PLOT_WIDTH, Measure::ssim);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].low, NO_VALUE);
    EXPECT_EQ(gaps[0].high, NO_VALUE);
    // As a ratio, 999900 is the identical level, above every other value.
    const std::vector<Column> ratios = reduce_to_columns({999900, 1000000}, 2 * PLOT_WIDTH, PLOT_WIDTH);
    EXPECT_EQ(ratios[0].high, IDENTICAL);
}

// Rule: a shorter pair's columns line up with the longest pair's: the same frame lands at
// the same x whatever the length of its own line.
TEST(PlotScale, ShortLinesShareTheLongestLinesColumns)
{
    const std::vector<int32_t> longer(5000, 400000), shorter(1234, 400000);
    const std::vector<Column> a = reduce_to_columns(longer, 5000, PLOT_WIDTH);
    const std::vector<Column> b = reduce_to_columns(shorter, 5000, PLOT_WIDTH);
    ASSERT_LT(b.size(), a.size());
    for (size_t i = 0; i + 1 < b.size(); i++) {
        EXPECT_EQ(a[i].first, b[i].first);
        EXPECT_EQ(column_x(a[i], 5000, PLOT_WIDTH, PLOT_WIDTH), column_x(b[i], 5000, PLOT_WIDTH, PLOT_WIDTH));
    }
}

struct AxisCase {
    double lo, hi;
    double step, axis_lo, axis_hi;
    int decimals;
};

// Rule: the axis covers the data with 1, 2 or 5 times a power of ten per step, both ends on
// a tick; a flat line gets a span of at least 1 dB around it.
TEST(PlotScale, RoundAxes)
{
    const std::vector<AxisCase> cases = {
        {38.1244, 49.9050, 5, 35, 50, 0},
        {0.0, 138.4, 50, 0, 150, 0},
        {40.0, 40.0, 0.5, 39.5, 40.5, 1},  // flat: widened to 39.5..40.5
        {41.23, 41.91, 0.5, 41.0, 42.5, 1},  // widened to 41.07..42.07
        {40.0, 42.0, 0.5, 40.0, 42.0, 1},
        {12.5, 53.0, 20, 0, 60, 0},
    };
    for (const AxisCase& c : cases) {
        const Axis a = round_axis(c.lo, c.hi, 4, 1);
        EXPECT_DOUBLE_EQ(a.step, c.step) << c.lo << ".." << c.hi;
        EXPECT_NEAR(a.lo, c.axis_lo, 1e-9) << c.lo << ".." << c.hi;
        EXPECT_NEAR(a.hi, c.axis_hi, 1e-9) << c.lo << ".." << c.hi;
        EXPECT_EQ(a.decimals, c.decimals) << c.lo << ".." << c.hi;
        EXPECT_LE(a.lo, c.lo);
        EXPECT_GE(a.hi, c.hi);
    }
    EXPECT_EQ(frame_ticks(1, 8), (std::vector<int64_t>{1}));
    EXPECT_EQ(frame_ticks(5, 8), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(frame_ticks(30, 8), (std::vector<int64_t>{1, 5, 10, 15, 20, 25, 30}));
    EXPECT_EQ(frame_ticks(1000000, 8).back(), 1000000);
}

// Rule: any bytes of a file name become text that XML accepts; valid UTF-8 stays as it is.
TEST(PlotSvg, EscapesFileNamesForXml)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a<b>&\"c'.yuv", "a&lt;b&gt;&amp;&quot;c&apos;.yuv"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC.yuv", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC.yuv"},
        {"\xFF\xFE.yuv", "\\xFF\\xFE.yuv"},                 // never valid in UTF-8
        {"cut \xE2\x82", "cut \\xE2\\x82"},                  // sequence cut by the end
        {"\xE2\x82(", "\\xE2\\x82("},                        // cut by an ASCII byte
        {"\xC0\x80", "\\xC0\\x80"},                          // overlong NUL
        {"\xE0\x82\x80", "\\xE0\\x82\\x80"},                 // overlong U+0080 in three bytes
        {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},        // overlong U+FFFF in four bytes
        {"\xE0\xA0\x80\xF0\x90\x80\x80", "\xE0\xA0\x80\xF0\x90\x80\x80"},  // the shortest of each
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                 // a surrogate
        {"\xEF\xBF\xBE", "\\xEF\\xBF\\xBE"},                 // U+FFFE, not an XML character
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},        // past U+10FFFF
        {std::string("tab\there\x01\x1B", 11), "tab\\x09here\\x01\\x1B\\x00"},
        {"C:\\clips\\a.yuv", "C:\\clips\\a.yuv"},
        {"\x1F\x20", "\\x1F "},                          // the last control byte, then space
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(xml_text(in), out) << in;
}

// One pair of n frames, every plane at ratio r.
std::vector<PlotPair> flat_pair(int64_t n, int32_t r)
{
    std::vector<PlotPair> pairs(1);
    pairs[0].heading = "SNR(a.yuv, b.yuv)";
    for (std::vector<int32_t>& plane : pairs[0].ratios)
        plane.assign(size_t(n), r);
    for (std::string& v : pairs[0].avg)
        v = "40.0000";
    for (std::string& v : pairs[0].total)
        v = "40.0000";
    return pairs;
}

// The double-quoted values of attr in svg from at up to end, in order.
std::vector<double> attr_values(const std::string& svg, const std::string& attr, size_t at, size_t end)
{
    std::vector<double> out;
    const std::string key = " " + attr + "=\"";
    for (at = svg.find(key, at); at < end; at = svg.find(key, at + 1))
        out.push_back(std::stod(svg.substr(at + key.size())));
    return out;
}

// Rule: markers on every frame up to MARKER_FRAMES frames and none past it; the legend counts
// "1 frame" in the singular; a one-frame chart puts its point in the middle of the plot.
TEST(PlotSvg, MarkersLegendAndPointPlacement)
{
    for (const int64_t n : {int64_t(1), int64_t(2), int64_t(MARKER_FRAMES), int64_t(MARKER_FRAMES + 1)}) {
        const std::string svg = render_svg(flat_pair(n, 400000));
        EXPECT_EQ(svg.find("r=\"2.5\"") != std::string::npos, n <= MARKER_FRAMES) << n;
        const std::string count = std::to_string(n) + (n == 1 ? " frame, avg" : " frames, avg");
        EXPECT_NE(svg.find(">" + count + " "), std::string::npos) << n;
    }
    const std::string one = render_svg(flat_pair(1, 400000));
    EXPECT_NE(one.find("<circle cx=\"" + std::to_string(PLOT_LEFT + PLOT_WIDTH / 2) + ".0\""),
              std::string::npos);
    EXPECT_DOUBLE_EQ(column_x(Column{0, 0, 0, 0, 0, 0}, 1, PLOT_WIDTH, PLOT_WIDTH), PLOT_WIDTH / 2.0);
    EXPECT_DOUBLE_EQ(column_x(Column{1, 1, 1, 1, 0, 0}, 4, PLOT_WIDTH, PLOT_WIDTH), 1.5 * PLOT_WIDTH / 4);
    // A long chart: the middle of pixel column f * columns / frames.
    EXPECT_DOUBLE_EQ(column_x(Column{3, 3, 3, 3, 0, 0}, 2 * PLOT_WIDTH, PLOT_WIDTH, PLOT_WIDTH), 1.5);
}

// Rule: the identical level lies above every tick of its panel's axis; a panel without a
// finite ratio gets the axis 30 to 50 dB.
TEST(PlotSvg, IdenticalLevelAboveTheAxis)
{
    std::vector<PlotPair> pairs = flat_pair(10, 400000);
    for (std::vector<int32_t>& plane : pairs[0].ratios) {
        plane[3] = IDENTICAL;
        plane[5] = 500000;
    }
    const std::vector<PlotPair> identical = flat_pair(10, IDENTICAL);
    const std::vector<PlotPair> no_frames = flat_pair(0, 0);
    for (const std::vector<PlotPair>* chart : std::vector<const std::vector<PlotPair>*>{&pairs, &identical, &no_frames}) {
        const std::string svg = render_svg(*chart);
        for (int plane = 0; plane < PLANE_COUNT; plane++) {
            const size_t at = svg.find("id=\"panel-" + std::string(plane == 0 ? "Y" : plane == 1 ? "Cb" : "Cr"));
            ASSERT_NE(at, std::string::npos);
            const size_t end = svg.find("<g class=\"identical\"", at);
            const std::vector<double> ticks = attr_values(svg, "y1", at, end);
            ASSERT_FALSE(ticks.empty());
            const double identical_y = attr_values(svg, "y1", end, end + 200).at(0);
            EXPECT_EQ(identical_y, PANEL_TOP + plane * PANEL_STEP + IDENTICAL_OFFSET);
            for (const double y : ticks)
                EXPECT_GT(y, identical_y) << plane;
            if (chart == &pairs)
                continue;
            std::string labels;
            for (size_t t = svg.find("text-anchor=\"end\">", at); t < end;
                 t = svg.find("text-anchor=\"end\">", t + 1))
                labels += svg.substr(t + 18, svg.find('<', t) - t - 18) + " ";
            EXPECT_EQ(labels, "30 35 40 45 50 ") << plane;
        }
    }
}

// Rule: the hover strips cover frames 1..N once each, in order, and span the plot's width.
TEST(PlotSvg, HoverStripsCoverEveryFrameOnce)
{
    for (const int64_t n : {int64_t(1), int64_t(7), int64_t(PLOT_WIDTH), int64_t(PLOT_WIDTH + 1),
                            int64_t(1000), int64_t(100000)}) {
        const std::string svg = render_svg(flat_pair(n, 400000));
        const size_t at = svg.find("<g class=\"hover\"");
        ASSERT_NE(at, std::string::npos);
        const size_t end = svg.find("</g>", at);
        int64_t next = 1;
        double right = PLOT_LEFT;
        for (size_t r = svg.find("<rect x=\"", at); r < end; r = svg.find("<rect x=\"", r + 1)) {
            const double x = std::stod(svg.substr(r + 9));
            const double width = std::stod(svg.substr(svg.find("width=\"", r) + 7));
            EXPECT_NEAR(x, right, 0.11) << n;
            right = x + width;
            const size_t t = svg.find("<title>", r) + 7;
            const std::string title = svg.substr(t, svg.find('\n', t) - t);
            long long first = 0, last = 0;
            if (std::sscanf(title.c_str(), "frames %lld to %lld", &first, &last) != 2) {
                ASSERT_EQ(std::sscanf(title.c_str(), "frame %lld", &first), 1) << title;
                last = first;
            }
            ASSERT_EQ(first, next) << n << ": " << title;
            ASSERT_GE(last, first) << n;
            next = last + 1;
        }
        EXPECT_EQ(next, n + 1) << n;
        EXPECT_NEAR(right, PLOT_LEFT + PLOT_WIDTH, 0.2) << n;
    }
}

// The SVG text that draws the panel with this id, up to the next panel or the hover strips.
std::string panel_text(const std::string& svg, const std::string& id)
{
    const size_t at = svg.find("<g class=\"panel\" id=\"panel-" + id + "\">");
    if (at == std::string::npos)
        return {};
    const size_t next = std::min(svg.find("<g class=\"panel\"", at + 1), svg.find("<g class=\"hover\"", at));
    return svg.substr(at, next - at);
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Three pairs of 30 frames: the first with SSIM, its Y missing for frames 11 to 20 and its Cb
// everywhere; the second without SSIM; the third with SSIM at 1 on every frame.
std::vector<PlotPair> ssim_pairs()
{
    std::vector<PlotPair> pairs = flat_pair(30, 400000);
    pairs.push_back(flat_pair(30, 350000)[0]);
    pairs.push_back(flat_pair(30, 300000)[0]);
    pairs[1].heading = "SNR(a.yuv, c.yuv)";
    for (const size_t p : {size_t(0), size_t(2)}) {
        pairs[p].has_ssim = true;
        for (int k = 0; k < SSIM_COUNT; k++) {
            pairs[p].ssim[k].assign(30, p == 0 ? 990000 : 1000000);
            pairs[p].avg_ssim[k] = p == 0 ? "0.990000" : "1.000000";
        }
    }
    for (int f = 10; f < 20; f++)
        pairs[0].ssim[SSIM_Y][size_t(f)] = NO_VALUE;
    pairs[0].ssim[SSIM_Y][25] = 950000;
    pairs[0].ssim[SSIM_CB].assign(30, NO_VALUE);
    pairs[0].avg_ssim[SSIM_CB] = "none";
    return pairs;
}

// Rule: SSIM adds four panels below the three ratio panels, which draw as they do without it;
// a value that does not exist is a gap in its line; the SSIM axis stops at 1, and a flat line
// below 1 lies in the middle of its axis; the legend and the hover titles carry the SSIM.
TEST(PlotSvg, SsimPanelsBesideTheRatios)
{
    const std::vector<PlotPair> pairs = ssim_pairs();
    std::vector<PlotPair> without = pairs;
    for (PlotPair& p : without) {
        p.has_ssim = false;
        for (std::vector<int32_t>& v : p.ssim)
            v.clear();
    }
    const std::string svg = render_svg(pairs);
    const std::string plain = render_svg(without);
    for (const char* id : {"Y", "Cb", "Cr"}) {
        EXPECT_FALSE(panel_text(svg, id).empty()) << id;
        EXPECT_EQ(panel_text(svg, id), panel_text(plain, id)) << id;
    }
    std::vector<size_t> order;
    for (const char* id : {"Y", "Cb", "Cr", "Y-SSIM", "Cb-SSIM", "Cr-SSIM", "All-SSIM"})
        order.push_back(svg.find("id=\"panel-" + std::string(id) + "\""));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()) && order.back() != std::string::npos);
    EXPECT_EQ(plain.find("SSIM"), std::string::npos);

    // Y: pair 1 in two pieces around its gap, pair 3 whole; Cb: pair 3 only.
    const std::string y = panel_text(svg, "Y-SSIM");
    EXPECT_EQ(count_of(y, "<polyline class=\"pair-1\""), 2u);
    EXPECT_EQ(count_of(y, "<polyline class=\"pair-2\""), 0u);
    EXPECT_EQ(count_of(y, "<polyline class=\"pair-3\""), 1u);
    EXPECT_EQ(count_of(y, "class=\"identical"), 0u);
    const std::string cb = panel_text(svg, "Cb-SSIM");
    EXPECT_EQ(count_of(cb, "class=\"pair-1\""), 0u);
    EXPECT_EQ(count_of(cb, "<polyline class=\"pair-3\""), 1u);
    // The gap's frames have no point: frame 15's slot is empty in pair 1's line.
    const std::string x15 = std::to_string(PLOT_LEFT + 14.5 * PLOT_WIDTH / 30).substr(0, 5);
    const size_t line = y.find("<polyline class=\"pair-1\"");
    EXPECT_EQ(y.substr(line, y.find("/>", line) - line).find(x15 + ","), std::string::npos);
    EXPECT_NE(panel_text(svg, "Y").find(x15 + ","), std::string::npos);

    // The axis covers 0.95 to 1 and goes no higher; a panel of 1 alone ends at 1 too.
    const auto ticks = [](const std::string& panel) {
        std::vector<double> out;
        for (size_t t = panel.find("text-anchor=\"end\">"); t != std::string::npos;
             t = panel.find("text-anchor=\"end\">", t + 1))
            out.push_back(std::stod(panel.substr(t + 18)));
        return out;
    };
    const std::vector<double> y_ticks = ticks(y);
    ASSERT_FALSE(y_ticks.empty());
    EXPECT_LE(y_ticks.front(), 0.95);  // the lowest tick first
    EXPECT_DOUBLE_EQ(y_ticks.back(), 1.0);
    const std::vector<double> cb_ticks = ticks(cb);
    ASSERT_GE(cb_ticks.size(), 2u);
    EXPECT_DOUBLE_EQ(cb_ticks.back(), 1.0);
    EXPECT_LT(cb_ticks.front(), 1.0);
    // A panel whose every SSIM is one value below 1 has that value in the middle of its axis.
    std::vector<PlotPair> flat = flat_pair(10, 400000);
    flat[0].has_ssim = true;
    for (int k = 0; k < SSIM_COUNT; k++) {
        flat[0].ssim[k].assign(10, 950000);
        flat[0].avg_ssim[k] = "0.950000";
    }
    const std::vector<double> flat_ticks = ticks(panel_text(render_svg(flat), "Y-SSIM"));
    ASSERT_GE(flat_ticks.size(), 2u);
    EXPECT_LT(flat_ticks.front(), 0.95);
    EXPECT_GT(flat_ticks.back(), 0.95);
    EXPECT_NEAR(flat_ticks.front() + flat_ticks.back(), 2 * 0.95, 1e-9);

    // The legend gives SSIM averages to the pairs that have them; hovering frame 15 shows them.
    EXPECT_EQ(count_of(svg, ">avg SSIM "), 2u);
    EXPECT_NE(svg.find(">avg SSIM 0.990000 / none / 0.990000 / 0.990000 (Y / Cb / Cr / All)<"), std::string::npos);
    EXPECT_NE(svg.find("<title>frame 15\n1: Y 40.0000 Cb 40.0000 Cr 40.0000\n"
                       "1 SSIM: Y none Cb none Cr 0.990000 All 0.990000\n"
                       "2: Y 35.0000 Cb 35.0000 Cr 35.0000\n3: Y 30.0000 Cb 30.0000 Cr 30.0000\n"
                       "3 SSIM: Y 1.000000 Cb 1.000000 Cr 1.000000 All 1.000000</title>"),
              std::string::npos);
    // The hover strips cover all seven panels.
    const size_t hover = svg.find("<g class=\"hover\"");
    EXPECT_NE(svg.find("height=\"" + std::to_string(6 * PANEL_STEP + PANEL_HEIGHT) + ".0\"", hover), std::string::npos);

    // A long chart: per pixel column the lowest and highest SSIM and their frames, or none;
    // frames 26 to 29 share a column.
    std::vector<PlotPair> longer = ssim_pairs();
    for (PlotPair& p : longer) {
        for (std::vector<int32_t>& v : p.ratios)
            v.resize(3000, 400000);
        for (std::vector<int32_t>& v : p.ssim)
            if (p.has_ssim)
                v.resize(3000, 990000);
    }
    const std::string long_svg = render_svg(longer);
    EXPECT_NE(long_svg.find("\n1 Y SSIM: lowest 0.950000 at 26, highest 0.990000 at 27\n1 Cb SSIM: none\n"),
              std::string::npos);
}

// Rule: a million frames give a chart under 1 MB; its lines hold at most two points per
// pixel column.
TEST(PlotSvg, AMillionFramesStaySmall)
{
    std::vector<PlotPair> pairs(1);
    pairs[0].heading = "SNR(ref.yuv, long.yuv)";
    std::mt19937 random(3);
    for (std::vector<int32_t>& plane : pairs[0].ratios) {
        plane.resize(1000000);
        for (int32_t& r : plane)
            r = random() % 16 == 0 ? IDENTICAL : 300000 + int32_t(random() % 200000);
    }
    for (std::string& s : pairs[0].avg)
        s = "40.0000";
    for (std::string& s : pairs[0].total)
        s = "39.0000";
    const std::string svg = render_svg(pairs);
    EXPECT_LT(svg.size(), 1000000u);
    size_t points = 0;
    for (size_t at = svg.find("points=\""); at != std::string::npos; at = svg.find("points=\"", at + 1)) {
        const size_t end = svg.find('"', at + 8);
        size_t n = 1;
        for (size_t i = at + 8; i < end; i++)
            n += svg[i] == ' ';
        EXPECT_LE(n, size_t(2 * PLOT_WIDTH));
        points += n;
    }
    EXPECT_GT(points, size_t(3 * PLOT_WIDTH));
}

}  // namespace
