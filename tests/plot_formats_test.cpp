// frmcmp-plot's readers of the three report formats in process: the same pairs written as
// TSV, CSV and JSON read back as the same data and draw the same chart; the format is told per
// input; each reader names the first thing that does not fit; the strict number readers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plot_text.h"
#include "input.h"
#include "report.h"
#include "svg.h"
#include "values.h"

namespace {

// Reads text as a report called "r".
std::string read_text_r(const std::string& text, std::vector<PlotPair>& pairs)
{
    // The name "r" is what every expected error below carries before its line number, as in "error
    // - r:3: ...". An empty string back means the whole text read without error, and the pairs
    // read are appended to pairs.
    return read_text(text, pairs, "r");
}


// A pair to write in every format. Names are given raw (the bytes of the path) and as the
// inside of a JSON string, escaped as frmcmp escapes them.
struct SamplePair {
    // Raw names go into TSV headings as they are, and into CSV through csv_field. The *_json forms
    // are pasted between quotes by json_of unchanged, so they must already be escaped.
    std::string ref, trg;
    std::string ref_json, trg_json;
    // One entry per frame, indexed by plane. For example, 400000 is 40.0000 dB. An empty vector
    // makes a pair without frames, whose averages each writer prints in its own way.
    std::vector<std::array<int32_t, PLANE_COUNT>> ratios;  // ten-thousandths of a dB
    // Read by tsv_of and json_of only. csv_of instead takes one flag for the whole report, since a
    // CSV header has the SSIM columns for every row or for none.
    bool with_ssim = false;
    // Filled frame for frame alongside ratios. Each writer indexes ssim[i] with the same i as
    // ratios[i], so both vectors must be the same length whenever with_ssim is set.
    std::vector<std::array<int32_t, SSIM_COUNT>> ssim;     // millionths, or NO_VALUE
    // tsv_of skips such a pair entirely. csv_of writes it as a summary row holding only the names
    // and the error, and json_of writes a null format and summary with an error string.
    bool never_started = false;  // failed before it was measured: in CSV and JSON only
};

// A missing SSIM is the word "none" in a TSV cell. CSV writes an empty field instead, and JSON
// writes null.
std::string ssim_or_none(int32_t v)
{
    return v == NO_VALUE ? "none" : ssim_text(v);
}

// The plane's average SSIM as the report prints it, "none" when no frame has one.
std::string avg_ssim_of(const SamplePair& p, int k)
{
    // Only frames that have a value count toward the average. For pairs[3] the Cb column is
    // NO_VALUE on all 12 frames, so n stays 0 and the plane's average is "none". Integer division
    // truncates, and every writer uses this same function, so the formats agree.
    int64_t sum = 0, n = 0;
    for (const auto& f : p.ssim)
        if (f[size_t(k)] != NO_VALUE) {
            sum += f[size_t(k)];
            n++;
        }
    return n == 0 ? "none" : ssim_text(int32_t(sum / n));
}

std::string avg_of(const SamplePair& p, int plane)
{
    // Precondition: the pair has frames, because the sum is divided by ratios.size(). Every caller
    // in this file checks ratios.empty() first. For pairs[3], Y sums 300000 through 300011 to
    // 3600066, and dividing by 12 gives 300005, which is 30.0005 dB.
    int64_t sum = 0;
    for (const auto& f : p.ratios)
        sum += f[size_t(plane)];
    return ratio_text(int32_t(sum / int64_t(p.ratios.size())));
}

std::string tsv_of(const std::vector<SamplePair>& pairs)
{
    // The layout mirrors frmcmp's TSV: per pair, an SNR table with frame, avg and total lines,
    // then an SSIM table only when with_ssim is set.
    std::string out;
    char line[128];
    for (const SamplePair& p : pairs) {
        // A TSV report has no form for a pair that failed before it was measured. This is why the
        // TSV read in EveryFormatGivesTheSamePairs yields three pairs from four.
        if (p.never_started)
            continue;
        out += "SNR(" + p.ref + ", " + p.trg + ")\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n";
        for (size_t i = 0; i < p.ratios.size(); i++) {
            // Frame numbers start at 1, right-aligned by %5d, so frame 1 is "    1".
            // SsimTableBelongsToItsPair searches for that exact text. The 128-byte buffer holds a
            // number and three ratios.
            std::snprintf(line, sizeof line, "%5d\t%s\t%s\t%s\n", int(i + 1), ratio_text(p.ratios[i][0]).c_str(),
                          ratio_text(p.ratios[i][1]).c_str(), ratio_text(p.ratios[i][2]).c_str());
            out += line;
        }
        out += "----\navg";
        for (int plane = 0; plane < PLANE_COUNT; plane++) {
            out += "\t";
            // A pair without frames gets "-nan" in each avg column. avg_of is not called for it,
            // so nothing divides by zero.
            out += p.ratios.empty() ? std::string("-nan") : avg_of(p, plane);
        }
        // The totals are the same fixed text in every writer, so the total comparison across
        // formats is exact.
        out += "\ntotal\t44.0000\t44.0000\t44.0000\n----\n\n";
        if (!p.with_ssim)
            continue;
        out += "SSIM(" + p.ref + ", " + p.trg + ")\nfrm\tY SSIM\tCb SSIM\tCr SSIM\tAll SSIM\tAll dB\n----\n";
        for (size_t i = 0; i < p.ssim.size(); i++) {
            std::snprintf(line, sizeof line, "%5d", int(i + 1));
            out += line;
            for (const int32_t v : p.ssim[i]) {
                out += "\t";
                out += ssim_or_none(v);
            }
            // The All dB column is fixed text too. It is "none" exactly when the frame's All SSIM
            // is missing.
            out += p.ssim[i][SSIM_ALL] == NO_VALUE ? "\tnone\n" : "\t19.5432\n";
        }
        out += "----\navg";
        for (int k = 0; k < SSIM_COUNT; k++) {
            out += "\t";
            out += avg_ssim_of(p, k);
        }
        // The avg line ends with the same fixed All dB value. "----" closes the table, and the
        // empty line separates this pair from the next heading.
        out += "\t19.5432\n----\n\n";
    }
    return out;
}

// A CSV field, quoted when it holds a comma, a double quote, CR or LF.
std::string csv_field(const std::string& s)
{
    // A tab or non-ASCII bytes alone need no quoting. Pair 0's target is quoted because of its
    // comma and double quotes, and each inner double quote is doubled.
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (const char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Thirty-three columns, which is the count the "expected 33 fields" errors name. Frame rows fill
// the first 14, and summary rows fill the names, format and columns from frames on.
const char* const CSV_HEADER =
    "kind,ref,trg,width,height,pix_fmt,peak,frame,psnr_y,psnr_cb,psnr_cr,mse_y,mse_cb,mse_cr,"
    "frames,avg_psnr_y,avg_psnr_cb,avg_psnr_cr,total_psnr_y,total_psnr_cb,total_psnr_cr,psnr_yuv,"
    "min_psnr_y,min_frame_y,min_psnr_cb,min_frame_cb,min_psnr_cr,min_frame_cr,longer,"
    "extra_frames,partial_ref,partial_trg,error\n";
// Forty-one columns. The four per-frame SSIM columns follow mse_cr, and the four averages follow
// min_frame_cr.
const char* const CSV_HEADER_SSIM =
    "kind,ref,trg,width,height,pix_fmt,peak,frame,psnr_y,psnr_cb,psnr_cr,mse_y,mse_cb,mse_cr,"
    "ssim_y,ssim_cb,ssim_cr,ssim_all,frames,avg_psnr_y,avg_psnr_cb,avg_psnr_cr,total_psnr_y,"
    "total_psnr_cb,total_psnr_cr,psnr_yuv,min_psnr_y,min_frame_y,min_psnr_cb,min_frame_cb,"
    "min_psnr_cr,min_frame_cr,avg_ssim_y,avg_ssim_cb,avg_ssim_cr,avg_ssim_all,longer,"
    "extra_frames,partial_ref,partial_trg,error\n";

// One report of pairs, all with SSIM or all without (as one run of frmcmp writes them).
std::string csv_of(const std::vector<SamplePair>& pairs, bool ssim)
{
    std::string out = ssim ? CSV_HEADER_SSIM : CSV_HEADER;
    for (const SamplePair& p : pairs) {
        const std::string names = csv_field(p.ref) + "," + csv_field(p.trg);
        if (p.never_started) {
            // A failed pair has only kind, ref, trg and error. With 33 columns that leaves 29
            // empty fields between trg and error, which is 30 commas. With 41 columns it is 37
            // empty fields and 38 commas.
            out += "summary," + names + std::string(ssim ? 38 : 30, ',') +
                   csv_field("error - failed on _open(" + p.ref + ") [ref]") + "\n";
            continue;
        }
        // The four format fields are the same on every row of a pair. The readers below treat a
        // row with other names or another format as belonging to another pair.
        const std::string format = names + ",352,288,yuv420p,255,";
        for (size_t i = 0; i < p.ratios.size(); i++) {
            out += "frame," + format + std::to_string(i + 1);
            for (const int32_t r : p.ratios[i]) {
                out += ",";
                out += ratio_text(r);
            }
            // The mse fields are fixed values. EveryFormatGivesTheSamePairs never compares them,
            // so they need not match the mse values json_of writes.
            out += ",1,128,0.0001";
            for (size_t k = 0; ssim && k < p.ssim[i].size(); k++) {
                out += ",";
                out += p.ssim[i][k] == NO_VALUE ? std::string() : ssim_text(p.ssim[i][k]);
            }
            // The commas leave every column after mse_cr empty, or after ssim_all when SSIM is
            // present: 19 fields for 33 columns (33 − 14), or 23 for 41 (41 − 18).
            out += std::string(ssim ? 23 : 19, ',') + "\n";
        }
        // After the peak come 7 empty fields (frame, three ratios, three mse values) before
        // frames, or 11 when the four per-frame SSIM fields are also there.
        out += "summary," + format + std::string(ssim ? 11 : 7, ',') + std::to_string(p.ratios.size());
        for (int plane = 0; plane < PLANE_COUNT; plane++) {
            out += ",";
            out += p.ratios.empty() ? std::string() : avg_of(p, plane);
        }
        // Total and YUV ratios use the same fixed values that tsv_of and json_of write.
        out += ",44.0000,44.0000,44.0000,40.1234";
        // Six min fields: a ratio and a frame number per plane. They are left empty for a pair
        // without frames. The frame numbers 3, 1 and 2 match the "n" values json_of writes.
        out += p.ratios.empty() ? ",,,,,," : ",38.5884,3,27.0587,1,45.0000,2";
        for (int k = 0; ssim && k < SSIM_COUNT; k++) {
            out += ",";
            // An average of "none" is written as an empty CSV field.
            out += avg_ssim_of(p, k) == "none" ? std::string() : avg_ssim_of(p, k);
        }
        // The left-over columns are longer=trg, extra_frames=2, partial_ref=no and
        // partial_trg=unknown, followed by an empty error. They match the left_over object json_of
        // writes, where unknown is null.
        out += ",trg,2,no,unknown,\n";
    }
    return out;
}

std::string json_of(const std::vector<SamplePair>& pairs)
{
    // Names are spliced in raw as ref_json and trg_json, so escaping is entirely up to the sample
    // data.
    std::string out = "{\"frmcmp\": \"1.1\", \"pairs\": [";
    for (size_t n = 0; n < pairs.size(); n++) {
        const SamplePair& p = pairs[n];
        // Pairs are separated by a comma and a newline, so each pair's text starts on a line of
        // its own.
        out += n ? ",\n" : "\n";
        out += "{\"ref\": \"" + p.ref_json + "\", \"trg\": \"" + p.trg_json + "\",\n";
        if (p.never_started) {
            // A failed pair has a null format and summary, an empty frames array and an error
            // string. The JSON reader refuses a pair with any other mix.
            out += " \"format\": null, \"frames\": [], \"summary\": null, \"error\": \"error - failed on _open(" +
                   p.ref_json + ") [ref]\"}";
            continue;
        }
        out += " \"format\": {\"width\": 352, \"height\": 288, \"pix_fmt\": \"yuv420p\", \"peak\": 255},\n"
               " \"frames\": [";
        for (size_t i = 0; i < p.ratios.size(); i++) {
            out += i ? ",\n  " : "\n  ";
            out += "{\"n\": " + std::to_string(i + 1) + ", \"psnr\": {\"y\": " + ratio_text(p.ratios[i][0]) +
                   ", \"cb\": " + ratio_text(p.ratios[i][1]) + ", \"cr\": " + ratio_text(p.ratios[i][2]) +
                   "}, \"mse\": {\"y\": 1, \"cb\": 128, \"cr\": 1.0000000000000001e-05}";
            if (p.with_ssim) {
                out += ", \"ssim\": {";
                // The keys are taken by the SSIM index k, so their order must follow the SSIM_
                // indices. A missing value is null rather than a number.
                const char* keys[] = {"y", "cb", "cr", "all"};
                for (int k = 0; k < SSIM_COUNT; k++) {
                    const int32_t v = p.ssim[i][size_t(k)];
                    out += std::string(k ? ", " : "") + "\"" + keys[k] + "\": " + (v == NO_VALUE ? "null" : ssim_text(v));
                }
                out += "}";
            }
            out += "}";
        }
        out += "],\n \"summary\": {\"frames\": " + std::to_string(p.ratios.size()) + ", \"avg_psnr\": {";
        // The same keys serve the planes. Only the first PLANE_COUNT keys are used there, and
        // "all" is only reached by the SSIM loops.
        const char* keys[] = {"y", "cb", "cr", "all"};
        for (int plane = 0; plane < PLANE_COUNT; plane++)
            out += std::string(plane ? ", " : "") + "\"" + keys[plane] + "\": " + (p.ratios.empty() ? "null" : avg_of(p, plane));
        out += "},\n  \"total_psnr\": {\"y\": 44.0000, \"cb\": 44.0000, \"cr\": 44.0000}, \"psnr_yuv\": 40.1234,\n"
               "  \"min_psnr\": ";
        // For a pair without frames, Y is an object of nulls while Cb and Cr are bare nulls, so
        // the reader is exercised on both null shapes in one report.
        out += p.ratios.empty() ? "{\"y\": {\"psnr\": null, \"n\": null}, \"cb\": null, \"cr\": null}"
                                : "{\"y\": {\"psnr\": 38.5884, \"n\": 3}, \"cb\": {\"psnr\": 27.0587, \"n\": 1}, "
                                  "\"cr\": {\"psnr\": 45.0000, \"n\": 2}}";
        out += ",\n  \"left_over\": {\"longer\": \"trg\", \"frames\": 2, \"partial_ref\": false, \"partial_trg\": null}";
        if (p.with_ssim) {
            // avg_ssim is written only with SSIM. JSON reports frames with "ssim" and a summary
            // without "avg_ssim" as an error.
            out += ", \"avg_ssim\": {";
            for (int k = 0; k < SSIM_COUNT; k++) {
                const std::string v = avg_ssim_of(p, k);
                out += std::string(k ? ", " : "") + "\"" + keys[k] + "\": " + (v == "none" ? "null" : v);
            }
            out += "}";
        }
        out += "},\n \"error\": null}";
    }
    // The array and the report object are closed with a trailing newline, so two reports can
    // follow each other in one input.
    return out + "]}\n";
}

// Pairs with the cases that matter: identical planes, negative ratios, a pair without frames,
// a pair that never started, names that need quoting or escaping (a comma, a quote, a tab,
// UTF-8, a byte that is not UTF-8), and with SSIM, values that do not exist.
std::vector<SamplePair> sample_pairs(bool ssim)
{
    // Pair 0 has 30 frames and awkward names, pair 1 no frames, pair 2 never started, and pair 3
    // has 12 frames with Cb and Cr SSIM always missing.
    std::vector<SamplePair> pairs(4);
    pairs[0].ref = "ref.yuv";
    pairs[0].trg = "enc \"q,1\"\tcaf\xC3\xA9\xFF.yuv";
    pairs[0].ref_json = "ref.yuv";
    pairs[0].trg_json = "enc \\\"q,1\\\"\\tcaf\xC3\xA9\\udcff.yuv";
    for (int i = 0; i < 30; i++) {
        // Cb is IDENTICAL on frames where i % 7 == 3 (i = 3, 10, 17, 24). Cr starts at −1.5000 dB
        // and rises by 0.0001 per frame, so negative ratios are covered.
        pairs[0].ratios.push_back({400000 + i * 1234, i % 7 == 3 ? IDENTICAL : 450000 - i * 99, -15000 + i});
        pairs[0].ssim.push_back({990000 - i * 100, i % 5 == 0 ? NO_VALUE : 999900, 1000000, i == 4 ? -12345 : 995000});
    }
    pairs[1].ref = pairs[1].ref_json = "ref.yuv";
    pairs[1].trg = pairs[1].trg_json = "empty.yuv";
    pairs[2].ref = "missing\\.yuv";
    // A backslash in the name is doubled in its JSON form.
    pairs[2].ref_json = "missing\\\\.yuv";
    pairs[2].trg = pairs[2].trg_json = "b.yuv";
    pairs[2].never_started = true;
    pairs[3].ref = pairs[3].ref_json = "a.yuv";
    pairs[3].trg = pairs[3].trg_json = "tiny.yuv";
    for (int i = 0; i < 12; i++) {
        pairs[3].ratios.push_back({300000 + i, 310000, 320000});
        pairs[3].ssim.push_back({950000 + i, NO_VALUE, NO_VALUE, 950000});
    }
    // The flag is set after filling, so the same frames serve both the report with SSIM and the
    // one without.
    for (SamplePair& p : pairs)
        p.with_ssim = ssim;
    return pairs;
}

// Rule: whichever format a report comes in, its pairs are the same data and draw the same
// chart, with SSIM and without.
TEST(PlotFormats, EveryFormatGivesTheSamePairs)
{
    for (const bool ssim : {false, true}) {
        const std::vector<SamplePair> sample = sample_pairs(ssim);
        std::vector<PlotPair> tsv, csv, json;
        ASSERT_EQ(read_text_r(tsv_of(sample), tsv), "") << ssim;
        ASSERT_EQ(read_text_r(csv_of(sample, ssim), csv), "") << ssim;
        ASSERT_EQ(read_text_r(json_of(sample), json), "") << ssim;
        // tsv[1] is the pair without frames, and tsv[2] is pairs[3], because the failed pair is
        // missing from the TSV read.
        ASSERT_EQ(tsv.size(), 3u);  // the pair that never started is left out
        EXPECT_EQ(tsv[0].heading, "SNR(ref.yuv, enc \"q,1\"\tcaf\xC3\xA9\xFF.yuv)");
        EXPECT_EQ(tsv[1].ratios[PLANE_Y].size(), 0u);
        EXPECT_EQ(tsv[2].heading, "SNR(a.yuv, tiny.yuv)");
        // TSV is the reference, and CSV and JSON are each compared with it field by field. The SVG
        // comparison at the end then shows that equal data draws the same chart.
        for (const std::vector<PlotPair>* other : {&csv, &json}) {
            const char* name = other == &csv ? "csv" : "json";
            ASSERT_EQ(other->size(), tsv.size()) << name;
            for (size_t p = 0; p < tsv.size(); p++) {
                const PlotPair& a = tsv[p];
                const PlotPair& b = (*other)[p];
                EXPECT_EQ(a.heading, b.heading) << name << p;
                EXPECT_EQ(a.has_ssim, ssim) << name << p;
                EXPECT_EQ(b.has_ssim, ssim) << name << p;
                for (int plane = 0; plane < PLANE_COUNT; plane++) {
                    EXPECT_EQ(a.ratios[plane], b.ratios[plane]) << name << p << plane;
                    EXPECT_EQ(a.total[plane], b.total[plane]) << name << p << plane;
                    // A pair without frames writes its average differently in each format ("-nan",
                    // an empty field, null), so averages are compared only for planes with frames.
                    if (!a.ratios[plane].empty()) {
                        EXPECT_EQ(a.avg[plane], b.avg[plane]) << name << p << plane;
                    }
                }
                for (int k = 0; k < SSIM_COUNT; k++) {
                    EXPECT_EQ(a.ssim[k], b.ssim[k]) << name << p << k;
                    EXPECT_EQ(a.avg_ssim[k], b.avg_ssim[k]) << name << p << k;
                }
            }
            EXPECT_EQ(render_svg(tsv), render_svg(*other)) << name;
        }
        if (ssim) {
            EXPECT_EQ(tsv[0].ssim[SSIM_CB][0], NO_VALUE);
            EXPECT_EQ(tsv[0].ssim[SSIM_CR][0], 1000000);
            EXPECT_EQ(tsv[0].ssim[SSIM_ALL][4], -12345);
            // tsv[2] is pairs[3], whose Cb SSIM is NO_VALUE on every frame.
            EXPECT_EQ(tsv[2].avg_ssim[SSIM_CB], "none");
        }
    }
    // Reports follow one another in one input, as reports appended to one file do: another
    // CSV header (with SSIM or without) or another JSON document.
    const std::vector<SamplePair> plain = sample_pairs(false), with_ssim = sample_pairs(true);
    std::vector<PlotPair> csv, json;
    // The second header starts a new report, this time with SSIM. The failed pair is dropped from
    // CSV too, so each report gives three pairs: csv[2] is the last of the plain report and csv[3]
    // the first of the SSIM one.
    ASSERT_EQ(read_text_r(csv_of(plain, false) + csv_of(with_ssim, true), csv), "");
    // Only white space separates the two JSON documents.
    ASSERT_EQ(read_text_r(json_of(plain) + " \n" + json_of(with_ssim), json), "");
    ASSERT_EQ(csv.size(), 6u);
    ASSERT_EQ(json.size(), 6u);
    EXPECT_FALSE(csv[2].has_ssim);
    EXPECT_TRUE(csv[3].has_ssim);
    EXPECT_EQ(render_svg(csv), render_svg(json));

    // Line breaks in a name, which a TSV report cannot hold, come back from CSV and JSON.
    SamplePair broken = plain[3];
    // CR and LF force csv_field to quote the name. In JSON they become the \r and \n escapes.
    broken.ref = "a\r\nb\n.yuv";
    broken.ref_json = "a\\r\\nb\\n.yuv";
    csv.clear();
    json.clear();
    ASSERT_EQ(read_text_r(csv_of({broken}, false), csv), "");
    ASSERT_EQ(read_text_r(json_of({broken}), json), "");
    EXPECT_EQ(csv.at(0).heading, "SNR(a\r\nb\n.yuv, tiny.yuv)");
    EXPECT_EQ(json.at(0).heading, csv[0].heading);
}

// Rule: CRLF line ends, and JSON laid out any other way, read as the same pairs.
TEST(PlotFormats, LayoutIsNotPartOfTheFormat)
{
    const std::vector<SamplePair> sample = sample_pairs(true);
    std::vector<PlotPair> lf, crlf, dense, loose;
    ASSERT_EQ(read_text_r(csv_of(sample, true), lf), "");
    // Every LF gets a CR before it, including the LF that ends the header line.
    std::string text = csv_of(sample, true), crlf_text;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n')
            crlf_text += '\r';
        crlf_text += text[i];
    }
    ASSERT_EQ(read_text_r(crlf_text, crlf), "");
    EXPECT_EQ(render_svg(lf), render_svg(crlf));

    const std::string json = json_of(sample);
    std::string no_space, spaced;
    // in_string stops spaces, newlines and added breaks from touching string contents. Checking
    // only the byte before a quote is enough here because no sample string ends in an escaped
    // backslash.
    bool in_string = false;
    for (size_t i = 0; i < json.size(); i++) {
        const char c = json[i];
        if (c == '"' && (i == 0 || json[i - 1] != '\\'))
            in_string = !in_string;
        // Dropping spaces and LFs outside strings gives the densest layout. spaced then adds CR,
        // LF, a tab and spaces after each comma, colon and opening bracket.
        if (!in_string && (c == ' ' || c == '\n'))
            continue;
        no_space += c;
        spaced += c;
        if (!in_string && (c == ',' || c == ':' || c == '{' || c == '['))
            spaced += "\r\n\t  ";
    }
    ASSERT_EQ(read_text_r(no_space, dense), "");
    ASSERT_EQ(read_text_r("\n \t\r\n" + spaced, loose), "");
    EXPECT_EQ(render_svg(lf), render_svg(dense));
    EXPECT_EQ(render_svg(lf), render_svg(loose));

    // Members in another order, and numbers written otherwise but equal.
    std::vector<PlotPair> pairs;
    // Members come in reverse order, and the numbers use exponents: 4.25e1 and 425e-1 are 42.5,
    // and 0.45e2 is 45. min_psnr is null, left_over holds nulls, and the format is 10-bit with
    // peak 1020.
    ASSERT_EQ(read_text_r("{\"pairs\": [{\"error\": null, \"frames\": [{\"mse\": {\"cr\": 0, \"cb\": 0, \"y\": 0}, "
                        "\"psnr\": {\"cr\": 4.25e1, \"y\": 48.13, \"cb\": 0.45e2}, \"n\": 1}], \"summary\": "
                        "{\"left_over\": {\"partial_trg\": true, \"partial_ref\": null, \"frames\": null, "
                        "\"longer\": \"unknown\"}, \"min_psnr\": null, \"psnr_yuv\": 45, \"total_psnr\": "
                        "{\"y\": 48.13, \"cb\": 45, \"cr\": 42.5}, \"avg_psnr\": {\"y\": 48.13, \"cb\": 45.0000, "
                        "\"cr\": 425e-1}, \"frames\": 1}, \"format\": {\"peak\": 1020, \"pix_fmt\": \"yuv444p10le\", "
                        "\"height\": 2, \"width\": 2}, \"trg\": \"b\", \"ref\": \"a\"}], \"frmcmp\": \"1.1\"}",
                        pairs),
              "");
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].heading, "SNR(a, b)");
    // 48.13 dB is 481300 ten-thousandths. Trailing zeros need not be written.
    EXPECT_EQ(pairs[0].ratios[PLANE_Y][0], 481300);
    EXPECT_EQ(pairs[0].ratios[PLANE_CB][0], 450000);
    EXPECT_EQ(pairs[0].ratios[PLANE_CR][0], 425000);
    EXPECT_EQ(pairs[0].avg[PLANE_Y], "48.1300");   // made "%.4f"
    EXPECT_EQ(pairs[0].avg[PLANE_CB], "45.0000");  // kept as printed
    EXPECT_EQ(pairs[0].total[PLANE_CR], "42.5000");
}

// One input, with the error and the pair count it must give. The what text names the case in
// failure messages.
struct KindCase {
    const char* what;
    std::string text;
    std::string error;
    size_t pairs;
};

// Rule: CSV is a first line that starts with "kind,", JSON a first byte other than white
// space that is '{', and anything else TSV; white space before a TSV report's first pair is
// refused where TSV refuses it, whatever follows.
TEST(PlotFormats, TellsTheFormatOfEachInput)
{
    // Each format holds the same single pair, pairs[3], so the expected count is 1 whichever
    // format is read.
    const std::string tsv = tsv_of({sample_pairs(false)[3]});
    const std::string csv = csv_of({sample_pairs(false)[3]}, false);
    const std::string json = json_of({sample_pairs(false)[3]});
    const std::string heading = "error - r:3: expected a pair heading \"SNR(ref, trg)\"";
    const std::vector<KindCase> cases = {
        {"TSV", tsv, "", 1},
        {"TSV after empty lines", "\n\r\n\n" + tsv, "", 1},
        {"CSV", csv, "", 1},
        {"JSON", json, "", 1},
        {"JSON after white space", " \t\r\n\n  \r\n" + json, "", 1},
        {"a megabyte of empty lines, then JSON", std::string(size_t(1) << 20, '\n') + json, "", 1},
        {"a megabyte of empty lines, then TSV", std::string(size_t(1) << 20, '\n') + tsv, "", 1},
        {"CSV after an empty line is not CSV", "\n" + csv, "error - r:2: expected a pair heading \"SNR(ref, trg)\"", 0},
        {"TSV after a line of spaces", "\n\n  \n" + tsv, heading, 0},
        {"TSV after a lone CR", "\n\n\r\r\n" + tsv, heading, 0},
        {"TSV after a tab on its line", "\n\n\t" + tsv, heading, 0},
        {"a line of spaces and nothing else", "\n\n  ", heading, 0},
        {"white space that ends the input", "\n\r\n\r", "", 0},
        {"nothing", "", "", 0},
        {"a JSON array", "[" + json + "]", "error - r:1: expected a pair heading \"SNR(ref, trg)\"", 0},
        {"\"kind\" without its comma", "kind\n", "error - r:1: expected a pair heading \"SNR(ref, trg)\"", 0},
    };
    // The pair count is checked too, so a case that errors must leave no pairs from a partial
    // read.
    for (const KindCase& c : cases) {
        std::vector<PlotPair> pairs;
        EXPECT_EQ(read_text_r(c.text, pairs), c.error) << c.what;
        EXPECT_EQ(pairs.size(), c.pairs) << c.what;
    }
}

struct BadCase {
    const char* what;
    std::string text;
    std::string error;
};

// Only the error text is checked here. The pairs read before the error are not looked at.
void expect_errors(const std::vector<BadCase>& cases)
{
    for (const BadCase& c : cases) {
        std::vector<PlotPair> pairs;
        EXPECT_EQ(read_text_r(c.text, pairs), c.error) << c.what;
    }
}

// A CSV report without SSIM of one pair: frame rows, then the summary row.
std::string csv_frame(int n, const std::string& psnr_y = "40.0000", const std::string& tail = "")
{
    return "frame,a,b,2,2,yuv420p,255," + std::to_string(n) + "," + psnr_y + ",41.0000,42.0000,1,2,3" +
           std::string(19, ',') + tail + "\n";
}

// After "255" come eight commas, leaving the 7 empty frame-only fields before frames. The min
// frames are all 1, so the "40.0000,1," searched for below is min_psnr_y and min_frame_y.
std::string csv_summary(int frames, const std::string& avg_y = "40.0000", const std::string& longer = "trg")
{
    return "summary,a,b,2,2,yuv420p,255,,,,,,,," + std::to_string(frames) + "," + avg_y +
           ",41.0000,42.0000,40.0000,41.0000,42.0000,40.5000,40.0000,1,41.0000,1,42.0000,1," + longer +
           ",2,no,unknown,\n";
}

// Rule: the first CSV record or field that does not fit is named with its line, and the column
// it belongs to.
TEST(PlotCsv, NamesTheFirstFieldThatDoesNotFit)
{
    const std::string h = CSV_HEADER;
    const std::string good = h + csv_frame(1) + csv_frame(2) + csv_summary(2);
    // ssim_cb is 1.000001, past the SSIM range. ssim_cr is empty, which CSV uses for a missing
    // SSIM, so the error names ssim_cb.
    const std::string ssim_row =
        "frame,a,b,2,2,yuv420p,255,1,40.0000,41.0000,42.0000,1,2,3,0.990000,1.000001,,0.5" + std::string(23, ',') + "\n";
    expect_errors({
        {"a column renamed", "kind,ref,trg,width\n", "error - r:1: expected the header line of a frmcmp CSV report"},
        {"the SSIM columns in the wrong place",
         std::string(CSV_HEADER).replace(h.size() - 1, 1, ",ssim_y,ssim_cb,ssim_cr,ssim_all\n"),
         "error - r:1: expected the header line of a frmcmp CSV report"},
        {"a field too few", h + csv_frame(1).substr(1 + csv_frame(1).find(',')),
         "error - r:2: expected 33 fields, found 32"},
        {"a kind of row frmcmp does not write", h + "total" + csv_frame(1).substr(5),
         "error - r:2: kind: expected frame or summary"},
        {"a field too many", h + csv_frame(1, "40.0000", ","), "error - r:2: expected 33 fields, found 34"},
        {"an empty line", good + "\n", "error - r:5: expected 33 fields, found 1"},
        {"a ratio with three decimals", h + csv_frame(1, "40.000"),
         "error - r:2: psnr_y: expected a ratio in dB with four decimals"},
        {"a ratio missing in a frame row", h + csv_frame(1, ""), "error - r:2: psnr_y: expected a value"},
        {"a summary column filled in a frame row", h + csv_frame(1, "40.0000", "x"),
         "error - r:2: error: expected an empty field"},
        {"an unknown word", h + csv_frame(1) + csv_summary(1, "40.0000", "both"),
         "error - r:3: longer: expected ref, trg, neither or unknown"},
        {"a frame left out", h + csv_frame(1) + csv_frame(3), "error - r:3: frame 3 where frame 2 was expected"},
        {"frames numbered from 0", h + csv_frame(0), "error - r:2: frame: expected a frame number from 1"},
        {"the lowest ratio at frame 0",
         h + csv_frame(1) + std::string(csv_summary(1)).replace(csv_summary(1).find("40.0000,1,"), 10, "40.0000,0,"),
         "error - r:3: min_frame_y: expected a frame number from 1"},
        {"frames counted wrong", h + csv_frame(1) + csv_summary(2),
         "error - r:3: frames: the summary counts 2 frames, the rows 1"},
        {"a frame of another pair before the summary",
         h + csv_frame(1) + "frame,a,c" + csv_frame(2).substr(9) + csv_summary(2),
         "error - r:3: a row of another pair before the summary row of the pair begun on line 2"},
        {"a summary of another format",
         h + csv_frame(1) + std::string(csv_summary(1)).replace(csv_summary(1).find("yuv420p"), 7, "yuv444p"),
         "error - r:3: a row of another pair before the summary row of the pair begun on line 2"},
        {"a header inside a pair", h + csv_frame(1) + h,
         "error - r:3: a row of another pair before the summary row of the pair begun on line 2"},
        {"the report cut before a pair's summary", h + csv_frame(1) + csv_frame(2),
         "error - r:3: the report ends inside a pair"},
        {"a quote inside a field without quotes", h + "frame,a\"b" + csv_frame(1).substr(7),
         "error - r:2: a double quote inside a field without quotes"},
        {"text after a closing quote", h + "frame,\"a\"b" + csv_frame(1).substr(7),
         "error - r:2: expected a comma or the line end after a closing quote"},
        {"a quoted field never closed", h + "frame,\"a\n\nb,c\n", "error - r:5: the report ends inside a quoted field"},
        {"a CR alone", h + "frame,a\rb" + csv_frame(1).substr(7), "error - r:2: a carriage return inside a field"},
        {"a field on the third line of its record",
         h + "frame,\"a\nb\nc\",b,2,2,yuv420p,255,1,40.0000,41.0000,42.0000,1,2,-3" + std::string(19, ',') + "\n",
         "error - r:4: mse_cr: expected a mean squared error"},
        {"a record too long", h + "frame,\"" + std::string(MAX_LINE_BYTES + 1, 'a') + "\"\n",
         "error - r:2: record longer than 1048576 bytes"},
        {"a failed pair with a number", h + "summary,x,y" + std::string(12, ',') + "3" + std::string(18, ',') + "error - x\n",
         "error - r:2: frames: expected an empty field"},
        {"a failed pair without its error", h + "summary,x,y" + std::string(30, ',') + "\n",
         "error - r:2: error: expected a value"},
        {"SSIM past 1", std::string(CSV_HEADER_SSIM) + ssim_row,
         "error - r:2: ssim_cb: expected an SSIM from -1 to 1 with six decimals"},
        {"a pixel format in capitals", h + std::string(csv_frame(1)).replace(csv_frame(1).find("yuv"), 7, "YUV420P"),
         "error - r:2: pix_fmt: expected a pixel format name"},
        {"a summary of another peak",
         h + csv_frame(1) + std::string(csv_summary(1)).replace(csv_summary(1).find(",255,"), 5, ",1023,"),
         "error - r:3: a row of another pair before the summary row of the pair begun on line 2"},
        {"a ratio with a letter after it", h + csv_frame(1, "6.4491x"),
         "error - r:2: psnr_y: expected a ratio in dB with four decimals"},
        {"a ratio with a blank after it", h + csv_frame(1, "6.4491 "),
         "error - r:2: psnr_y: expected a ratio in dB with four decimals"},
        {"a total with a letter after it",
         h + csv_frame(1) + std::string(csv_summary(1)).replace(csv_summary(1).find("42.0000,40.0000"), 15, "42.0000,40.0000x"),
         "error - r:3: total_psnr_y: expected a ratio in dB with four decimals"},
        {"no total in the summary of frames",
         h + csv_frame(1) + std::string(csv_summary(1)).replace(csv_summary(1).find(",41.0000,42.0000,40.5"), 21, ",41.0000,,40.5"),
         "error - r:3: total_psnr_cr: expected a value"},
        {"no YUV ratio in the summary of frames",
         h + csv_frame(1) + std::string(csv_summary(1)).replace(csv_summary(1).find(",40.5000,"), 9, ",,"),
         "error - r:3: psnr_yuv: expected a value"},
    });
    // A pair without frames has no total and no YUV ratio: empty fields, as frmcmp writes them,
    // or the ceiling, as earlier frmcmp builds wrote them.
    const std::string none = "summary,a,b,2,2,yuv420p,255,,,,,,,,0,,,,,,,,,,,,,,neither,0,no,no,\n";
    const std::string ceiling = "summary,a,b,2,2,yuv420p,255,,,,,,,,0,,,,99.9900,99.9900,99.9900,99.9900,,,,,,,"
                                "neither,0,no,no,\n";
    std::vector<PlotPair> pairs;
    EXPECT_EQ(read_text_r(h + none + ceiling, pairs), "");
    EXPECT_EQ(pairs.size(), 2u);
}

// Rule: the first JSON token that does not fit is named with its line.
TEST(PlotJson, NamesTheFirstTokenThatDoesNotFit)
{
    const std::string frame = "{\"n\": 1, \"psnr\": {\"y\": 40, \"cb\": 41, \"cr\": 42}, \"mse\": {\"y\": 1, \"cb\": 1, \"cr\": 1}}";
    const std::string summary =
        "{\"frames\": 1, \"avg_psnr\": {\"y\": 40, \"cb\": 41, \"cr\": 42}, \"total_psnr\": {\"y\": 40, \"cb\": 41, "
        "\"cr\": 42}, \"psnr_yuv\": 40.5, \"min_psnr\": {\"y\": {\"psnr\": 40, \"n\": 1}, \"cb\": {\"psnr\": 41, "
        "\"n\": 1}, \"cr\": {\"psnr\": 42, \"n\": 1}}, \"left_over\": {\"longer\": \"neither\", \"frames\": 0, "
        "\"partial_ref\": false, \"partial_trg\": false}}";
    const auto pair = [&](const std::string& frames, const std::string& sum = "", const std::string& name = "\"a\"") {
        return "{\"ref\": " + name + ", \"trg\": \"b\", \"format\": {\"width\": 2, \"height\": 2, \"pix_fmt\": "
               "\"yuv420p\", \"peak\": 255},\n\"frames\": [\n" + frames + "],\n\"summary\": " +
               (sum.empty() ? summary : sum) + ",\n\"error\": null}";
    };
    const auto report = [&](const std::string& pairs) { return "{\"frmcmp\": \"1.1\", \"pairs\": [\n" + pairs + "\n]}\n"; };
    const std::string good = report(pair(frame));
    std::vector<PlotPair> pairs;
    ASSERT_EQ(read_text_r(good, pairs), "");
    const std::string ssim = ", \"ssim\": {\"y\": 1, \"cb\": null, \"cr\": 0.5, \"all\": -0.25}}";
    // The frame's closing brace is dropped and ssim is appended with its own closing brace. The
    // SSIM values here are 1, null, 0.5 and −0.25.
    const std::string ssim_frame = frame.substr(0, frame.size() - 1) + ssim;
    // A summary counting 0 frames, for pairs whose frames array is empty.
    const std::string no_frames = std::string(summary).replace(summary.find("\"frames\": 1"), 11, "\"frames\": 0");
    expect_errors({
        {"a missing colon", "{\"frmcmp\" \"1.1\"}", "error - r:1: expected \":\" after a member name"},
        {"a comma before the closing brace", "{\"frmcmp\": \"1.1\",}", "error - r:1: expected a member name in the report object"},
        {"an unknown member that no metric writes",
         report(pair(frame.substr(0, frame.size() - 1) + ", \"psnr_db\": \"3\"}")),
         "error - r:4: unexpected member \"psnr_db\" in a frame object"},
        {"another metric's object holds numbers and nulls only",
         report(pair(frame.substr(0, frame.size() - 1) + ", \"hvs\": {\"y\": []}}")),
         "error - r:4: unexpected member \"hvs\" in a frame object"},
        {"objects of metrics' values nest two deep, no deeper",
         report(pair(frame.substr(0, frame.size() - 1) +
                     ", \"a\": {\"b\": {\"c\": 1}}, \"d\": {\"e\": {\"f\": {}}}}")),
         "error - r:4: unexpected member \"d\" in a frame object"},
        {"an unknown member with odd bytes", "{\"fr\\u00e9\\n\": 1}",
         "error - r:1: unexpected member \"fr\\xC3\\xA9\\x0A\" in the report object"},
        {"a member twice", "{\"frmcmp\": \"1.1\", \"frmcmp\": \"1.1\"}", "error - r:1: a second \"frmcmp\" in the report object"},
        {"a member missing", "{\"frmcmp\": \"1.1\"\n}", "error - r:2: the report object without \"pairs\""},
        {"a string for a number", report(pair(std::string(frame).replace(frame.find("40"), 2, "\"40\""))),
         "error - r:4: psnr.y: expected a ratio in dB with at most four decimals"},
        {"a ratio with five decimals", report(pair(std::string(frame).replace(frame.find("40"), 2, "40.00001"))),
         "error - r:4: psnr.y: expected a ratio in dB with at most four decimals"},
        {"a ratio past the range", report(pair(std::string(frame).replace(frame.find("40"), 2, "1e300"))),
         "error - r:4: psnr.y: expected a ratio in dB with at most four decimals"},
        {"null where a ratio must be", report(pair(std::string(frame).replace(frame.find("40"), 2, "null"))),
         "error - r:4: psnr.y: expected a ratio in dB with at most four decimals"},
        {"frames numbered from 0", report(pair(std::string(frame).replace(frame.find("1"), 1, "0"))),
         "error - r:4: n: frame 0 where frame 1 was expected"},
        {"a negative mean squared error", report(pair(std::string(frame).replace(frame.find("\"y\": 1"), 6, "\"y\": -1"))),
         "error - r:4: mse.y: expected a mean squared error"},
        {"SSIM past 1", report(pair(std::string(ssim_frame).replace(ssim_frame.find("0.5"), 3, "1.5"))),
         "error - r:4: ssim.cr: expected an SSIM from -1 to 1 with at most six decimals"},
        {"a frame without SSIM after one with it", report(pair(ssim_frame + ",\n" + std::string(frame).replace(6, 1, "2"))),
         "error - r:5: a frame without \"ssim\" after frames with it"},
        {"SSIM in frames but not in the summary", report(pair(ssim_frame)),
         "error - r:6: frames with \"ssim\" and a summary without \"avg_ssim\""},
        {"frames counted wrong", report(pair("", "")), "error - r:6: the summary counts 1 frames, the pair has 0"},
        {"a measured pair without summary", report(pair(frame, "null")),
         "error - r:6: a pair with a \"format\" without its \"summary\""},
        {"a failed pair with frames",
         report("{\"ref\": \"a\", \"trg\": \"b\", \"format\": null, \"frames\": [" + frame + "], \"summary\": null, \"error\": \"x\"}"),
         "error - r:2: a pair with a null \"format\" has no frames, a null \"summary\" and an \"error\""},
        {"a failed pair without its error",
         report("{\"ref\": \"a\", \"trg\": \"b\", \"format\": null, \"frames\": [], \"summary\": null, \"error\": null}"),
         "error - r:2: a pair with a null \"format\" has no frames, a null \"summary\" and an \"error\""},
        {"an unknown word", report(pair("", std::string(no_frames).replace(no_frames.find("neither"), 7, "both"))),
         "error - r:5: left_over.longer: expected \"ref\", \"trg\", \"neither\" or \"unknown\""},
        {"the report cut inside a pair", good.substr(0, good.find("\"summary\"")),
         "error - r:5: the report ends inside a pair"},
        {"the report cut after its pairs", good.substr(0, good.size() - 2), "error - r:7: the report ends before its closing \"}\""},
        {"the report cut inside a string", "{\"frmcmp\": \"1.", "error - r:1: the report ends inside a string"},
        {"text after the report", good + "]", "error - r:8: expected the end of the report, or another report"},
        {"a lone low surrogate that is no byte", report(pair(frame, "", "\"\\udc7f\"")),
         "error - r:2: a low surrogate that stands for no byte"},
        {"a high surrogate alone", report(pair(frame, "", "\"\\ud83c.\"")),
         "error - r:2: a high surrogate without its low surrogate"},
        {"a high surrogate before a letter", report(pair(frame, "", "\"\\ud83c\\u0041\"")),
         "error - r:2: a high surrogate without its low surrogate"},
        {"a raw byte that is not UTF-8", report(pair(frame, "", "\"\xFF\"")), "error - r:2: a string that is not UTF-8"},
        {"an overlong form", report(pair(frame, "", "\"\xE0\x82\x80\"")), "error - r:2: a string that is not UTF-8"},
        {"a raw line feed in a string", report(pair(frame, "", "\"a\nb\"")), "error - r:2: a control character inside a string"},
        {"an unknown escape", report(pair(frame, "", "\"\\x41\"")), "error - r:2: an unknown escape in a string"},
        {"a short \\u", report(pair(frame, "", "\"\\u41\"")), "error - r:2: expected four hexadecimal digits after \\u"},
        {"a number with a leading zero", report(pair(std::string(frame).replace(frame.find("40"), 2, "040"))),
         "error - r:4: a malformed number"},
        {"a number too long", report(pair(std::string(frame).replace(frame.find("40"), 2, "40." + std::string(70, '0')))),
         "error - r:4: a number longer than 64 characters"},
        {"a literal misspelt", report(pair(frame, "", "nul")), "error - r:2: unexpected characters"},
        {"a string too long", "{\"frmcmp\": \"" + std::string(MAX_LINE_BYTES + 1, 'a') + "\"}",
         "error - r:1: a string longer than 1048576 bytes"},
        {"an unknown member name of 40 bytes, shown whole", "{\"" + std::string(39, 'm') + "z\": 1}",
         "error - r:1: unexpected member \"" + std::string(39, 'm') + "z\" in the report object"},
        {"an unknown member name of 41 bytes, cut at 40", "{\"" + std::string(40, 'm') + "z\": 1}",
         "error - r:1: unexpected member \"" + std::string(40, 'm') + "...\" in the report object"},
        {"a member name at the edges of printable ASCII", "{\" ~\\u001f\\u007f\": 1}",
         "error - r:1: unexpected member \" ~\\x1F\\x7F\" in the report object"},
        {"raw F5 80 80 80, past U+10FFFF", report(pair(frame, "", "\"\xF5\x80\x80\x80\"")),
         "error - r:2: a string that is not UTF-8"},
        {"raw F4 90 80 80, past U+10FFFF", report(pair(frame, "", "\"\xF4\x90\x80\x80\"")),
         "error - r:2: a string that is not UTF-8"},
        {"raw C1 BF, overlong", report(pair(frame, "", "\"\xC1\xBF\"")), "error - r:2: a string that is not UTF-8"},
        {"raw ED A0 80, a surrogate", report(pair(frame, "", "\"\xED\xA0\x80\"")),
         "error - r:2: a string that is not UTF-8"},
        {"raw F0 8F BF BF, overlong", report(pair(frame, "", "\"\xF0\x8F\xBF\xBF\"")),
         "error - r:2: a string that is not UTF-8"},
        {"a lone continuation byte", report(pair(frame, "", "\"\x80\"")), "error - r:2: a string that is not UTF-8"},
        {"a null total in the summary of frames",
         report(pair(frame, std::string(summary).replace(summary.find("\"cr\": 42}, \"psnr_yuv\""), 9, "\"cr\": null}"))),
         "error - r:6: a null total or \"psnr_yuv\" in the summary of frames"},
        {"a null YUV ratio in the summary of frames",
         report(pair(frame, std::string(summary).replace(summary.find("40.5"), 4, "null"))),
         "error - r:6: a null total or \"psnr_yuv\" in the summary of frames"},
    });
    // Raw UTF-8 at the first and last code point of each length reads as it is.
    pairs.clear();
    // Each UTF-8 length is covered at its lowest and highest code point, including the bytes just
    // below and above the surrogate range. All of them must pass through into the heading
    // unchanged.
    ASSERT_EQ(read_text_r(report(pair(frame, "", "\"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"
                                                 "\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"")), pairs), "");
    EXPECT_EQ(pairs[0].heading, "SNR(\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                                "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF, b)");
    // A pair without frames has a null total and YUV ratio, as frmcmp writes it, or the
    // ceiling, as earlier frmcmp builds wrote it.
    pairs.clear();
    const std::string totals = "\"total_psnr\": {\"y\": 40, \"cb\": 41, \"cr\": 42}";
    const std::string null_totals = std::string(no_frames).replace(
        no_frames.find(totals), totals.size(), "\"total_psnr\": {\"y\": null, \"cb\": null, \"cr\": null}");
    const std::string null_yuv = std::string(null_totals).replace(null_totals.find("40.5"), 4, "null");
    // Two pairs without frames: one with null totals and a null YUV ratio, and one with numbers
    // there. Both read.
    ASSERT_EQ(read_text_r(report(pair("", null_yuv) + ",\n" + pair("", no_frames)), pairs), "");
    EXPECT_EQ(pairs.size(), 2u);
    // The names frmcmp escapes come back as their bytes: a lone \udcXX is the byte XX, a
    // surrogate pair one character; the code points at each boundary of UTF-8's lengths;
    // hexadecimal digits in capitals as in small letters.
    pairs.clear();
    ASSERT_EQ(read_text_r(report(pair(frame, "", "\"\\udcff\\udcc3(\\ud83c\\udfac\\u00e9\\\"\\\\\\/\\b\\f\\n\\r\\t"
                                                 "\\u007f\\u0080\\u07ff\\u0800\\uffff\\ud800\\udc00\\udbff\\udfff"
                                                 "\\u00FF\\uABCD\\uE000\"")), pairs), "");
    EXPECT_EQ(pairs[0].heading, "SNR(\xFF\xC3(\xF0\x9F\x8E\xAC\xC3\xA9\"\\/\b\f\n\r\t"
                                "\x7F" "\xC2\x80" "\xDF\xBF" "\xE0\xA0\x80" "\xEF\xBF\xBF"
                                "\xF0\x90\x80\x80" "\xF4\x8F\xBF\xBF"
                                "\xC3\xBF" "\xEA\xAF\x8D" "\xEE\x80\x80, b)");
    // SSIM null where a plane has no block, SSIM of a pair without frames.
    pairs.clear();
    const std::string avg_ssim = ", \"avg_ssim\": {\"y\": 1, \"cb\": null, \"cr\": 0.5, \"all\": -0.25}}";
    const std::string ssim_summary = summary.substr(0, summary.size() - 1) + avg_ssim;
    const std::string empty_ssim_summary = no_frames.substr(0, no_frames.size() - 1) + avg_ssim;
    // The second pair has no frames but has avg_ssim, and it still counts as a pair with SSIM.
    ASSERT_EQ(read_text_r(report(pair(ssim_frame, ssim_summary) + ",\n" + pair("", empty_ssim_summary)), pairs), "");
    EXPECT_EQ(pairs[0].ssim[SSIM_Y], std::vector<int32_t>{1000000});
    EXPECT_EQ(pairs[0].ssim[SSIM_CB], std::vector<int32_t>{NO_VALUE});
    // −0.25 is −250000 millionths, and a null SSIM reads as NO_VALUE.
    EXPECT_EQ(pairs[0].ssim[SSIM_ALL], std::vector<int32_t>{-250000});
    EXPECT_EQ(pairs[0].avg_ssim[SSIM_CB], "none");
    EXPECT_EQ(pairs[0].avg_ssim[SSIM_CR], "0.500000");
    EXPECT_TRUE(pairs[1].has_ssim);
}

// Rule: a TSV pair's SSIM table follows its SNR table, frame for frame.
TEST(PlotReport, SsimTableBelongsToItsPair)
{
    const std::string snr = tsv_of({sample_pairs(false)[3]});  // 12 frames, lines 1 to 20
    // The SSIM report of the same pair begins with the same SNR text, so cutting off that text
    // leaves the SSIM table alone.
    const std::string ssim_block = tsv_of({sample_pairs(true)[3]}).substr(snr.size());
    const auto frame = [](int n, const char* values) {
        char line[96];
        std::snprintf(line, sizeof line, "%5d\t%s\n", n, values);
        return std::string(line);
    };
    std::string eleven = ssim_block;
    eleven.erase(eleven.find("   12\t"), frame(12, "0.950011\tnone\tnone\t0.950000\t19.5432").size());
    expect_errors({
        {"an SSIM table alone", ssim_block, "error - r:1: an SSIM table that does not follow the SNR table of its pair"},
        {"an SSIM table of another pair", snr + std::string(ssim_block).replace(5, 1, "b"),
         "error - r:21: an SSIM table that does not follow the SNR table of its pair"},
        {"a second SSIM table", snr + ssim_block + ssim_block,
         "error - r:40: an SSIM table that does not follow the SNR table of its pair"},
        {"a frame short", snr + eleven, "error - r:35: the SSIM table has 11 frames, the SNR table 12"},
        {"SSIM titles of the SNR table", snr + "SSIM(a.yuv, tiny.yuv)\nfrm\tY SNR\tCb SNR\tCr SNR\n",
         "error - r:22: expected the column titles \"frm\\tY SSIM\\tCb SSIM\\tCr SSIM\\tAll SSIM\\tAll dB\""},
        {"five decimals", snr + ssim_block.substr(0, ssim_block.find("    1\t")) + frame(1, "0.95000\tnone\tnone\t0.950000\t19.5432"),
         "error - r:24: expected an SSIM frame line or \"----\""},
        {"SSIM past 1", snr + ssim_block.substr(0, ssim_block.find("    1\t")) + frame(1, "1.000001\tnone\tnone\t0.950000\t19.5432"),
         "error - r:24: expected an SSIM frame line or \"----\""},
        {"no All dB", snr + ssim_block.substr(0, ssim_block.find("    1\t")) + frame(1, "0.950000\tnone\tnone\t0.950000"),
         "error - r:24: expected an SSIM frame line or \"----\""},
        {"the report cut before the SSIM table's closing line", snr + ssim_block.substr(0, ssim_block.size() - 6),
         "error - r:37: the report ends inside a pair"},
        {"a total line in the SSIM table", snr + std::string(ssim_block).replace(ssim_block.find("avg"), 3, "total"),
         "error - r:37: expected the \"avg\" line"},
    });
}

// The text, the decimals kept, whether json_fixed must accept it, and the scaled value expected
// when it does.
struct FixedCase {
    const char* text;
    int decimals;
    bool ok;
    int64_t value;
};

// Rule: a JSON number is read as the exact value it writes, whatever its notation, and refused
// when it is not exact at the decimals kept or lies past the limit.
TEST(PlotValues, JsonNumbersAreReadExactly)
{
    // Values are scaled by 10^decimals and must come out whole. So 1e-5 is refused at four
    // decimals, while an exponent of −999999999999 on zero still gives 0.
    const std::vector<FixedCase> cases = {
        {"48.1308", 4, true, 481308},
        {"48.13", 4, true, 481300},
        {"48.130800000", 4, true, 481308},
        {"4.81308e1", 4, true, 481308},
        {"4813080E-5", 4, true, 481308},
        {"0.00481308e4", 4, true, 481308},
        {"-0.0005", 4, true, -5},
        {"-0", 4, true, 0},
        {"0e-999999999999", 4, true, 0},
        {"99999.9999", 4, true, 999999999},
        {"100000", 4, false, 0},            // past 99999.9999 dB
        {"48.13085", 4, false, 0},          // not exact at four decimals
        {"1e-5", 4, false, 0},
        {"1e999999999999", 4, false, 0},
        {"0.987654", 6, true, 987654},
        {"1", 6, true, 1000000},
        {"-1.0", 6, true, -1000000},
        {"1.000001", 6, false, 0},          // SSIM lies within -1..1
        {"0.9876543", 6, false, 0},
        {"+1", 4, false, 0},                // not JSON
        {"01", 4, false, 0},
        {"1.", 4, false, 0},
        {".5", 4, false, 0},
        {"1e", 4, false, 0},
        {"nan", 4, false, 0},
    };
    for (const FixedCase& c : cases) {
        int64_t value = 0;
        // Four decimals are ratios with their limit, as in 99999.9999 accepted and 100000 refused.
        // Six decimals are SSIM, limited to −1..1.
        const int64_t limit = c.decimals == 4 ? RATIO_LIMIT : SSIM_LIMIT;
        EXPECT_EQ(json_fixed(c.text, c.decimals, limit, value), c.ok) << c.text;
        // On failure value is not checked, so a refused number may leave anything in it.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(ssim_text(-12345), "-0.012345");
    EXPECT_EQ(ssim_text(1000000), "1.000000");
    int64_t count = 0;
    // read_count takes plain digits. It refuses a leading zero, a sign, a fraction, an exponent,
    // an empty string, and the 19-digit value below.
    EXPECT_TRUE(read_count("123456789012345678", count));
    EXPECT_EQ(count, 123456789012345678);
    for (const char* bad : {"", "01", "-1", "1234567890123456789", "1.0", "1e3"})
        EXPECT_FALSE(read_count(bad, count)) << bad;
}

}  // namespace

// A TSV report with values of the whole pair after "total" and the table of a metric the chart
// does not draw gives the pairs it gives without them; what does not fit is named.
TEST(PlotTsv, OtherMetricsAreReadAndLeftOut)
{
    const std::string snr = "SNR(a, b)\nfrm\tY SNR\tCb SNR\tCr SNR\n----\n"
                            "    1\t30.0000\t31.0000\t32.0000\n----\n"
                            "avg\t30.0000\t31.0000\t32.0000\ntotal\t30.0000\t31.0000\t32.0000\n";
    // A table with the frmcmp layout but another metric's name and columns. The reader reads it
    // and then leaves it out of the pairs.
    const std::string table = "fake(a, b)\nfrm\tfake_y\tfake\n----\n    1\t0.50\t2.000000\n----\n"
                              "avg\t0.50\t2.000000\n----\n\n";
    std::vector<PlotPair> plain, other;
    ASSERT_EQ(read_text_r(snr + "----\n\n", plain), "");
    // After total come named whole-pair values, then the closing rule, the other metric's table
    // and a second SNR pair. Two pairs must come out, the first matching the plain read.
    ASSERT_EQ(read_text_r(snr + "apsnr_y\t30.000000\napsnr_cb\t31.5\n----\n\n" + table + snr +
                              "----\n\n",
                          other),
              "");
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other[0].ratios[PLANE_CR], plain[0].ratios[PLANE_CR]);
    EXPECT_EQ(other[0].total[PLANE_Y], plain[0].total[PLANE_Y]);
    EXPECT_FALSE(other[0].has_ssim);

    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"a pair value that is not a number", snr + "apsnr_y\tmany\n----\n",
         "error - r:8: expected \"----\" after the \"total\" line"},
        {"a pair value without a name", snr + "\t30.0\n----\n",
         "error - r:8: expected \"----\" after the \"total\" line"},
        {"another pair's table", snr + "----\n\nfake(a, c)\n",
         "error - r:10: expected a pair heading \"SNR(ref, trg)\""},
        {"a table before any pair", table,
         "error - r:1: expected a pair heading \"SNR(ref, trg)\""},
        {"a table cut short", snr + "----\n\nfake(a, b)\nfrm\tfake\n----\n    1\t2.0\n\n",
         "error - r:14: expected \"----\" to end the table"},
        {"a name that no metric has", snr + "----\n\nFake(a, b)\n",
         "error - r:10: expected a pair heading \"SNR(ref, trg)\""},
    };
    for (const Case& c : cases) {
        std::vector<PlotPair> pairs;
        EXPECT_EQ(read_text_r(c.text, pairs), c.error) << c.what;
    }
}
