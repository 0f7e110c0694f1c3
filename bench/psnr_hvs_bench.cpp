// Time per frame pair of the psnr_hvs record with each kernel variant this CPU runs, on raw
// 4:2:0 files read whole into memory first. Variants run interleaved, in a rotating order,
// round after round; the table gives the median time per frame and the median of each round's
// ratio to the fastest variant. Times are the thread's CPU time (POSIX), which other programs
// on a busy machine disturb less than the wall clock. bench/psnr_hvs_speed.py runs it beside
// libvmaf.
// usage: psnr_hvs_bench WIDTH HEIGHT DEPTH REF TRG [ROUNDS]
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "metrics/metric_psnr_hvs.h"
#include "metrics/psnr_hvs_kernels.h"
#include "sqdiff.h"

namespace {

double cpu_ms()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

std::vector<uint8_t> read_all(const char* path)
{
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return bytes;
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: psnr_hvs_bench WIDTH HEIGHT DEPTH REF TRG [ROUNDS]\n");
        return 2;
    }
    const FrameFormat format =
        make_format(std::atoi(argv[1]), std::atoi(argv[2]), Chroma::yuv420, std::atoi(argv[3]),
                    PeakKind::full);
    const std::vector<uint8_t> ref = read_all(argv[4]), trg = read_all(argv[5]);
    const int rounds = argc > 6 ? std::atoi(argv[6]) : 11;
    const size_t frames = std::min(ref.size(), trg.size()) / format.frame_bytes;
    if (frames == 0) {
        std::fprintf(stderr, "psnr_hvs_bench: no whole frame pair\n");
        return 1;
    }
    struct Config {
        const char* name;
        MetricState* state;
        std::vector<double> ms, ratio;
        double check;
    };
    std::vector<Config> configs;
    const unsigned flags = cpu_flags();
    for (const HvsVariant& v : hvs_variants()) {
        if ((v.needs & flags) != v.needs)
            continue;
        MetricOptions options{};
        options.cpu = v.needs;
        const char* why = "";
        MetricState* s = PSNR_HVS_METRIC.open(format, options, &why);
        if (!s) {
            std::fprintf(stderr, "psnr_hvs_bench: cannot be computed: %s\n", why);
            return 1;
        }
        configs.push_back({v.name, s, {}, {}, 0});
    }
    for (int r = 0; r < rounds; r++) {
        std::vector<double> t(configs.size());
        for (size_t k = 0; k < configs.size(); k++) {
            Config& c = configs[(k + size_t(r)) % configs.size()];
            double sum = 0;
            const double start = cpu_ms();
            for (size_t i = 0; i < frames; i++) {
                double values[4];
                PSNR_HVS_METRIC.measure(c.state, ref.data() + i * format.frame_bytes,
                                        trg.data() + i * format.frame_bytes, values);
                sum += values[3];
            }
            t[(k + size_t(r)) % configs.size()] = (cpu_ms() - start) / double(frames);
            c.check = sum;
        }
        const double best = *std::min_element(t.begin(), t.end());
        for (size_t i = 0; i < configs.size(); i++) {
            configs[i].ms.push_back(t[i]);
            configs[i].ratio.push_back(t[i] / best);
        }
    }
    std::printf("%-10s %10s %10s  (%dx%d %d-bit 4:2:0, %zu frames, %d rounds)\n", "variant",
                "ms/frame", "x fastest", format.width, format.height, format.depth, frames,
                rounds);
    for (Config& c : configs) {
        std::printf("%-10s %10.3f %10.2f  mean psnr_hvs %.6f\n", c.name, median(c.ms),
                    median(c.ratio), c.check / double(frames));
        PSNR_HVS_METRIC.close(c.state);
    }
    return 0;
}
