// Every sequence and metric of two RD files put through one method, with the averages, and
// the three forms of the result: a TSV table for people, CSV and JSON for programs.
#pragma once

#include <string>
#include <vector>

#include "bd_methods.h"
#include "rd_input.h"

// Which file a sequence was found in.
enum class Presence { both, anchor_only, test_only };

struct SequenceResult {
    std::string name;
    Presence presence = Presence::both;
    std::vector<std::vector<RdPoint>> anchor, test;  // per metric, in file order
    std::vector<BdOutcome> outcomes;                 // per metric, when in both
};

struct Comparison {
    Method method = Method::av2;
    std::vector<std::string> metrics;
    std::vector<SequenceResult> sequences;  // the anchor's order, then the test's own
    std::vector<double> average;            // per metric, over the sequences with a number
    std::vector<int> averaged;              // how many sequences each average covers
};

// Both files must have the same metrics (the driver checks); the test's are matched by name.
Comparison compare_rd_files(Method method, const RdFile& anchor, const RdFile& test);

// The text a result cell shows: the BD-rate as %.4f, or the error's name, or where the
// sequence was alone.
std::string result_text(const SequenceResult& s, size_t metric);

std::string comparison_tsv(const Comparison& c, const std::string& anchor_name,
                           const std::string& test_name);
std::string comparison_csv(const Comparison& c);
std::string comparison_json(const Comparison& c);

// A BD-rate as printed: %.4f, with "-0.0000" written as "0.0000".
std::string bdrate_text(double value);
