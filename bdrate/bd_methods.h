// The Bjøntegaard delta rate of a test curve against an anchor curve, by three published
// methods, and the interpolants they use (for the chart and the tests).
#pragma once

#include <string_view>
#include <vector>

enum class Method { av2, awcy, vceg };

// Method by name ("av2", "awcy", "vceg"); false for any other name.
bool method_from_name(std::string_view name, Method& method);
const char* method_name(Method method);

// One encode: its rate (positive) and its quality (finite, or +inf for a lossless one).
struct RdPoint {
    double rate;
    double quality;
};

// Why a curve pair has no BD-rate. The names are what the reports print.
enum class BdError { none, too_few_points, non_monotonic, no_overlap, infinite_quality, out_of_range };
const char* bd_error_name(BdError error);

// A curve as a method interpolates it: log(rate) at strictly increasing qualities for PCHIP,
// or the cubic of the least-squares fit for vceg, kept as coefficients in u = (q - centre) /
// scale, lowest power first.
struct Interpolant {
    std::vector<double> quality;
    std::vector<double> log_rate;
    std::vector<double> slope;  // PCHIP derivative at each knot
    // The cubic on each knot interval k: log_rate[k] + t (slope[k] + t (square[k] + t cube[k]))
    // with t = q - quality[k].
    std::vector<double> square, cube;
    bool cubic = false;
    double centre = 0, scale = 1;
    double coefficient[4] = {0, 0, 0, 0};
};

double interpolant_at(const Interpolant& curve, double quality);

// What a method makes of one pair of curves. When error is none, bdrate is the rate the test
// needs for the anchor's quality, in percent, and low..high is the quality range integrated
// over; the interpolants are filled as far as the method got (for the chart).
struct BdOutcome {
    BdError error = BdError::none;
    double bdrate = 0;
    double low = 0, high = 0;
    Interpolant anchor, test;
};

// The BD-rate of test against anchor by method. vmaf_column is true for a column named vmaf or
// vmaf_neg, whose saturated points av2 drops (see bd_methods.cpp).
BdOutcome bd_rate(Method method, bool vmaf_column, const std::vector<RdPoint>& anchor,
                  const std::vector<RdPoint>& test);

// Whether av2 takes the column for a VMAF (vmaf or vmaf_neg, in any case).
bool is_vmaf_column(std::string_view metric);

// PCHIP through knots at strictly increasing x (at least two): Fritsch and Carlson's monotone
// derivatives, a weighted harmonic mean of the neighbouring secants inside and the
// three-point end formula, bounded to keep the shape, at the ends.
std::vector<double> pchip_slopes(const std::vector<double>& x, const std::vector<double>& y);

// Fills the slopes and the interval cubics of a curve whose knots are set.
void make_pchip(Interpolant& curve);

// The least-squares cubic through at least four points with at least four distinct x.
void fit_cubic(const std::vector<double>& x, const std::vector<double>& y, Interpolant& out);
