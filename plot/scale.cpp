// Axis ticks and the reduction of a line to pixel columns.
#include "scale.h"

#include <cmath>

#include "values.h"

namespace {

// 1, 2 or 5 times a power of ten, the smallest at least raw.
double round_step(double raw)
{
    // power is the largest power of ten not above raw, so raw must be positive. For example, raw
    // 3.7 gives power 1 and step 5, and the 1e-9 keeps a raw of 2 that is computed slightly high
    // at 2 rather than 5.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9))
            return m * power;
    return 10.0 * power;
}

// For ratios IDENTICAL outranks every value, so a column that holds an identical frame keeps it as
// its high.
int64_t rank(int32_t value, Measure measure)
{
    return measure == Measure::psnr && value == IDENTICAL ? INT64_MAX : value;
}

}  // namespace

Axis round_axis(double lo, double hi, int target, double min_span)
{
    if (hi - lo < min_span) {
        const double middle = (lo + hi) / 2;
        lo = middle - min_span / 2;
        hi = middle + min_span / 2;
    }
    const double step = round_step((hi - lo) / target);
    Axis axis;
    axis.step = step;
    // Both ends snap outward to multiples of step, and the 1e-9 keeps an end that already sits on
    // a multiple from moving a whole step out.
    axis.lo = std::floor(lo / step + 1e-9) * step;
    axis.hi = std::ceil(hi / step - 1e-9) * step;
    // A step of 0.2 gives 1 decimal, and 0.05 gives 2.
    axis.decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    return axis;
}

std::vector<int64_t> frame_ticks(int64_t frames, int target)
{
    int64_t step = 1;
    // With 100 frames and a target of 8, the raw step is 12.5, which rounds to 20, giving ticks 1,
    // 20, 40, 60, 80 and 100.
    if (frames > target)
        step = int64_t(round_step(double(frames) / target));
    std::vector<int64_t> ticks{1};
    for (int64_t f = step; f <= frames; f += step)
        if (f - 1 >= step / 2 && f > 1)
            ticks.push_back(f);
    return ticks;
}

std::vector<Column> reduce_to_columns(const std::vector<int32_t>& values, int64_t frames,
                                      int columns, Measure measure)
{
    std::vector<Column> out;
    const int64_t n = int64_t(values.size());
    const bool per_frame = frames <= columns;
    int64_t current = -1;
    for (int64_t f = 0; f < n; f++) {
        // Frame 3 of 2000 on 852 columns lands in column 3 * 852 / 2000 = 1.
        const int64_t column = per_frame ? f : f * columns / frames;
        const int32_t r = values[size_t(f)];
        if (column != current) {
            // A column is opened even on NO_VALUE, so a column of gaps only keeps NO_VALUE as its
            // low and high.
            out.push_back(Column{f, f, f, f, r, r});
            current = column;
            continue;
        }
        Column& c = out.back();
        c.last = f;
        if (r == NO_VALUE)
            continue;
        // A column opened on a gap takes its first real value as both ends, but keeps its first
        // frame.
        if (c.low == NO_VALUE) {
            c = Column{c.first, f, f, f, r, r};
            continue;
        }
        if (rank(r, measure) < rank(c.low, measure)) {
            c.low = r;
            c.low_frame = f;
        }
        if (rank(r, measure) > rank(c.high, measure)) {
            c.high = r;
            c.high_frame = f;
        }
    }
    return out;
}

double column_x(const Column& column, int64_t frames, int columns, double width)
{
    if (frames <= columns)
        return (double(column.first) + 0.5) * width / double(frames);
    const int64_t index = column.first * columns / frames;
    return (double(index) + 0.5) * width / columns;
}
