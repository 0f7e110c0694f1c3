// Time per 1080p 4:2:0 frame pair of measure_frame_ssim with every SSIM variant this CPU runs,
// beside measure_plane_errors (the PSNR alone) on the same frames, at 8 and 10 bits. Frames sit
// in memory, several pairs in turn so that they come from the last-level cache or memory as
// mapped frames do. Configurations run interleaved, in a rotating order, round after round;
// the table gives median times and the median of each round's ratio to the PSNR alone.
// usage: ssim_bench [rounds [only]]: only, the configurations whose name holds that text
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "format.h"
#include "kernels.h"
#include "measure.h"
#include "ssim.h"

namespace {

constexpr int PAIRS = 8;  // 48 MiB of frames at 8 bits, 96 MiB at 10

uint32_t next_random(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A diagonal gradient with texture for ref, ref plus small noise for trg: SSIMs near 0.99.
void draw_pair(uint8_t* ref, uint8_t* trg, const FrameFormat& f, int n, uint32_t& rng)
{
    const int top = (1 << f.depth) - 1;
    for (int p = 0; p < 3; p++) {
        const PlaneLayout& plane = f.planes[p];
        for (int y = 0; y < plane.height; y++) {
            for (int x = 0; x < plane.width; x++) {
                const int base = ((x + y + 7 * n) * top) / (plane.width + plane.height) +
                                 int(next_random(rng) % 16) - 8;
                const int a = std::clamp(base, 0, top);
                const int b = std::clamp(a + int(next_random(rng) % 7) - 3, 0, top);
                const size_t i = plane.offset + (size_t(y) * size_t(plane.width) + size_t(x)) *
                                                    size_t(f.sample_bytes);
                ref[i] = uint8_t(a);
                trg[i] = uint8_t(b);
                if (f.sample_bytes == 2) {
                    ref[i + 1] = uint8_t(a >> 8);
                    trg[i + 1] = uint8_t(b >> 8);
                }
            }
        }
    }
}

uint64_t no_sqdiff(const uint8_t*, const uint8_t*, size_t)
{
    return 0;
}

struct Config {
    std::string name;
    int depth;
    bool ssim;
    Kernels kernels;
    std::vector<double> ms;     // per frame, one per round
    std::vector<double> ratio;  // to the PSNR alone at the same depth, one per round
};

struct Frames {
    FrameFormat format;
    std::vector<uint8_t> bytes;  // PAIRS pairs of ref, trg
};

double run(Config& c, const Frames& frames, SsimScratch& scratch)
{
    const uint64_t fb = frames.format.frame_bytes;
    volatile double sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < PAIRS; i++) {
        const uint8_t* ref = frames.bytes.data() + 2 * size_t(i) * fb;
        const uint8_t* trg = ref + fb;
        if (c.ssim) {
            PlaneErrors e;
            FrameSsim s;
            measure_frame_ssim(ref, trg, frames.format, c.kernels, scratch, e, s);
            sink = sink + e.y + s.all;
        } else {
            sink = sink + measure_plane_errors(ref, trg, frames.format, c.kernels).y;
        }
    }
    const std::chrono::duration<double, std::milli> t = std::chrono::steady_clock::now() - start;
    return t.count() / PAIRS;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 21;
    const std::string only = argc > 2 ? argv[2] : "";
    const unsigned flags = cpu_flags();
    const Kernels best = select_kernels(flags);
    std::vector<Config> configs;
    Frames frames[2];
    for (int d = 0; d < 2; d++) {
        const int depth = d ? 10 : 8;
        frames[d].format = make_format(1920, 1080, Chroma::yuv420, depth, PeakKind::full);
        frames[d].bytes.resize(2 * PAIRS * frames[d].format.frame_bytes);
        uint32_t rng = 1;
        for (int i = 0; i < PAIRS; i++) {
            uint8_t* ref = frames[d].bytes.data() + 2 * size_t(i) * frames[d].format.frame_bytes;
            draw_pair(ref, ref + frames[d].format.frame_bytes, frames[d].format, i, rng);
        }
        const std::string bits = std::to_string(depth) + "-bit";
        configs.push_back({"psnr " + bits, depth, false, best, {}, {}});
        for (const SsimVariant& v : ssim_variants()) {
            if ((v.needs & flags) != v.needs)
                continue;
            Kernels k = best;
            k.ssim = v.kernels;
            configs.push_back({"ssim " + std::string(v.name) + " " + bits, depth, true, k, {}, {}});
        }
        // The SSIM pass without its squared differences: what they add to it.
        Kernels k = best;
        k.sqdiff = k.sqdiff16 = no_sqdiff;
        configs.push_back({"ssim best, no sqdiff " + bits, depth, true, k, {}, {}});
    }
    if (!only.empty())
        configs.erase(std::remove_if(configs.begin(), configs.end(),
                                     [&](const Config& c) {
                                         return c.name.find(only) == std::string::npos;
                                     }),
                      configs.end());
    SsimScratch scratch[2];
    if (!alloc_ssim_scratch(scratch[0], frames[0].format) ||
        !alloc_ssim_scratch(scratch[1], frames[1].format))
        return 1;
    for (int r = 0; r < rounds; r++) {
        std::vector<double> t(configs.size());
        for (size_t k = 0; k < configs.size(); k++) {
            const size_t i = (k + size_t(r)) % configs.size();  // rotate the order
            const int d = configs[i].depth == 10;
            t[i] = run(configs[i], frames[d], scratch[d]);
        }
        for (size_t i = 0; i < configs.size(); i++) {
            configs[i].ms.push_back(t[i]);
            for (size_t j = 0; j < configs.size(); j++)
                if (!configs[j].ssim && configs[j].depth == configs[i].depth)
                    configs[i].ratio.push_back(t[i] / t[j]);
        }
    }
    printf("%-28s %10s %10s\n", "1080p 4:2:0 frame pair", "ms/frame", "x PSNR");
    for (const Config& c : configs)
        printf("%-28s %10.3f %10.2f\n", c.name.c_str(), median(c.ms), median(c.ratio));
    printf("(%d interleaved rounds of %d frame pairs; medians; x PSNR is the median of the per-round "
           "ratios to measure_plane_errors at the same depth)\n",
           rounds, PAIRS);
    free_ssim_scratch(scratch[0]);
    free_ssim_scratch(scratch[1]);
    return 0;
}
