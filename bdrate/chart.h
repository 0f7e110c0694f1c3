// The RD curves of a comparison as one self-contained SVG document.
#pragma once

#include <string>

#include "comparison.h"

// One panel per sequence and metric (sequences down, metrics across): rate on a logarithmic
// axis across, quality up; the anchor's and the test's measured points and the curve the
// method drew through them, the quality range it integrated shaded, the BD-rate or the reason
// there is none written in the panel, and every step down in quality drawn in vermilion.
std::string comparison_svg(const Comparison& c, const std::string& anchor_name,
                           const std::string& test_name);
