// The JSON report reader: the document {"frmcmp": VERSION, "pairs": [...]} walked token by
// token, each pair's frames added as they come. Members may come in any order; every member
// the report has is required, SSIM members excepted, and none other is allowed.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "input.h"
#include "json_pull.h"

namespace {

struct Member {
    std::string_view key;
    bool required;
};

// The walk through one input: the lexer, and the first error with its line.
struct Walk {
    JsonLexer lex;
    std::string why;
    int64_t line = 0;
    bool in_pair = false;
    int64_t closing_line = 0;  // the line of the '}' of the object read last
};

// Records why the walk stops, and where; only the first reason counts. Returns false.
bool fail_at(Walk& w, int64_t line, const std::string& why)
{
    if (w.why.empty()) {
        w.line = line;
        w.why = why;
    }
    return false;
}

// Records why the walk stops at the current token, unless the lexer knows better (a malformed
// token, a read error, the end of the input). Returns false.
bool fail(Walk& w, const std::string& why)
{
    if (!w.why.empty())
        return false;
    w.line = w.lex.line;
    if (w.lex.token == JsonToken::error)
        w.why = w.lex.why;
    else if (w.lex.token == JsonToken::end)
        w.why = w.in_pair ? "the report ends inside a pair" : "the report ends before its closing \"}\"";
    else
        w.why = why;
    return false;
}

std::string quoted(std::string_view key)
{
    // Keys come from the input: anything but printable ASCII is shown as \xHH.
    std::string out(1, '"');
    for (const char c : key.substr(0, 40)) {
        if (c >= 0x20 && c < 0x7F) {
            out += c;
        } else {
            static constexpr char HEX[] = "0123456789ABCDEF";
            out += "\\x";
            out += HEX[static_cast<unsigned char>(c) >> 4];
            out += HEX[c & 0xF];
        }
    }
    if (key.size() > 40)
        out += "...";
    out += '"';
    return out;
}

// Skips the value of a member the chart does not read, which must be one frmcmp writes for
// metrics: a number, null, or an object of such values, two levels deep at most
// ("psnr_hvs": {"y": 1, ...}; "pooled": {"psnr_y": {"min": 1, ...}, ...}).
bool skip_metric_value(Walk& w, const std::string& key, const char* what, int depth = 2)
{
    if (w.lex.token == JsonToken::number || w.lex.token == JsonToken::literal_null) {
        next_token(w.lex);
        return true;
    }
    if (w.lex.token != JsonToken::begin_object || depth == 0)
        return fail(w, "unexpected member " + quoted(key) + " in " + what);
    next_token(w.lex);
    while (w.lex.token != JsonToken::end_object) {
        if (w.lex.token != JsonToken::string)
            return fail(w, "unexpected member " + quoted(key) + " in " + what);
        next_token(w.lex);
        if (w.lex.token != JsonToken::colon)
            return fail(w, "expected \":\" after a member name");
        next_token(w.lex);
        if (!skip_metric_value(w, key, what, depth - 1))
            return false;
        if (w.lex.token == JsonToken::comma)
            next_token(w.lex);
        else if (w.lex.token != JsonToken::end_object)
            return fail(w, std::string("expected \",\" or \"}\" in ") + quoted(key));
    }
    next_token(w.lex);
    return true;
}

// Reads the object at the current token, calling value(i) with the lexer at the value of
// the member whose key is members[i]; value reads the value. Each key at most once, every
// required one, and no other unless others is set: then another member is skipped when it
// holds what a metric's value does (skip_metric_value).
template <typename ValueFn>
bool read_object(Walk& w, const char* what, std::span<const Member> members, ValueFn&& value,
                 bool others = false)
{
    if (w.lex.token != JsonToken::begin_object)
        return fail(w, std::string("expected ") + what);
    next_token(w.lex);
    uint32_t seen = 0;
    if (w.lex.token != JsonToken::end_object) {
        for (;;) {
            if (w.lex.token != JsonToken::string)
                return fail(w, std::string("expected a member name in ") + what);
            size_t i = 0;
            while (i < members.size() && members[i].key != w.lex.text)
                i++;
            if (i == members.size() && !others)
                return fail(w, "unexpected member " + quoted(w.lex.text) + " in " + what);
            const std::string key = i < members.size() ? std::string() : w.lex.text;
            if (i < members.size() && seen & 1u << i)
                return fail(w, "a second " + quoted(w.lex.text) + " in " + what);
            if (i < members.size())
                seen |= 1u << i;
            next_token(w.lex);
            if (w.lex.token != JsonToken::colon)
                return fail(w, "expected \":\" after a member name");
            next_token(w.lex);
            if (i < members.size() ? !value(i) : !skip_metric_value(w, key, what))
                return false;
            if (w.lex.token == JsonToken::end_object)
                break;
            if (w.lex.token != JsonToken::comma)
                return fail(w, std::string("expected \",\" or \"}\" in ") + what);
            next_token(w.lex);
        }
    }
    for (size_t i = 0; i < members.size(); i++)
        if (members[i].required && !(seen & 1u << i))
            return fail(w, what + (" without " + quoted(members[i].key)));
    w.closing_line = w.lex.line;
    next_token(w.lex);
    return true;
}

// Reads the array at the current token, calling item() with the lexer at each item.
template <typename ItemFn>
bool read_array(Walk& w, const char* what, ItemFn&& item)
{
    if (w.lex.token != JsonToken::begin_array)
        return fail(w, std::string("expected ") + what);
    next_token(w.lex);
    if (w.lex.token != JsonToken::end_array) {
        for (;;) {
            if (!item())
                return false;
            if (w.lex.token == JsonToken::end_array)
                break;
            if (w.lex.token != JsonToken::comma)
                return fail(w, std::string("expected \",\" or \"]\" in ") + what);
            next_token(w.lex);
        }
    }
    next_token(w.lex);
    return true;
}

// Takes a null at the current token; false, taking nothing, for anything else.
bool take_null(Walk& w)
{
    if (w.lex.token != JsonToken::literal_null)
        return false;
    next_token(w.lex);
    return true;
}

bool read_string(Walk& w, std::string& out, const char* name)
{
    if (w.lex.token != JsonToken::string)
        return fail(w, std::string(name) + ": expected a string");
    out = std::move(w.lex.text);
    next_token(w.lex);
    return true;
}

bool read_whole(Walk& w, int64_t& value, const char* name)
{
    if (w.lex.token != JsonToken::number || !read_count(w.lex.text, value))
        return fail(w, std::string(name) + ": expected a whole number");
    next_token(w.lex);
    return true;
}

// A number that is not negative, of which only the grammar matters.
bool read_amount(Walk& w, const char* name, const char* expected)
{
    if (w.lex.token != JsonToken::number || w.lex.text[0] == '-')
        return fail(w, std::string(name) + ": expected " + expected);
    next_token(w.lex);
    return true;
}

// A ratio or an SSIM: a number exact at decimals places, whose text is kept as printed when it
// is printed as frmcmp prints it ("%.4f", "%.6f"), and otherwise made so.
bool read_fixed_number(Walk& w, int decimals, int32_t& value, std::string* text, const char* name)
{
    const bool ratio = decimals == RATIO_DECIMALS;
    int64_t v;
    if (w.lex.token != JsonToken::number ||
        !json_fixed(w.lex.text, decimals, ratio ? RATIO_LIMIT : SSIM_LIMIT, v))
        return fail(w, std::string(name) + (ratio ? ": expected a ratio in dB with at most four decimals"
                                                  : ": expected an SSIM from -1 to 1 with at most six decimals"));
    value = int32_t(v);
    if (text != nullptr) {
        std::string_view s = w.lex.text;
        int64_t same;
        const bool as_printed = read_fixed(s, ratio ? 5 : 1, decimals, same) && s.empty();
        *text = as_printed ? w.lex.text : ratio ? ratio_text(value) : ssim_text(value);
    }
    next_token(w.lex);
    return true;
}

constexpr Member PSNR_PLANES[] = {{"y", true}, {"cb", true}, {"cr", true}};
constexpr Member SSIM_PLANES[] = {{"y", true}, {"cb", true}, {"cr", true}, {"all", true}};
constexpr const char* PSNR_NAMES[] = {"psnr.y", "psnr.cb", "psnr.cr"};
constexpr const char* MSE_NAMES[] = {"mse.y", "mse.cb", "mse.cr"};
constexpr const char* SSIM_NAMES[] = {"ssim.y", "ssim.cb", "ssim.cr", "ssim.all"};
constexpr const char* AVG_PSNR_NAMES[] = {"avg_psnr.y", "avg_psnr.cb", "avg_psnr.cr"};
constexpr const char* TOTAL_PSNR_NAMES[] = {"total_psnr.y", "total_psnr.cb", "total_psnr.cr"};
constexpr const char* MIN_PSNR_NAMES[] = {"min_psnr.y", "min_psnr.cb", "min_psnr.cr"};
constexpr const char* AVG_SSIM_NAMES[] = {"avg_ssim.y", "avg_ssim.cb", "avg_ssim.cr", "avg_ssim.all"};

bool read_format(Walk& w)
{
    static constexpr Member MEMBERS[] = {{"width", true}, {"height", true}, {"pix_fmt", true}, {"peak", true}};
    return read_object(w, "the \"format\" object", MEMBERS, [&](size_t i) {
        int64_t count;
        std::string name;
        switch (i) {
        case 0: return read_whole(w, count, "format.width");
        case 1: return read_whole(w, count, "format.height");
        case 2: return read_string(w, name, "format.pix_fmt");
        default: return read_amount(w, "format.peak", "a peak sample value");
        }
    });
}

// One frame object, added to pair. ssim_frames is -1 before the pair's first frame, then
// whether its frames have "ssim": all of them or none.
bool read_frame(Walk& w, PlotPair& pair, int& ssim_frames)
{
    static constexpr Member MEMBERS[] = {{"n", true}, {"psnr", true}, {"mse", true}, {"ssim", false}};
    int32_t ratios[PLANE_COUNT] = {};
    int32_t ssim[SSIM_COUNT] = {};
    bool has_ssim = false;
    const bool ok = read_object(w, "a frame object", MEMBERS, [&](size_t i) {
        switch (i) {
        case 0: {
            int64_t n;
            const int64_t expected = int64_t(pair.ratios[PLANE_Y].size()) + 1;
            if (w.lex.token == JsonToken::number && read_count(w.lex.text, n) && n != expected)
                return fail(w, "n: frame " + w.lex.text + " where frame " + std::to_string(expected) +
                                   " was expected");
            return read_whole(w, n, "n");
        }
        case 1:
            return read_object(w, "the \"psnr\" object", PSNR_PLANES, [&](size_t p) {
                return read_fixed_number(w, RATIO_DECIMALS, ratios[p], nullptr, PSNR_NAMES[p]);
            });
        case 2:
            return read_object(w, "the \"mse\" object", PSNR_PLANES, [&](size_t p) {
                return read_amount(w, MSE_NAMES[p], "a mean squared error");
            });
        default:
            has_ssim = true;
            return read_object(w, "the \"ssim\" object", SSIM_PLANES, [&](size_t k) {
                ssim[k] = NO_VALUE;
                return take_null(w) || read_fixed_number(w, SSIM_DECIMALS, ssim[k], nullptr, SSIM_NAMES[k]);
            });
        }
    }, true);
    if (!ok)
        return false;
    if (ssim_frames >= 0 && has_ssim != (ssim_frames == 1))
        return fail_at(w, w.closing_line, has_ssim ? "a frame with \"ssim\" after frames without"
                                                   : "a frame without \"ssim\" after frames with it");
    ssim_frames = has_ssim;
    for (int p = 0; p < PLANE_COUNT; p++)
        pair.ratios[p].push_back(ratios[p]);
    if (has_ssim)
        for (int k = 0; k < SSIM_COUNT; k++)
            pair.ssim[k].push_back(ssim[k]);
    return true;
}

// The lowest ratio of a plane and its frame. A pair without frames has none: null is read for
// each of them, for both together, and (in read_summary) for the whole "min_psnr".
bool read_min_psnr(Walk& w, const char* name)
{
    static constexpr Member MEMBERS[] = {{"psnr", true}, {"n", true}};
    if (take_null(w))
        return true;
    return read_object(w, "a \"min_psnr\" plane object", MEMBERS, [&](size_t i) {
        int32_t ratio;
        int64_t n;
        if (take_null(w))
            return true;
        return i == 0 ? read_fixed_number(w, RATIO_DECIMALS, ratio, nullptr, name) : read_whole(w, n, name);
    });
}

bool read_left_over(Walk& w)
{
    static constexpr Member MEMBERS[] = {{"longer", true}, {"frames", true}, {"partial_ref", true}, {"partial_trg", true}};
    return read_object(w, "the \"left_over\" object", MEMBERS, [&](size_t i) {
        if (i == 0) {
            std::string longer;
            if (!read_string(w, longer, "left_over.longer"))
                return false;
            if (longer != "ref" && longer != "trg" && longer != "neither" && longer != "unknown")
                return fail(w, "left_over.longer: expected \"ref\", \"trg\", \"neither\" or \"unknown\"");
            return true;
        }
        if (take_null(w))
            return true;
        if (i == 1) {
            int64_t frames;
            return read_whole(w, frames, "left_over.frames");
        }
        if (w.lex.token != JsonToken::literal_true && w.lex.token != JsonToken::literal_false)
            return fail(w, std::string(i == 2 ? "left_over.partial_ref" : "left_over.partial_trg") +
                               ": expected true, false or null");
        next_token(w.lex);
        return true;
    });
}

// The summary object; frames gets its count of frames, has_ssim whether it has avg_ssim, and
// totals_null whether a total or psnr_yuv is null, as they are without frames (reports of
// earlier frmcmp builds show the ceiling there).
bool read_summary(Walk& w, PlotPair& pair, int64_t& frames, bool& has_ssim, bool& totals_null)
{
    static constexpr Member MEMBERS[] = {{"frames", true},   {"avg_psnr", true},  {"total_psnr", true},
                                         {"psnr_yuv", true}, {"min_psnr", true},  {"left_over", true},
                                         {"avg_ssim", false}};
    return read_object(w, "the \"summary\" object", MEMBERS, [&](size_t i) {
        int32_t ratio;
        switch (i) {
        case 0:
            return read_whole(w, frames, "summary.frames");
        case 1:
            return read_object(w, "the \"avg_psnr\" object", PSNR_PLANES, [&](size_t p) {
                pair.avg[p].clear();
                return take_null(w) ||
                       read_fixed_number(w, RATIO_DECIMALS, ratio, &pair.avg[p], AVG_PSNR_NAMES[p]);
            });
        case 2:
            return read_object(w, "the \"total_psnr\" object", PSNR_PLANES, [&](size_t p) {
                pair.total[p].clear();
                if (take_null(w))
                    return totals_null = true;
                return read_fixed_number(w, RATIO_DECIMALS, ratio, &pair.total[p], TOTAL_PSNR_NAMES[p]);
            });
        case 3:
            if (take_null(w))
                return totals_null = true;
            return read_fixed_number(w, RATIO_DECIMALS, ratio, nullptr, "psnr_yuv");
        case 4:
            return take_null(w) ||
                   read_object(w, "the \"min_psnr\" object", PSNR_PLANES,
                               [&](size_t p) { return read_min_psnr(w, MIN_PSNR_NAMES[p]); });
        case 5:
            return read_left_over(w);
        default:
            has_ssim = true;
            return read_object(w, "the \"avg_ssim\" object", SSIM_PLANES, [&](size_t k) {
                int32_t ssim;
                pair.avg_ssim[k] = "none";
                return take_null(w) ||
                       read_fixed_number(w, SSIM_DECIMALS, ssim, &pair.avg_ssim[k], AVG_SSIM_NAMES[k]);
            });
        }
    }, true);
}

// One pair object. A pair that failed before it was measured ("format": null, no frames, a
// null summary and an error) is left out of the chart, as the TSV report has no trace of it.
bool read_pair(Walk& w, std::vector<PlotPair>& pairs)
{
    static constexpr Member MEMBERS[] = {{"ref", true},    {"trg", true},     {"format", true},
                                         {"frames", true}, {"summary", true}, {"error", true}};
    w.in_pair = true;
    pairs.emplace_back();
    PlotPair& pair = pairs.back();
    std::string ref, trg, error;
    bool measured = false, summarised = false, failed = false, summary_ssim = false;
    bool totals_null = false;
    int ssim_frames = -1;
    int64_t summary_frames = 0;
    const bool ok = read_object(w, "a pair object", MEMBERS, [&](size_t i) {
        switch (i) {
        case 0: return read_string(w, ref, "ref");
        case 1: return read_string(w, trg, "trg");
        case 2:
            measured = !take_null(w);
            return !measured || read_format(w);
        case 3:
            return read_array(w, "the \"frames\" array", [&] { return read_frame(w, pair, ssim_frames); });
        case 4:
            summarised = !take_null(w);
            return !summarised || read_summary(w, pair, summary_frames, summary_ssim, totals_null);
        default:
            failed = !take_null(w);
            return !failed || read_string(w, error, "error");
        }
    });
    if (!ok)
        return false;
    // What is wrong now is the pair as a whole: the line of its closing brace.
    const int64_t line = w.closing_line;
    const int64_t frames = int64_t(pair.ratios[PLANE_Y].size());
    if (!measured) {
        if (frames > 0 || summarised || !failed)
            return fail_at(w, line, "a pair with a null \"format\" has no frames, a null \"summary\" and an \"error\"");
        pairs.pop_back();
    } else {
        if (!summarised)
            return fail_at(w, line, "a pair with a \"format\" without its \"summary\"");
        if (summary_frames != frames)
            return fail_at(w, line, "the summary counts " + std::to_string(summary_frames) + " frames, the pair has " +
                               std::to_string(frames));
        if (frames > 0 && totals_null)
            return fail_at(w, line, "a null total or \"psnr_yuv\" in the summary of frames");
        if (frames > 0 && summary_ssim != (ssim_frames == 1))
            return fail_at(w, line, summary_ssim ? "\"avg_ssim\" in the summary of frames without \"ssim\""
                                        : "frames with \"ssim\" and a summary without \"avg_ssim\"");
        pair.has_ssim = summary_ssim;
        pair.heading = pair_heading(ref, trg);
    }
    w.in_pair = false;
    return true;
}

bool read_document(Walk& w, std::vector<PlotPair>& pairs)
{
    static constexpr Member MEMBERS[] = {{"frmcmp", true}, {"pairs", true}};
    return read_object(w, "the report object", MEMBERS, [&](size_t i) {
        std::string version;
        if (i == 0)
            return read_string(w, version, "frmcmp");
        return read_array(w, "the \"pairs\" array", [&] { return read_pair(w, pairs); });
    });
}

}  // namespace

std::string read_json_report(Input& in, std::vector<PlotPair>& pairs)
{
    Walk w;
    w.lex.in = &in;
    next_token(w.lex);
    // One document, or several one after the other, as reports appended to one file are.
    while (read_document(w, pairs) && w.lex.token != JsonToken::end) {
        if (w.lex.token != JsonToken::begin_object) {
            fail(w, "expected the end of the report, or another report");
            break;
        }
    }
    if (in.failed)
        return read_error(in);
    if (!w.why.empty())
        return line_error(in, w.line, w.why);
    return {};
}
