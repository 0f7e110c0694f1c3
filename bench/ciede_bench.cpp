// CPU time per frame pair of the CIEDE2000 score with every kernel variant this CPU runs, on
// raw 4:2:0 files (the first frames of each, held in memory). Variants run interleaved, in a
// rotating order, round after round; the table gives each one's median time per frame and
// its median ratio to the portable reference.
// usage: ciede_bench REF TRG WIDTH HEIGHT DEPTH [rounds [frames]]
//   with --best for the first argument: only the variant the record selects, one line
//   "best NAME MS" (ciede_vs_libvmaf.py reads it)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "format.h"
#include "metrics/metric_ciede.h"
#include "sqdiff.h"

namespace {

double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<uint8_t> read_frames(const char* path, uint64_t bytes, int frames)
{
    std::vector<uint8_t> data(bytes * uint64_t(frames));
    FILE* f = std::fopen(path, "rb");
    if (!f || std::fread(data.data(), 1, data.size(), f) != data.size()) {
        std::fprintf(stderr, "ciede_bench: %s holds fewer than %d frames\n", path, frames);
        std::exit(1);
    }
    std::fclose(f);
    return data;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool best_only = argc > 1 && std::strcmp(argv[1], "--best") == 0;
    char** args = argv + (best_only ? 1 : 0);
    const int nargs = argc - (best_only ? 1 : 0);
    if (nargs < 6) {
        std::fprintf(stderr, "usage: ciede_bench [--best] REF TRG WIDTH HEIGHT DEPTH "
                             "[rounds [frames]]\n");
        return 2;
    }
    const FrameFormat format = make_format(std::atoi(args[3]), std::atoi(args[4]),
                                           Chroma::yuv420, std::atoi(args[5]), PeakKind::full);
    const int rounds = nargs > 6 ? std::atoi(args[6]) : 5;
    const int frames = nargs > 7 ? std::atoi(args[7]) : 2;
    const std::vector<uint8_t> ref = read_frames(args[1], format.frame_bytes, frames);
    const std::vector<uint8_t> trg = read_frames(args[2], format.frame_bytes, frames);
    const CiedeShape shape = ciede_shape(format);
    const unsigned flags = cpu_flags();

    std::vector<CiedeVariant> run;
    for (const CiedeVariant& v : ciede_variants())
        if ((v.needs & flags) == v.needs && (!best_only || v.fn == select_ciede(flags)))
            run.push_back(v);
    std::vector<std::vector<double>> times(run.size());
    std::vector<std::vector<double>> ratios(run.size());
    volatile double keep = 0.0;
    for (int r = 0; r < rounds; r++) {
        std::vector<double> round(run.size());
        for (size_t k = 0; k < run.size(); k++) {
            const size_t i = (k + size_t(r)) % run.size();  // a rotating order
            const double t0 = thread_seconds();
            for (int f = 0; f < frames; f++) {
                const uint64_t at = uint64_t(f) * format.frame_bytes;
                keep = keep + run[i].fn(shape, ref.data() + at, trg.data() + at);
            }
            round[i] = (thread_seconds() - t0) / frames * 1e3;
            times[i].push_back(round[i]);
        }
        for (size_t i = 0; i < run.size(); i++)
            ratios[i].push_back(round[0] / round[i]);
    }
    if (best_only) {
        std::printf("best %s %.3f\n", run[0].name, median(times[0]));
        return 0;
    }
    std::printf("%dx%d %d-bit 4:2:0, %d frames, %d rounds: CPU ms per frame pair\n",
                format.width, format.height, format.depth, frames, rounds);
    for (size_t i = 0; i < run.size(); i++)
        std::printf("%-8s %9.2f ms  x%.2f of %s\n", run[i].name, median(times[i]),
                    median(ratios[i]), run[0].name);
    return 0;
}
