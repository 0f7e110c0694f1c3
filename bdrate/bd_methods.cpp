// The three BD-rate methods. Each follows its published script step by step, so that the
// numbers agree with it to far below the four decimals printed:
//   av2   the AOM AV2 common test conditions: points sorted by quality then rate; for VMAF
//         columns the saturated top cut off; a curve that then goes down in rate or quality
//         is refused; inf counts as 100; of equal qualities the lower rate stays; PCHIP of
//         log(rate) over quality, sampled at 100 points across the overlap, trapezoid rule.
//   awcy  AWCY's report: the same PCHIP, but averaged over 5000 samples spaced (p1 - p0) /
//         5000 from p0, as numpy's arange gives them; a result beyond ±1000 % is none.
//   vceg  VCEG-M33: a least-squares cubic of log(rate) over quality for each curve,
//         integrated exactly over the overlap.
#include "bd_methods.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr double AV2_INF_QUALITY = 100.0;
constexpr double VMAF_SATURATION = 99.5;
constexpr int AV2_SAMPLES = 100;
constexpr double AWCY_STEPS = 5000.0;
constexpr double AWCY_LIMIT = 1000.0;

double sign_of(double v)
{
    return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0;
}

// The derivative at an end knot from the two secants next to it (h0, m0 nearest): the
// three-point estimate, set to 0 where it points against the nearest secant and cut to three
// times that secant where the secants turn.
double end_slope(double h0, double h1, double m0, double m1)
{
    const double d = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (sign_of(d) != sign_of(m0))
        return 0;
    if (sign_of(m0) != sign_of(m1) && std::fabs(d) > 3 * std::fabs(m0))
        return 3 * m0;
    return d;
}

// The points of a curve as av2 takes them; false when the curve goes down.
BdError prepare_av2(std::vector<RdPoint> points, bool vmaf_column, Interpolant& out)
{
    if (vmaf_column) {
        // VMAF saturates near 100 and then wanders: in order of rate, the first point whose
        // quality falls below that of the point before, where that one is at 99.5 or above,
        // goes, and every point of higher rate with it.
        std::stable_sort(points.begin(), points.end(), [](const RdPoint& a, const RdPoint& b) {
            return a.rate < b.rate || (a.rate == b.rate && a.quality < b.quality);
        });
        for (size_t i = 1; i < points.size(); i++)
            if (points[i - 1].quality >= VMAF_SATURATION && points[i].quality < points[i - 1].quality) {
                points.resize(i);
                break;
            }
    }
    std::stable_sort(points.begin(), points.end(), [](const RdPoint& a, const RdPoint& b) {
        return a.quality < b.quality || (a.quality == b.quality && a.rate < b.rate);
    });
    for (size_t i = 1; i < points.size(); i++)
        if (points[i].rate < points[i - 1].rate)
            return BdError::non_monotonic;
    for (const RdPoint& p : points) {
        const double q = std::isinf(p.quality) ? AV2_INF_QUALITY : p.quality;
        // An inf turned into 100 below a finite quality above 100 breaks the order too.
        if (!out.quality.empty() && q < out.quality.back())
            return BdError::non_monotonic;
        if (!out.quality.empty() && q == out.quality.back())
            continue;  // equal qualities: the first, of lower rate, stays
        out.quality.push_back(q);
        out.log_rate.push_back(std::log(p.rate));
    }
    return out.quality.size() < 2 ? BdError::too_few_points : BdError::none;
}

// The points as AWCY takes them: in order of rate, qualities strictly increasing.
BdError prepare_awcy(std::vector<RdPoint> points, Interpolant& out)
{
    std::stable_sort(points.begin(), points.end(), [](const RdPoint& a, const RdPoint& b) {
        return a.rate < b.rate || (a.rate == b.rate && a.quality < b.quality);
    });
    for (const RdPoint& p : points)
        if (std::isinf(p.quality))
            return BdError::infinite_quality;
    if (points.size() < 2)
        return BdError::too_few_points;
    for (size_t i = 1; i < points.size(); i++)
        if (!(points[i].quality > points[i - 1].quality))
            return BdError::non_monotonic;
    for (const RdPoint& p : points) {
        out.quality.push_back(p.quality);
        out.log_rate.push_back(std::log(p.rate));
    }
    return BdError::none;
}

// The knot interval of q for a PCHIP curve: k with quality[k] <= q < quality[k + 1], the last
// interval for q at or past the last knot, the first for q before the first.
size_t interval_of(const Interpolant& c, double q, size_t from)
{
    size_t k = from;
    while (k + 2 < c.quality.size() && q >= c.quality[k + 1])
        k++;
    return k;
}

double hermite(const Interpolant& c, size_t k, double q)
{
    const double t = q - c.quality[k];
    return c.log_rate[k] + t * (c.slope[k] + t * (c.square[k] + t * c.cube[k]));
}

// The PCHIP curve's values at increasing samples.
void pchip_samples(const Interpolant& c, const std::vector<double>& samples, std::vector<double>& out)
{
    out.resize(samples.size());
    size_t k = 0;
    for (size_t i = 0; i < samples.size(); i++) {
        k = interval_of(c, samples[i], k);
        out[i] = hermite(c, k, samples[i]);
    }
}

// The integral of the fitted cubic from a to b.
double cubic_integral(const Interpolant& c, double a, double b)
{
    const double ua = (a - c.centre) / c.scale, ub = (b - c.centre) / c.scale;
    double sum = 0, pa = ua, pb = ub;
    for (int k = 0; k < 4; k++) {
        sum += c.coefficient[k] * (pb - pa) / (k + 1);
        pa *= ua;
        pb *= ub;
    }
    return sum * c.scale;
}

BdOutcome av2_or_awcy(Method method, bool vmaf_column, const std::vector<RdPoint>& anchor,
                      const std::vector<RdPoint>& test)
{
    BdOutcome r;
    const bool av2 = method == Method::av2;
    BdError ea = av2 ? prepare_av2(anchor, vmaf_column, r.anchor) : prepare_awcy(anchor, r.anchor);
    BdError et = av2 ? prepare_av2(test, vmaf_column, r.test) : prepare_awcy(test, r.test);
    // A non-monotonic curve is named before a short one: it is what the curve needs fixed.
    for (const BdError e : {BdError::infinite_quality, BdError::non_monotonic, BdError::too_few_points})
        if (ea == e || et == e) {
            r.error = e;
            r.anchor = r.test = Interpolant{};
            return r;
        }
    make_pchip(r.anchor);
    make_pchip(r.test);
    r.low = std::max(r.anchor.quality.front(), r.test.quality.front());
    r.high = std::min(r.anchor.quality.back(), r.test.quality.back());
    if (!(r.low < r.high)) {
        r.error = BdError::no_overlap;
        return r;
    }
    std::vector<double> samples, va, vt;
    if (av2) {
        // numpy.linspace(low, high, 100): low + i * step, the last sample high itself.
        const double step = (r.high - r.low) / (AV2_SAMPLES - 1);
        for (int i = 0; i < AV2_SAMPLES - 1; i++)
            samples.push_back(r.low + i * step);
        samples.push_back(r.high);
        pchip_samples(r.anchor, samples, va);
        pchip_samples(r.test, samples, vt);
        const auto trapezoid = [step](const std::vector<double>& v) {
            double sum = 0;
            for (size_t i = 1; i < v.size(); i++)
                sum += (v[i - 1] + v[i]) / 2;
            return sum * step;
        };
        const double mean = (trapezoid(vt) - trapezoid(va)) / (r.high - r.low);
        r.bdrate = (std::exp(mean) - 1) * 100;
        return r;
    }
    // numpy.arange(p0, p1, step): ceil((p1 - p0) / step) samples p0 + i * delta, where delta
    // is the step as p0 + step - p0 rounds it.
    const double step = std::fabs(r.high - r.low) / AWCY_STEPS;
    const size_t count = size_t(std::ceil((r.high - r.low) / step));
    const double delta = (r.low + step) - r.low;
    double sum = 0;
    size_t ka = 0, kt = 0;
    for (size_t i = 0; i < count; i++) {
        const double q = i == 0 ? r.low : r.low + double(i) * delta;
        ka = interval_of(r.anchor, q, ka);
        kt = interval_of(r.test, q, kt);
        sum += hermite(r.test, kt, q) - hermite(r.anchor, ka, q);
    }
    r.bdrate = 100 * (std::exp(sum / double(count)) - 1);
    if (!(std::fabs(r.bdrate) <= AWCY_LIMIT))
        r.error = BdError::out_of_range;
    return r;
}

BdOutcome vceg(const std::vector<RdPoint>& anchor, const std::vector<RdPoint>& test)
{
    BdOutcome r;
    Interpolant* curves[2] = {&r.anchor, &r.test};
    const std::vector<RdPoint>* points[2] = {&anchor, &test};
    BdError errors[2] = {BdError::none, BdError::none};
    for (int k = 0; k < 2; k++) {
        std::vector<double> q, lr;
        for (const RdPoint& p : *points[k]) {
            if (std::isinf(p.quality))
                errors[k] = BdError::infinite_quality;
            q.push_back(p.quality);
            lr.push_back(std::log(p.rate));
        }
        std::vector<double> distinct = q;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        if (errors[k] == BdError::none && distinct.size() < 4)
            errors[k] = BdError::too_few_points;
        if (errors[k] == BdError::none) {
            fit_cubic(q, lr, *curves[k]);
            curves[k]->quality = distinct;  // the range the fit covers, for the chart
        }
    }
    for (const BdError e : {BdError::infinite_quality, BdError::too_few_points})
        if (errors[0] == e || errors[1] == e) {
            r.error = e;
            r.anchor = r.test = Interpolant{};
            return r;
        }
    r.low = std::max(r.anchor.quality.front(), r.test.quality.front());
    r.high = std::min(r.anchor.quality.back(), r.test.quality.back());
    if (!(r.low < r.high)) {
        r.error = BdError::no_overlap;
        return r;
    }
    const double mean = (cubic_integral(r.test, r.low, r.high) - cubic_integral(r.anchor, r.low, r.high)) /
                        (r.high - r.low);
    r.bdrate = (std::exp(mean) - 1) * 100;
    return r;
}

}  // namespace

bool method_from_name(std::string_view name, Method& method)
{
    for (const Method m : {Method::av2, Method::awcy, Method::vceg})
        if (name == method_name(m)) {
            method = m;
            return true;
        }
    return false;
}

const char* method_name(Method method)
{
    switch (method) {
    case Method::av2: return "av2";
    case Method::awcy: return "awcy";
    case Method::vceg: return "vceg";
    }
    return "?";
}

const char* bd_error_name(BdError error)
{
    switch (error) {
    case BdError::none: return "";
    case BdError::too_few_points: return "too few points";
    case BdError::non_monotonic: return "non-monotonic";
    case BdError::no_overlap: return "no overlap";
    case BdError::infinite_quality: return "infinite quality";
    case BdError::out_of_range: return "out of range";
    }
    return "?";
}

bool is_vmaf_column(std::string_view metric)
{
    std::string lower(metric);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower == "vmaf" || lower == "vmaf_neg";
}

std::vector<double> pchip_slopes(const std::vector<double>& x, const std::vector<double>& y)
{
    const size_t n = x.size();
    std::vector<double> h(n - 1), m(n - 1), d(n);
    for (size_t k = 0; k + 1 < n; k++) {
        h[k] = x[k + 1] - x[k];
        m[k] = (y[k + 1] - y[k]) / h[k];
    }
    if (n == 2) {
        d[0] = d[1] = m[0];  // a straight line
        return d;
    }
    for (size_t k = 1; k + 1 < n; k++) {
        // Flat where the secants turn or one is flat: the curve keeps the data's shape.
        if (sign_of(m[k - 1]) != sign_of(m[k]) || m[k - 1] == 0 || m[k] == 0) {
            d[k] = 0;
            continue;
        }
        const double w1 = 2 * h[k] + h[k - 1];
        const double w2 = h[k] + 2 * h[k - 1];
        d[k] = (w1 + w2) / (w1 / m[k - 1] + w2 / m[k]);
    }
    d[0] = end_slope(h[0], h[1], m[0], m[1]);
    d[n - 1] = end_slope(h[n - 2], h[n - 3], m[n - 2], m[n - 3]);
    return d;
}

void make_pchip(Interpolant& c)
{
    c.slope = pchip_slopes(c.quality, c.log_rate);
    const size_t intervals = c.quality.size() - 1;
    c.square.resize(intervals);
    c.cube.resize(intervals);
    for (size_t k = 0; k < intervals; k++) {
        const double h = c.quality[k + 1] - c.quality[k];
        const double secant = (c.log_rate[k + 1] - c.log_rate[k]) / h;
        const double bend = c.slope[k] + c.slope[k + 1] - 2 * secant;
        c.square[k] = (secant - c.slope[k]) / h - bend / h;
        c.cube[k] = bend / (h * h);
    }
}

void fit_cubic(const std::vector<double>& x, const std::vector<double>& y, Interpolant& out)
{
    // In u = (x - centre) / scale the columns 1, u, u², u³ are of one size, and Householder
    // reflections solve the least-squares problem without squaring its condition number.
    const size_t n = x.size();
    double lo = x[0], hi = x[0];
    for (const double v : x) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    out.cubic = true;
    out.centre = (lo + hi) / 2;
    out.scale = hi > lo ? (hi - lo) / 2 : 1;
    std::vector<double> a(n * 4), b(y);
    for (size_t i = 0; i < n; i++) {
        const double u = (x[i] - out.centre) / out.scale;
        a[i * 4] = 1;
        for (size_t j = 1; j < 4; j++)
            a[i * 4 + j] = a[i * 4 + j - 1] * u;
    }
    double diagonal[4];
    for (size_t j = 0; j < 4; j++) {
        double norm = 0;
        for (size_t i = j; i < n; i++)
            norm += a[i * 4 + j] * a[i * 4 + j];
        norm = std::sqrt(norm);
        const double alpha = a[j * 4 + j] > 0 ? -norm : norm;
        // v = column below the diagonal, with its first element shifted by -alpha.
        a[j * 4 + j] -= alpha;
        double vv = 0;
        for (size_t i = j; i < n; i++)
            vv += a[i * 4 + j] * a[i * 4 + j];
        diagonal[j] = alpha;
        if (vv == 0)
            continue;
        for (size_t col = j + 1; col < 4; col++) {
            double dot = 0;
            for (size_t i = j; i < n; i++)
                dot += a[i * 4 + j] * a[i * 4 + col];
            const double f = 2 * dot / vv;
            for (size_t i = j; i < n; i++)
                a[i * 4 + col] -= f * a[i * 4 + j];
        }
        double dot = 0;
        for (size_t i = j; i < n; i++)
            dot += a[i * 4 + j] * b[i];
        const double f = 2 * dot / vv;
        for (size_t i = j; i < n; i++)
            b[i] -= f * a[i * 4 + j];
    }
    for (size_t j = 4; j-- > 0;) {
        double s = b[j];
        for (size_t col = j + 1; col < 4; col++)
            s -= a[j * 4 + col] * out.coefficient[col];
        out.coefficient[j] = s / diagonal[j];
    }
}

double interpolant_at(const Interpolant& curve, double quality)
{
    if (curve.cubic) {
        const double u = (quality - curve.centre) / curve.scale;
        const double* c = curve.coefficient;
        return c[0] + u * (c[1] + u * (c[2] + u * c[3]));
    }
    return hermite(curve, interval_of(curve, quality, 0), quality);
}

BdOutcome bd_rate(Method method, bool vmaf_column, const std::vector<RdPoint>& anchor,
                  const std::vector<RdPoint>& test)
{
    BdOutcome r = method == Method::vceg ? vceg(anchor, test)
                                         : av2_or_awcy(method, vmaf_column, anchor, test);
    // Rates many orders of magnitude apart overflow exp(): no number to print.
    if (r.error == BdError::none && !std::isfinite(r.bdrate))
        r.error = BdError::out_of_range;
    return r;
}
