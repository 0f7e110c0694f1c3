// Pair comparison end to end: the report of tiny generated sequences, byte for byte.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#if __has_include(<sys/syscall.h>)
#include <sys/syscall.h>  // SYS_tgkill, SYS_rt_tgsigqueueinfo where the system has them
#endif
#include <thread>
#include <unistd.h>
#include <vector>

#include "frame_input.h"
#include "tool_runner.h"

namespace {

const std::string HEAD = "frm\tY SNR\tCb SNR\tCr SNR\n----\n";
const std::string CEIL3 = "99.9900\t99.9900\t99.9900";

std::string heading(const std::string& ref, const std::string& trg)
{
    return "SNR(" + ref + ", " + trg + ")\n" + HEAD;
}

std::string summary(const std::string& avg, const std::string& total)
{
    return "----\navg\t" + avg + "\ntotal\t" + total + "\n----\n\n";
}

// The summary of a pair that compared no frame.
std::string empty_summary()
{
    const std::string nan = nan_text();
    return summary(nan + "\t" + nan + "\t" + nan, CEIL3);
}

std::string empty_report(const std::string& ref, const std::string& trg)
{
    return heading(ref, trg) + empty_summary();
}

// Frames of 128 x 64: each plane is long enough for the widest kernel's main loop (128 bytes
// a step), not only its tail.
constexpr int W = 128, H = 64, FRAME = W * H * 3 / 2;
const std::vector<std::string> SIZE_ARGS = {"-w128", "-h64"};

uint8_t flat(int, int, int)
{
    return 128;
}

// Frame k differs from flat by k + 1 in every luma sample and by 16 in every other Cb sample.
uint8_t distorted(int k, int plane, int i)
{
    if (plane == 0)
        return uint8_t(128 + k + 1);
    return uint8_t(plane == 1 && i % 2 == 0 ? 144 : 128);
}

// Lines of the first n frames of distorted against flat, computed by hand:
// luma mse (k+1)^2, Cb mse 16^2 / 2 = 128, Cr untouched.
const char* const DISTORTED_LINES[] = {
    "    1\t48.1308\t27.0587\t99.9900\n",
    "    2\t42.1102\t27.0587\t99.9900\n",
    "    3\t38.5884\t27.0587\t99.9900\n",
    "    4\t36.0896\t27.0587\t99.9900\n",
    "    5\t34.1514\t27.0587\t99.9900\n",
};

std::vector<std::string> with_size(const std::vector<std::string>& paths)
{
    std::vector<std::string> args = SIZE_ARGS;
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

std::string distorted_lines(int n)
{
    std::string s;
    for (int k = 0; k < n; k++)
        s += DISTORTED_LINES[k];
    return s;
}

// Summary of the first three distorted frames: the average of the ratios, and the ratio of
// the mean errors (luma (1 + 4 + 9) / 3, Cb 128), which differ.
const std::string THREE_SUMMARY =
    summary("42.9431\t27.0587\t99.9900", "41.4407\t27.0587\t99.9900");

}  // namespace

// Files shorter than a frame compare no frame: the average is 0 x infinity, printed as the
// platform prints a NaN, and the totals sit at the ceiling.
TEST(ComparePair, EmptyAndShortFiles)
{
    ScratchDir dir;
    const std::string empty = dir.file("empty.yuv", {});
    const std::string short_file = dir.file("short.yuv", std::vector<uint8_t>(FRAME - 1, 7));
    const ToolResult r = run_tool(with_size({empty, empty, short_file, short_file}));
    EXPECT_EQ(r.out, empty_report(empty, empty) + empty_report(short_file, short_file));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Identical content, or one file given as both, is at the ceiling everywhere.
TEST(ComparePair, IdenticalFiles)
{
    ScratchDir dir;
    const std::vector<uint8_t> seq = make_frames(W, H, 3, distorted);
    const std::string a = dir.file("a.yuv", seq), b = dir.file("b.yuv", seq);
    const std::string lines = "    1\t" + CEIL3 + "\n    2\t" + CEIL3 + "\n    3\t" + CEIL3 + "\n";
    const ToolResult r = run_tool(with_size({a, b, a, a}));
    EXPECT_EQ(r.out, heading(a, b) + lines + summary(CEIL3, CEIL3) + heading(a, a) + lines +
                         summary(CEIL3, CEIL3));
    EXPECT_EQ(r.status, 0);
}

// The number of frames compared is the smaller whole-frame count; the frames beyond it and a
// trailing partial frame are ignored without a message, whichever side is longer.
TEST(ComparePair, DifferentLengthsAndPartialFrames)
{
    ScratchDir dir;
    const std::string ref3 = dir.file("ref3.yuv", make_frames(W, H, 3, flat));
    const std::string ref5 = dir.file("ref5.yuv", make_frames(W, H, 5, flat));
    const std::string trg3 = dir.file("trg3.yuv", make_frames(W, H, 3, distorted));
    const std::string trg5 = dir.file("trg5.yuv", make_frames(W, H, 5, distorted));
    std::vector<uint8_t> partial = make_frames(W, H, 4, distorted);
    partial.resize(partial.size() - 1);  // three whole frames and most of a fourth
    const std::string trg_partial = dir.file("partial.yuv", partial);

    const ToolResult r = run_tool(with_size({ref3, trg5, ref5, trg3, ref5, trg_partial}));
    const std::string three = distorted_lines(3) + THREE_SUMMARY;
    EXPECT_EQ(r.out, heading(ref3, trg5) + three + heading(ref5, trg3) + three +
                         heading(ref5, trg_partial) + three);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A pair that cannot be opened reports on standard error, writes nothing on standard output,
// and the walk goes on with the next pair; the status stays 0.
TEST(ComparePair, MissingFilesAmongSeveralPairs)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", make_frames(W, H, 3, flat));
    const std::string trg = dir.file("trg.yuv", make_frames(W, H, 3, distorted));
    const std::string missing = dir / "missing.yuv";
    const ToolResult r =
        run_tool(with_size({ref, trg, missing, trg, ref, missing, ref, trg}));
    const std::string one = heading(ref, trg) + distorted_lines(3) + THREE_SUMMARY;
    EXPECT_EQ(r.out, one + one);
    EXPECT_EQ(r.err, "error - failed on _open(" + missing + ") [ref]\n" +
                         "error - failed on _open(" + missing + ") [trg]\n");
    EXPECT_EQ(r.status, 0);
}

// A directory opens but cannot be read: that is an error, not an empty sequence, so it is
// reported; the pair's summary is still written and the status stays 0.
TEST(ComparePair, DirectoryIsAReadError)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", make_frames(W, H, 2, flat));
    const ToolResult r = run_tool(with_size({dir.path, ref, ref, dir.path}));
    EXPECT_EQ(r.out, empty_report(dir.path, ref) + empty_report(ref, dir.path));
    EXPECT_EQ(r.err, "error - failed on _read(" + dir.path + ") [ref]\n" +
                         "error - failed on _read(" + dir.path + ") [trg]\n");
    EXPECT_EQ(r.status, 0);
}

// Paths reach the report and the messages verbatim, never as a format.
TEST(ComparePair, PathsWithPercentSignsArePrintedVerbatim)
{
    ScratchDir dir;
    const std::string odd = dir.file("%s%n%d %x\xff.yuv", make_frames(W, H, 1, flat));
    const std::string missing = dir / "%n%n%n%s";
    const ToolResult r = run_tool(with_size({odd, odd, missing, odd, odd, missing}));
    EXPECT_EQ(r.out, heading(odd, odd) + "    1\t" + CEIL3 + "\n" + summary(CEIL3, CEIL3));
    EXPECT_EQ(r.err, "error - failed on _open(" + missing + ") [ref]\n" +
                         "error - failed on _open(" + missing + ") [trg]\n");
    EXPECT_EQ(r.status, 0);
}

// A target fed through a pipe a few bytes at a time gives the same report as a regular file:
// short reads are completed, not taken for the end of the input.
TEST(ComparePair, TargetThroughAPipeInSmallPieces)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", make_frames(W, H, 3, flat));
    const std::vector<uint8_t> trg = make_frames(W, H, 3, distorted);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const RunningTool tool = start_tool(with_size({ref, "/dev/stdin"}), {.stdin_fd = fds[0]});
    close(fds[0]);
    for (size_t i = 0; i < trg.size(); i += 1001) {
        const size_t n = std::min<size_t>(1001, trg.size() - i);
        if (write(fds[1], trg.data() + i, n) != ssize_t(n)) {
            ADD_FAILURE() << "the tool stopped reading at byte " << i;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(fds[1]);
    const ToolResult r = finish_tool(tool);
    EXPECT_EQ(r.out, heading(ref, "/dev/stdin") + distorted_lines(3) + THREE_SUMMARY);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Within a frame the reference is read before the target: a target that cannot be read is
// never reached when the reference has already ended.
TEST(ComparePair, ReferenceIsReadFirst)
{
    ScratchDir dir;
    const ToolResult r = run_tool(with_size({dir.path, "/dev/null", "/dev/null", dir.path}));
    EXPECT_EQ(r.out, empty_report(dir.path, "/dev/null") + empty_report("/dev/null", dir.path));
    EXPECT_EQ(r.err, "error - failed on _read(" + dir.path + ") [ref]\n");
    EXPECT_EQ(r.status, 0);
}

// With both streams in one file, each message comes after the whole report of the pairs
// before it, and before the report of the pairs after it.
TEST(ComparePair, MessagesKeepTheirPlaceAmongTheReports)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", make_frames(W, H, 3, flat));
    const std::string trg = dir.file("trg.yuv", make_frames(W, H, 3, distorted));
    const std::string missing = dir / "missing.yuv";
    const ToolResult r = run_tool(with_size({ref, trg, missing, trg, ref, trg, ref, dir.path}),
                                  {.stderr_to_stdout = true});
    const std::string one = heading(ref, trg) + distorted_lines(3) + THREE_SUMMARY;
    EXPECT_EQ(r.out, one + "error - failed on _open(" + missing + ") [ref]\n" + one +
                         heading(ref, dir.path) + "error - failed on _read(" + dir.path +
                         ") [trg]\n" + empty_summary());
    EXPECT_EQ(r.status, 0);
}

// Full HD frames, three of them, against a reference with varied samples: the report matches
// a direct computation made here, every square added as a double in scan order.
TEST(ComparePair, FullHdFrames)
{
    constexpr int w = 1920, h = 1080, n = 3;
    constexpr size_t luma = size_t(w) * h, chroma = luma / 4, frame = luma + 2 * chroma;
    std::vector<uint8_t> ref(frame * n), trg(frame * n);
    for (size_t k = 0; k < n; k++) {
        uint8_t* r = ref.data() + k * frame;
        uint8_t* t = trg.data() + k * frame;
        for (size_t i = 0; i < luma; i++) {  // every sample off by k + 1
            r[i] = uint8_t((i * 7 + k) % 200);
            t[i] = uint8_t(r[i] + k + 1);
        }
        for (size_t i = 0; i < chroma; i++) {  // Cb: every other sample off by 16
            r[luma + i] = uint8_t(i * 3);
            t[luma + i] = uint8_t(i % 2 ? r[luma + i] : r[luma + i] ^ 0x10);
        }
        for (size_t i = 0; i < chroma; i++) {  // Cr: every fourth sample off by 15 * (k + 1)
            r[luma + chroma + i] = uint8_t(i % 100);
            t[luma + chroma + i] = uint8_t(r[luma + chroma + i] + (i % 4 ? 0 : 15 * (k + 1)));
        }
    }
    ScratchDir dir;
    const std::string ref_path = dir.file("ref.yuv", ref), trg_path = dir.file("trg.yuv", trg);

    auto plane_sum = [](const uint8_t* a, const uint8_t* b, size_t count) {
        double sum = 0;
        for (size_t i = 0; i < count; i++)
            sum += double((int(b[i]) - int(a[i])) * (int(b[i]) - int(a[i])));
        return sum;
    };
    auto snr = [](double mse) { return mse < 0x1p-52 ? 99.99 : 10.0 * std::log10(65025.0 / mse); };
    auto line = [](const char* format, double y, double cb, double cr) {
        char text[128];
        snprintf(text, sizeof text, format, y, cb, cr);
        return std::string(text);
    };
    std::string lines;
    double snr_sum[3] = {}, mse_sum[3] = {};
    for (size_t k = 0; k < n; k++) {
        const uint8_t* r = ref.data() + k * frame;
        const uint8_t* t = trg.data() + k * frame;
        const double q = 1.0 / double(chroma);
        const double mse[3] = {plane_sum(r, t, luma) / double(luma),
                               plane_sum(r + luma, t + luma, chroma) * q,
                               plane_sum(r + luma + chroma, t + luma + chroma, chroma) * q};
        lines += "    " + std::to_string(k + 1) +
                 line("\t%.4f\t%.4f\t%.4f\n", snr(mse[0]), snr(mse[1]), snr(mse[2]));
        for (int p = 0; p < 3; p++) {
            snr_sum[p] += snr(mse[p]);
            mse_sum[p] += mse[p];
        }
    }
    const double third = 1.0 / 3.0;
    auto total = [&](int p) { return 10.0 * std::log10(65025.0 / (third * mse_sum[p])); };
    const std::string expected =
        heading(ref_path, trg_path) + lines + "----\n" +
        line("avg\t%.4f\t%.4f\t%.4f\n", third * snr_sum[0], third * snr_sum[1],
             third * snr_sum[2]) +
        line("total\t%.4f\t%.4f\t%.4f\n", total(0), total(1), total(2)) + "----\n\n";
    // The luma ratios are those of an error of exactly 1, 4 and 9.
    ASSERT_NE(expected.find("    1\t48.1308\t"), std::string::npos);
    ASSERT_NE(expected.find("    3\t38.5884\t"), std::string::npos);

    const ToolResult r = run_tool({"-w", "1920", "-h", "1080", ref_path, trg_path});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// /dev/null reads as an empty file on either side; with the report sent to /dev/null as well
// (> /dev/null) too: only a regular file can be the report's own file, and a device shared by
// both sides is not one, not even where the system gives devices no identity of their own
// (an fstat() preloaded to say device 0, inode 0 for every file but a regular one).
TEST(ComparePair, DevNullOnEitherSide)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", make_frames(W, H, 2, flat));
    const std::vector<std::string> args = with_size({"/dev/null", ref, ref, "/dev/null"});
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.out, empty_report("/dev/null", ref) + empty_report(ref, "/dev/null"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    const ToolResult to_null = run_tool(args, {.stdout_fd = null});
    EXPECT_EQ(to_null.err, r.err);
    EXPECT_EQ(to_null.status, r.status);
    if (!why_nothing_can_be_preloaded()) {
        const ToolResult nameless =
            run_tool(args, {.stdout_fd = null, .preload = NAMELESS_DEVICES_PATH});
        EXPECT_EQ(nameless.err, r.err);
        EXPECT_EQ(nameless.status, r.status);
    }
    close(null);
}

// A FIFO whose writer stops in the middle of the third frame: two frames are compared and
// the partial one is dropped, as at the end of a regular file.
TEST(ComparePair, FifoWriterStopsMidFrame)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", make_frames(W, H, 3, flat));
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const RunningTool tool = start_tool(with_size({ref, fifo}));
    // Waits for the tool to open its end, but not forever: a tool that never comes (one that
    // failed to start) must fail this test, not hang it until CTest's timeout.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 2000; tries++) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd >= 0) {
        fcntl(fd, F_SETFL, 0);  // blocking writes from here on
        const std::vector<uint8_t> trg = make_frames(W, H, 3, distorted);
        EXPECT_EQ(write(fd, trg.data(), 2 * FRAME + 5), 2 * FRAME + 5);
        close(fd);
    } else {
        ADD_FAILURE() << "the tool did not open the FIFO within 20 s";
        kill(tool.pid, SIGKILL);
    }
    const ToolResult r = finish_tool(tool);
    EXPECT_EQ(r.out, heading(ref, fifo) + distorted_lines(2) +
                         summary("45.1205\t27.0587\t99.9900", "44.1514\t27.0587\t99.9900"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The largest frames (32768 x 32768: 1.5 GiB at 8 bits 4:2:0, 6 GiB at 16 bits 4:4:4; buffers
// of two frames) with small files answer at once with the empty-pair report:
// the buffer's pages are never touched, so memory stays small. On a 32-bit system such a
// buffer is more than half the address space and is refused, pair by pair.
TEST(ComparePair, LargestFrameWithSmallFiles)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", std::vector<uint8_t>(1000, 1));
    const std::string trg = dir.file("trg.yuv", std::vector<uint8_t>(1000, 2));
    for (const char* pix_fmt : {"yuv420p", "yuv420p10le", "yuv444p16le"}) {
        SCOPED_TRACE(pix_fmt);
        const ToolResult r =
            run_tool({"--pix-fmt", pix_fmt, "-w", "32768", "-h", "32768", ref, trg, ref, trg});
        EXPECT_EQ(r.status, 0);
        if (sizeof(void*) == 4) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "error - no enough memory\nerror - no enough memory\n");
            continue;
        }
        EXPECT_EQ(r.out, empty_report(ref, trg) + empty_report(ref, trg));
        EXPECT_EQ(r.err, "");
        if (!FRMCMP_SANITIZED && !under_emulator()) {  // nor are the sanitizers' or qemu's pages
            EXPECT_LT(r.max_rss_kib, 32 * 1024);
        }
    }
}

// Frames up to 1 GiB are compared on every system: 32768 x 21844 is the largest even size
// below that, a 2 GiB - 128 KiB buffer, which 32-bit glibc grants only without the 2 MiB
// rounding and alignment for huge pages. 32768 x 21846 is above 1 GiB and is refused where
// the address space is 32 bits. Small files: the buffer's pages are never touched.
TEST(ComparePair, FrameLimitOnEverySystem)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", std::vector<uint8_t>(1000, 1));
    const std::string trg = dir.file("trg.yuv", std::vector<uint8_t>(1000, 2));
    const struct {
        const char* height;
        bool refused_on_32_bit;
    } cases[] = {
        {"21844", false},  // frame 1073676288 bytes: the largest accepted
        {"21846", true},   // frame 1073774592 bytes: the first refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("32768 x ") + c.height);
        const ToolResult r = run_tool({"-w", "32768", "-h", c.height, ref, trg});
        EXPECT_EQ(r.status, 0);
        if (sizeof(void*) == 4 && c.refused_on_32_bit) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "error - no enough memory\n");
        } else {
            EXPECT_EQ(r.out, empty_report(ref, trg));
            EXPECT_EQ(r.err, "");
        }
    }
}

// A buffer that cannot be allocated fails only its pair, before any file is opened.
TEST(ComparePair, NoMemoryForTheBuffer)
{
    if (const char* why = why_no_address_space_limit())
        GTEST_SKIP() << why;
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", std::vector<uint8_t>(1000, 1));
    const std::string missing = dir / "missing.yuv";
    const ToolResult r = run_tool({"-w", "32768", "-h", "32768", ref, ref, missing, missing},
                                  {.max_address_space = 1L << 30});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error - no enough memory\nerror - no enough memory\n");
    EXPECT_EQ(r.status, 0);
}

// Hundreds of pairs in one run with room for only two files beside the standard streams:
// any descriptor kept past its pair would make a later open fail.
TEST(ComparePair, ManyPairsKeepAtMostTwoFilesOpen)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", make_frames(W, H, 3, flat));
    const std::string trg = dir.file("trg.yuv", make_frames(W, H, 3, distorted));
    const std::string missing = dir / "missing.yuv";
    // Targets opened and refused: a container, and a Y4M header that is wrong.
    const std::string ivf = dir.file("coded.ivf", {'D', 'K', 'I', 'F', 0, 0, 32, 0, 'V', 'P',
                                                   '9', '0', 0, 0, 0, 0});
    const std::string bad_y4m = dir.file("bad.y4m", {'Y', 'U', 'V', '4', 'M', 'P', 'E', 'G',
                                                     '2', ' ', 'W', '0', '\n'});
    std::vector<std::string> args = SIZE_ARGS;
    std::string expected, expected_err;
    const std::string one = heading(ref, trg) + distorted_lines(3) + THREE_SUMMARY;
    for (int k = 0; k < 300; k++) {
        // Every tenth pair fails on its target, after the reference was opened; others have
        // targets that are opened and refused.
        args.push_back(ref);
        args.push_back(k % 10 == 9 ? missing : k % 10 == 3 ? ivf : k % 10 == 6 ? bad_y4m : trg);
        if (k % 10 == 9)
            expected_err += "error - failed on _open(" + missing + ") [trg]\n";
        else if (k % 10 == 3)
            expected_err += "error - not raw video but an IVF file: decode it first (" + ivf +
                            ") [trg]\n";
        else if (k % 10 == 6)
            expected_err += "error - invalid Y4M header: width '0' is not 1 to 32768 in plain "
                            "digits (" + bad_y4m + ") [trg]\n";
        else
            expected += one;
    }
    const ToolResult r = run_tool(args, {.max_open_files = FRMCMP_SANITIZED ? 16 : 5});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, expected_err);
    EXPECT_EQ(r.status, 0);
}

namespace {

// Writes frame k of bytes (frames of n bytes) whole; false once the tool has stopped reading.
bool write_frame(int fd, const std::vector<uint8_t>& bytes, size_t n, size_t k)
{
    return write(fd, bytes.data() + k * n, n) == ssize_t(n);
}

// Waits until the tool has path open and then sleeps in the kernel (blocked on the FIFO that
// comes next), up to 5 s; where /proc cannot tell (qemu), a pause stands in, which makes a
// case weaker, never wrong.
void wait_until_open_and_waiting(pid_t pid, const std::string& path)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    if (under_emulator() || access((proc + "/fd").c_str(), R_OK) != 0) {
        wait_until_sleeping("");
        return;
    }
    for (int tries = 0; tries < 5000; tries++) {
        bool open = false;
        for (int fd = 3; fd < 64 && !open; fd++) {
            char target[4096];
            const ssize_t n = readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target,
                                       sizeof target - 1);
            open = n > 0 && std::string(target, size_t(n)) == path;
        }
        if (open)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    wait_until_sleeping(proc + "/stat");
}

}  // namespace

// A target that is empty when the tool opens it and grows before its first frame is read (an
// encoder that has only just created it) is read to its end: read() alone says where it ends,
// not the size it had at the open. The reference comes through a FIFO: its first bytes let the
// tool open the target, then the tool waits for the rest while the target's frames appear.
TEST(ComparePair, EmptyTargetThatGrowsBeforeItsFirstFrame)
{
    ScratchDir dir;
    const std::vector<uint8_t> ref = make_frames(W, H, 3, flat);
    const std::vector<uint8_t> trg = make_frames(W, H, 3, distorted);
    const std::string fifo = dir / "ref.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string trg_path = dir.file("trg.yuv", {});
    const RunningTool tool = start_tool(with_size({fifo, trg_path}));
    const int fd = open_fifo_writer(fifo);
    if (fd < 0) {
        kill(tool.pid, SIGKILL);
        ADD_FAILURE() << "the tool did not open the FIFO within 20 s";
    } else {
        EXPECT_EQ(write(fd, ref.data(), SIGNATURE_BYTES), ssize_t(SIGNATURE_BYTES));
        wait_until_open_and_waiting(tool.pid, trg_path);
        const int appender = open(trg_path.c_str(), O_WRONLY | O_APPEND);
        EXPECT_EQ(write(appender, trg.data(), trg.size()), ssize_t(trg.size()));
        close(appender);
        EXPECT_EQ(write(fd, ref.data() + SIGNATURE_BYTES, ref.size() - SIGNATURE_BYTES),
                  ssize_t(ref.size() - SIGNATURE_BYTES));
        close(fd);
    }
    const ToolResult r = finish_tool(tool);
    EXPECT_EQ(r.out, heading(fifo, trg_path) + distorted_lines(3) + THREE_SUMMARY);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A mapped target cut to nothing after the tool opened it and before it measured a frame (its
// first byte, where the window starts, is the first to fault): the pair ends with no frame, a
// report and status 0, never SIGBUS.
TEST(ComparePair, MappedTargetCutToNothingBeforeItsFirstFrame)
{
    constexpr int w = 256, h = 256;
    constexpr size_t n = size_t(w) * h * 3 / 2;
    static_assert(5 * n >= MAP_MIN_BYTES, "the target is mapped");
    ScratchDir dir;
    const std::vector<uint8_t> ref = make_frames(w, h, 5, flat);
    const std::string fifo = dir / "ref.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string trg_path = dir.file("trg.yuv", make_frames(w, h, 5, distorted));
    const RunningTool tool = start_tool({"-w256", "-h256", fifo, trg_path});
    const int fd = open_fifo_writer(fifo);
    if (fd < 0) {
        kill(tool.pid, SIGKILL);
        ADD_FAILURE() << "the tool did not open the FIFO within 20 s";
    } else {
        EXPECT_EQ(write(fd, ref.data(), SIGNATURE_BYTES), ssize_t(SIGNATURE_BYTES));
        wait_until_open_and_waiting(tool.pid, trg_path);
        EXPECT_EQ(truncate(trg_path.c_str(), 0), 0);
        (void)!write(fd, ref.data() + SIGNATURE_BYTES, ref.size() - SIGNATURE_BYTES);
        close(fd);
    }
    const ToolResult r = finish_tool(tool);
    EXPECT_EQ(r.out, empty_report(fifo, trg_path));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A mapped input that another process cuts while the tool is in the middle of it: the pair
// ends as the end of the input ends it, with the frames that were whole before the cut, the
// summary and status 0, and no message. The other input is a FIFO, which paces the tool: its
// frames are larger than a pipe holds, so once the second one is written the tool has mapped
// the file's window; the cut comes while the tool waits for the FIFO's third frame, after it
// has taken (or before it takes) the file's third frame and before it measures it.
TEST(ComparePair, MappedFileCutUnderTheTool)
{
    constexpr int w = 256, h = 256;
    constexpr size_t n = size_t(w) * h * 3 / 2;  // 98304 bytes, 24 pages of 4 KiB
    const std::vector<uint8_t> ref = make_frames(w, h, 5, flat);
    const std::vector<uint8_t> trg = make_frames(w, h, 5, distorted);
    const struct {
        const char* what;
        off_t length;
    } cuts[] = {
        {"between frames 2 and 3", off_t(2 * n)},
        {"in the middle of frame 3", off_t(2 * n + n / 2 + 3)},
        {"in the last page of frame 3", off_t(3 * n - 10)},
        {"one byte short of frame 3", off_t(3 * n - 1)},
        {"to nothing", off_t(0)},
    };
    for (const bool fifo_is_ref : {true, false}) {
        for (const auto& cut : cuts) {
            const std::string what = std::string(fifo_is_ref ? "target" : "reference") +
                                     " cut " + cut.what;
            ScratchDir dir;
            const std::string fifo = dir / "frames.fifo";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            const std::string file = dir.file("file.yuv", fifo_is_ref ? trg : ref);
            const std::vector<uint8_t>& piped = fifo_is_ref ? ref : trg;
            const std::string ref_path = fifo_is_ref ? fifo : file;
            const std::string trg_path = fifo_is_ref ? file : fifo;
            const RunningTool tool = start_tool({"-w256", "-h256", ref_path, trg_path});
            const int fd = open_fifo_writer(fifo);
            if (fd < 0) {
                kill(tool.pid, SIGKILL);
                ADD_FAILURE() << "the tool did not open the FIFO within 20 s";
            } else {
                EXPECT_TRUE(write_frame(fd, piped, n, 0) && write_frame(fd, piped, n, 1)) << what;
                // The tool waits for the FIFO's third frame (qemu's threads cannot tell).
                wait_until_sleeping(
                    under_emulator() ? "" : "/proc/" + std::to_string(tool.pid) + "/stat");
                EXPECT_EQ(truncate(file.c_str(), cut.length), 0);
                for (size_t k = 2; k < 5 && write_frame(fd, piped, n, k); k++) {
                }
                close(fd);
            }
            const ToolResult r = finish_tool(tool);
            EXPECT_EQ(r.out, heading(ref_path, trg_path) + distorted_lines(2) +
                                 summary("45.1205\t27.0587\t99.9900", "44.1514\t27.0587\t99.9900"))
                << what;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(r.status, 0) << what;
        }
    }
}

// A mapped target that grows while the tool reads it, as an encoder's output does, is read to
// its end: each target frame is appended before the reference frame that lets the tool reach it.
TEST(ComparePair, MappedFileThatGrows)
{
    constexpr int w = 256, h = 256;
    constexpr size_t n = size_t(w) * h * 3 / 2;
    static_assert(2 * n >= MAP_MIN_BYTES, "the target is mapped");
    ScratchDir dir;
    const std::vector<uint8_t> ref = make_frames(w, h, 4, flat);
    const std::vector<uint8_t> trg = make_frames(w, h, 4, distorted);
    const std::string fifo = dir / "ref.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string trg_path = dir.file("trg.yuv", {trg.begin(), trg.begin() + 2 * n});
    const RunningTool tool = start_tool({"-w256", "-h256", fifo, trg_path});
    const int fd = open_fifo_writer(fifo);
    if (fd < 0) {
        kill(tool.pid, SIGKILL);
        ADD_FAILURE() << "the tool did not open the FIFO within 20 s";
    } else {
        const int appender = open(trg_path.c_str(), O_WRONLY | O_APPEND);
        EXPECT_TRUE(write_frame(fd, ref, n, 0) && write_frame(fd, ref, n, 1));
        for (size_t k = 2; k < 4; k++) {
            EXPECT_TRUE(write_frame(appender, trg, n, k));
            EXPECT_TRUE(write_frame(fd, ref, n, k));
        }
        close(appender);
        close(fd);
    }
    const ToolResult r = finish_tool(tool);
    EXPECT_EQ(r.out, heading(fifo, trg_path) + distorted_lines(4) +
                         summary("41.2297\t27.0587\t99.9900", "39.3802\t27.0587\t99.9900"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// However large the files and however many pairs, the tool holds no more than two frames and
// 40 MiB: the windows already measured are let go, and those of a pair when it ends. Here one
// pair of 40 frames of 1080p (124 MB, sparse) on both sides, then six pairs of 4 frames (12 MB,
// whose last window holds 7.9 MB): windows kept past their pair would pass 100 MB.
TEST(ComparePair, MemoryStaysBoundedOnLargeFiles)
{
    if (FRMCMP_SANITIZED || under_emulator())
        GTEST_SKIP() << "the sanitizers' and the emulator's own memory would be measured";
    constexpr long frame = 1920L * 1080 * 3 / 2;
    ScratchDir dir;
    auto sparse = [&dir](const std::string& name, int frames) {
        const std::string path = dir / name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, off_t(frames) * frame), 0);
        close(fd);
        return path;
    };
    const std::string large = sparse("large.yuv", 40), small = sparse("small.yuv", 4);
    std::vector<std::string> args = {"-w", "1920", "-h", "1080", large, large};
    for (int k = 0; k < 6; k++) {
        args.push_back(small);
        args.push_back(small);
    }
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), (40 + 8) + 6 * (4 + 8));
    EXPECT_LE(r.max_rss_kib, (2 * frame + (40L << 20)) / 1024);
}

namespace {

// One frame pair of a layout, plane by plane: the samples of Y, Cb and Cr of the reference,
// and the target's differences from them.
struct LayoutCase {
    const char* what;
    std::vector<std::string> options;
    int depth;
    std::vector<int> ref[3];
    std::vector<int> trg[3];
    const char* line;  // the frame line, worked out by hand
};

std::vector<uint8_t> frame_bytes_of(const std::vector<int> (&planes)[3], int depth)
{
    std::vector<uint8_t> bytes;
    for (const std::vector<int>& plane : planes)
        for (int v : plane) {
            bytes.push_back(uint8_t(v & 0xff));
            if (depth > 8)
                bytes.push_back(uint8_t(v >> 8));
        }
    return bytes;
}

std::vector<int> filled(size_t n, int v)
{
    return std::vector<int>(n, v);
}

const LayoutCase LAYOUT_CASES[] = {
    // 10 bits: Y off by 4 (mse 16), Cb by 1; peak 1023, or 1020 when scaled.
    {"10-bit 4:2:0, full peak", {"--pix-fmt", "yuv420p10le", "-w4", "-h2"}, 10,
     {filled(8, 512), filled(2, 300), filled(2, 700)},
     {filled(8, 516), filled(2, 301), filled(2, 700)}, "    1\t48.1563\t60.1975\t99.9900\n"},
    {"10-bit 4:2:0, scaled peak", {"--pix-fmt", "yuv420p10le", "--peak", "scaled", "-w4", "-h2"},
     10, {filled(8, 512), filled(2, 300), filled(2, 700)},
     {filled(8, 516), filled(2, 301), filled(2, 700)}, "    1\t48.1308\t60.1720\t99.9900\n"},
    // 4:2:2, 4 x 3: chroma planes of 2 x 3, Cb off by 2 everywhere (mse 4), one Cr sample of
    // six off by 10 (mse 100/6).
    {"8-bit 4:2:2, odd height", {"--pix-fmt", "yuv422p", "-w4", "-h3"}, 8,
     {filled(12, 16), filled(6, 128), filled(6, 128)},
     {filled(12, 16), filled(6, 130), {128, 128, 128, 128, 128, 138}},
     "    1\t99.9900\t42.1102\t35.9123\n"},
    // 16 bits, 3 x 1: the largest difference, ratio 0 against 65535 and below 0 against
    // 65280.
    {"16-bit 4:4:4, odd width", {"--pix-fmt", "yuv444p16le", "-w3", "-h1"}, 16,
     {filled(3, 0), filled(3, 9), filled(3, 9)}, {filled(3, 65535), filled(3, 9), filled(3, 9)},
     "    1\t0.0000\t99.9900\t99.9900\n"},
    {"16-bit 4:4:4, scaled peak", {"--pix-fmt", "yuv444p16le", "--peak=scaled", "-w3", "-h1"},
     16, {filled(3, 0), filled(3, 9), filled(3, 9)},
     {filled(3, 65535), filled(3, 9), filled(3, 9)}, "    1\t-0.0339\t99.9900\t99.9900\n"},
    // 12 bits, 3 x 3: one Y sample off by 5 (mse 25/9), Cr off by 3 everywhere (mse 9).
    {"12-bit 4:4:4", {"--pix-fmt", "yuv444p12le", "-w3", "-h3"}, 12,
     {filled(9, 2048), filled(9, 1), filled(9, 4000)},
     {{2048, 2048, 2048, 2048, 2053, 2048, 2048, 2048, 2048}, filled(9, 1), filled(9, 4003)},
     "    1\t67.8081\t99.9900\t62.7027\n"},
    // 9 bits, the least that takes two bytes a sample: one Y sample of four off by 44
    // (mse 484), Cb off by 1; peak 511.
    {"9-bit 4:2:2", {"--pix-fmt", "yuv422p9le", "-w2", "-h2"}, 9,
     {filled(4, 256), filled(2, 100), filled(2, 500)},
     {{256, 256, 256, 300}, filled(2, 101), filled(2, 500)}, "    1\t27.3200\t54.1684\t99.9900\n"},
    // Bits above the depth are measured as they are, not masked: 0xfc00 against 0.
    {"stray high bits of a 10-bit file", {"--pix-fmt", "yuv420p10le", "-w2", "-h2"}, 10,
     {filled(4, 0), filled(1, 0), filled(1, 0)}, {filled(4, 0xfc00), filled(1, 0), filled(1, 0)},
     "    1\t-35.9953\t99.9900\t99.9900\n"},
};

}  // namespace

// Every layout and depth, with both peaks, against values worked out by hand: plane sizes,
// offsets, two-byte little-endian samples and the peak all show in the ratios. A second frame
// cut short is skipped as a partial frame.
TEST(ComparePair, LayoutsDepthsAndPeaks)
{
    for (const LayoutCase& c : LAYOUT_CASES) {
        ScratchDir dir;
        std::vector<uint8_t> ref = frame_bytes_of(c.ref, c.depth);
        std::vector<uint8_t> trg = frame_bytes_of(c.trg, c.depth);
        trg.insert(trg.end(), trg.begin(), trg.end() - 1);
        const std::string a = dir.file("a", ref), b = dir.file("b", trg);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {a, b});
        const ToolResult r = run_tool(args);
        const std::string line = c.line;
        const std::string values = line.substr(6, line.size() - 7);
        EXPECT_EQ(r.out, heading(a, b) + line + summary(values, values)) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
    }
}

// With --ssim the SNR table is followed by the SSIM table in the same shape: identical frames
// are 1 in every plane and at the dB ceiling; chroma planes of 8 x 4 have no 8 x 8 block and
// say so, and so does All then; a pair without frames has none for an average.
TEST(ComparePair, SsimTableAfterTheSnrTable)
{
    ScratchDir dir;
    const std::string a = dir.file("a.yuv", make_frames(16, 8, 2, flat));
    const std::string empty = dir.file("empty.yuv", {});
    const ToolResult r = run_tool({"--ssim", "-w16", "-h8", a, a, empty, empty});
    const std::string ssim_heading = "frm\tY SSIM\tCb SSIM\tCr SSIM\tAll SSIM\tAll dB\n----\n";
    const std::string values = "1.000000\tnone\tnone\tnone\tnone";
    EXPECT_EQ(r.out, heading(a, a) + "    1\t" + CEIL3 + "\n    2\t" + CEIL3 + "\n" +
                         summary(CEIL3, CEIL3) + "SSIM(" + a + ", " + a + ")\n" + ssim_heading +
                         "    1\t" + values + "\n    2\t" + values + "\n----\navg\t" + values +
                         "\n----\n\n" + empty_report(empty, empty) + "SSIM(" + empty + ", " +
                         empty + ")\n" + ssim_heading + "----\navg\tnone\tnone\tnone\tnone\tnone\n" +
                         "----\n\n");
    EXPECT_EQ(r.err, "");

    // 4:4:4 frames of 8 x 8: every plane has one block, so All exists.
    const std::string b = dir.file("b.yuv", std::vector<uint8_t>(8 * 8 * 3, 77));
    const ToolResult s = run_tool({"--ssim", "--pix-fmt", "yuv444p", "-w8", "-h8", b, b});
    EXPECT_NE(s.out.find("    1\t1.000000\t1.000000\t1.000000\t1.000000\t99.9900\n"),
              std::string::npos)
        << s.out;
}

namespace {

// How the SIGBUS test sends its signal to the tool.
enum class Sender { kill, sigqueue, tgkill };

void send_bus_error(pid_t pid, Sender how)
{
    switch (how) {
    case Sender::kill:
        kill(pid, SIGBUS);
        break;
    case Sender::sigqueue:
#if defined(_POSIX_REALTIME_SIGNALS) && _POSIX_REALTIME_SIGNALS > 0
        sigqueue(pid, SIGBUS, sigval{});
#endif
        break;
    case Sender::tgkill:
#ifdef SYS_tgkill
        syscall(SYS_tgkill, pid, pid, SIGBUS);  // the main thread's id is the process's
#endif
        break;
    }
}

}  // namespace

// A SIGBUS that another process sends (kill, sigqueue, tgkill) is not a fault of the tool's
// pages: it ends the tool as it would without the handler that catches those faults, and it
// leaves that handler in place. Where SIGBUS was ignored or blocked when the tool started, it
// changes nothing: a mapped input cut afterwards still ends its pair cleanly. The reference is
// a FIFO, which paces the tool, as in MappedFileCutUnderTheTool; the signal comes while the
// tool waits for its third frame.
TEST(ComparePair, SigbusFromAnotherProcess)
{
    constexpr int w = 256, h = 256;
    constexpr size_t n = size_t(w) * h * 3 / 2;
    static_assert(5 * n >= MAP_MIN_BYTES, "the target is mapped");
    const std::vector<uint8_t> ref = make_frames(w, h, 5, flat);
    const std::vector<uint8_t> trg = make_frames(w, h, 5, distorted);
    const struct {
        Sender how;
        SignalState state;
        const char* what;
    } cases[] = {
        {Sender::kill, SignalState::untouched, "kill"},
        {Sender::sigqueue, SignalState::untouched, "sigqueue"},
        {Sender::tgkill, SignalState::untouched, "tgkill"},
        {Sender::kill, SignalState::ignored, "kill, SIGBUS ignored"},
        {Sender::sigqueue, SignalState::ignored, "sigqueue, SIGBUS ignored"},
        {Sender::kill, SignalState::blocked, "kill, SIGBUS blocked"},
    };
    for (const auto& c : cases) {
#ifndef SYS_tgkill
        if (c.how == Sender::tgkill)
            continue;
#endif
#if !defined(_POSIX_REALTIME_SIGNALS) || _POSIX_REALTIME_SIGNALS <= 0
        if (c.how == Sender::sigqueue)
            continue;
#endif
        // A test process under qemu-user that ignores or blocks SIGBUS does so for the program
        // it emulates, not for the emulator it starts the tool with.
        if (c.state != SignalState::untouched && under_emulator())
            continue;
        ScratchDir dir;
        const std::string fifo = dir / "ref.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string file = dir.file("trg.yuv", trg);
        const RunningTool tool = start_tool({"-w256", "-h256", fifo, file}, {.sigbus = c.state});
        const int fd = open_fifo_writer(fifo);
        const bool survives = c.state != SignalState::untouched;
        if (fd < 0) {
            kill(tool.pid, SIGKILL);
            ADD_FAILURE() << "the tool did not open the FIFO within 20 s";
        } else {
            EXPECT_TRUE(write_frame(fd, ref, n, 0) && write_frame(fd, ref, n, 1)) << c.what;
            wait_until_sleeping(under_emulator() ? "" : "/proc/" + std::to_string(tool.pid) + "/stat");
            send_bus_error(tool.pid, c.how);
            if (survives) {
                wait_until_sleeping(
                    under_emulator() ? "" : "/proc/" + std::to_string(tool.pid) + "/stat");
                EXPECT_EQ(truncate(file.c_str(), off_t(2 * n + n / 2)), 0);
            }
            for (size_t k = 2; k < 5 && write_frame(fd, ref, n, k); k++) {
            }
            close(fd);
        }
        const ToolResult r = finish_tool(tool);
        if (survives) {
            EXPECT_EQ(r.out, heading(fifo, file) + distorted_lines(2) +
                                 summary("45.1205\t27.0587\t99.9900", "44.1514\t27.0587\t99.9900"))
                << c.what;
            EXPECT_EQ(r.err, "") << c.what;
            EXPECT_EQ(r.status, 0) << c.what;
        } else {
            // The sanitizers' own handler, which the tool's calls as the earlier one, reports
            // the signal and exits.
            EXPECT_TRUE(r.status == 128 + SIGBUS || (FRMCMP_SANITIZED && r.status != 0))
                << c.what << ": status " << r.status;
        }
    }
}

// An input that is the file the report is written to (here appended to, as with >>) is never
// read: its pair fails with one message naming it and its side, writes nothing to the report,
// and the walk goes on with the same exit status; cat refuses its own output the same way.
// Whether the file would be read (empty, as after >) or mapped (long) makes no difference.
// Many such pairs with room for few descriptors: each refused file is closed.
TEST(ComparePair, InputThatIsTheReportsFile)
{
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", make_frames(W, H, 3, flat));
    const std::string trg = dir.file("trg.yuv", make_frames(W, H, 3, distorted));
    const std::string one = heading(ref, trg) + distorted_lines(3) + THREE_SUMMARY;
    for (const size_t size : {size_t(0), size_t(MAP_MIN_BYTES)}) {
        const std::string what = "a report file of " + std::to_string(size) + " bytes";
        const std::string before(size, '#');
        const std::string report = dir.file("report.txt", std::vector<uint8_t>(size, '#'));
        const int fd = open(report.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        std::vector<std::string> args = with_size({report, trg, ref, report, ref, trg});
        std::string err = "error - input file is output file (" + report + ") [ref]\n" +
                          "error - input file is output file (" + report + ") [trg]\n";
        for (int k = 0; k < 50; k++) {
            args.push_back(report);
            args.push_back(trg);
            err += "error - input file is output file (" + report + ") [ref]\n";
        }
        const ToolResult r =
            run_tool(args, {.stdout_fd = fd, .max_open_files = FRMCMP_SANITIZED ? 16 : 5});
        close(fd);
        std::ifstream in(report, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        EXPECT_EQ(written, before + one) << what;
        EXPECT_EQ(r.err, err) << what;
        EXPECT_EQ(r.status, 0) << what;
    }
}

// A procfs file says it is empty (size 0) and yet holds bytes, which read() gives: it is
// compared to its end, on either side, as the same bytes in a regular file.
TEST(ComparePair, ProcfsFileIsReadToItsEnd)
{
    const char* proc = "/proc/version";  // a few hundred bytes that do not change
    const int fd = open(proc, O_RDONLY);
    if (fd < 0)
        GTEST_SKIP() << "no " << proc;
    std::vector<uint8_t> bytes(4096);
    const ssize_t got = read(fd, bytes.data(), bytes.size());
    close(fd);
    ASSERT_GT(got, 12);
    bytes.resize(size_t(got));
    struct stat st;
    ASSERT_EQ(stat(proc, &st), 0);
    ASSERT_EQ(st.st_size, 0) << proc << " is meant to say it is empty";
    ScratchDir dir;
    const std::string copy = dir.file("version.txt", bytes);
    std::string lines;
    for (size_t k = 1; k <= bytes.size() / 6; k++)  // 2 x 2 frames: 6 bytes
        lines += std::string(k < 10 ? "    " : k < 100 ? "   " : "  ") + std::to_string(k) +
                 "\t" + CEIL3 + "\n";
    const ToolResult r = run_tool({"-w2", "-h2", proc, copy, copy, proc});
    EXPECT_EQ(r.out, heading(proc, copy) + lines + summary(CEIL3, CEIL3) + heading(copy, proc) +
                         lines + summary(CEIL3, CEIL3));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The frame buffer of a pair is released however the pair ends: a missing reference, a
// missing target, a read error. Under an address-space limit with room for one buffer of
// 768 MiB but not two, a pair after those still gets its buffer. The files are small, so
// the buffer's pages are never touched.
TEST(ComparePair, FailedPairsReleaseTheirBuffer)
{
    if (const char* why = why_no_address_space_limit())
        GTEST_SKIP() << why;
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", std::vector<uint8_t>(1000, 1));
    const std::string missing = dir / "missing.yuv";
    const ToolResult r = run_tool({"-w", "32768", "-h", "8192", missing, ref, ref, missing,
                                   dir.path, ref, ref, ref},
                                  {.max_address_space = 1280L << 20});
    EXPECT_EQ(r.out, empty_report(dir.path, ref) + empty_report(ref, ref));
    EXPECT_EQ(r.err, "error - failed on _open(" + missing + ") [ref]\n" +
                         "error - failed on _open(" + missing + ") [trg]\n" +
                         "error - failed on _read(" + dir.path + ") [ref]\n");
    EXPECT_EQ(r.status, 0);
}

// Frames through a pipe whose two-frame buffer is no whole number of 2 MiB huge pages, so its
// size is rounded up: 1280 x 720 (1,382,400 bytes, two of them 2.6 MiB), 1920 x 1080 (a frame
// above 2 MiB, two of them 5.9 MiB), and 2048 x 1024 (two frames of exactly 6 MiB). The frame
// that the pipe fills lies in the buffer's second half, up to its end, and is read whole. With
// every aligned block ending at a page that cannot be touched (preloaded where that can be; the
// sanitizers see an overrun themselves), a buffer rounded down fails here in any build.
TEST(ComparePair, PipeFrameThatIsNoWholeNumberOfHugePages)
{
    const bool guarded = !why_nothing_can_be_preloaded() && !FRMCMP_SANITIZED;
    const struct {
        int w, h;
    } sizes[] = {{1280, 720}, {1920, 1080}, {2048, 1024}};
    for (const auto& size : sizes) {
        const std::string what = std::to_string(size.w) + "x" + std::to_string(size.h);
        ScratchDir dir;
        const std::string ref = dir.file("ref.yuv", make_frames(size.w, size.h, 1, flat));
        const std::vector<uint8_t> trg = make_frames(size.w, size.h, 1, distorted);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ToolOptions options{.stdin_fd = fds[0]};
        if (guarded)
            options.preload = GUARDED_ALLOC_PATH;
        const RunningTool tool = start_tool({"-w" + std::to_string(size.w),
                                             "-h" + std::to_string(size.h), ref, "/dev/stdin"},
                                            options);
        close(fds[0]);
        // The tool may die before it has read all: the write then fails (SIGPIPE is ignored).
        (void)!write(fds[1], trg.data(), trg.size());
        close(fds[1]);
        const ToolResult r = finish_tool(tool);
        EXPECT_EQ(r.out, heading(ref, "/dev/stdin") + distorted_lines(1) +
                             summary("48.1308\t27.0587\t99.9900", "48.1308\t27.0587\t99.9900"))
            << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.status, 0) << what;
    }
}

namespace {

// The frame line of distorted frame k, numbered n.
std::string distorted_line(int n, int k)
{
    char number[8];
    snprintf(number, sizeof number, "%5d", n);
    return number + std::string(DISTORTED_LINES[k]).substr(5);
}

// The fields of a CSV report with plain fields (no quoting), by column name: one map a line.
std::vector<std::map<std::string, std::string>> csv_rows(const std::string& text)
{
    auto split = [](const std::string& line, char at) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t end; (end = line.find(at, start)) != std::string::npos; start = end + 1)
            fields.push_back(line.substr(start, end - start));
        fields.push_back(line.substr(start));
        return fields;
    };
    std::vector<std::string> lines = split(text, '\n');
    std::vector<std::map<std::string, std::string>> rows;
    const std::vector<std::string> names = split(lines[0], ',');
    for (size_t i = 1; i < lines.size() && !lines[i].empty(); i++) {
        const std::vector<std::string> fields = split(lines[i], ',');
        std::map<std::string, std::string>& row = rows.emplace_back();
        for (size_t c = 0; c < names.size() && c < fields.size(); c++)
            row[names[c]] = fields[c];
    }
    return rows;
}

}  // namespace

// A skip counts the frames a file holds when it skips, not when it was opened: a mapped
// reference that grew or shrank after it was opened (while the tool waits for the target, a
// FIFO) is skipped and compared in the frames it holds then, and one that shrank is read, not
// mapped, from its new end on: that end is the end of its frames, not a cut, so it has no
// partial frame (a cut would leave that unknown).
TEST(ComparePair, SkipInAFileThatChangedAfterItWasOpened)
{
    constexpr int w = 256, h = 256;
    constexpr size_t n = size_t(w) * h * 3 / 2;
    static_assert(2 * n >= MAP_MIN_BYTES, "the reference is mapped");
    const std::vector<uint8_t> ref = make_frames(w, h, 4, distorted);
    const std::vector<uint8_t> trg = make_frames(w, h, 2, flat);
    const struct {
        const char* what;
        size_t frames_at_open;
        size_t frames_then;
        const char* skip;
        int first;  // the first reference frame compared
        int count;  // frames compared
    } cases[] = {
        {"shrank", 4, 3, "1", 1, 2},
        {"shrank to the frames skipped", 4, 3, "3", 3, 0},
        {"grew", 2, 4, "3", 3, 1},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const std::string fifo = dir / "trg.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string ref_path =
            dir.file("ref.yuv", {ref.begin(), ref.begin() + ptrdiff_t(c.frames_at_open * n)});
        const RunningTool tool =
            start_tool({"--format", "csv", "--skip-ref", c.skip, "-w256", "-h256", ref_path, fifo});
        const int fd = open_fifo_writer(fifo);
        if (fd < 0) {
            kill(tool.pid, SIGKILL);
            ADD_FAILURE() << c.what << ": the tool did not open the FIFO within 20 s";
        } else {
            // The reference was opened before the FIFO.
            if (c.frames_then < c.frames_at_open) {
                EXPECT_EQ(truncate(ref_path.c_str(), off_t(c.frames_then * n)), 0);
            } else {
                const int appender = open(ref_path.c_str(), O_WRONLY | O_APPEND);
                for (size_t k = c.frames_at_open; k < c.frames_then; k++)
                    EXPECT_TRUE(write_frame(appender, ref, n, k));
                close(appender);
            }
            for (int k = 0; k < c.count; k++)
                EXPECT_TRUE(write_frame(fd, trg, n, size_t(k))) << c.what;
            // A target frame that the tool reads only when it takes a reference frame from
            // beyond the new end, and then measures it.
            if (c.count == 0)
                (void)write_frame(fd, trg, n, 0);
            close(fd);
        }
        const ToolResult r = finish_tool(tool);
        const auto rows = csv_rows(r.out);
        ASSERT_EQ(rows.size(), size_t(c.count + 1)) << c.what << "\n" << r.out;
        for (int k = 0; k < c.count; k++) {
            const auto& f = rows[size_t(k)];
            EXPECT_EQ(f.at("frame") + "\t" + f.at("psnr_y") + "\t" + f.at("psnr_cb") + "\t" +
                          f.at("psnr_cr") + "\n",
                      distorted_line(k + 1, c.first + k).substr(4))
                << c.what;
        }
        const auto& s = rows.back();
        EXPECT_EQ(s.at("frames"), std::to_string(c.count)) << c.what;
        // The FIFO was not read to its end.
        EXPECT_EQ(s.at("longer") + "," + s.at("partial_ref") + "," + s.at("partial_trg"),
                  "unknown,no,unknown")
            << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
    }
}

// The offsets hold for every pair of a run: a pair whose reference ends within its skip
// reports no frame, with no message, and the next pair is skipped and compared in turn,
// its frames numbered from 1.
TEST(ComparePair, SkipPastTheEndOfOnePairOnly)
{
    ScratchDir dir;
    const std::string short_ref = dir.file("short.yuv", make_frames(W, H, 2, flat));
    const std::string ref = dir.file("ref.yuv", make_frames(W, H, 5, flat));
    const std::string trg = dir.file("trg.yuv", make_frames(W, H, 5, distorted));
    const ToolResult r =
        run_tool({"--skip-ref", "3", "--frames", "4", "-w128", "-h64", short_ref, trg, ref, trg});
    EXPECT_EQ(r.out, empty_report(short_ref, trg) + heading(ref, trg) + distorted_lines(2) +
                         summary("45.1205\t27.0587\t99.9900", "44.1514\t27.0587\t99.9900"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

namespace {

// A Y4M file of 4:2:0 8-bit frames of w x h from make_frames.
std::string y4m_file(const ScratchDir& dir, const std::string& name, int w, int h, int n,
                     uint8_t (*fill)(int, int, int))
{
    const std::vector<uint8_t> raw = make_frames(w, h, n, fill);
    const std::string head = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) +
                             " F25:1 C420jpeg\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    const size_t frame = raw.size() / size_t(n);
    for (int k = 0; k < n; k++) {
        for (char c : std::string("FRAME\n"))
            bytes.push_back(uint8_t(c));
        bytes.insert(bytes.end(), raw.begin() + long(frame * size_t(k)),
                     raw.begin() + long(frame * size_t(k + 1)));
    }
    return dir.file(name, bytes);
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

}  // namespace

// A metric that cannot be computed for a pair (MS-SSIM of frames below 176 x 176) is absent
// from that pair only: one message names it and the pair, its values are left out as each
// writer leaves out a value, PSNR is measured, and the next pair that it can measure has its
// values; the status stays 0.
TEST(ComparePair, MetricAbsentFromOnePair)
{
    ScratchDir dir;
    const std::string a = y4m_file(dir, "a.y4m", 64, 64, 2, flat);
    const std::string b = y4m_file(dir, "b.y4m", 64, 64, 2, distorted);
    const std::string c = y4m_file(dir, "c.y4m", 176, 176, 1, flat);
    const std::string d = y4m_file(dir, "d.y4m", 176, 176, 1, distorted);
    const std::string refused =
        "error - float_ms_ssim cannot be computed: frames smaller than 176x176 (" + a + ", " + b +
        ")\n";
    struct Case {
        const char* format;
        const char* absent;  // in the small pairs only, absent_count times in all
        size_t absent_count;
        const char* present;  // the large pair's value, once in all
    };
    const Case cases[] = {
        {"tsv", "float_ms_ssim\n----\n    1\tnone\n    2\tnone\n----\navg\tnone\n", 2,
         "float_ms_ssim\n----\n    1\t0."},
        // The first frame of each small pair, and the large pair's frame.
        {"csv", ",27.0587,99.9900,1,128,0,,", 2, ",27.0587,99.9900,1,128,0,0."},
        {"json", "\"mse\": {\"y\": 1, \"cb\": 128, \"cr\": 0}, \"float_ms_ssim\": null}", 2,
         "\"float_ms_ssim\": 0."},
        // Every frame of the small pairs ends with PSNR's values.
        {"xml", "psnr_cr=\"99.990000\" />", 4, "float_ms_ssim=\"0."},
    };
    for (const Case& k : cases) {
        const ToolResult r =
            run_tool({"--format", k.format, "--metric", "psnr,float_ms_ssim", a, b, c, d, a, b});
        EXPECT_EQ(r.status, 0) << k.format;
        EXPECT_EQ(r.err, refused + refused) << k.format;
        // PSNR of every pair's first frame: luma off by 1.
        EXPECT_GE(count_of(r.out, "48.130"), 3u) << k.format;
        EXPECT_EQ(count_of(r.out, k.absent), k.absent_count) << k.format << "\n" << r.out;
        EXPECT_EQ(count_of(r.out, k.present), 1u) << k.format << "\n" << r.out;
    }
    // XML leaves the metric out of the small pair's document altogether, pooled values too.
    const ToolResult x = run_tool({"--format", "xml", "--aom-ctc", "v6.0", "--metric",
                                   "float_ms_ssim", a, b, c, d});
    const size_t second = x.out.find("<VMAF ", 1);
    ASSERT_NE(second, std::string::npos) << x.out;
    const std::string small = x.out.substr(0, second);
    EXPECT_EQ(small.find("float_ms_ssim"), std::string::npos) << small;
    EXPECT_NE(small.find("<metric name=\"float_ssim\" min="), std::string::npos) << small;
    EXPECT_NE(small.find("<aggregate_metrics apsnr_y="), std::string::npos) << small;
    EXPECT_NE(x.out.find("<metric name=\"float_ms_ssim\" min=", second), std::string::npos);
    EXPECT_EQ(x.err, refused);
}

// PSNR-HVS cannot be computed above 12 bits; CIEDE2000, measured beside it, can.
TEST(ComparePair, PsnrHvsAbsentAbove12Bits)
{
    for (const int depth : {12, 14, 16}) {
        ScratchDir dir;
        std::vector<uint8_t> ref, trg;
        const int top = (1 << depth) - 1;
        for (int i = 0; i < 16 * 16 * 3 / 2; i++) {
            const int v = (i * 37) % top, u = std::min(top, v + 3 + i % 5);
            ref.insert(ref.end(), {uint8_t(v), uint8_t(v >> 8)});
            trg.insert(trg.end(), {uint8_t(u), uint8_t(u >> 8)});
        }
        const std::string a = dir.file("a", ref), b = dir.file("b", trg);
        const ToolResult r =
            run_tool({"--format", "xml", "--metric", "psnr_hvs,ciede2000", "--pix-fmt",
                      "yuv420p" + std::to_string(depth) + "le", "-w16", "-h16", a, b});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("ciede2000=\""), std::string::npos) << depth << r.out;
        EXPECT_NE(r.out.find("<metric name=\"ciede2000\" min="), std::string::npos) << depth;
        if (depth <= 12) {
            EXPECT_EQ(r.err, "") << depth;
            EXPECT_NE(r.out.find("psnr_hvs=\""), std::string::npos) << depth;
        } else {
            EXPECT_EQ(r.err, "error - psnr_hvs cannot be computed: more than 12 bits (" + a +
                                 ", " + b + ")\n")
                << depth;
            EXPECT_EQ(r.out.find("psnr_hvs"), std::string::npos) << depth << r.out;
        }
    }
}

// A metric that cannot have the memory it needs fails the pair as a buffer does, rather than
// being left out: at 12288 x 12288 the two frames (432 MiB) fit under the limit, MS-SSIM's
// smaller scales (about 400 MiB more) do not. The same pair without it is compared.
TEST(ComparePair, NoMemoryForAMetricFailsThePair)
{
    if (const char* why = why_no_address_space_limit())
        GTEST_SKIP() << why;
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", std::vector<uint8_t>(1000, 1));
    const std::string missing = dir / "missing.yuv";
    const std::vector<std::string> size = {"-w", "12288", "-h", "12288"};
    std::vector<std::string> args = size;
    args.insert(args.end(), {"--metric", "float_ms_ssim", ref, ref, missing, missing});
    const ToolResult r = run_tool(args, {.max_address_space = 700L << 20});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error - no enough memory\nerror - failed on _open(" + missing + ") [ref]\n");
    EXPECT_EQ(r.status, 0);
    args = size;
    args.insert(args.end(), {ref, ref});
    const ToolResult plain = run_tool(args, {.max_address_space = 700L << 20});
    EXPECT_EQ(plain.out, empty_report(ref, ref));
    EXPECT_EQ(plain.err, "");
}

// The test conditions measure against the scaled peak (255 x 2^(depth - 8)), and so does the
// classic SNR table beside them: with --aom-ctc a 10-bit pair with an error in every plane
// reads as with --peak scaled (its frame, its average, its total), not with the full peak,
// whatever --peak says.
TEST(ComparePair, AomCtcTakesTheScaledPeak)
{
    ScratchDir dir;
    std::vector<uint8_t> ref(4 * 2 * 2 * 3 / 2), trg;
    for (size_t i = 0; i < ref.size(); i += 2)
        ref[i] = uint8_t(i * 37), ref[i + 1] = uint8_t(i % 4);
    trg = ref;
    trg[0] ^= 5;   // luma
    trg[16] ^= 1;  // Cb
    trg[20] ^= 3;  // Cr
    const std::string a = dir.file("a.yuv", ref), b = dir.file("b.yuv", trg);
    const std::vector<std::string> size = {"--pix-fmt", "yuv420p10le", "-w4", "-h2"};
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = size;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {a, b});
        const ToolResult r = run_tool(args);
        EXPECT_EQ(r.status, 0);
        // The SNR table's frame, average and total lines.
        std::string lines;
        for (const char* start : {"\n    1\t", "\navg\t", "\ntotal\t"}) {
            const size_t at = r.out.find(start);
            lines += at == std::string::npos ? "missing"
                                             : r.out.substr(at, r.out.find('\n', at + 1) - at);
        }
        return lines;
    };
    const std::string scaled = run({"--peak", "scaled"}), full = run({"--peak", "full"});
    ASSERT_NE(scaled, full);
    EXPECT_EQ(run({"--aom-ctc", "v6.0"}), scaled);
    EXPECT_EQ(run({"--aom-ctc", "v7.0", "--peak", "full"}), scaled);
}

// A pair that compared no frame has no pooled value: JSON null, CSV empty fields, XML a metric
// line without numbers; never the 0 that sums of nothing hold.
TEST(ComparePair, NoFramesNoPooledValues)
{
    ScratchDir dir;
    const std::string a = dir.file("a.yuv", std::vector<uint8_t>(64 * 64 * 3 / 2, 9));
    const std::string empty = dir.file("empty.yuv", {});
    const auto run = [&](const char* format) {
        const ToolResult r =
            run_tool({"-w", "64", "-h", "64", "--aom-ctc", "v6.0", "--format", format, a, empty});
        EXPECT_EQ(r.status, 0) << format;
        return r.out;
    };
    const std::string json = run("json");
    EXPECT_NE(json.find("\"psnr_y\": {\"min\": null, \"max\": null, \"mean\": null, "
                        "\"harmonic_mean\": null}"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.find("\"min\": 0"), std::string::npos) << json;
    const std::string xml = run("xml");
    EXPECT_NE(xml.find("    <metric name=\"psnr_y\" />\n"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("min="), std::string::npos) << xml;
    // CSV: every pooled column of the summary line is empty.
    const std::string csv = run("csv");
    const auto fields = [](const std::string& line) {
        std::vector<std::string> f;
        size_t at = 0;
        for (size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1)
            f.push_back(line.substr(at, comma - at));
        f.push_back(line.substr(at));
        return f;
    };
    const std::vector<std::string> names = fields(csv.substr(0, csv.find('\n')));
    const size_t summary = csv.find("\nsummary,");
    ASSERT_NE(summary, std::string::npos) << csv;
    const std::vector<std::string> values =
        fields(csv.substr(summary + 1, csv.find('\n', summary + 1) - summary - 1));
    ASSERT_EQ(names.size(), values.size()) << csv;
    size_t pooled = 0;
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i].ends_with("_min") || names[i].ends_with("_max") ||
            names[i].ends_with("_mean")) {
            pooled++;
            EXPECT_EQ(values[i], "") << names[i];
        }
    }
    EXPECT_GE(pooled, 30u);
}

// Scores below zero are pooled as they are: a target that is the reference's negative has an
// SSIM below 0, so float_ssim in dB is negative on every frame; the lowest and highest pooled
// values are the frames' own, not 0.
TEST(ComparePair, NegativeScoresArePooledAsTheyAre)
{
    ScratchDir dir;
    std::mt19937 random(29);
    std::vector<uint8_t> ref(2 * 32 * 32 * 3 / 2), trg(ref.size());
    for (size_t i = 0; i < ref.size(); i++) {
        ref[i] = uint8_t(random() % 256);
        trg[i] = uint8_t(255 - ref[i]);
    }
    const std::string a = dir.file("a.yuv", ref), b = dir.file("b.yuv", trg);
    const ToolResult r =
        run_tool({"-w", "32", "-h", "32", "--metric", "float_ssim", "--format", "xml", a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> frames;
    for (size_t at = r.out.find("float_ssim=\""); at != std::string::npos;
         at = r.out.find("float_ssim=\"", at + 1))
        frames.push_back(std::stod(r.out.substr(at + 12)));
    ASSERT_EQ(frames.size(), 2u) << r.out;
    ASSERT_LT(frames[0], 0.0);
    ASSERT_LT(frames[1], 0.0);
    ASSERT_NE(frames[0], frames[1]);
    const size_t pooled = r.out.find("<metric name=\"float_ssim\"");
    ASSERT_NE(pooled, std::string::npos) << r.out;
    const auto attribute = [&](const std::string& name) {
        const size_t at = r.out.find(name + "=\"", pooled);
        return std::stod(r.out.substr(at + name.size() + 2));
    };
    EXPECT_EQ(attribute("min"), std::min(frames[0], frames[1])) << r.out;
    EXPECT_EQ(attribute("max"), std::max(frames[0], frames[1])) << r.out;
}
