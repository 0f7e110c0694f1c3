// A frmcmp report as data, and the parser that reads it one line at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Ratios are kept as the report prints them, in ten-thousandths of a decibel: nothing is
// rounded, and a million frames of three planes take 12 MB.
constexpr int32_t IDENTICAL = 999900;  // 99.9900, what frmcmp prints for a plane without error

enum Plane { PLANE_Y, PLANE_CB, PLANE_CR, PLANE_COUNT };

struct PlotPair {
    std::string heading;                    // the "SNR(ref, trg)" line, byte for byte
    std::vector<int32_t> ratios[PLANE_COUNT];  // one per frame, frame 1 first
    std::string avg[PLANE_COUNT];           // as printed: "45.7170", "-nan", "nan"
    std::string total[PLANE_COUNT];
};

enum class ReportState { between_pairs, titles, opening, frames, average, total, closing };

struct ReportParser {
    ReportState state = ReportState::between_pairs;
};

// Takes one line without its line end (LF; a CR before it is the caller's to strip) and adds
// what it holds to pairs. Returns an empty string, or why the line is not where it stands
// in a frmcmp report. Empty lines between pairs are skipped.
std::string parse_report_line(ReportParser& parser, std::string_view line,
                              std::vector<PlotPair>& pairs);

// After the last line: an empty string, or why the input ends inside a pair.
std::string finish_report(const ReportParser& parser);

// "45.1234" from 451234; the inverse of the report's "%.4f".
std::string ratio_text(int32_t ratio);
