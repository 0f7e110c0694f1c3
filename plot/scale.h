// From ratios to the chart's geometry: round-numbered axes, and lines reduced to at most two
// points per pixel column.
#pragma once

#include <cstdint>
#include <vector>

// An axis from lo to hi in steps of step; both ends are whole multiples of step. Labels
// need decimals digits after the point.
struct Axis {
    double lo;
    double hi;
    double step;
    int decimals;
};

// The axis with round ticks (1, 2 or 5 times a power of ten) that covers lo..hi in about
// target steps. A span below min_span is widened around its middle first.
Axis round_axis(double lo, double hi, int target, double min_span);

// Frame numbers for the x axis of a chart of frames 1..frames: multiples of a round step,
// and frame 1.
std::vector<int64_t> frame_ticks(int64_t frames, int target);

// What a line shows: ratios, where IDENTICAL ranks above every other value since it is drawn
// above the axis, or SSIM, where NO_VALUE is a gap in the line.
enum class Measure { psnr, ssim };

// Frames that share one pixel column of the chart, and the lowest and highest value among
// them with the frame each was first seen at (frames count from 0 here). A column whose
// frames have no value at all (only gaps) has NO_VALUE as its lowest and highest.
struct Column {
    int64_t first;
    int64_t last;
    int64_t low_frame;
    int64_t high_frame;
    int32_t low;
    int32_t high;
};

// Reduces one plane of one pair to its columns on a chart of frames frames that is columns
// pixels wide. With no more frames than columns every frame is a column of its own;
// otherwise frame f lies in column f * columns / frames, so that a column holds one frame
// or more and one low or high frame among a million is always kept.
std::vector<Column> reduce_to_columns(const std::vector<int32_t>& values, int64_t frames,
                                      int columns, Measure measure = Measure::psnr);

// Where a column's points go, from 0 (left edge of the plot) to width: the middle of the
// frame's slot, or of the pixel column.
double column_x(const Column& column, int64_t frames, int columns, double width);
