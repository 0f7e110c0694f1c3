// A frmcmp report as data, and the parser that reads the tab-separated report one line at a
// time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "values.h"

enum Plane { PLANE_Y, PLANE_CB, PLANE_CR, PLANE_COUNT };
enum SsimPlane { SSIM_Y, SSIM_CB, SSIM_CR, SSIM_ALL, SSIM_COUNT };

// One pair of a report, whichever format it came in: the same pair read from TSV, CSV or
// JSON is the same record, and so draws the same chart.
struct PlotPair {
    std::string heading;                    // "SNR(ref, trg)", the names byte for byte
    std::vector<int32_t> ratios[PLANE_COUNT];  // one per frame, frame 1 first
    std::string avg[PLANE_COUNT];           // as printed: "45.7170", "-nan", "nan"; "" for none
    std::string total[PLANE_COUNT];
    bool has_ssim = false;                   // the report measured SSIM for this pair
    std::vector<int32_t> ssim[SSIM_COUNT];   // as ratios, in millionths; NO_VALUE for none
    std::string avg_ssim[SSIM_COUNT];        // as printed: "0.987654", or "none"
};

enum class ReportState {
    between_pairs, titles, opening, frames, average, total, closing,
    ssim_titles, ssim_opening, ssim_frames, ssim_average, ssim_closing,
    other_table  // the table of a metric the chart does not draw
};

struct ReportParser {
    ReportState state = ReportState::between_pairs;
    int separators = 0;  // in other_table, the "----" lines read so far
};

// Takes one line of a TSV report without its line end (LF; a CR before it is the caller's to
// strip) and adds what it holds to pairs. Returns an empty string, or why the line is not
// where it stands in a frmcmp report. Empty lines between pairs are skipped; a pair's SSIM
// table, when there is one, follows its SNR table.
std::string parse_report_line(ReportParser& parser, std::string_view line,
                              std::vector<PlotPair>& pairs);

// After the last line: an empty string, or why the input ends inside a pair.
std::string finish_report(const ReportParser& parser);

// "SNR(ref, trg)", the heading that names a pair in the legend, for every format.
std::string pair_heading(std::string_view ref, std::string_view trg);
