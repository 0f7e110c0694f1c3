// frmcmp-bdrate in process: the CSV reader on every form RFC 4180 allows and on each fault it
// names, the numbers it takes, PCHIP and the cubic fit against values scipy and numpy gave,
// each method's rules at their bounds, the three reports, the chart, and the command line.
// The BD-rates recorded here came from the published methods as tests/bdrate_check.py
// computes them with scipy and numpy, which that test checks at large.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bd_methods.h"
#include "chart.h"
#include "comparison.h"
#include "driver.h"
#include "rd_input.h"
#include "text.h"

namespace {

// --- The CSV reader ---------------------------------------------------------------------------

// Rule: quoted fields, "" in them, commas and line breaks inside quotes, CRLF, a byte order
// mark, empty lines, columns in any order, and every spelling of inf read to the same table.
TEST(BdrateCsv, ReadsEveryFormRfc4180Allows)
{
    const std::string text = "\xEF\xBB\xBF"
                             "vmaf,\"rate\",sequence,\"psnr_y\"\r\n"
                             "\r\n"
                             "90.5,1000,\"a, \"\"b\"\"\nc\",40\r\n"
                             "\n"
                             "inf,2000,\"a, \"\"b\"\"\nc\",+Infinity\n"
                             "99,1.5e3,\"plain\",INF\r\n"
                             "-5,.5,plain,-2.25E+1";  // no final line break
    RdFile f;
    ASSERT_EQ(read_rd_csv(text, "in.csv", f), "");
    EXPECT_EQ(f.metrics, (std::vector<std::string>{"vmaf", "psnr_y"}));
    EXPECT_EQ(f.metric_place[1].column, 22);
    ASSERT_EQ(f.sequences.size(), 2u);
    const RdSequence& s = f.sequences[0];
    EXPECT_EQ(s.name, "a, \"b\"\nc");
    EXPECT_EQ(s.place.line, 3);
    EXPECT_EQ(s.place.column, 11);
    EXPECT_EQ(s.rates, (std::vector<double>{1000, 2000}));
    EXPECT_EQ(s.quality[0], (std::vector<double>{90.5, HUGE_VAL}));
    EXPECT_EQ(s.quality[1], (std::vector<double>{40, HUGE_VAL}));
    // Rows of one sequence need not be next to each other; their order is kept.
    EXPECT_EQ(f.sequences[1].rates, (std::vector<double>{1500, 0.5}));
    EXPECT_EQ(f.sequences[1].quality[0], (std::vector<double>{99, -5}));
    EXPECT_EQ(f.sequences[1].quality[1], (std::vector<double>{HUGE_VAL, -22.5}));
    EXPECT_EQ(f.sequences[1].place.line, 8);  // the quoted line breaks count
}

// Rule: every fault is named with the file, the line and the byte column where its field
// begins (for a quoted field, its opening quote).
TEST(BdrateCsv, NamesEachFaultWithLineAndColumn)
{
    const std::string header = "sequence,rate,psnr\n";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "1:1: no header row (sequence,rate,metric...)"},
        {"\n\r\n", "3:1: no header row (sequence,rate,metric...)"},
        {"rate,psnr\n", "1:1: no \"sequence\" column in the header"},
        {"sequence,psnr\n", "1:1: no \"rate\" column in the header"},
        {"sequence,rate\n", "1:1: no metric column in the header"},
        {"sequence,rate,psnr,psnr\n", "1:20: column \"psnr\" appears twice"},
        {"sequence,rate,,psnr\n", "1:15: a column without a name"},
        {",sequence,rate,psnr\n", "1:1: a column without a name"},
        {"sequence,rate,\"\"\n", "1:15: a column without a name"},
        {header + "a,1,2,3\n", "2:7: 4 fields where the header has 3"},
        {header + "a,1,2,3,44\n", "2:7: 5 fields where the header has 3"},  // the first extra
        {header + "a,1\n", "2:1: 2 fields where the header has 3"},
        {header + ",1,2\n", "2:1: an empty sequence name"},
        {"rate,psnr,sequence\n1,2,\n", "2:5: an empty sequence name"},
        {header + "a,abc,2\n", "2:3: rate: \"abc\" is not a positive number"},
        {header + "a,0,2\n", "2:3: rate: \"0\" is not a positive number"},
        {header + "a,-1,2\n", "2:3: rate: \"-1\" is not a positive number"},
        {header + "a,inf,2\n", "2:3: rate: \"inf\" is not a positive number"},
        {header + "a,1e999,2\n", "2:3: rate: \"1e999\" is not a positive number"},
        {header + "a,1e-400,2\n", "2:3: rate: \"1e-400\" is not a positive number"},
        {header + "a,,2\n", "2:3: rate: \"\" is not a positive number"},
        {header + "a,1,nan\n", "2:5: psnr: \"nan\" is not a number or inf"},
        {header + "a,1,-inf\n", "2:5: psnr: \"-inf\" is not a number or inf"},
        {header + "a,1,\n", "2:5: psnr: \"\" is not a number or inf"},
        {header + "a,1, 2\n", "2:5: psnr: \" 2\" is not a number or inf"},
        {header + "a,1,1e999\n", "2:5: psnr: \"1e999\" is not a number or inf"},
        {header + "a,1,\"2\n", "2:5: a quoted field is not closed"},
        {header + "a,1,2\"\n", "2:6: a double quote inside a field that is not quoted"},
        {header + "\"a\"x,1,2\n", "2:4: a quoted field must be followed by a comma or the end of the line"},
        {header + "a,1,2\rb,1,2\n", "2:6: a carriage return that does not end a line"},
        {header + "a,1,2\r", "2:6: a carriage return that does not end a line"},
        {header + "\"a\nb\",1,x\n", "3:6: psnr: \"x\" is not a number or inf"},
        // A message is one line: control characters in the field are shown as \xHH.
        {header + "a,1,\"x\r\ny\"\n", "2:5: psnr: \"x\\x0D\\x0Ay\" is not a number or inf"},
        {"sequence,rate,\"p\tq\"\na,1,x\n", "2:5: p\\x09q: \"x\" is not a number or inf"},
        {header + "a,1," + std::string(50, '7') + "x\n",
         "2:5: psnr: \"" + std::string(40, '7') + "...\" is not a number or inf"},
        // The cut: 40 bytes are shown whole, 41 as the first 40 and "...".
        {header + "a,1," + std::string(38, '7') + "x\n",
         "2:5: psnr: \"" + std::string(38, '7') + "x\" is not a number or inf"},
        {header + "a,1," + std::string(39, '7') + "x\n",
         "2:5: psnr: \"" + std::string(39, '7') + "x\" is not a number or inf"},
        {header + "a,1," + std::string(40, '7') + "x\n",
         "2:5: psnr: \"" + std::string(40, '7') + "...\" is not a number or inf"},
        // Columns count from after a byte order mark, as an editor shows them.
        {"\xEF\xBB\xBF\"seq\"x", "1:6: a quoted field must be followed by a comma or the end of the line"},
    };
    for (const auto& c : cases) {
        RdFile f;
        EXPECT_EQ(read_rd_csv(c.text, "f.csv", f), "error - f.csv:" + c.message) << c.text;
    }
}

// Rule: a number is [+-]digits[.digits][e[+-]digits] with a digit somewhere before the
// exponent, or inf/infinity in any case with an optional sign; nothing else, no spaces.
TEST(BdrateCsv, TakesNumbersInTheirOneForm)
{
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1", true, 1},         {"+1", true, 1},        {"-1", true, -1},
        {".5", true, 0.5},      {"5.", true, 5},        {"1e5", true, 1e5},
        {"1E+5", true, 1e5},    {"2.5e-3", true, 2.5e-3}, {"inf", true, HUGE_VAL},
        {"Inf", true, HUGE_VAL}, {"+INFINITY", true, HUGE_VAL}, {"-inf", true, -HUGE_VAL},
        {"1e-400", true, 0},    {"", false, 0},         {".", false, 0},
        {"e5", false, 0},       {"1e", false, 0},       {"1e+", false, 0},
        {"+", false, 0},        {"1.2.3", false, 0},    {" 1", false, 0},
        {"1 ", false, 0},       {"0x10", false, 0},     {"nan", false, 0},
        {"infinit", false, 0},  {"1e999", false, 0},    {"--1", false, 0},
        {"1,5", false, 0},
    };
    for (const auto& c : cases) {
        double v = -7;
        EXPECT_EQ(parse_rd_number(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// --- Interpolation -----------------------------------------------------------------------------

// Rule: PCHIP's derivatives are scipy's: the weighted harmonic mean inside, 0 where the secants
// turn or one is flat; at the ends the three-point formula, 0 when it points against the
// nearest secant, 3 times that secant when the secants turn and it is steeper.
TEST(BdratePchip, DerivativesAreScipys)
{
    const struct {
        std::vector<double> x, y, slopes;
    } cases[] = {
        {{30, 33, 34, 38, 39}, {1, 2, 1.5, 3, 3.2}, {0.9583333333333333, 0, 0, 0.24590163934426246, 0.1650000000000002}},
        {{0, 1, 3}, {0, 1, 1.2}, {1.3, 0.19999999999999996, 0}},           // end turned to 0
        {{0, 1, 1.5, 4}, {0, 3, 2.8, 3}, {5.266666666666667, 0, 0, 0.24000000000000019}},
        {{0, 1, 2}, {0, 1, -19}, {3, 0, -30.5}},                           // end cut to 3 m0
        {{2, 5}, {1, 7}, {2, 2}},                                          // two knots: a line
        {{0, 1, 2, 3}, {1, 1, 2, 2}, {0, 0, 0, 0}},                        // flat secants
    };
    for (const auto& c : cases) {
        const std::vector<double> d = pchip_slopes(c.x, c.y);
        ASSERT_EQ(d.size(), c.slopes.size());
        for (size_t k = 0; k < d.size(); k++)
            EXPECT_NEAR(d[k], c.slopes[k], 1e-12) << "knot " << k;
    }
    Interpolant p;
    p.quality = {30, 33, 34, 38, 39};
    p.log_rate = {1, 2, 1.5, 3, 3.2};
    make_pchip(p);
    const double at[] = {31, 33.5, 36.2, 39, 30, 33};
    const double want[] = {1.6851851851851851, 1.75, 2.2282315573770504, 3.2, 1, 2};
    for (size_t i = 0; i < std::size(at); i++)
        EXPECT_NEAR(interpolant_at(p, at[i]), want[i], 1e-12) << at[i];
}

// Rule: a quality at a knot is taken on the interval that starts there, so the curve gives
// the knot's log(rate) to the bit; the interval that ends there gives it only to rounding,
// which shows where log(rate) is near 0 (here at the second and third inner knots).
TEST(BdratePchip, PassesThroughItsKnotsExactly)
{
    Interpolant p;
    p.quality = {30, 33, 34, 38, 39};
    p.log_rate = {std::log(0.5), std::log(0.8), std::log(1.1), std::log(1.7), std::log(2.3)};
    make_pchip(p);
    for (size_t k = 0; k < p.quality.size(); k++)
        EXPECT_EQ(interpolant_at(p, p.quality[k]), p.log_rate[k]) << "knot " << k;
}

// Rule: the cubic is numpy.polyfit's least-squares cubic, and passes through four points.
TEST(BdrateCubic, FitIsNumpysPolyfit)
{
    Interpolant c;
    fit_cubic({30, 33, 36.5, 39, 42, 44}, {6.9, 7.6, 8.3, 9.1, 9.7, 10.4}, c);
    EXPECT_NEAR(interpolant_at(c, 31.5), 7.243142781542565, 1e-10);
    EXPECT_NEAR(interpolant_at(c, 43), 10.069698733743476, 1e-10);
    Interpolant exact;
    const std::vector<double> x = {1, 2, 4, 7}, y = {-1, 5, 0.5, 2};
    fit_cubic(x, y, exact);
    for (size_t i = 0; i < x.size(); i++)
        EXPECT_NEAR(interpolant_at(exact, x[i]), y[i], 1e-12);
}

// Rule: the fit keeps its digits where the qualities cluster. Each reflection maps its column
// onto the sign opposite its diagonal's, so the vector it is formed from never comes from the
// difference of two nearly equal numbers. Here three points lie within 2.5e-5 of 30 and the
// first at 30 + 10 (sqrt(5) + 1) / 4, where the diagonal's own sign would cancel about ten
// digits and move the BD-rate in its fourth decimal. The value is the exact least-squares
// cubic's, solved in rational arithmetic.
TEST(BdrateCubic, FitKeepsItsDigitsOnClusteredQualities)
{
    const std::vector<RdPoint> anchor = {{650182, 38.090169943749473}, {1040457, 40}, {104315, 30},
                                         {104315, 30.00001}, {104316, 30.000025}};
    const std::vector<RdPoint> test = {{90000, 30}, {160000, 33}, {320000, 36}, {700000, 40}};
    const BdOutcome o = bd_rate(Method::vceg, false, anchor, test);
    EXPECT_EQ(o.error, BdError::none);
    EXPECT_NEAR(o.bdrate, -29.8837707294, 1e-8);
    EXPECT_EQ(bdrate_text(o.bdrate), "-29.8838");
}

// --- The methods -------------------------------------------------------------------------------

const std::vector<RdPoint> ANCHOR = {{1000, 32.1}, {2000, 35.0}, {4000, 37.8},
                                     {8000, 40.2}, {16000, 42.5}, {32000, 44.1}};
const std::vector<RdPoint> TEST_CURVE = {{900, 32.4}, {1700, 35.2}, {3300, 38.0}, {6500, 40.6}, {13000, 42.9}};
const std::vector<RdPoint> BENT = {{900, 31.0}, {1500, 36.0}, {2500, 36.5}, {7000, 44.0}};
const std::vector<RdPoint> VMAF_ANCHOR = {{1000, 70.2}, {2000, 82.5}, {4000, 91.0},
                                          {8000, 96.3}, {16000, 99.6}, {32000, 99.55}};
const std::vector<RdPoint> VMAF_TEST = {{900, 71.0}, {1700, 83.0}, {3300, 91.8}, {6500, 96.9}, {13000, 99.7}};

double bd(Method m, const std::vector<RdPoint>& a, const std::vector<RdPoint>& t, bool vmaf = false)
{
    const BdOutcome o = bd_rate(m, vmaf, a, t);
    EXPECT_EQ(o.error, BdError::none) << bd_error_name(o.error);
    return o.bdrate;
}

// Rule: each method gives what its published script gives (values from scipy and numpy).
TEST(BdrateMethods, AgreeWithThePublishedScripts)
{
    EXPECT_NEAR(bd(Method::av2, ANCHOR, TEST_CURVE), -22.492716403928913, 1e-9);
    EXPECT_NEAR(bd(Method::awcy, ANCHOR, TEST_CURVE), -22.490811316034975, 1e-9);
    EXPECT_NEAR(bd(Method::vceg, ANCHOR, TEST_CURVE), -22.684635660693743, 1e-9);
    EXPECT_NEAR(bd(Method::av2, ANCHOR, BENT), -36.0931301783183, 1e-9);
    EXPECT_NEAR(bd(Method::awcy, ANCHOR, BENT), -36.08231196752525, 1e-9);
    EXPECT_NEAR(bd(Method::vceg, ANCHOR, BENT), 35.79792242052451, 1e-9);
    // A VMAF column: av2 drops the anchor's saturated top; vceg fits every point.
    EXPECT_NEAR(bd(Method::av2, VMAF_ANCHOR, VMAF_TEST, true), -19.938065428776895, 1e-9);
    EXPECT_NEAR(bd(Method::vceg, VMAF_ANCHOR, VMAF_TEST, true), -22.6336403472289, 1e-9);
    EXPECT_EQ(bd_rate(Method::awcy, true, VMAF_ANCHOR, VMAF_TEST).error, BdError::non_monotonic);
    // The same curve, rates scaled by g: every method gives (g - 1) * 100.
    std::vector<RdPoint> scaled = ANCHOR;
    for (RdPoint& p : scaled)
        p.rate *= 1.25;
    for (const Method m : {Method::av2, Method::awcy, Method::vceg})
        EXPECT_NEAR(bd(m, ANCHOR, scaled), 25.0, 1e-9) << method_name(m);
    // Swapping anchor and test inverts the rate ratio.
    const double forward = bd(Method::av2, ANCHOR, TEST_CURVE) / 100 + 1;
    EXPECT_NEAR(bd(Method::av2, TEST_CURVE, ANCHOR) / 100 + 1, 1 / forward, 1e-12);
}

// Rule: av2's order of work: sort by quality then rate; cut a VMAF curve's saturated top; a
// curve that goes down in rate is refused; inf is 100; of equal qualities the lower rate
// stays. Each rule is shown by a curve that needs it and one just past its bound.
TEST(BdrateMethods, Av2RulesAtTheirBounds)
{
    const BdOutcome plain = bd_rate(Method::av2, false, ANCHOR, TEST_CURVE);
    // Points in any order are sorted first.
    std::vector<RdPoint> shuffled = {ANCHOR[3], ANCHOR[0], ANCHOR[5], ANCHOR[1], ANCHOR[4], ANCHOR[2]};
    EXPECT_EQ(bd(Method::av2, shuffled, TEST_CURVE), plain.bdrate);
    // A repeated quality at a higher rate is dropped, whichever row comes first.
    std::vector<RdPoint> repeated = ANCHOR;
    repeated.insert(repeated.begin(), {64000, 44.1});
    EXPECT_EQ(bd(Method::av2, repeated, TEST_CURVE), plain.bdrate);
    // ... but a repeated quality at a lower rate breaks the order of rates.
    repeated = ANCHOR;
    repeated.push_back({1500, 44.1});
    EXPECT_EQ(bd_rate(Method::av2, false, repeated, TEST_CURVE).error, BdError::non_monotonic);
    // Equal rates at two qualities are monotonic (not decreasing).
    std::vector<RdPoint> same_rate = ANCHOR;
    same_rate.push_back({32000, 44.6});
    EXPECT_EQ(bd_rate(Method::av2, false, same_rate, TEST_CURVE).error, BdError::none);
    // inf is 100: two of them are one point at 100.
    std::vector<RdPoint> lossless = TEST_CURVE;
    lossless.push_back({40000, HUGE_VAL});
    std::vector<RdPoint> hundred = TEST_CURVE;
    hundred.push_back({40000, 100});
    EXPECT_EQ(bd(Method::av2, ANCHOR, lossless), bd(Method::av2, ANCHOR, hundred));
    lossless.push_back({80000, HUGE_VAL});
    EXPECT_EQ(bd(Method::av2, ANCHOR, lossless), bd(Method::av2, ANCHOR, hundred));
    // inf sorts above a quality past 100, then becomes 100 below it.
    std::vector<RdPoint> past = TEST_CURVE;
    past.push_back({40000, 100.5});
    past.push_back({80000, HUGE_VAL});
    EXPECT_EQ(bd_rate(Method::av2, false, ANCHOR, past).error, BdError::non_monotonic);

    // The VMAF top: a fall from 99.5 or above ends the curve; from below 99.5 it is a fault.
    const struct {
        double peak, after;
        bool vmaf;
        BdError error;
    } tops[] = {
        {99.5, 99.49, true, BdError::none},
        {99.49, 99.48, true, BdError::non_monotonic},
        {99.6, 99.6, true, BdError::none},           // equal: no fall, a repeated quality
        {99.6, 99.55, false, BdError::non_monotonic},  // another column keeps every point
    };
    for (const auto& t : tops) {
        std::vector<RdPoint> v = VMAF_TEST;
        v.back().quality = t.peak;
        v.push_back({20000, t.after});
        v.push_back({40000, 99.9});  // also cut, though it rises again
        EXPECT_EQ(bd_rate(Method::av2, t.vmaf, VMAF_ANCHOR, v).error, t.error) << t.peak << " " << t.after;
    }
    // The cut at equal quality: 99.6 then 99.6 is no fall, so 99.8 stays; the second 99.6 goes
    // as a repeated quality.
    const std::vector<RdPoint> flat_top = {{1000, 90}, {2000, 99.6}, {4000, 99.6}, {8000, 99.8}};
    const BdOutcome flat = bd_rate(Method::av2, true, flat_top, flat_top);
    EXPECT_EQ(flat.error, BdError::none);
    EXPECT_EQ(flat.anchor.quality, (std::vector<double>{90, 99.6, 99.8}));
    EXPECT_EQ(flat.anchor.log_rate,
              (std::vector<double>{std::log(1000), std::log(2000), std::log(8000)}));
    EXPECT_EQ(flat.high, 99.8);
    EXPECT_TRUE(is_vmaf_column("vmaf"));
    EXPECT_TRUE(is_vmaf_column("VMAF_NEG"));
    EXPECT_FALSE(is_vmaf_column("vmaf_y"));
    EXPECT_FALSE(is_vmaf_column("float_vmaf"));
}

// Rule: the faults each method names, and the order in which it names them.
TEST(BdrateMethods, NameEachFault)
{
    const std::vector<RdPoint> high = {{20000, 44.2}, {30000, 45.0}, {40000, 47.0}, {50000, 49.0}};
    const std::vector<RdPoint> touching = {{16000, 44.1}, {30000, 45.0}, {40000, 47.0}, {50000, 49.0}};
    const std::vector<RdPoint> down = {{1000, 30.0}, {3000, 33.0}, {2000, 36.0}, {8000, 39.0}};
    const std::vector<RdPoint> three = {ANCHOR[0], ANCHOR[1], ANCHOR[2]};
    const std::vector<RdPoint> one = {ANCHOR[0]};
    std::vector<RdPoint> with_inf = ANCHOR;
    with_inf.push_back({64000, HUGE_VAL});
    const std::vector<RdPoint> repeated = {{1000, 30.0}, {2000, 30.0}, {4000, 36.0}, {8000, 39.0}, {9000, 40.0}};
    const std::vector<RdPoint> two_and_inf = {ANCHOR[0], ANCHOR[1], {64000, HUGE_VAL}};
    const std::vector<RdPoint> three_distinct = {{1000, 30.0}, {2000, 30.0}, {4000, 36.0}, {8000, 36.0}, {9000, 39.0}};
    const struct {
        const std::vector<RdPoint>& a;
        const std::vector<RdPoint>& t;
        BdError av2, awcy, vceg;
    } cases[] = {
        {ANCHOR, high, BdError::no_overlap, BdError::no_overlap, BdError::no_overlap},
        {ANCHOR, touching, BdError::no_overlap, BdError::no_overlap, BdError::no_overlap},
        {down, TEST_CURVE, BdError::non_monotonic, BdError::non_monotonic, BdError::none},
        {three, TEST_CURVE, BdError::none, BdError::none, BdError::too_few_points},
        {ANCHOR, one, BdError::too_few_points, BdError::too_few_points, BdError::too_few_points},
        {ANCHOR, {}, BdError::too_few_points, BdError::too_few_points, BdError::too_few_points},
        {with_inf, TEST_CURVE, BdError::none, BdError::infinite_quality, BdError::infinite_quality},
        {repeated, TEST_CURVE, BdError::none, BdError::non_monotonic, BdError::none},
        {three_distinct, TEST_CURVE, BdError::none, BdError::non_monotonic, BdError::too_few_points},
        {ANCHOR, {TEST_CURVE[1], TEST_CURVE[3]}, BdError::none, BdError::none, BdError::too_few_points},
        // Named in this order when a pair has several faults.
        {down, one, BdError::non_monotonic, BdError::non_monotonic, BdError::too_few_points},
        {with_inf, down, BdError::non_monotonic, BdError::infinite_quality, BdError::infinite_quality},
        // vceg: an infinite quality in either curve before too few points in the other.
        {three, with_inf, BdError::none, BdError::infinite_quality, BdError::infinite_quality},
        {with_inf, three, BdError::none, BdError::infinite_quality, BdError::infinite_quality},
        // ... and in the same curve: inf among fewer than four distinct qualities.
        {two_and_inf, TEST_CURVE, BdError::none, BdError::infinite_quality, BdError::infinite_quality},
        {TEST_CURVE, two_and_inf, BdError::none, BdError::infinite_quality, BdError::infinite_quality},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto& c = cases[i];
        EXPECT_EQ(bd_rate(Method::av2, false, c.a, c.t).error, c.av2) << "case " << i;
        EXPECT_EQ(bd_rate(Method::awcy, false, c.a, c.t).error, c.awcy) << "case " << i;
        EXPECT_EQ(bd_rate(Method::vceg, false, c.a, c.t).error, c.vceg) << "case " << i;
    }
}

// Rule: awcy gives no result beyond ±1000 %, and 1000 % itself is a result; a BD-rate that
// overflows is no result for any method.
TEST(BdrateMethods, AwcyLimitAndOverflow)
{
    const auto scaled = [](double g) {
        std::vector<RdPoint> t = ANCHOR;
        for (RdPoint& p : t)
            p.rate *= g;
        return t;
    };
    const BdOutcome below = bd_rate(Method::awcy, false, ANCHOR, scaled(10.999));
    EXPECT_EQ(below.error, BdError::none);
    EXPECT_NEAR(below.bdrate, 999.9, 1e-6);
    EXPECT_EQ(bd_rate(Method::awcy, false, ANCHOR, scaled(11.001)).error, BdError::out_of_range);
    EXPECT_NEAR(bd(Method::av2, ANCHOR, scaled(11.001)), 1000.1, 1e-6);
    for (const Method m : {Method::av2, Method::awcy, Method::vceg})
        EXPECT_EQ(bd_rate(m, false, scaled(1e-300), scaled(1e300)).error, BdError::out_of_range)
            << method_name(m);
}

// Rule: av2 samples 100 points and integrates by the trapezoid rule, awcy averages 5000
// samples: on a curve where the two differ, each keeps its own number.
TEST(BdrateMethods, SamplingDiffersBetweenAv2AndAwcy)
{
    const double av2 = bd(Method::av2, ANCHOR, BENT);
    const double awcy = bd(Method::awcy, ANCHOR, BENT);
    EXPECT_GT(std::fabs(av2 - awcy), 0.005);
    const BdOutcome o = bd_rate(Method::av2, false, ANCHOR, BENT);
    EXPECT_EQ(o.low, 32.1);
    EXPECT_EQ(o.high, 44.0);
}

// Rule: awcy takes as many samples as numpy.arange(low, high, step) gives: the ceiling of
// (high - low) / step, which in doubles is not always 5000. Over 32.385..44.1 the quotient
// is a hair below 5000 (5000 samples), over 32.699..44.1 a hair above it (5001).
TEST(BdrateMethods, AwcySampleCountIsArangesCount)
{
    const struct {
        double low;
        const char* bdrate;
    } cases[] = {
        {32.385, "-23.6884"},
        {32.699, "-24.3160"},
    };
    for (const auto& c : cases) {
        const std::vector<RdPoint> test = {{900, c.low}, {1700, 35.2}, {3300, 38.0},
                                           {6500, 40.6}, {13000, 42.9}, {30000, 45}};
        const BdOutcome o = bd_rate(Method::awcy, false, ANCHOR, test);
        ASSERT_EQ(o.error, BdError::none);
        ASSERT_EQ(o.low, c.low);
        EXPECT_NE((o.high - o.low) / ((o.high - o.low) / 5000), 5000.0) << c.low;
        EXPECT_EQ(bdrate_text(o.bdrate), c.bdrate) << c.low;
    }
}

// --- Reports -----------------------------------------------------------------------------------

RdFile file_of(const std::string& csv)
{
    RdFile f;
    EXPECT_EQ(read_rd_csv(csv, "x.csv", f), "");
    return f;
}

const char* const ANCHOR_CSV = "sequence,rate,psnr,vmaf\n"
                               "s1,1000,32.1,70\ns1,2000,35,80\ns1,4000,37.8,90\ns1,8000,40.2,95\n"
                               "s2,1000,30,70\ns2,2000,29,80\n"
                               "alone,1000,30,70\n";
const char* const TEST_CSV = "sequence,rate,vmaf,psnr\n"
                             "s1,900,70.5,32.4\ns1,1700,80.5,35.2\ns1,3300,90.5,38\ns1,6500,95.5,40.6\n"
                             "s2,1000,71,30\ns2,2000,81,32\n"
                             "\"new, \"\"one\"\"\",1000,70,30\n";

// Rule: the TSV table has a row per sequence and a cell per metric, the error's name where
// there is no number, then the averages over the numbers and how many they cover.
TEST(BdrateReport, TsvCsvJson)
{
    const Comparison c = compare_rd_files(Method::av2, file_of(ANCHOR_CSV), file_of(TEST_CSV));
    ASSERT_EQ(c.sequences.size(), 4u);
    const std::string s1_psnr = result_text(c.sequences[0], 0);
    const std::string s1_vmaf = result_text(c.sequences[0], 1);
    const std::string s2_vmaf = result_text(c.sequences[1], 1);
    const double s1v = c.sequences[0].outcomes[1].bdrate, s2v = c.sequences[1].outcomes[1].bdrate;
    const std::string avg_vmaf = bdrate_text((s1v + s2v) / 2);
    EXPECT_EQ(comparison_tsv(c, "a.csv", "b.csv"),
              "BD-rate (av2) of b.csv against a.csv, in percent (negative: the test needs less rate)\n"
              "sequence\tpsnr\tvmaf\n"
              "s1\t" + s1_psnr + "\t" + s1_vmaf + "\n"
              "s2\tnon-monotonic\t" + s2_vmaf + "\n"
              "alone\tonly in anchor\tonly in anchor\n"
              "new, \"one\"\tonly in test\tonly in test\n"
              "average\t" + s1_psnr + "\t" + avg_vmaf + "\n"
              "sequences\t1\t2\n");
    EXPECT_EQ(comparison_csv(c),
              "method,kind,sequence,metric,bdrate,sequences,error\n"
              "av2,sequence,s1,psnr," + s1_psnr + ",,\n"
              "av2,sequence,s1,vmaf," + s1_vmaf + ",,\n"
              "av2,sequence,s2,psnr,,,non-monotonic\n"
              "av2,sequence,s2,vmaf," + s2_vmaf + ",,\n"
              "av2,sequence,alone,psnr,,,only in anchor\n"
              "av2,sequence,alone,vmaf,,,only in anchor\n"
              "av2,sequence,\"new, \"\"one\"\"\",psnr,,,only in test\n"
              "av2,sequence,\"new, \"\"one\"\"\",vmaf,,,only in test\n"
              "av2,average,,psnr," + s1_psnr + ",1,\n"
              "av2,average,,vmaf," + avg_vmaf + ",2,\n");
    EXPECT_EQ(comparison_json(c),
              "{\"method\": \"av2\", \"metrics\": [\"psnr\", \"vmaf\"],\n"
              " \"sequences\": [\n"
              "  {\"sequence\": \"s1\", \"bdrate\": {\"psnr\": " + s1_psnr + ", \"vmaf\": " + s1_vmaf +
              "}, \"errors\": {}},\n"
              "  {\"sequence\": \"s2\", \"bdrate\": {\"psnr\": null, \"vmaf\": " + s2_vmaf +
              "}, \"errors\": {\"psnr\": \"non-monotonic\"}},\n"
              "  {\"sequence\": \"alone\", \"bdrate\": {\"psnr\": null, \"vmaf\": null}, \"errors\": "
              "{\"psnr\": \"only in anchor\", \"vmaf\": \"only in anchor\"}},\n"
              "  {\"sequence\": \"new, \\\"one\\\"\", \"bdrate\": {\"psnr\": null, \"vmaf\": null}, "
              "\"errors\": {\"psnr\": \"only in test\", \"vmaf\": \"only in test\"}}\n"
              " ],\n"
              " \"average\": {\"psnr\": " + s1_psnr + ", \"vmaf\": " + avg_vmaf + "},\n"
              " \"sequences_averaged\": {\"psnr\": 1, \"vmaf\": 2}}\n");
    // The test's columns are matched by name, not position: s1's psnr is the recorded value.
    EXPECT_EQ(s1_psnr, bdrate_text(bd(Method::av2, {{1000, 32.1}, {2000, 35}, {4000, 37.8}, {8000, 40.2}},
                                      {{900, 32.4}, {1700, 35.2}, {3300, 38}, {6500, 40.6}})));
}

// Rule: a TSV cell is one cell on one line: a control byte (0x00 to 0x1F, 0x7F: a tab, a line
// break) in a sequence's or metric's name is written as \xHH, in the table's rows and in its
// header.
TEST(BdrateReport, TsvNamesStayInTheirCells)
{
    const char* csv = "sequence,rate,\"p\tq\x1f\"\n\"s\t1\n\x7f~ \",1000,30\n";
    const Comparison c = compare_rd_files(Method::av2, file_of(csv), file_of(csv));
    EXPECT_EQ(comparison_tsv(c, "a", "b"),
              "BD-rate (av2) of b against a, in percent (negative: the test needs less rate)\n"
              "sequence\tp\\x09q\\x1F\n"
              "s\\x091\\x0A\\x7F~ \ttoo few points\n"
              "average\tnone\nsequences\t0\n");
}

// Rule: a metric without any number averages to none over 0 sequences; no sequence at all is
// an empty list.
TEST(BdrateReport, NothingToAverage)
{
    const Comparison c = compare_rd_files(Method::vceg, file_of("sequence,rate,q\n"),
                                          file_of("sequence,rate,q\n"));
    EXPECT_EQ(comparison_tsv(c, "a", "b"),
              "BD-rate (vceg) of b against a, in percent (negative: the test needs less rate)\n"
              "sequence\tq\naverage\tnone\nsequences\t0\n");
    EXPECT_EQ(comparison_csv(c), "method,kind,sequence,metric,bdrate,sequences,error\nvceg,average,,q,,0,\n");
    EXPECT_EQ(comparison_json(c), "{\"method\": \"vceg\", \"metrics\": [\"q\"],\n \"sequences\": [],\n"
                                  " \"average\": {\"q\": null},\n \"sequences_averaged\": {\"q\": 0}}\n");
}

// Rule: a metric's name is escaped wherever JSON writes it, as a key of the errors too.
TEST(BdrateReport, JsonKeysEscaped)
{
    const std::string a = "sequence,rate,\"q\"\"x\\\"\ns,1000,30\ns,2000,29\ns,4000,33\n";
    const std::string b = "sequence,rate,\"q\"\"x\\\"\ns,1000,31\ns,2000,32\ns,4000,34\n";
    const std::string json = comparison_json(compare_rd_files(Method::av2, file_of(a), file_of(b)));
    EXPECT_NE(json.find("\"metrics\": [\"q\\\"x\\\\\"]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"errors\": {\"q\\\"x\\\\\": \"non-monotonic\"}"), std::string::npos)
        << json;
}

// Rule: numbers print as %.4f, a negative zero as 0.0000, the largest double whole.
TEST(BdrateReport, NumberText)
{
    EXPECT_EQ(bdrate_text(-12.34566), "-12.3457");
    EXPECT_EQ(bdrate_text(-0.00004), "0.0000");
    EXPECT_EQ(bdrate_text(-0.00005), "-0.0001");
    EXPECT_EQ(bdrate_text(0), "0.0000");
    EXPECT_EQ(bdrate_text(1e308).size(), 309u + 5u);
}

// Rule: names from the inputs are escaped for each output: XML entities and \xHH, JSON's
// escapes with lone surrogates for bytes that are not UTF-8, CSV quotes, TSV \xHH.
TEST(BdrateReport, NamesEscapedPerOutput)
{
    const std::string name = "a<b>&\"'\t\x01 \xC3\xA9 \xFF \xED\xA0\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF";
    EXPECT_EQ(xml_escaped(name),
              "a&lt;b&gt;&amp;&quot;&apos;\\x09\\x01 \xC3\xA9 \\xFF \\xED\\xA0\\x80 \\xEF\\xBF\\xBF \xF4\x8F\xBF\xBF");
    // U+FFFF is text to JSON, though XML refuses it.
    EXPECT_EQ(json_string(name), "\"a<b>&\\\"'\\u0009\\u0001 \xC3\xA9 \\udcff \\udced\\udca0\\udc80 "
                                 "\xEF\xBF\xBF \xF4\x8F\xBF\xBF\"");
    EXPECT_EQ(json_string("\\\x7F"), "\"\\\\\x7F\"");
    EXPECT_EQ(csv_field("plain"), "plain");
    EXPECT_EQ(csv_field("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(csv_field("a\rb"), "\"a\rb\"");
    EXPECT_EQ(csv_field("a\nb"), "\"a\nb\"");
    EXPECT_EQ(tsv_cell("a\tb\nc\x7F" "d"), "a\\x09b\\x0Ac\\x7Fd");
    // Overlong forms and a sequence cut short are escaped byte by byte.
    EXPECT_EQ(xml_escaped("\xC0\xAF\xE2\x82"), "\\xC0\\xAF\\xE2\\x82");
    EXPECT_EQ(xml_escaped("\xF0\x8F\xBF\xBF\xF5\x80\x80\x80"), "\\xF0\\x8F\\xBF\\xBF\\xF5\\x80\\x80\\x80");
    // The first and last byte of each range UTF-8 defines, and one past it: kept whole, or
    // escaped byte by byte (JSON \udcXX, XML \xHH).
    const struct {
        const char* bytes;
        const char* json;  // without the quotes
        const char* xml;
    } bounds[] = {
        {"\x1F\x20", "\\u001f ", "\\x1F "},
        {"\x7E\x7F", "~\x7F", "~\\x7F"},
        {"\x80", "\\udc80", "\\x80"},                                   // a lone continuation
        {"\xC1\xBF", "\\udcc1\\udcbf", "\\xC1\\xBF"},                   // overlong U+007F
        {"\xC2\x80", "\xC2\x80", "\xC2\x80"},                           // U+0080
        {"\xC2\x7F", "\\udcc2\x7F", "\\xC2\\x7F"},                      // no continuation byte
        {"\xC2\xC0", "\\udcc2\\udcc0", "\\xC2\\xC0"},
        {"\xDF\xBF", "\xDF\xBF", "\xDF\xBF"},                           // U+07FF
        {"\xE0\x9F\xBF", "\\udce0\\udc9f\\udcbf", "\\xE0\\x9F\\xBF"},   // overlong U+07FF
        {"\xE0\xA0\x80", "\xE0\xA0\x80", "\xE0\xA0\x80"},               // U+0800
        {"\xED\x9F\xBF", "\xED\x9F\xBF", "\xED\x9F\xBF"},               // U+D7FF
        {"\xED\xA0\x80", "\\udced\\udca0\\udc80", "\\xED\\xA0\\x80"},   // U+D800
        {"\xED\xBF\xBF", "\\udced\\udcbf\\udcbf", "\\xED\\xBF\\xBF"},   // U+DFFF
        {"\xEE\x80\x80", "\xEE\x80\x80", "\xEE\x80\x80"},               // U+E000
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},               // U+FFFD
        {"\xEF\xBF\xBE", "\xEF\xBF\xBE", "\\xEF\\xBF\\xBE"},            // U+FFFE: not XML
        {"\xF0\x8F\xBF\xBF", "\\udcf0\\udc8f\\udcbf\\udcbf", "\\xF0\\x8F\\xBF\\xBF"},
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},   // U+10000
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},   // U+10FFFF
        {"\xF4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80", "\\xF4\\x90\\x80\\x80"},
        {"\xF5\x80\x80\x80", "\\udcf5\\udc80\\udc80\\udc80", "\\xF5\\x80\\x80\\x80"},
        {"\xFF", "\\udcff", "\\xFF"},
        {"a\xF0\x90\x80", "a\\udcf0\\udc90\\udc80", "a\\xF0\\x90\\x80"},  // cut short at the end
    };
    for (const auto& b : bounds) {
        EXPECT_EQ(json_string(b.bytes), std::string("\"") + b.json + "\"") << b.json;
        EXPECT_EQ(xml_escaped(b.bytes), b.xml) << b.xml;
    }
}

// --- The chart ---------------------------------------------------------------------------------

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Rule: a panel per sequence and metric; the overlap shaded where the method integrated; a
// step down drawn for each fall in quality; points left out hollow; names escaped.
TEST(BdrateChart, PanelsShowWhatTheMethodDid)
{
    const std::string anchor = "sequence,rate,psnr,vmaf\n"
                               "<s&1>,1000,32,90\n<s&1>,2000,35,99.6\n<s&1>,4000,34,99.55\n<s&1>,8000,36,99.7\n";
    const std::string test = "sequence,rate,vmaf,psnr\n"
                             "<s&1>,900,91,32.4\n<s&1>,1700,99.7,35.2\n<s&1>,3300,99.8,38\n";
    const Comparison c = compare_rd_files(Method::av2, file_of(anchor), file_of(test));
    const std::string svg = comparison_svg(c, "a&.csv", "b<.csv");
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_EQ(count_of(svg, "<g class=\"panel\""), 2u);
    EXPECT_EQ(count_of(svg, "data-sequence=\"&lt;s&amp;1&gt;\" data-metric=\"psnr\""), 1u);
    EXPECT_NE(svg.find("anchor: a&amp;.csv"), std::string::npos);
    EXPECT_NE(svg.find(" RD curves: b&lt;.csv against a&amp;.csv</text>"), std::string::npos);
    EXPECT_EQ(svg.find("b<.csv"), std::string::npos);
    // psnr falls from 35 to 34: no number, no shading, no curve, one step down.
    // vmaf falls from 99.6 to 99.55: av2 cuts there, and draws the last two hollow.
    EXPECT_EQ(count_of(svg, ">non-monotonic</text>"), 1u);
    // Faults in vermilion, as the legend says: the reason, each step down and the legend's own.
    EXPECT_EQ(count_of(svg, "fill=\"#D55E00\">non-monotonic</text>"), 1u);
    EXPECT_EQ(count_of(svg, "stroke=\"#D55E00\" stroke-width=\"3.5\""), 3u);
    EXPECT_EQ(count_of(svg, "class=\"overlap\""), 1u);
    EXPECT_EQ(count_of(svg, "class=\"curve\""), 2u);
    EXPECT_EQ(count_of(svg, "class=\"step-down\""), 2u);
    EXPECT_EQ(count_of(svg, "(left out)"), 2u);
    EXPECT_EQ(count_of(svg, "fill=\"#fff\" stroke=\"#0072B2\""), 2u);
    // The anchor's curve solid, the test's dashed, as their samples in the legend; a chart
    // with sequences has no word of none.
    EXPECT_EQ(count_of(svg, "stroke=\"#0072B2\" stroke-width=\"1.8\"/>"), 2u);
    EXPECT_EQ(count_of(svg, "stroke=\"#009E73\" stroke-width=\"1.8\" stroke-dasharray=\"6 3\"/>"), 2u);
    EXPECT_EQ(count_of(svg, "no sequence in the inputs"), 0u);
    // A test curve of two points is drawn: the line through its points thin, none left out.
    const Comparison two = compare_rd_files(Method::av2, file_of("sequence,rate,q\ns,1000,30\ns,2000,33\n"
                                                                 "s,4000,36\ns,8000,39\n"),
                                            file_of("sequence,rate,q\ns,1500,31\ns,5000,37\n"));
    const std::string svg_two = comparison_svg(two, "a", "b");
    EXPECT_EQ(count_of(svg_two, "class=\"curve\""), 2u);
    EXPECT_EQ(count_of(svg_two, "stroke=\"#009E73\" stroke-width=\"0.6\""), 1u);
    EXPECT_EQ(count_of(svg_two, "(left out)"), 0u);
    EXPECT_EQ(count_of(svg, ">BD-rate " + result_text(c.sequences[0], 1) + " %</text>"), 1u);
    // A sequence in one file only still gets its panels, with the other curve missing.
    const Comparison alone = compare_rd_files(Method::av2, file_of(anchor), file_of("sequence,rate,psnr,vmaf\n"));
    const std::string svg2 = comparison_svg(alone, "a", "b");
    EXPECT_EQ(count_of(svg2, ">only in anchor</text>"), 2u);
    EXPECT_EQ(count_of(svg2, "<rect class=\"point\""), 0u);
    const std::string empty = comparison_svg(compare_rd_files(Method::av2, file_of("sequence,rate,q\n"),
                                                              file_of("sequence,rate,q\n")), "a", "b");
    EXPECT_NE(empty.find("no sequence in the inputs"), std::string::npos);
    // The message takes a panel's row: the page is as tall as with one sequence.
    const std::string size = "width=\"720.0\" height=\"434.0\" viewBox=\"0 0 720.0 434.0\"";
    EXPECT_NE(empty.find(size), std::string::npos);
    const Comparison single = compare_rd_files(Method::av2, file_of("sequence,rate,q\ns,1,2\n"),
                                               file_of("sequence,rate,q\n"));
    const std::string one = comparison_svg(single, "a", "b");
    EXPECT_NE(one.find(size), std::string::npos);
}

// Rule: the chart puts every point inside its panel's plot area, whatever the values, and
// ends even for rates and qualities at the ends of the doubles' range.
TEST(BdrateChart, PointsStayInsideThePlot)
{
    const std::string extremes = "sequence,rate,q\ns,4.9e-324,-1.7e308\ns,1.7e308,1.7e308\n";
    const std::string huge = comparison_svg(compare_rd_files(Method::av2, file_of(extremes),
                                                             file_of(extremes)), "a", "b");
    EXPECT_EQ(huge.substr(huge.size() - 7), "</svg>\n");
    const std::string anchor = "sequence,rate,q\ns,1,1e6\ns,1e9,1e6\ns,5,inf\n";
    const std::string test = "sequence,rate,q\ns,3,1e6\n";
    // Circles inside the plot; a count of -1 for any that is not.
    auto circles_inside = [](const std::string& svg) {
        std::istringstream in(svg);
        std::string line;
        int circles = 0;
        while (std::getline(in, line)) {
            const size_t cx = line.find("<circle class=\"point\" cx=\"");
            if (cx == std::string::npos)
                continue;
            double x = 0, y = 0;
            if (std::sscanf(line.c_str() + cx, "<circle class=\"point\" cx=\"%lf\" cy=\"%lf\"", &x, &y) != 2 ||
                !(x >= 24 + 56 && x <= 24 + 56 + 256 && y >= 140 + 46 && y <= 140 + 46 + 180))
                return -1;
            circles++;
        }
        return circles;
    };
    EXPECT_EQ(circles_inside(comparison_svg(compare_rd_files(Method::awcy, file_of(anchor), file_of(test)), "a", "b")),
              3);
    // Every point at one rate: the panel still spans some rate around it.
    const std::string one_rate = comparison_svg(
        compare_rd_files(Method::av2, file_of("sequence,rate,q\ns,1000,30\ns,1000,31\n"),
                         file_of("sequence,rate,q\ns,1000,32\n")),
        "a", "b");
    EXPECT_EQ(circles_inside(one_rate), 2);
    EXPECT_EQ(one_rate.find("nan"), std::string::npos);
}

// Rule: inf is drawn where av2 takes it, at 100, for every method; a point av2 leaves out (the
// higher rate of two equal qualities) is hollow; a point's title gives its quality to 4
// decimals; the legend's rows stand 18 apart above the panels.
TEST(BdrateChart, PointsAndLegendInDetail)
{
    const std::string with_inf = "sequence,rate,q\ns,1000,90.123456\ns,1500,90.123456\n"
                                 "s,2000,95\ns,4000,inf\n";
    const std::string with_100 = "sequence,rate,q\ns,1000,90.123456\ns,1500,90.123456\n"
                                 "s,2000,95\ns,4000,100\n";
    const std::string test = "sequence,rate,q\ns,900,91\ns,1800,96\ns,3600,99\n";
    for (const Method m : {Method::av2, Method::awcy, Method::vceg}) {
        std::string a = comparison_svg(compare_rd_files(m, file_of(with_inf), file_of(test)), "a", "b");
        const std::string b = comparison_svg(compare_rd_files(m, file_of(with_100), file_of(test)), "a", "b");
        EXPECT_EQ(count_of(a, "quality inf"), 1u);
        if (m == Method::av2) {  // the same curve and result; only the title tells them apart
            a.replace(a.find("quality inf"), 11, "quality 100.0000");
            EXPECT_EQ(a, b);
        } else {  // no result for inf, but the point where av2 would put it
            const size_t at = a.find("quality inf"), in_b = b.find("quality 100.0000");
            ASSERT_NE(in_b, std::string::npos);
            EXPECT_EQ(a.substr(a.rfind("<circle", at), 40), b.substr(b.rfind("<circle", in_b), 40));
        }
    }
    const std::string svg = comparison_svg(compare_rd_files(Method::av2, file_of(with_100), file_of(test)),
                                           "a", "b");
    EXPECT_EQ(count_of(svg, "anchor: rate 1000, quality 90.1235</title>"), 1u);
    EXPECT_EQ(count_of(svg, "anchor: rate 1500, quality 90.1235 (left out)</title>"), 1u);
    EXPECT_EQ(count_of(svg, "(left out)"), 1u);
    EXPECT_EQ(count_of(svg, "<title>anchor: "), 4u);
    EXPECT_EQ(count_of(svg, "<title>test: "), 3u);
    EXPECT_EQ(count_of(svg, "test: rate 1800, quality 96.0000</title></rect>"), 1u);
    for (int row = 0; row < 5; row++)
        EXPECT_EQ(count_of(svg, "<text x=\"64\" y=\"" + std::to_string(58 + 18 * row) + ".0\">"), 1u) << row;
    // A test point's square is centred where its line passes, as an anchor point's circle is
    // (the anchor's line and points come first, then the test's).
    double px = 0, py = 0, rx = 0, ry = 0, cx = 0, cy = 0, ax = 0, ay = 0;
    ASSERT_EQ(std::sscanf(svg.c_str() + svg.find("<polyline class=\"measured\""),
                          "<polyline class=\"measured\" points=\"%lf,%lf", &ax, &ay), 2);
    ASSERT_EQ(std::sscanf(svg.c_str() + svg.find("<circle class=\"point\""),
                          "<circle class=\"point\" cx=\"%lf\" cy=\"%lf\"", &cx, &cy), 2);
    EXPECT_EQ(cx, ax);
    EXPECT_EQ(cy, ay);
    ASSERT_EQ(std::sscanf(svg.c_str() + svg.rfind("<polyline class=\"measured\""),
                          "<polyline class=\"measured\" points=\"%lf,%lf", &px, &py), 2);
    ASSERT_EQ(std::sscanf(svg.c_str() + svg.find("<rect class=\"point\""),
                          "<rect class=\"point\" x=\"%lf\" y=\"%lf\"", &rx, &ry), 2);
    EXPECT_EQ(rx + 3, px);
    EXPECT_EQ(ry + 3, py);
}

// Rule: the panels form a grid, a row per sequence and a column per metric, each panel
// 330 wide and 270 high, none over another.
TEST(BdrateChart, PanelsInAGrid)
{
    const std::string svg = comparison_svg(compare_rd_files(Method::av2, file_of(ANCHOR_CSV),
                                                            file_of(TEST_CSV)), "a", "b");
    std::istringstream in(svg);
    std::string line;
    std::vector<std::pair<double, double>> titles;  // each panel's first text, its title
    bool in_panel = false;
    while (std::getline(in, line)) {
        if (line.rfind("<g class=\"panel\"", 0) == 0) {
            in_panel = true;
            continue;
        }
        double x = 0, y = 0;
        if (in_panel && std::sscanf(line.c_str(), "<text x=\"%lf\" y=\"%lf\"", &x, &y) == 2) {
            titles.emplace_back(x, y);
            in_panel = false;
        }
    }
    ASSERT_EQ(titles.size(), 8u);  // 4 sequences x 2 metrics, row by row
    for (size_t i = 0; i < titles.size(); i++) {
        EXPECT_EQ(titles[i].first, titles[0].first + 330 * double(i % 2)) << i;
        EXPECT_EQ(titles[i].second, titles[0].second + 270 * double(i / 2)) << i;
    }
}

// Rule: rate grows to the right on a logarithmic axis and quality upwards, and the shaded
// range spans the overlap of the two curves' qualities.
TEST(BdrateChart, AxesRunTheRightWay)
{
    const Comparison c = compare_rd_files(Method::av2, file_of(ANCHOR_CSV), file_of(TEST_CSV));
    const std::string svg = comparison_svg(c, "a", "b");
    const std::string panel_start = "data-sequence=\"s1\" data-metric=\"psnr\"";
    const size_t from = svg.find(panel_start), to = svg.find("</g>\n<g class=\"panel\"", from);
    ASSERT_NE(from, std::string::npos);
    std::istringstream in(svg.substr(from, to - from));
    std::string line;
    struct Mark {
        double x, y, rate, quality;
    };
    std::vector<Mark> marks;
    double overlap_top = 0, overlap_bottom = 0;
    while (std::getline(in, line)) {
        Mark m{};
        const size_t at = line.find("<circle class=\"point\" cx=\"");
        if (at != std::string::npos) {
            ASSERT_EQ(std::sscanf(line.c_str() + at, "<circle class=\"point\" cx=\"%lf\" cy=\"%lf\"", &m.x, &m.y), 2);
            ASSERT_EQ(std::sscanf(line.c_str() + line.find("<title>"), "<title>anchor: rate %lf, quality %lf",
                                  &m.rate, &m.quality), 2);
            marks.push_back(m);
        }
        double top = 0, height = 0;
        const size_t shade = line.find("<rect class=\"overlap\"");
        if (shade != std::string::npos &&
            std::sscanf(line.c_str() + line.find(" y=\"", shade), " y=\"%lf\" width=\"256\" height=\"%lf\"", &top,
                        &height) == 2) {
            overlap_top = top;
            overlap_bottom = top + height;
        }
    }
    ASSERT_EQ(marks.size(), 4u);
    for (size_t i = 1; i < marks.size(); i++) {
        EXPECT_GT(marks[i].x, marks[i - 1].x);  // rates 1000, 2000, 4000, 8000
        EXPECT_NEAR(marks[i].x - marks[i - 1].x, marks[1].x - marks[0].x, 0.11);  // doubling: one step
        EXPECT_LT(marks[i].y, marks[i - 1].y);  // qualities rise
    }
    // The overlap: from the test's lowest quality (32.4) to the anchor's highest (40.2).
    const double per_db = (marks[0].y - marks[3].y) / (40.2 - 32.1);
    EXPECT_NEAR(overlap_bottom, marks[0].y - (32.4 - 32.1) * per_db, 0.11);
    EXPECT_NEAR(overlap_top, marks[3].y, 0.11);
}

// --- The command line --------------------------------------------------------------------------

struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun run(std::vector<std::string> args)
{
    args.insert(args.begin(), "frmcmp-bdrate");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ToolRun r;
    r.status = bdrate_run(int(args.size()), argv.data(), r.out, r.err);
    return r;
}

class BdrateCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("bdrate_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        anchor = write("anchor.csv", ANCHOR_CSV);
        test = write("test.csv", TEST_CSV);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir;
    std::string anchor, test;
};

// Rule: the report in the chosen format on standard output, status 0, and a warning naming
// file, line and column for each sequence found in one file only.
TEST_F(BdrateCli, ReportsAndWarns)
{
    const Comparison c = compare_rd_files(Method::awcy, file_of(ANCHOR_CSV), file_of(TEST_CSV));
    const std::string warnings =
        "warning - " + anchor + ":8:1: sequence \"alone\" is not in " + test +
        "; it is left out of the averages\n"
        "warning - " + test + ":8:1: sequence \"new, \"one\"\" is not in " + anchor +
        "; it is left out of the averages\n";
    const struct {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{"--method", "awcy"}, comparison_tsv(c, anchor, test)},
        {{"--method=awcy", "--format", "csv"}, comparison_csv(c)},
        {{"--format=json", "--method", "awcy"}, comparison_json(c)},
    };
    for (const auto& k : cases) {
        std::vector<std::string> args = k.options;
        args.push_back(anchor);
        args.push_back(test);
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(r.err, warnings);
    }
    // A warning is one line: a tab or line break in the sequence's name is written as \xHH.
    const std::string odd = write("odd.csv", "sequence,rate,psnr,vmaf\n\"s\t1\n\",1000,30,70\n");
    EXPECT_NE(run({anchor, odd}).err.find("warning - " + odd + ":2:1: sequence \"s\\x091\\x0A\" is not in " +
                                          anchor + "; it is left out of the averages\n"),
              std::string::npos);
    // "--" ends the options: a file named like an option after it is a file (here in the
    // working folder, the one place a relative name can point to).
    const std::string dashed = "--bdrate-cli-test.csv";
    std::ofstream(dashed, std::ios::binary) << ANCHOR_CSV;
    const ToolRun named = run({"--method=awcy", "--", dashed, test});
    std::filesystem::remove(dashed);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, comparison_tsv(c, dashed, test));
    // av2 is the default; "--" ends the options.
    const ToolRun d = run({"--", anchor, test});
    EXPECT_EQ(d.out, comparison_tsv(compare_rd_files(Method::av2, file_of(ANCHOR_CSV), file_of(TEST_CSV)),
                                    anchor, test));
}

// Rule: --svg writes the chart to its file as well as the report; a file that cannot be
// written is an error with status 1 and no report.
TEST_F(BdrateCli, WritesTheChart)
{
    const std::string svg = (dir / "rd.svg").string();
    const ToolRun r = run({"--svg", svg, anchor, test});
    EXPECT_EQ(r.status, 0);
    std::ifstream in(svg, std::ios::binary);
    const std::string chart((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(chart, comparison_svg(compare_rd_files(Method::av2, file_of(ANCHOR_CSV), file_of(TEST_CSV)),
                                    anchor, test));
    // A file already there, longer than the chart, is replaced, not added to.
    const std::string old = write("old.svg", std::string(chart.size() + 1000, 'x'));
    EXPECT_EQ(run({"--svg", old, anchor, test}).status, 0);
    std::ifstream replaced(old, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(replaced)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now, chart);
    const std::string bad = (dir / "no" / "rd.svg").string();
    const ToolRun f = run({"--svg=" + bad, anchor, test});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.out, "");
    EXPECT_NE(f.err.find("error - failed on writing " + bad + "\n"), std::string::npos);
    // A full device: a small chart stays in the stream's buffer until it is closed, a large one
    // fails as it is written; either is the same error.
    if (std::filesystem::exists("/dev/full")) {
        const std::string empty = write("empty.csv", "sequence,rate,q\n");
        const Comparison none = compare_rd_files(Method::av2, file_of("sequence,rate,q\n"),
                                                 file_of("sequence,rate,q\n"));
        ASSERT_LT(comparison_svg(none, empty, empty).size(), 4096u);
        for (const std::string& input : {empty, anchor}) {
            const ToolRun full = run({"--svg", "/dev/full", input, input});
            EXPECT_EQ(full.status, 1) << input;
            EXPECT_EQ(full.out, "") << input;
            EXPECT_EQ(full.err, "error - failed on writing /dev/full\n") << input;
        }
    }
}

// Rule: every fault of the command line or the inputs is a message and status 1, with
// nothing on standard output; both files are read and each one's first fault named.
TEST_F(BdrateCli, FaultsAndStatus)
{
    const std::string bad = write("bad.csv", "sequence,rate,psnr,vmaf\ns1,x,1,2\n");
    const std::string bad2 = write("bad2.csv", "sequence,rate,psnr\ns1,1,1,2\n");
    const std::string other = write("other.csv", "sequence,rate,vmaf,ssim,psnr\ns1,1,2,3,4\n");
    const std::string missing = (dir / "missing.csv").string();
    const std::string fewer = write("fewer.csv", "sequence,rate,psnr\ns1,1,2\n");
    const std::string tabbed = write("tabbed.csv", "sequence,rate,psnr,vmaf,\"a\tb\"\ns1,1,2,3,4\n");
    const std::string help = bdrate_help();
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-x", anchor, test}, "error - unknown option '-x' is specified\n" + help},
        {{"--methods", "av2", anchor, test}, "error - unknown option '--methods' is specified\n" + help},
        {{"--method", "AV2", anchor, test}, "error - unknown method 'AV2' (av2, awcy or vceg)\n"},
        {{"--format=xml", anchor, test}, "error - unknown format 'xml' (tsv, csv or json)\n"},
        {{anchor, test, "--svg"}, "error - option '--svg' needs a value\n"},
        {{anchor, test, "--method"}, "error - option '--method' needs a value\n"},
        {{anchor}, "error - two RD files are needed, the anchor's and the test's\n" + help},
        {{anchor, test, test}, "error - two RD files are needed, the anchor's and the test's\n" + help},
        {{}, "error - two RD files are needed, the anchor's and the test's\n" + help},
        {{missing, test}, "error - failed on _open(" + missing + ")\n"},
        // Each file's first fault is named, the second's too when the first cannot be read.
        {{missing, bad2}, "error - failed on _open(" + missing + ")\n"
                          "error - " + bad2 + ":2:8: 4 fields where the header has 3\n"},
        {{"-", test}, "error - failed on _open(-)\n"},
        // A directory opens but cannot be read.
        {{dir.string(), test}, "error - failed on _open(" + dir.string() + ")\n"},
        {{bad, bad2}, "error - " + bad + ":2:4: rate: \"x\" is not a positive number\n"
                      "error - " + bad2 + ":2:8: 4 fields where the header has 3\n"},
        {{anchor, other}, "error - " + other + ":1:20: metric \"ssim\" is not in " + anchor + "\n"},
        {{other, fewer}, "error - " + other + ":1:15: metric \"vmaf\" is not in " + fewer + "\n"
                         "error - " + other + ":1:20: metric \"ssim\" is not in " + fewer + "\n"},
        {{anchor, fewer}, "error - " + anchor + ":1:20: metric \"vmaf\" is not in " + fewer + "\n"},
        {{anchor, tabbed}, "error - " + tabbed + ":1:25: metric \"a\\x09b\" is not in " + anchor + "\n"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, c.err);
    }
}

// Rule: --help and --version answer on standard output with status 0, wherever they stand.
TEST_F(BdrateCli, HelpAndVersion)
{
    const ToolRun h = run({anchor, "--help", "-x"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, bdrate_help());
    EXPECT_EQ(h.out.rfind("frmcmp-bdrate - ", 0), 0u);
    EXPECT_NE(h.out.find("\nusage: frmcmp-bdrate [--method av2|awcy|vceg]"), std::string::npos);
    const ToolRun v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("frmcmp-bdrate ") + FRMCMP_VERSION + "\n");
    EXPECT_EQ(v.err, "");
}

}  // namespace

// Every method draws its chart, the cubic fit of vceg too, and a curve that each method keeps
// whole shows each of its points as kept (filled), none left out.
TEST(BdrateChart, EveryMethodDrawsItsCurves)
{
    const std::string anchor = "sequence,rate,psnr\ns,1000,32\ns,2000,34\ns,4000,36\ns,8000,38\n";
    const std::string test = "sequence,rate,psnr\ns,900,32.5\ns,1800,34.4\ns,3500,36.3\n"
                             "s,7000,38.2\n";
    for (Method m : {Method::av2, Method::awcy, Method::vceg}) {
        const std::string svg = comparison_svg(compare_rd_files(m, file_of(anchor), file_of(test)),
                                               "a", "b");
        EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n") << int(m);
        EXPECT_EQ(count_of(svg, "class=\"curve\""), 2u) << int(m);
        EXPECT_EQ(count_of(svg, "(left out)"), 0u) << int(m);
        EXPECT_EQ(count_of(svg, "class=\"point\""), 8u) << int(m);
        // Hollow marks: the legend's key alone.
        EXPECT_EQ(count_of(svg, "fill=\"#fff\" stroke=\""), 1u) << int(m);
    }
}

namespace {

// A panel's numbers as the chart wrote them: the ticks' labels and places, each curve's
// sample count and its first and last point, the anchor's marks.
struct ChartNumbers {
    std::vector<std::string> ylabels, xlabels;
    std::vector<double> ys, xs;
    std::vector<std::vector<std::pair<double, double>>> curves;
    std::vector<std::pair<double, double>> marks;
    size_t step_downs = 0;
};

std::string attribute(const std::string& line, size_t from, const std::string& name)
{
    const size_t at = line.find(" " + name + "=\"", from);
    if (at == std::string::npos)
        return "";
    const size_t start = at + name.size() + 3;
    return line.substr(start, line.find('"', start) - start);
}

std::string text_of(const std::string& line)
{
    const size_t end = line.find("</text>");
    const size_t start = line.rfind('>', end) + 1;
    return line.substr(start, end - start);
}

ChartNumbers chart_numbers(const std::string& svg)
{
    ChartNumbers n;
    std::istringstream in(svg);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("<g class=\"ytick\">", 0) == 0) {
            n.ylabels.push_back(text_of(line));
            n.ys.push_back(std::stod(attribute(line, 0, "y1")));
        } else if (line.rfind("<g class=\"xtick\">", 0) == 0) {
            n.xlabels.push_back(text_of(line));
            n.xs.push_back(std::stod(attribute(line, 0, "x1")));
        } else if (line.rfind("<polyline class=\"curve\"", 0) == 0) {
            std::istringstream points(attribute(line, 0, "points"));
            std::vector<std::pair<double, double>> curve;
            double x = 0, y = 0;
            char comma = 0;
            while (points >> x >> comma >> y)
                curve.push_back({x, y});
            n.curves.push_back(curve);
        } else if (line.rfind("<circle class=\"point\"", 0) == 0) {
            n.marks.push_back(
                {std::stod(attribute(line, 0, "cx")), std::stod(attribute(line, 0, "cy"))});
        } else if (line.rfind("<line class=\"step-down\"", 0) == 0) {
            n.step_downs++;
        }
    }
    return n;
}

ChartNumbers chart_of(const std::string& csv, Method m = Method::av2)
{
    return chart_numbers(comparison_svg(compare_rd_files(m, file_of(csv), file_of(csv)), "a", "b"));
}

}  // namespace

// Rule: quality ticks step by 1, 2, 5 or 10 times a power of ten, chosen from a quarter of the
// axis's span: below 1.5 a step of 1, from 1.5 one of 2, from 3.5 one of 5, from 7.5 one of 10;
// every multiple of the step inside the axis is drawn, the last one too when rounding puts the
// multiple a hair past the axis's end. The spans here sit exactly on each bound (found with
// the panel's 8 % margin) or just below it.
TEST(BdrateChart, QualityTicksAtTheirBounds)
{
    const struct {
        const char* low;
        const char* high;
        std::vector<std::string> labels;
    } cases[] = {
        {"10", "15.1", {"10", "11", "12", "13", "14", "15"}},  // a quarter span of 1.479
        {"10", "15.172413793103448", {"10", "12", "14"}},      // exactly 1.5
        {"30", "42", {"30", "32", "34", "36", "38", "40", "42"}},  // 3.48
        {"30", "42.06896551724138", {"30", "35", "40"}},       // exactly 3.5
        {"30", "55.8", {"30", "35", "40", "45", "50", "55"}},  // 7.49
        {"30", "55.86206896551724", {"30", "40", "50"}},       // exactly 7.5
        // The axis ends at 0.3 exactly; 3 * 0.1 is 0.30000000000000004, drawn all the same.
        {"-0.1", "0.27037037037037037", {"-0.1", "0.0", "0.1", "0.2", "0.3"}},
    };
    for (const auto& c : cases) {
        const std::string csv =
            std::string("sequence,rate,q\ns,1000,") + c.low + "\ns,2000," + c.high + "\n";
        const ChartNumbers n = chart_of(csv);
        EXPECT_EQ(n.ylabels, c.labels) << c.high;
        // The first tick is the lowest point's quality: the same height as its mark.
        ASSERT_EQ(n.marks.size(), 2u);
        ASSERT_FALSE(n.ys.empty());
        EXPECT_NEAR(n.ys[0], n.marks[0].second, 0.051) << c.high;
        for (size_t k = 2; k < n.ys.size(); k++)
            EXPECT_NEAR(n.ys[k] - n.ys[k - 1], n.ys[1] - n.ys[0], 0.11) << c.high;
    }
}

// Rule: over more than a decade the rate axis is ticked at 1, 2 and 5 times each power of ten,
// within a decade at round linear steps; a label closer than 40 units to the one before is
// skipped. Each tick stands where a point of that rate stands.
TEST(BdrateChart, RateTicks)
{
    const struct {
        std::vector<const char*> rates;
        std::vector<std::string> labels;
    } cases[] = {
        {{"1000", "2000", "30000"}, {"1000", "2000", "5000", "10000", "20000"}},
        {{"1000", "2000", "5000"}, {"1000", "2000", "3000", "4000"}},
        // 38 units a decade: one label in every 1.3 decades.
        {{"1", "100", "1e6"}, {"0.5", "10", "200", "5000", "100000", "2e+06"}},
        // The axis spans exactly one decade (its ends' ratio is 10 in doubles): linear ticks.
        {{"1000.15", "7814.8794326245661"}, {"2000", "4000", "6000"}},
        // The axis starts exactly at 2 (exp() gives 2.0 there): its first tick is 2.
        {{"2.495732928588667", "100"}, {"2", "5", "10", "20", "50", "100"}},
        // 5e+07 stands exactly 40 units right of 5e+06: its label is kept.
        {{"1000", "517947467.923114"},
         {"500", "5000", "50000", "500000", "5e+06", "5e+07", "5e+08"}},
    };
    for (const auto& c : cases) {
        std::string csv = "sequence,rate,q\n";
        for (size_t i = 0; i < c.rates.size(); i++)
            csv += std::string("s,") + c.rates[i] + "," + std::to_string(30 + 3 * i) + "\n";
        const ChartNumbers n = chart_of(csv);
        EXPECT_EQ(n.xlabels, c.labels) << c.rates.back();
        ASSERT_EQ(n.marks.size(), c.rates.size());
        for (size_t i = 0; i < c.rates.size(); i++)
            for (size_t k = 0; k < n.xlabels.size(); k++) {
                if (std::stod(n.xlabels[k]) == std::stod(c.rates[i])) {
                    EXPECT_NEAR(n.xs[k], n.marks[i].first, 0.051) << c.rates[i];
                }
            }
    }
}

// Rule: coordinates are written rounded to the nearest tenth, and a value that rounds to
// zero from below is written 0.0. With two points the lowest mark stands at 186 + 1.08 / 1.16
// * 180 = 353.586 (the panel's 8 % margin); a vceg cubic through points placed so that it
// bulges left of the panel reaches x = -0.025 at one of its samples.
TEST(BdrateChart, CoordinatesToTheNearestTenth)
{
    const ChartNumbers two = chart_of("sequence,rate,q\ns,1000,30\ns,2000,40\n");
    ASSERT_EQ(two.marks.size(), 2u);
    EXPECT_EQ(two.marks[0].second, 353.6);
    EXPECT_EQ(two.marks[1].second, 198.4);  // 186 + 0.08 / 1.16 * 180 = 198.414
    const std::string bulge = "sequence,rate,q\ns,1000,30\ns,100,30.649029\ns,10000,39.350971\n"
                              "s,1000,40\n";
    const std::string svg = comparison_svg(compare_rd_files(Method::vceg, file_of(bulge),
                                                            file_of(bulge)), "a", "b");
    const ChartNumbers n = chart_numbers(svg);
    ASSERT_EQ(n.curves.size(), 2u);
    double left = HUGE_VAL;
    for (const auto& point : n.curves[0])
        left = std::min(left, point.first);
    EXPECT_EQ(left, 0.0);
    EXPECT_EQ(svg.find("\"-0.0,"), std::string::npos);
    EXPECT_EQ(svg.find(" -0.0,"), std::string::npos);
}

// Rule: each curve is drawn through 65 points (64 steps) from its lowest knot to its highest;
// a step down is drawn only where quality falls as the rate rises, not where it stays equal.
TEST(BdrateChart, CurveSamplesAndStepsDown)
{
    const ChartNumbers n = chart_of("sequence,rate,q\ns,1000,30\ns,2000,35\ns,3000,35\ns,4000,38\n"
                                    "s,4000,37\ns,8000,40\n");
    ASSERT_EQ(n.curves.size(), 2u);
    for (const auto& curve : n.curves) {
        EXPECT_EQ(curve.size(), 65u);
        ASSERT_EQ(n.marks.size(), 6u);
        // The ends are the lowest and the highest point (the marks are in order of rate).
        EXPECT_NEAR(curve.front().first, n.marks.front().first, 0.051);
        EXPECT_NEAR(curve.front().second, n.marks.front().second, 0.051);
        EXPECT_NEAR(curve.back().first, n.marks.back().first, 0.051);
        EXPECT_NEAR(curve.back().second, n.marks.back().second, 0.051);
    }
    // Equal qualities at two rates and two qualities at one rate: no step down.
    EXPECT_EQ(n.step_downs, 0u);
    const ChartNumbers fall = chart_of("sequence,rate,q\ns,1000,30\ns,2000,35\ns,3000,34.99\n");
    EXPECT_EQ(fall.step_downs, 2u);  // the anchor's and the test's
}

// Rule: the range the method integrated over is shaded, also where the result was then
// refused (awcy's beyond 1000 %).
TEST(BdrateChart, ShadesWhatWasIntegrated)
{
    const std::string anchor = "sequence,rate,q\ns,1000,30\ns,2000,33\ns,4000,36\ns,8000,39\n";
    const std::string dear = "sequence,rate,q\ns,20000,30\ns,40000,33\ns,80000,36\ns,160000,39\n";
    const Comparison c = compare_rd_files(Method::awcy, file_of(anchor), file_of(dear));
    ASSERT_EQ(c.sequences.size(), 1u);
    EXPECT_EQ(c.sequences[0].outcomes[0].error, BdError::out_of_range);
    EXPECT_EQ(count_of(comparison_svg(c, "a", "b"), "class=\"overlap\""), 1u);
}

// Rule: under each panel's BD-rate, which way it goes in words: a negative BD-rate is less
// rate for the test, a positive one more, zero equal; the title says which file is which.
TEST(BdrateChart, SaysWhichWayTheRateGoes)
{
    const std::string anchor = "sequence,rate,q\ns,1000,30\ns,2000,33\ns,4000,36\ns,8000,39\n";
    const std::string cheaper = "sequence,rate,q\ns,900,30\ns,1800,33\ns,3600,36\ns,7200,39\n";
    const struct {
        const std::string& test;
        const char* words;
    } cases[] = {{cheaper, ">test needs less rate<"}, {anchor, ">equal<"}};
    for (const auto& c : cases) {
        const std::string svg = comparison_svg(
            compare_rd_files(Method::av2, file_of(anchor), file_of(c.test)), "a", "b");
        EXPECT_NE(svg.find(c.words), std::string::npos) << c.words;
    }
    const std::string svg = comparison_svg(
        compare_rd_files(Method::av2, file_of(cheaper), file_of(anchor)), "a.csv", "b.csv");
    EXPECT_NE(svg.find(">test needs more rate<"), std::string::npos);
    // The title names the test, then the anchor.
    EXPECT_NE(svg.find(" RD curves: b.csv against a.csv</text>"), std::string::npos) << svg;
    EXPECT_EQ(svg.find(">test needs less rate<"), std::string::npos);
}
