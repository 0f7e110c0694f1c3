// Random bytes through frmcmp-bdrate's CSV reader, and what it reads through every method, the
// reports and the chart: never a crash or a hang; a message is one line that says
// "error - r:LINE:COLUMN: ..."; a table read is whole (every metric with a value for every row,
// every rate positive and finite); and the chart and the JSON are text that ends as it should.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chart.h"
#include "comparison.h"
#include "rd_input.h"

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_bdrate_csv: %s\n", what);
    std::abort();
}

bool ends_with(const std::string& text, std::string_view end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RdFile f;
    const std::string error = read_rd_csv(bytes, "r", f);
    if (!error.empty()) {
        if (error.rfind("error - r:", 0) != 0 || error.find('\n') != std::string::npos)
            fail("a message that is not one line naming the input, line and column");
        int line = 0, column = 0;
        if (std::sscanf(error.c_str(), "error - r:%d:%d: ", &line, &column) != 2 || line < 1 ||
            column < 1)
            fail("a message without its line and column");
        return 0;
    }
    if (f.metrics.empty() || f.metrics.size() != f.metric_place.size())
        fail("a table without its metrics");
    for (const RdSequence& s : f.sequences) {
        if (s.name.empty() || s.rates.empty() || s.quality.size() != f.metrics.size())
            fail("a sequence without its name, rows or metrics");
        for (const double r : s.rates)
            if (!(r > 0) || std::isinf(r))
                fail("a rate that is not positive and finite");
        for (const auto& q : s.quality)
            if (q.size() != s.rates.size())
                fail("a metric without a value for every row");
    }
    // The table against itself, as the anchor and as the test.
    for (const Method m : {Method::av2, Method::awcy, Method::vceg}) {
        const Comparison c = compare_rd_files(m, f, f);
        for (const SequenceResult& s : c.sequences)
            for (const BdOutcome& o : s.outcomes)
                if (o.error == BdError::none && !std::isfinite(o.bdrate))
                    fail("a BD-rate that is not a number");
        if (!ends_with(comparison_json(c), "}}\n") || !ends_with(comparison_svg(c, "a", "b"), "</svg>\n"))
            fail("a report or chart without its end");
        comparison_csv(c);
        comparison_tsv(c, "a", "b");
    }
    return 0;
}
