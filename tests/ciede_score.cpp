// Prints the ciede2000 record's score of every frame pair of two raw files ("%.6f", one a
// line), through open, measure and close as the pair loop calls them: for ciede_model.py, and
// by hand against libvmaf's tool on the same raw files.
// Usage: ciede_score WIDTH HEIGHT 420|422|444 DEPTH REF TRG
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "metrics/metric_ciede.h"
#include "sqdiff.h"

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: ciede_score WIDTH HEIGHT 420|422|444 DEPTH REF TRG\n");
        return 2;
    }
    const int32_t width = std::atoi(argv[1]);
    const int32_t height = std::atoi(argv[2]);
    const Chroma chroma = std::strcmp(argv[3], "420") == 0   ? Chroma::yuv420
                          : std::strcmp(argv[3], "422") == 0 ? Chroma::yuv422
                                                             : Chroma::yuv444;
    const int32_t depth = std::atoi(argv[4]);
    const FrameFormat format = make_format(width, height, chroma, depth, PeakKind::full);
    FILE* ref = std::fopen(argv[5], "rb");
    FILE* trg = std::fopen(argv[6], "rb");
    if (!ref || !trg) {
        std::fprintf(stderr, "ciede_score: cannot open the inputs\n");
        return 1;
    }
    const MetricOptions options{cpu_flags(), false, false, false, 0};
    const char* why = nullptr;
    MetricState* state = CIEDE2000_METRIC.open(format, options, &why);
    if (!state) {
        std::fprintf(stderr, "ciede_score: cannot be computed: %s\n", why);
        return 1;
    }
    std::vector<uint8_t> a(format.frame_bytes), b(format.frame_bytes);
    while (std::fread(a.data(), 1, a.size(), ref) == a.size()
           && std::fread(b.data(), 1, b.size(), trg) == b.size()) {
        double value = 0.0;
        CIEDE2000_METRIC.measure(state, a.data(), b.data(), &value);
        std::printf("%.6f\n", value);
    }
    CIEDE2000_METRIC.close(state);
    return 0;
}
