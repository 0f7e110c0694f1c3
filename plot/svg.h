// The chart as one self-contained SVG document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report.h"

// Geometry of the chart, in SVG user units (pixels at 100 %).
constexpr int CHART_WIDTH = 960;
constexpr int PLOT_LEFT = 72;
constexpr int PLOT_WIDTH = 852;  // also the number of pixel columns a line is reduced to
constexpr int PANEL_TOP = 44;
constexpr int PANEL_HEIGHT = 200;
constexpr int PANEL_STEP = 246;  // from one panel's top to the next
constexpr int IDENTICAL_OFFSET = 8;  // the identical level, below the panel's top edge
constexpr int DATA_OFFSET = 26;      // the axis' highest tick, below the panel's top edge
// Lines of at most this many frames get a marker on every frame.
constexpr int MARKER_FRAMES = 120;

// Text for an SVG element or attribute: the XML metacharacters as entities; a byte that is
// not part of valid UTF-8 or a control character XML forbids as the visible text "\xHH".
std::string xml_text(std::string_view bytes);

// The whole chart: a panel each for the ratios of Y, Cb and Cr, and when any pair has SSIM a
// panel each for the SSIM of Y, Cb, Cr and All below them; one line per pair, the legend,
// and a hover title on every pixel column.
std::string render_svg(const std::vector<PlotPair>& pairs);
