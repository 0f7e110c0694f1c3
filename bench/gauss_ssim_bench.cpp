// CPU time per 1080p 4:2:0 frame pair of float_ssim (full size and libvmaf's automatic scale)
// and float_ms_ssim with every kernel variant this CPU runs, beside measure_plane_errors (the
// PSNR alone) on the same frames, at 8 and 10 bits; and, given libvmaf's tool, the CPU time of
// `vmaf --thread 1 --no_prediction` with the same features on the same frames (written to
// files and read back from the page cache). Configurations run interleaved, in a rotating
// order, round after round; the table gives medians, and each one's median ratio to the PSNR
// and to vmaf within a round.
// usage: gauss_ssim_bench [rounds [vmaf [only]]]: only, the configurations whose name holds it
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "format.h"
#include "gauss_ssim_kernels.h"
#include "gauss_ssim_metrics.h"
#include "kernels.h"
#include "measure.h"

namespace {

// The number of frame pairs each configuration measures per round; run and run_vmaf both divide
// their totals by it.
constexpr int PAIRS = 4;

// This is an xorshift32 step. A state of 0 would stay 0 for ever, which is why main seeds it with
// 1.
uint32_t next_random(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A diagonal gradient with texture for ref, ref plus small noise for trg, as ssim_bench draws.
void draw_pair(uint8_t* ref, uint8_t* trg, const FrameFormat& f, int n, uint32_t& rng)
{
    // top is the largest sample value: 255 at 8 bits, 1023 at 10.
    const int top = (1 << f.depth) - 1;
    for (int p = 0; p < 3; p++) {
        const PlaneLayout& plane = f.planes[p];
        for (int y = 0; y < plane.height; y++) {
            for (int x = 0; x < plane.width; x++) {
                // base ramps from 0 at the top left to about top at the bottom right. It is
                // shifted by 7*n so the pairs differ, and noise in [-8, 7] is added. trg then adds
                // [-3, 3] more. Both values are clamped into range.
                const int base = ((x + y + 7 * n) * top) / (plane.width + plane.height) +
                                 int(next_random(rng) % 16) - 8;
                const int a = std::clamp(base, 0, top);
                const int b = std::clamp(a + int(next_random(rng) % 7) - 3, 0, top);
                // At depth above 8 (sample_bytes 2), each sample is stored as two bytes, low byte
                // first.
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

struct Frames {
    FrameFormat format;
    // Pair i starts at 2*i*frame_bytes, with ref first and trg right after it.
    std::vector<uint8_t> bytes;  // PAIRS pairs of ref, trg
    // The paths are set only when a vmaf tool is given, and the cleanup at the end tests them for
    // that reason.
    std::string ref_path, trg_path;
};

struct Config {
    std::string name;
    int depth;
    const Metric* metric;   // null: the PSNR alone, or vmaf when feature is set
    MetricOptions options;
    std::string feature;    // vmaf's --feature
    // Each round appends one entry: the time, then the ratio to the PSNR, and (for metrics with a
    // vmaf peer) the ratio to vmaf.
    std::vector<double> ms;
    std::vector<double> to_psnr, to_vmaf;
};

double cpu_ms()
{
    // This is process-wide CPU time, summed over all threads.
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double run_vmaf(const std::string& vmaf, const Config& c, const Frames& frames)
{
    const std::string depth = std::to_string(c.depth);
    // The child replaces itself with vmaf. If execl fails, _exit(127) makes the parent's status
    // check fail.
    const pid_t pid = fork();
    if (pid == 0) {
        execl(vmaf.c_str(), vmaf.c_str(), "-r", frames.ref_path.c_str(), "-d",
              frames.trg_path.c_str(), "-w", "1920", "-h", "1080", "-p", "420", "-b",
              depth.c_str(), "--no_prediction", "--thread", "1", "-q", "--feature",
              c.feature.c_str(), "-o", "/dev/null", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the child's resource usage. Its user plus system time covers the whole vmaf
    // run, including start-up and reading the files, and the total is divided by PAIRS.
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "vmaf failed\n");
        exit(1);
    }
    const double ms = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return ms / PAIRS;
}

double run(const Config& c, const Frames& frames, const Kernels& kernels,
           const std::string& vmaf)
{
    if (!c.feature.empty())
        return run_vmaf(vmaf, c, frames);
    const uint64_t fb = frames.format.frame_bytes;
    volatile double sink = 0;
    const char* why = nullptr;
    // The metric state is opened before the clock starts, so the time for setup is not counted.
    MetricState* state = c.metric ? c.metric->open(frames.format, c.options, &why) : nullptr;
    const double start = cpu_ms();
    for (int i = 0; i < PAIRS; i++) {
        const uint8_t* ref = frames.bytes.data() + 2 * size_t(i) * fb;
        const uint8_t* trg = ref + fb;
        if (state) {
            double v = 0;
            c.metric->measure(state, ref, trg, &v);
            // Adding each result to the volatile sink keeps the measuring calls from being
            // optimised away.
            sink = sink + v;
        } else {
            sink = sink + measure_plane_errors(ref, trg, frames.format, kernels).y;
        }
    }
    const double ms = (cpu_ms() - start) / PAIRS;
    if (c.metric)
        c.metric->close(state);
    return ms;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper middle value. An empty list gives 0, which is what
    // the vmaf column shows for PSNR and vmaf rows.
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 5;
    const std::string vmaf = argc > 2 ? argv[2] : "";
    const std::string only = argc > 3 ? argv[3] : "";
    const unsigned flags = cpu_flags();
    // The PSNR baseline always uses the best kernels for this CPU.
    const Kernels best = select_kernels(flags);
    std::vector<Config> configs;
    // frames[0] holds the 8-bit pairs and frames[1] the 10-bit ones; run picks between them with
    // depth == 10.
    Frames frames[2];
    for (int d = 0; d < 2; d++) {
        const int depth = d ? 10 : 8;
        Frames& f = frames[d];
        f.format = make_format(1920, 1080, Chroma::yuv420, depth, PeakKind::full);
        f.bytes.resize(2 * PAIRS * f.format.frame_bytes);
        // The generator is reseeded for each depth, so both depths draw from the same sequence.
        uint32_t rng = 1;
        for (int i = 0; i < PAIRS; i++) {
            uint8_t* ref = f.bytes.data() + 2 * size_t(i) * f.format.frame_bytes;
            draw_pair(ref, ref + f.format.frame_bytes, f.format, i, rng);
        }
        const std::string bits = std::to_string(depth) + "-bit";
        // The PSNR configuration comes first in each depth's group of configurations.
        configs.push_back({"psnr " + bits, depth, nullptr, {}, "", {}, {}, {}});
        for (const GaussSsimVariant& v : gauss_ssim_variants()) {
            if ((v.needs & flags) != v.needs)
                continue;
            const std::string name = std::string(v.name) + " " + bits;
            configs.push_back({"ssim full " + name, depth, &FLOAT_SSIM_METRIC,
                               MetricOptions{v.needs, false, true, true, 1}, "", {}, {}, {}});
            configs.push_back({"ssim auto " + name, depth, &FLOAT_SSIM_METRIC,
                               MetricOptions{v.needs, false, true, true, 0}, "", {}, {}, {}});
            configs.push_back({"ms-ssim " + name, depth, &FLOAT_MS_SSIM_METRIC,
                               MetricOptions{v.needs, false, true, true, 0}, "", {}, {}, {}});
        }
        if (!vmaf.empty()) {
            f.ref_path = "gauss_ssim_bench_ref_" + bits + ".yuv";
            f.trg_path = "gauss_ssim_bench_trg_" + bits + ".yuv";
            FILE* r = fopen(f.ref_path.c_str(), "wb");
            FILE* t = fopen(f.trg_path.c_str(), "wb");
            // If either file failed to open, the loop writes nothing and the check below returns
            // 1.
            for (int i = 0; i < PAIRS && r && t; i++) {
                const uint8_t* ref = f.bytes.data() + 2 * size_t(i) * f.format.frame_bytes;
                fwrite(ref, 1, f.format.frame_bytes, r);
                fwrite(ref + f.format.frame_bytes, 1, f.format.frame_bytes, t);
            }
            if (!r || !t || fclose(r) != 0 || fclose(t) != 0)
                return 1;
            // Each vmaf name starts with "vmaf ", which the peer lookup relies on.
            configs.push_back({"vmaf ssim full " + bits, depth, nullptr, {},
                               "float_ssim=scale=1:enable_db=true:clip_db=true", {}, {}, {}});
            configs.push_back({"vmaf ssim auto " + bits, depth, nullptr, {},
                               "float_ssim=enable_db=true:clip_db=true", {}, {}, {}});
            configs.push_back({"vmaf ms-ssim " + bits, depth, nullptr, {},
                               "float_ms_ssim=enable_db=true:clip_db=true", {}, {}, {}});
        }
    }
    if (!only.empty())
        configs.erase(std::remove_if(configs.begin(), configs.end(),
                                     [&](const Config& c) {
                                         // PSNR configurations are kept through any filter, since
                                         // every ratio to the PSNR needs them.
                                         return c.name.find(only) == std::string::npos &&
                                                c.name.rfind("psnr", 0) != 0;
                                     }),
                      configs.end());
    // The vmaf configuration a metric configuration is compared with.
    const auto peer = [&](const Config& c) -> const Config* {
        for (const Config& p : configs) {
            if (p.feature.empty() || p.depth != c.depth)
                continue;
            // kind is the name between "vmaf " and the first space from index 10. For "vmaf ssim
            // full 8-bit", that space is at 14, giving substr(5, 9) = "ssim full". For "vmaf
            // ms-ssim 8-bit" it is at 12, giving "ms-ssim". Either is then matched as a prefix of
            // a metric name at the same depth.
            const std::string kind = p.name.substr(5, p.name.find(' ', 5 + 5) - 5);
            if (c.name.rfind(kind, 0) == 0)
                return &p;
        }
        return nullptr;
    };
    for (int r = 0; r < rounds; r++) {
        std::vector<double> t(configs.size());
        for (size_t k = 0; k < configs.size(); k++) {
            // The starting position shifts by one each round, so each configuration runs in each
            // position of the order.
            const size_t i = (k + size_t(r)) % configs.size();  // rotate the order
            t[i] = run(configs[i], frames[configs[i].depth == 10], best, vmaf);
        }
        for (size_t i = 0; i < configs.size(); i++) {
            Config& c = configs[i];
            c.ms.push_back(t[i]);
            for (size_t j = 0; j < configs.size(); j++) {
                // This ratio is taken within one round; above 1 means slower than the PSNR at that
                // depth.
                if (configs[j].name == "psnr " + std::to_string(c.depth) + "-bit")
                    c.to_psnr.push_back(t[i] / t[j]);
                // This is vmaf's time over this one: how many times faster than vmaf the
                // configuration ran in that round.
                if (c.feature.empty() && peer(c) == &configs[j])
                    c.to_vmaf.push_back(t[j] / t[i]);
            }
        }
    }
    printf("%-26s %10s %9s %9s\n", "1080p 4:2:0 frame pair", "ms/frame", "x PSNR", "vmaf / it");
    for (const Config& c : configs)
        printf("%-26s %10.2f %9.2f %9.1f\n", c.name.c_str(), median(c.ms), median(c.to_psnr),
               median(c.to_vmaf));
    printf("(CPU time; %d interleaved rounds of %d frame pairs; medians of the times and of "
           "each round's ratios)\n",
           rounds, PAIRS);
    // The temporary raw files are removed only when the program reaches this point.
    for (const Frames& f : frames) {
        if (!f.ref_path.empty()) {
            remove(f.ref_path.c_str());
            remove(f.trg_path.c_str());
        }
    }
    return 0;
}
