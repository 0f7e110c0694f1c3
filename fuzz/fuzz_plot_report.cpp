// Random bytes through frmcmp-plot's report reading, and what it reads through the chart:
// never a crash or a hang; a message is one line that says "error - FILE:LINE: ..." or names
// a read; pairs read are whole (every plane as long as the others, SSIM there for all frames
// or none); and the chart of any pair read is text that XML takes (UTF-8, no control byte
// but the line feed).
//
// Built three times: PLOT_FUZZ_TSV reads as the plotter does, telling the format from the
// first bytes; PLOT_FUZZ_CSV and PLOT_FUZZ_JSON go straight to one reader, so that the fuzzer
// spends its time inside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "input.h"
#include "svg.h"

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_plot_report: %s\n", what);
    std::abort();
}

// Whether text is UTF-8 throughout (no check of overlong forms is needed here: xml_text lets
// only well-formed sequences through, and this looks for the bytes it should have escaped).
bool is_xml_text(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != '\n')
            return false;
        if (b < 0x80) {
            i++;
            continue;
        }
        const size_t more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : 0;
        if (more == 0 || b > 0xF4 || i + more >= text.size())
            return false;
        for (size_t k = 1; k <= more; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

std::string read(std::FILE* file, std::vector<PlotPair>& pairs)
{
#if defined(PLOT_FUZZ_CSV) || defined(PLOT_FUZZ_JSON)
    Input in{file, "r", std::vector<char>(size_t(1) << 16)};
#if defined(PLOT_FUZZ_CSV)
    return read_csv_report(in, pairs);
#else
    return read_json_report(in, pairs);
#endif
#else
    return read_report(file, "r", pairs);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // fmemopen refuses an empty buffer on older C libraries: /dev/null is the empty input.
    std::FILE* file = size == 0 ? std::fopen("/dev/null", "rb")
                                : fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr)
        fail("no stream over the input");
    std::vector<PlotPair> pairs;
    const std::string error = read(file, pairs);
    std::fclose(file);
    if (!error.empty()) {
        if (error.rfind("error - r:", 0) != 0 || error.find('\n') != std::string::npos)
            fail("a message that is not one line naming the input and line");
        return 0;
    }
    for (const PlotPair& p : pairs) {
        const size_t frames = p.ratios[PLANE_Y].size();
        if (p.heading.rfind("SNR(", 0) != 0)
            fail("a pair without its heading");
        for (const std::vector<int32_t>& r : p.ratios)
            if (r.size() != frames)
                fail("planes of different lengths");
        for (const std::vector<int32_t>& s : p.ssim)
            if (s.size() != (p.has_ssim ? frames : 0))
                fail("SSIM for some frames only");
    }
    const std::string svg = render_svg(pairs);
    if (svg.size() < 7 || svg.compare(svg.size() - 7, 7, "</svg>\n") != 0)
        fail("a chart without its end");
    if (!is_xml_text(svg))
        fail("a chart that is not XML text");
    return 0;
}
