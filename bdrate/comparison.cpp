// Putting two RD files through a method, sequence by sequence and metric by metric, and
// writing the result.
#include "comparison.h"

#include <cstdio>
#include <unordered_map>

#include "text.h"

namespace {

// Builds one curve per listed column, pairing the i-th rate with the i-th quality value of that
// column. Points keep the order their rows had in the file, and curves follow the order of
// columns, which is what lets anchor and test curves share the index m.
std::vector<std::vector<RdPoint>> curves_of(const RdSequence& s, const std::vector<size_t>& columns)
{
    std::vector<std::vector<RdPoint>> curves;
    for (const size_t m : columns) {
        std::vector<RdPoint> points;
        for (size_t i = 0; i < s.rates.size(); i++)
            points.push_back({s.rates[i], s.quality[m][i]});
        curves.push_back(std::move(points));
    }
    return curves;
}

const char* presence_text(Presence p)
{
    // Called only for a sequence found in one file; any presence other than anchor_only reads as
    // test-only.
    return p == Presence::anchor_only ? "only in anchor" : "only in test";
}

}  // namespace

std::string bdrate_text(double value)
{
    char text[400];  // the largest double has 309 digits before the point
    std::snprintf(text, sizeof text, "%.4f", value);
    const std::string s = text;
    // A small negative such as -0.00004 rounds to "-0.0000"; it is printed unsigned, so a result
    // of zero never carries a minus sign.
    return s == "-0.0000" ? "0.0000" : s;
}

Comparison compare_rd_files(Method method, const RdFile& anchor, const RdFile& test)
{
    Comparison c;
    c.method = method;
    c.metrics = anchor.metrics;
    // anchor_columns is simply 0..n-1, while test_columns gives, for each anchor metric in anchor
    // order, the test column of the same name. The driver has checked that both metric sets match,
    // and the reader rejects repeated header names, so the two lists line up one to one.
    std::vector<size_t> anchor_columns, test_columns;
    for (size_t m = 0; m < anchor.metrics.size(); m++) {
        anchor_columns.push_back(m);
        for (size_t k = 0; k < test.metrics.size(); k++)
            if (test.metrics[k] == anchor.metrics[m])
                test_columns.push_back(k);
    }
    // Test sequences are indexed by name so each anchor sequence finds its partner directly;
    // matched marks the ones used, so the rest can be appended afterwards as test-only.
    std::unordered_map<std::string, size_t> in_test;
    for (size_t i = 0; i < test.sequences.size(); i++)
        in_test.emplace(test.sequences[i].name, i);
    std::vector<bool> matched(test.sequences.size());
    for (const RdSequence& a : anchor.sequences) {
        SequenceResult r;
        r.name = a.name;
        r.anchor = curves_of(a, anchor_columns);
        const auto it = in_test.find(a.name);
        if (it == in_test.end()) {
            r.presence = Presence::anchor_only;
        } else {
            matched[it->second] = true;
            r.test = curves_of(test.sequences[it->second], test_columns);
            // One outcome per metric, from the anchor's and the test's curves at the same index,
            // with is_vmaf_column's verdict on the metric name passed along.
            for (size_t m = 0; m < c.metrics.size(); m++)
                r.outcomes.push_back(
                    bd_rate(method, is_vmaf_column(c.metrics[m]), r.anchor[m], r.test[m]));
        }
        c.sequences.push_back(std::move(r));
    }
    // Test sequences that no anchor sequence matched go after all the anchor's, in the test file's
    // order, with no outcomes.
    for (size_t i = 0; i < test.sequences.size(); i++)
        if (!matched[i]) {
            SequenceResult r;
            r.name = test.sequences[i].name;
            r.presence = Presence::test_only;
            r.test = curves_of(test.sequences[i], test_columns);
            c.sequences.push_back(std::move(r));
        }
    c.average.assign(c.metrics.size(), 0);
    c.averaged.assign(c.metrics.size(), 0);
    // A plain mean over the outcomes without error. Sequences found in one file only have no
    // outcomes, so they never count. Example: outcomes -2.0, -4.0 and one error give average -3.0
    // over 2 sequences.
    for (const SequenceResult& s : c.sequences)
        for (size_t m = 0; m < s.outcomes.size(); m++)
            if (s.outcomes[m].error == BdError::none) {
                c.average[m] += s.outcomes[m].bdrate;
                c.averaged[m]++;
            }
    // A metric with no usable sequence keeps average 0 and averaged 0; the writers check averaged
    // and print none or null instead of that 0.
    for (size_t m = 0; m < c.metrics.size(); m++)
        if (c.averaged[m] > 0)
            c.average[m] /= c.averaged[m];
    return c;
}

std::string result_text(const SequenceResult& s, size_t metric)
{
    if (s.presence != Presence::both)
        return presence_text(s.presence);
    const BdOutcome& o = s.outcomes[metric];
    return o.error == BdError::none ? bdrate_text(o.bdrate) : bd_error_name(o.error);
}

std::string comparison_tsv(const Comparison& c, const std::string& anchor_name,
                           const std::string& test_name)
{
    // The first line names the method and which file is the anchor, so the table can be read on
    // its own; the header row follows.
    std::string out = "BD-rate (" + std::string(method_name(c.method)) + ") of " +
                      tsv_cell(test_name) + " against " + tsv_cell(anchor_name) +
                      ", in percent (negative: the test needs less rate)\n";
    out += "sequence";
    for (const std::string& m : c.metrics) {
        out += '\t';
        out += tsv_cell(m);
    }
    out += "\n";
    for (const SequenceResult& s : c.sequences) {
        out += tsv_cell(s.name);
        for (size_t m = 0; m < c.metrics.size(); m++) {
            out += '\t';
            out += result_text(s, m);
        }
        out += "\n";
    }
    // The last two rows hold each metric's mean and how many sequences it covers; none marks a
    // metric that no sequence could be averaged for.
    out += "average";
    for (size_t m = 0; m < c.metrics.size(); m++) {
        out += '\t';
        out += c.averaged[m] > 0 ? bdrate_text(c.average[m]) : "none";
    }
    out += "\nsequences";
    for (size_t m = 0; m < c.metrics.size(); m++) {
        out += '\t';
        out += std::to_string(c.averaged[m]);
    }
    out += "\n";
    return out;
}

std::string comparison_csv(const Comparison& c)
{
    const std::string method = method_name(c.method);
    std::string out = "method,kind,sequence,metric,bdrate,sequences,error\n";
    for (const SequenceResult& s : c.sequences)
        for (size_t m = 0; m < c.metrics.size(); m++) {
            // A cell is a number only when the sequence is in both files and its outcome has no
            // error. Otherwise the bdrate column stays empty and the error column holds the
            // error's name or which file the sequence was alone in. The sequences column is empty
            // on sequence rows.
            const bool number = s.presence == Presence::both && s.outcomes[m].error == BdError::none;
            out += method + ",sequence," + csv_field(s.name) + "," + csv_field(c.metrics[m]) + "," +
                   (number ? result_text(s, m) : "") + ",," + (number ? "" : result_text(s, m)) +
                   "\n";
        }
    // One average row per metric, with sequence and error left empty, and bdrate empty too when no
    // sequence was averaged.
    for (size_t m = 0; m < c.metrics.size(); m++)
        out += method + ",average,," + csv_field(c.metrics[m]) + "," +
               (c.averaged[m] > 0 ? bdrate_text(c.average[m]) : "") + "," +
               std::to_string(c.averaged[m]) + ",\n";
    return out;
}

std::string comparison_json(const Comparison& c)
{
    std::string out = "{\"method\": \"" + std::string(method_name(c.method)) + "\", \"metrics\": [";
    for (size_t m = 0; m < c.metrics.size(); m++) {
        out += m ? ", " : "";
        out += json_string(c.metrics[m]);
    }
    out += "],\n \"sequences\": [";
    for (size_t i = 0; i < c.sequences.size(); i++) {
        const SequenceResult& s = c.sequences[i];
        out += i ? ",\n  " : "\n  ";
        out += "{\"sequence\": " + json_string(s.name) + ", \"bdrate\": {";
        // Collects, for this sequence, only the metrics whose bdrate is null, each mapped to its
        // reason text.
        std::string errors;
        for (size_t m = 0; m < c.metrics.size(); m++) {
            const bool number = s.presence == Presence::both && s.outcomes[m].error == BdError::none;
            out += m ? ", " : "";
            out += json_string(c.metrics[m]) + ": " + (number ? result_text(s, m) : "null");
            if (!number) {
                errors += errors.empty() ? "" : ", ";
                errors += json_string(c.metrics[m]) + ": \"" + result_text(s, m) + "\"";
            }
        }
        out += "}, \"errors\": {" + errors + "}}";
    }
    // With no sequences the array closes right after its opening bracket, so it reads [] instead
    // of leaving a bracket on a line of its own.
    out += c.sequences.empty() ? "],\n \"average\": {" : "\n ],\n \"average\": {";
    for (size_t m = 0; m < c.metrics.size(); m++) {
        out += m ? ", " : "";
        out += json_string(c.metrics[m]) + ": " +
               (c.averaged[m] > 0 ? bdrate_text(c.average[m]) : "null");
    }
    out += "},\n \"sequences_averaged\": {";
    for (size_t m = 0; m < c.metrics.size(); m++) {
        out += m ? ", " : "";
        out += json_string(c.metrics[m]) + ": " + std::to_string(c.averaged[m]);
    }
    out += "}}\n";
    return out;
}
