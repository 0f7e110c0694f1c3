// Inputs told apart end to end: Y4M files and streams against the same frames as raw files,
// their FRAME lines and headers going wrong, the format of a pair, containers refused, raw input
// that only looks like something else, and Y4M files that change under the tool.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "format.h"
#include "frame_input.h"
#include "tool_runner.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = uint8_t(rng());
    return bytes;
}

// A copy of bytes with every seventh byte moved by a little: ratios of 30 to 50 dB.
std::vector<uint8_t> distort(std::vector<uint8_t> bytes, unsigned seed)
{
    std::mt19937 rng(seed);
    for (size_t i = 0; i < bytes.size(); i += 7)
        bytes[i] = uint8_t(bytes[i] + rng() % 9 - 4);
    return bytes;
}

// A Y4M stream: the header line, then each frame of frame_bytes behind a FRAME line, the
// lines taken in turn from lines.
std::vector<uint8_t> y4m_stream(const std::string& header, const std::vector<uint8_t>& frames,
                                size_t frame_bytes,
                                const std::vector<std::string>& lines = {"FRAME\n"})
{
    std::vector<uint8_t> s = bytes_of(header);
    for (size_t k = 0; k * frame_bytes < frames.size(); k++) {
        const std::string& line = lines[k % lines.size()];
        s.insert(s.end(), line.begin(), line.end());
        const size_t end = std::min(frames.size(), (k + 1) * frame_bytes);
        s.insert(s.end(), frames.begin() + long(k * frame_bytes), frames.begin() + long(end));
    }
    return s;
}

// The report without its first line (the heading that names the two paths).
std::string body(const std::string& report)
{
    const size_t line = report.find('\n');
    return line == std::string::npos ? report : report.substr(line + 1);
}

std::string heading(const std::string& ref, const std::string& trg)
{
    return "SNR(" + ref + ", " + trg + ")\n";
}

uint64_t frame_bytes_of(int w, int h, const char* pix_fmt)
{
    Chroma chroma{};
    int32_t depth = 0;
    EXPECT_TRUE(parse_pix_fmt(pix_fmt, chroma, depth)) << pix_fmt;
    return make_format(w, h, chroma, depth, PeakKind::full).frame_bytes;
}

// Writes frames to fd in pieces of piece bytes, pausing after each; false once the tool has
// stopped reading.
bool write_slowly(int fd, const std::vector<uint8_t>& bytes, size_t from, size_t to, size_t piece)
{
    for (size_t i = from; i < to; i += piece) {
        const size_t n = std::min(piece, to - i);
        if (write(fd, bytes.data() + i, n) != ssize_t(n))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Feeds bytes to the tool's standard input through a pipe, as write_slowly does, and returns
// what the tool made of args.
ToolResult run_with_pipe(const std::vector<std::string>& args, const std::vector<uint8_t>& bytes,
                         size_t piece)
{
    int fds[2];
    if (pipe(fds) != 0)
        return ToolResult{"", "pipe failed", -1, 0};
    const RunningTool tool = start_tool(args, {.stdin_fd = fds[0]});
    close(fds[0]);
    write_slowly(fds[1], bytes, 0, bytes.size(), piece);
    close(fds[1]);
    return finish_tool(tool);
}

}  // namespace

// Every layout and depth, small files (read) and large ones (mapped), FRAME lines with
// parameters among bare ones, a parameter run of 3000 bytes included: the report of two Y4M
// files is the report of the same frames as raw files with the options that describe them, and
// a raw partner of a Y4M input is read in its format without any option.
TEST(Y4mInput, LayoutsMatchTheirRawFrames)
{
    const struct {
        const char* tokens;
        const char* pix_fmt;
        int w, h, frames;
    } layouts[] = {
        {"W16 H8 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG", "yuv420p", 16, 8, 5},
        {"W16 H8", "yuv420p", 16, 8, 5},  // no C: 4:2:0 at 8 bits
        {"W24 H6 F30000:1001 C422p10 XYSCSS=422P10 XCOLORRANGE=LIMITED", "yuv422p10le", 24, 6, 5},
        {"W15 H7 C444p12", "yuv444p12le", 15, 7, 5},
        {"C420p16 H8 W8", "yuv420p16le", 8, 8, 5},  // tokens in any order
        {"W16 H2 C420paldv", "yuv420p", 16, 2, 9},  // frames of 48 bytes, fewer than looked at
        {"W128 H96 C444p10", "yuv444p10le", 128, 96, 5},  // 369 KB: mapped
        {"W256 H128 C420mpeg2", "yuv420p", 256, 128, 5},  // 246 KB: mapped
    };
    const std::vector<std::string> lines = {"FRAME\n", "FRAME Ip XNOTE=1\n", "FRAME\n",
                                            "FRAME " + std::string(3000, 'x') + "\n"};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.tokens);
        ScratchDir dir;
        const size_t n = size_t(frame_bytes_of(l.w, l.h, l.pix_fmt));
        const std::vector<uint8_t> ref = random_bytes(n * size_t(l.frames), 1);
        const std::vector<uint8_t> trg = distort(ref, 2);
        const std::string header = std::string("YUV4MPEG2 ") + l.tokens + "\n";
        const std::string a_yuv = dir.file("a.yuv", ref), b_yuv = dir.file("b.yuv", trg);
        const std::string a = dir.file("a.y4m", y4m_stream(header, ref, n, lines));
        const std::string b = dir.file("b.y4m", y4m_stream(header, trg, n, {"FRAME\n"}));
        const ToolResult raw = run_tool({"--pix-fmt", l.pix_fmt, "-w", std::to_string(l.w), "-h",
                                         std::to_string(l.h), a_yuv, b_yuv});
        ASSERT_EQ(raw.err, "");
        ASSERT_NE(raw.out.find("\n    " + std::to_string(l.frames) + "\t"), std::string::npos);
        const ToolResult r = run_tool({a, b, a, b_yuv, a_yuv, b});
        EXPECT_EQ(r.out, heading(a, b) + body(raw.out) + heading(a, b_yuv) + body(raw.out) +
                             heading(a_yuv, b) + body(raw.out));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// Odd sizes that raw input cannot have: chroma planes are rounded up, 2 x 2 for a 3 x 3 frame
// at 4:2:0 and 3 x 1 for 5 x 1 at 4:2:2. Only the last chroma sample of each plane differs, so
// planes read one sample short would see no error, and frame 2 would be read from the wrong
// place. Values worked out by hand.
TEST(Y4mInput, OddSizesRoundChromaUp)
{
    const struct {
        const char* header;
        int depth;
        std::vector<int> ref, trg;  // one frame, all three planes
        const char* line;
    } cases[] = {
        // Cb off by 8 in 1 sample of 4 (mse 16), Cr off by 2 (mse 1).
        {"YUV4MPEG2 W3 H3 C420jpeg\n", 8,
         {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
         {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 108, 100, 100, 100, 102},
         "    1\t99.9900\t36.0896\t48.1308\n"},
        // Y off by 8 in 1 sample of 5 (mse 12.8), Cb off by 3 in 1 of 3 (mse 3); 1023 peak.
        {"YUV4MPEG2 W5 H1 C422p10\n", 10,
         {512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512},
         {512, 512, 512, 512, 520, 512, 512, 515, 512, 512, 512},
         "    1\t49.1254\t55.4263\t99.9900\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto frames = [&c](const std::vector<int>& samples) {
            std::vector<uint8_t> bytes;
            for (int k = 0; k < 2; k++)
                for (int v : samples) {
                    bytes.push_back(uint8_t(v));
                    if (c.depth > 8)
                        bytes.push_back(uint8_t(v >> 8));
                }
            return bytes;
        };
        const size_t n = c.ref.size() * (c.depth > 8 ? 2 : 1);
        ScratchDir dir;
        const std::string a = dir.file("a.y4m", y4m_stream(c.header, frames(c.ref), n));
        const std::string b = dir.file("b.y4m", y4m_stream(c.header, frames(c.trg), n));
        const ToolResult r = run_tool({a, b});
        const std::string line = c.line;
        const std::string second = "    2" + line.substr(5);
        const std::string values = line.substr(6, line.size() - 7);
        EXPECT_EQ(r.out, heading(a, b) + "frm\tY SNR\tCb SNR\tCr SNR\n----\n" + line + second +
                             "----\navg\t" + values + "\ntotal\t" + values + "\n----\n\n");
        EXPECT_EQ(r.err, "");
    }
}

// A Y4M target that arrives through a pipe in pieces, through a pipe whose writer gives the
// header one byte at a time, through a FIFO, and as /dev/stdin of a file: the same report as
// from the file.
TEST(Y4mInput, StreamsThroughPipesFifosAndStdin)
{
    constexpr int w = 64, h = 32;
    constexpr size_t n = w * h * 3 / 2;
    const std::string header = "YUV4MPEG2 W64 H32 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
    const std::vector<uint8_t> ref = random_bytes(4 * n, 3);
    const std::vector<uint8_t> trg =
        y4m_stream(header, distort(ref, 4), n, {"FRAME\n", "FRAME Ib\n"});
    ScratchDir dir;
    const std::string a = dir.file("a.y4m", y4m_stream(header, ref, n));
    const std::string b = dir.file("b.y4m", trg);
    const ToolResult file = run_tool({a, b});
    ASSERT_EQ(file.err, "");
    const std::string expected = heading(a, "/dev/stdin") + body(file.out);

    const ToolResult pieces = run_with_pipe({a, "/dev/stdin"}, trg, 1001);
    EXPECT_EQ(pieces.out, expected) << "in pieces of 1001 bytes";
    EXPECT_EQ(pieces.err, "");

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const RunningTool tool = start_tool({a, "/dev/stdin"}, {.stdin_fd = fds[0]});
    close(fds[0]);
    // Each byte of the header on its own, the tool blocked on the pipe before the next.
    for (size_t i = 0; i < header.size(); i++) {
        if (!write_slowly(fds[1], trg, i, i + 1, 1))
            break;
        wait_until_sleeping(under_emulator() ? "" : "/proc/" + std::to_string(tool.pid) + "/stat");
    }
    write_slowly(fds[1], trg, header.size(), trg.size(), trg.size());
    close(fds[1]);
    const ToolResult bytewise = finish_tool(tool);
    EXPECT_EQ(bytewise.out, expected) << "the header a byte at a time";
    EXPECT_EQ(bytewise.err, "");

    const std::string fifo = dir / "b.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const RunningTool fifo_tool = start_tool({a, fifo});
    const int fd = open_fifo_writer(fifo);
    if (fd >= 0) {
        EXPECT_EQ(write(fd, trg.data(), trg.size()), ssize_t(trg.size()));
        close(fd);
    } else {
        kill(fifo_tool.pid, SIGKILL);
        ADD_FAILURE() << "the tool did not open the FIFO within 20 s";
    }
    const ToolResult from_fifo = finish_tool(fifo_tool);
    EXPECT_EQ(from_fifo.out, heading(a, fifo) + body(file.out)) << "through a FIFO";

    const int file_fd = open(b.c_str(), O_RDONLY);
    ASSERT_GE(file_fd, 0);
    const ToolResult stdin_file = run_tool({a, "/dev/stdin"}, {.stdin_fd = file_fd});
    close(file_fd);
    EXPECT_EQ(stdin_file.out, expected) << "/dev/stdin of a file";
}

// A FRAME line that is wrong (with good frames after it), or cut off by the end of the input,
// ends the pair after the frames already measured, with one message and the summary; an input
// that ends right before a FRAME line, or inside a frame's planes, ends silently. From small
// files (read), from large ones (mapped: the line is read in the window, and read() decides
// what is wrong with it) and from a pipe.
TEST(Y4mInput, FrameLinesThatEndThePair)
{
    const struct {
        const char* what;
        std::string tail;  // after the header and two good frames
        bool more;         // good frames follow it
        const char* message;
    } cases[] = {
        {"a line that is not FRAME", "FRAMX\n", true,
         "invalid Y4M frame header: it begins 'FRAMX'"},
        {"a tab among the parameters", "FRAME I\tp\n", true,
         "invalid Y4M frame header: byte 0x09 at offset 7"},
        {"a line cut off", "FRAME Ip", false,
         "invalid Y4M frame header: the input ends before its line feed"},
        {"a bare line cut off", "FRA", false,
         "invalid Y4M frame header: the input ends before its line feed"},
        {"one byte of a line", "F", false,
         "invalid Y4M frame header: the input ends before its line feed"},
        {"the end right before a FRAME line", "", false, nullptr},
        {"a FRAME line and no planes", "FRAME\n", false, nullptr},
        {"a frame cut in its planes", "FRAME\n\x01\x02\x03", false, nullptr},
    };
    for (const int w : {16, 256}) {  // 16 x 8 files are read, 256 x 256 ones mapped
        const int h = w == 16 ? 8 : 256;
        const size_t n = size_t(w) * h * 3 / 2;
        const std::string header =
            "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + "\n";
        const std::vector<uint8_t> ref = random_bytes(5 * n, 5);
        const std::vector<uint8_t> trg = distort(ref, 6);
        ScratchDir dir;
        const std::string a = dir.file("a.y4m", y4m_stream(header, ref, n));
        // Two good frames, then the case's bytes.
        const std::vector<uint8_t> two =
            y4m_stream(header, {trg.begin(), trg.begin() + long(2 * n)}, n);
        const std::string two_path = dir.file("two.y4m", two);
        const ToolResult oracle = run_tool({a, two_path});
        ASSERT_EQ(oracle.err, "");
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + ", " + std::to_string(w) + " wide";
            std::vector<uint8_t> bad = two;
            bad.insert(bad.end(), c.tail.begin(), c.tail.end());
            if (c.more) {
                const std::vector<uint8_t> after =
                    y4m_stream("", {trg.begin() + long(3 * n), trg.end()}, n);
                bad.insert(bad.end(), after.begin(), after.end());
            }
            const std::string b = dir.file("b.y4m", bad);
            if (w == 256) {
                ASSERT_GE(bad.size(), MAP_MIN_BYTES);
            }
            const std::string err =
                c.message ? "error - " + std::string(c.message) + " (" + b + ") [trg]\n" : "";
            const ToolResult r = run_tool({a, b});
            EXPECT_EQ(r.out, heading(a, b) + body(oracle.out)) << what;
            EXPECT_EQ(r.err, err) << what;
            EXPECT_EQ(r.status, 0) << what;
            if (w == 16) {
                const ToolResult piped = run_with_pipe({a, "/dev/stdin"}, bad, 50);
                const std::string piped_err =
                    c.message ? "error - " + std::string(c.message) + " (/dev/stdin) [trg]\n" : "";
                EXPECT_EQ(piped.out, heading(a, "/dev/stdin") + body(oracle.out))
                    << what << ", piped";
                EXPECT_EQ(piped.err, piped_err) << what << ", piped";
            }
        }
    }

    // A file that is only a header compares no frame, and says nothing.
    ScratchDir dir;
    const std::string only = dir.file("only.y4m", bytes_of("YUV4MPEG2 W16 H8\n"));
    const std::string empty = dir.file("empty.yuv", {});
    const ToolResult r = run_tool({only, only});
    const ToolResult e = run_tool({"-w16", "-h8", empty, empty});
    EXPECT_EQ(r.out, heading(only, only) + body(e.out));
    EXPECT_EQ(r.err, "");
}

// A mapped file of small frames whose last FRAME line has no line feed and is longer than a
// frame: the line is cut off, as the read path says, not a frame of its bytes.
TEST(Y4mInput, MappedLastFrameLineCutOffLongerThanAFrame)
{
    constexpr size_t n = 16 * 8 * 3 / 2;
    constexpr size_t frames = MAP_MIN_BYTES / n + 1;
    const std::vector<uint8_t> ref = random_bytes((frames + 1) * n, 3);
    ScratchDir dir;
    const std::string a = dir.file("a.y4m", y4m_stream("YUV4MPEG2 W16 H8\n", ref, n));
    const std::vector<uint8_t> trg = distort({ref.begin(), ref.end() - long(n)}, 4);
    std::vector<uint8_t> bad = y4m_stream("YUV4MPEG2 W16 H8\n", trg, n);
    const std::string line = "FRAME X" + std::string(2 * n, 'x');
    bad.insert(bad.end(), line.begin(), line.end());
    const std::string b = dir.file("b.y4m", bad);
    const ToolResult mapped = run_tool({a, b});
    const ToolResult piped = run_with_pipe({a, "/dev/stdin"}, bad, 4096);
    const std::string cut = "error - invalid Y4M frame header: the input ends before its line feed";
    EXPECT_EQ(mapped.err, cut + " (" + b + ") [trg]\n");
    EXPECT_EQ(piped.err, cut + " (/dev/stdin) [trg]\n");
    EXPECT_EQ(body(mapped.out), body(piped.out));
    static_assert(frames >= 100 && frames < 1000, "three digits, after two spaces");
    EXPECT_NE(mapped.out.find("\n  " + std::to_string(frames) + "\t"), std::string::npos);
    EXPECT_EQ(mapped.status, 0);
}

// A stream header that is wrong, cut off or too long fails its pair, on either side and from a
// pipe, with the header parser's reason; nothing is written for the pair and the walk goes on.
TEST(Y4mInput, HeadersThatFailThePair)
{
    const struct {
        std::string header;
        const char* message;
    } cases[] = {
        {"YUV4MPEG2 W0 H8\n", "invalid Y4M header: width '0' is not 1 to 32768 in plain digits"},
        {"YUV4MPEG2 W16 H8 Cmono\n", "unsupported Y4M colour space 'mono'"},
        {"YUV4MPEG2 W16 H8 C420", "invalid Y4M header: the input ends before its line feed"},
        {"YUV4MPEG2 W16 H8\r\n", "invalid Y4M header: carriage return at offset 16"},
        {"YUV4MPEG2 W16 H8 X" + std::string(5000, 'x') + "\n",
         "invalid Y4M header: no line feed in its first 4096 bytes"},
    };
    ScratchDir dir;
    const std::string good = dir.file("good.yuv", random_bytes(720 * 480 * 3 / 2, 7));
    const ToolResult one = run_tool({good, good});
    for (const auto& c : cases) {
        const std::string bad = dir.file("bad.y4m", bytes_of(c.header));
        const ToolResult r = run_tool({bad, good, good, good, good, bad});
        EXPECT_EQ(r.out, one.out) << c.message;
        EXPECT_EQ(r.err, "error - " + std::string(c.message) + " (" + bad + ") [ref]\n" +
                             "error - " + std::string(c.message) + " (" + bad + ") [trg]\n");
        EXPECT_EQ(r.status, 0);
        const ToolResult piped = run_with_pipe({good, "/dev/stdin"}, bytes_of(c.header), 7);
        EXPECT_EQ(piped.out, "") << c.message;
        EXPECT_EQ(piped.err, "error - " + std::string(c.message) + " (/dev/stdin) [trg]\n");
    }
}

// The format of a pair: a raw partner takes the Y4M input's format, options given must agree
// with every header (naming only the options that disagree), and two headers with each other;
// the peak's kind comes from the options whatever the headers say.
// The pairs that agree give the report of their raw frames.
TEST(Y4mInput, FormatOfAPair)
{
    ScratchDir dir;
    const size_t n8 = 16 * 8 * 3 / 2, n10 = 2 * n8;
    const std::vector<uint8_t> frames8 = random_bytes(2 * n8, 8);
    const std::vector<uint8_t> frames10 = random_bytes(2 * n10, 9);
    const std::string a = dir.file("a.y4m", y4m_stream("YUV4MPEG2 W16 H8\n", frames8, n8));
    const std::string b =
        dir.file("b.y4m", y4m_stream("YUV4MPEG2 W16 H8 C420p10\n", frames10, n10));
    const std::string c = dir.file("c.y4m", y4m_stream("YUV4MPEG2 W16 H8 C444\n",
                                                       random_bytes(16 * 8 * 3, 7), 16 * 8 * 3));
    // 16 x 10 and 18 x 8: taller, wider.
    const std::string tall = dir.file(
        "tall.y4m", y4m_stream("YUV4MPEG2 W16 H10\n", random_bytes(2 * 16 * 10 * 3 / 2, 5), 240));
    const std::string wide = dir.file(
        "wide.y4m", y4m_stream("YUV4MPEG2 W18 H8\n", random_bytes(2 * 18 * 8 * 3 / 2, 6), 216));
    const std::string raw8 = dir.file("raw8.yuv", distort(frames8, 10));
    const std::string raw10 = dir.file("raw10.yuv", distort(frames10, 11));
    const std::string a_raw = dir.file("a.yuv", frames8), b_raw = dir.file("b.yuv", frames10);
    const std::string body8 = body(run_tool({"-w16", "-h8", a_raw, raw8}).out);
    const std::string body10 =
        body(run_tool({"--pix-fmt", "yuv420p10le", "-w16", "-h8", b_raw, raw10}).out);
    const std::string body10_scaled = body(
        run_tool({"--pix-fmt", "yuv420p10le", "--peak", "scaled", "-w16", "-h8", b_raw, raw10})
            .out);
    ASSERT_NE(body10_scaled, body10);
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{a, raw8}, heading(a, raw8) + body8, ""},
        {{"-w16", "-h", "8", "--pix-fmt=yuv420p", a, raw8}, heading(a, raw8) + body8, ""},
        {{b, raw10}, heading(b, raw10) + body10, ""},
        {{"--pix-fmt", "yuv420p10le", b, raw10}, heading(b, raw10) + body10, ""},
        {{"--peak", "scaled", b, raw10}, heading(b, raw10) + body10_scaled, ""},
        {{"--peak=scaled", raw10, b}, heading(raw10, b) + body10_scaled, ""},
        {{"-w18", a, raw8}, "",
         "error - the Y4M header gives 16x8 yuv420p but the options give -w 18 (" + a +
             ") [ref]\n"},
        {{"-w18", "-h8", a, raw8}, "",
         "error - the Y4M header gives 16x8 yuv420p but the options give -w 18 (" + a +
             ") [ref]\n"},
        {{"--pix-fmt", "yuv444p", a, raw8}, "",
         "error - the Y4M header gives 16x8 yuv420p but the options give --pix-fmt yuv444p (" +
             a + ") [ref]\n"},
        {{"--pix-fmt", "yuv420p10le", raw8, a}, "",
         "error - the Y4M header gives 16x8 yuv420p but the options give --pix-fmt yuv420p10le (" +
             a + ") [trg]\n"},
        {{"-w20", "-h10", "--pix-fmt", "yuv422p", a, a}, "",
         "error - the Y4M header gives 16x8 yuv420p but the options give -w 20 -h 10 --pix-fmt "
         "yuv422p (" + a + ") [ref]\n"},
        {{"-w16", "-h10", b, b}, "",
         "error - the Y4M header gives 16x8 yuv420p10le but the options give -h 10 (" + b +
             ") [ref]\n"},
        {{a, b}, "",
         "error - formats differ: 16x8 yuv420p (" + a + ") [ref], 16x8 yuv420p10le (" + b +
             ") [trg]\n"},
        {{a, c}, "",
         "error - formats differ: 16x8 yuv420p (" + a + ") [ref], 16x8 yuv444p (" + c +
             ") [trg]\n"},
        // Either way round: the deeper or wider layout first.
        {{a, tall}, "",
         "error - formats differ: 16x8 yuv420p (" + a + ") [ref], 16x10 yuv420p (" + tall +
             ") [trg]\n"},
        {{tall, a}, "",
         "error - formats differ: 16x10 yuv420p (" + tall + ") [ref], 16x8 yuv420p (" + a +
             ") [trg]\n"},
        {{wide, a}, "",
         "error - formats differ: 18x8 yuv420p (" + wide + ") [ref], 16x8 yuv420p (" + a +
             ") [trg]\n"},
        {{b, a}, "",
         "error - formats differ: 16x8 yuv420p10le (" + b + ") [ref], 16x8 yuv420p (" + a +
             ") [trg]\n"},
        {{c, a}, "",
         "error - formats differ: 16x8 yuv444p (" + c + ") [ref], 16x8 yuv420p (" + a +
             ") [trg]\n"},
    };
    for (const auto& k : cases) {
        const ToolResult r = run_tool(k.args);
        EXPECT_EQ(r.out, k.out) << k.args[k.args.size() - 2];
        EXPECT_EQ(r.err, k.err);
        EXPECT_EQ(r.status, 0);
    }
}

// A Y4M header whose frames need a buffer that cannot be had fails its pair with today's
// message, after the inputs were opened; the next pair gets its buffer.
TEST(Y4mInput, NoMemoryForTheHeadersFrames)
{
    if (const char* why = why_no_address_space_limit())
        GTEST_SKIP() << why;
    ScratchDir dir;
    const std::string huge = dir.file("huge.y4m", bytes_of("YUV4MPEG2 W32768 H32768 C444p16\n"));
    const std::string only = dir.file("only.y4m", bytes_of("YUV4MPEG2 W16 H8\n"));
    const ToolResult r = run_tool({huge, huge, only, only}, {.max_address_space = 1L << 30});
    EXPECT_EQ(r.out, heading(only, only) + body(run_tool({only, only}).out));
    EXPECT_EQ(r.err, "error - no enough memory\n");
    EXPECT_EQ(r.status, 0);
}

// Compressed files, from their literal first bytes as the encoders wrote them, are refused for
// their pair on either side, from a file of any size or a pipe, with what they look like; the
// walk goes on and the status stays 0.
TEST(Y4mInput, ContainersAreRefused)
{
    const struct {
        const char* hex;
        const char* reason;
    } containers[] = {
        {"000000206674797069736f6d0000020069736f6d69736f32617663316d703431",
         "not raw video but an MP4 or other ISO media file: decode it first"},
        {"00000014667479707174202000000200717420200000000877696465000004cb",
         "not raw video but a QuickTime file: decode it first"},
        {"1a45dfa3a34286810142f7810142f2810442f381084282886d6174726f736b61",
         "not raw video but a Matroska file: decode it first"},
        {"1a45dfa39f4286810142f7810142f2810442f381084282847765626d42878102",
         "not raw video but a WebM file: decode it first"},
        {"444b494600002000565039304000300019000000010000000300000000000000",
         "not raw video but an IVF file: decode it first"},
        {"52494646601e0000415649204c495354381200006864726c6176696838000000",
         "not raw video but an AVI file: decode it first"},
        {"00000018667479706865696300000000",
         "not raw video but a HEIF or AVIF image: decode it first"},
        {"000000016764000aacd9447b011000000300100000030320f12259600000000168ebe3cb",
         "not raw video but an H.264 stream: decode it first"},
        {"0000000140010c01ffff016000000300900000030000030",
         "not raw video but an HEVC stream: decode it first"},
        {"12000a0d20000002aff79b5f2404340080328a041400",
         "not raw video but an AV1 stream: decode it first"},
        {"000001ba4400040004018666cff8000001bb0009c333",
         "not raw video but an MPEG program stream: decode it first"},
        {"000001b304003023ffffe018000001b5148a000100000000",
         "not raw video but an MPEG-1 or MPEG-2 video stream: decode it first"},
        {"00000018737479706d736468000000006d7364686d736978",
         "not raw video but a DASH or CMAF segment: decode it first"},
        {"464c5601010000000900000000120000",
         "not raw video but an FLV file: decode it first"},
        {"4f6767530002000000000000000092fa32b90000000025af7cc9012a8074",
         "not raw video but an Ogg file: decode it first"},
        {"6e75742f6d756c74696d6564696120636f6e7461696e6572004e4d",
         "not raw video but a NUT file: decode it first"},
        {"89504e470d0a1a0a0000000d49484452", "not raw video but a PNG image: decode it first"},
        {"ffd8ffe000104a46494600010200000100010000",
         "not raw video but a JPEG image: decode it first"},
        {"424d36240000000000003600000028000000400000003000000001001800000000000024",
         "not raw video but a BMP image: decode it first"},
        {"52494646b00200005745425056503820", "not raw video but a WebP image: decode it first"},
        {"1f8b080820a91e6b0003782e79346d00", "not raw video but a gzip file: decompress it first"},
        {"fd377a585a000004e6d6b446", "not raw video but an xz file: decompress it first"},
        {"28b52ffd643623f50c00d28d", "not raw video but a Zstandard file: decompress it first"},
    };
    ScratchDir dir;
    const std::string good = dir.file("good.yuv", random_bytes(720 * 480 * 3 / 2, 12));
    const ToolResult one = run_tool({good, good});
    // An MPEG transport stream, whose rule reads eight packets: the headers of ffmpeg's first
    // eight (-c:v libx264 -f mpegts, the fourth with an adaptation field of 7 bytes), in
    // packets of stuffing; in hexadecimal like the others.
    std::string ts;
    for (const char* header : {"47401110", "47400010", "47500010", "4741003007", "47010011",
                               "47010012", "47010013", "47010014"})
        ts += header + std::string(188 * 2 - strlen(header), 'f');
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const auto& c : containers)
        inputs.emplace_back(c.hex, c.reason);
    inputs.emplace_back(ts, "not raw video but an MPEG transport stream: decode it first");
    for (const auto& [hex, why] : inputs) {
        const struct {
            const char* reason;
        } c{why.c_str()};
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        for (const size_t size : {size_t(1000), size_t(MAP_MIN_BYTES + 1000)}) {
            std::vector<uint8_t> padded = bytes;
            padded.resize(std::max(size, bytes.size()), 0x55);
            const std::string file = dir.file("coded", padded);
            const ToolResult r = run_tool({file, good, good, good, good, file});
            EXPECT_EQ(r.out, one.out) << c.reason;
            EXPECT_EQ(r.err, "error - " + std::string(c.reason) + " (" + file + ") [ref]\n" +
                                 "error - " + std::string(c.reason) + " (" + file + ") [trg]\n");
            EXPECT_EQ(r.status, 0);
        }
        const ToolResult piped = run_with_pipe({good, "/dev/stdin", good, good}, bytes, 5);
        EXPECT_EQ(piped.out, one.out) << c.reason;
        EXPECT_EQ(piped.err, "error - " + std::string(c.reason) + " (/dev/stdin) [trg]\n");
    }
}

// The bytes that decide what an input is are read ahead to the last one, however a pipe hands
// them over: a WebM header whose DocType ends at the 64th byte, the last that is looked at,
// arrives as 63 bytes, then (once the tool waits for more) the 64th and the rest.
TEST(Y4mInput, SignatureReadToItsLastByteThroughAPipe)
{
    std::vector<uint8_t> webm = {0x1a, 0x45, 0xdf, 0xa3, 0x80 | 59, 0xec, 0x80 | 50};
    webm.resize(57, 0);
    for (int b : {0x42, 0x82, 0x84, int('w'), int('e'), int('b'), int('m')})
        webm.push_back(uint8_t(b));
    ASSERT_EQ(webm.size(), 64u);
    webm.resize(400, 0x55);
    ScratchDir dir;
    const std::string good = dir.file("good.yuv", random_bytes(16 * 16 * 3 / 2, 31));
    const std::string reason = "error - not raw video but a WebM file: decode it first";
    EXPECT_EQ(run_tool({"-w16", "-h16", good, dir.file("webm", webm)}).err,
              reason + " (" + dir.path + "/webm) [trg]\n");
    for (const size_t first : {size_t(63), size_t(64)}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const RunningTool tool = start_tool({"-w16", "-h16", good, "/dev/stdin"},
                                            {.stdin_fd = fds[0]});
        close(fds[0]);
        ASSERT_EQ(write(fds[1], webm.data(), first), ssize_t(first));
        if (first < 64)
            wait_until_sleeping(under_emulator() ? ""
                                                 : "/proc/" + std::to_string(tool.pid) + "/stat");
        // The tool may have gone on (and closed the pipe): a failed write is no failure here.
        signal(SIGPIPE, SIG_IGN);
        (void)!write(fds[1], webm.data() + first, webm.size() - first);
        close(fds[1]);
        const ToolResult r = finish_tool(tool);
        EXPECT_EQ(r.err, reason + " (/dev/stdin) [trg]\n") << first << " bytes first";
        EXPECT_EQ(r.status, 0);
    }
}

// Raw frames whose first bytes come close to a signature, but miss it, are measured as raw:
// three 8 x 8 frames (96 bytes each) that begin so, against a distorted copy.
TEST(Y4mInput, RawThatOnlyLooksLikeSomethingElse)
{
    using namespace std::string_literals;
    const std::string starts[] = {
        "YUV4MPEG2\n W16 H8\n"s,               // no space after the signature
        "yuv4mpeg2 W16 H8\n"s,                 // lower case
        "FRAME\nFRAME\n"s,                     // FRAME lines without a header
        "RIFF\x60\x1e\x00\x00WAVE"s,           // RIFF, but a sound file
        "DKIF\x01\x00\x20\x00VP80"s,           // IVF version 1
        "\x80\x00\x00\x20\x66\x74\x79\x70isom"s,  // 'ftyp' of 2 GiB
    };
    ScratchDir dir;
    for (const std::string& start : starts) {
        std::vector<uint8_t> ref = random_bytes(3 * 96, 13);
        std::copy(start.begin(), start.end(), ref.begin());
        // The first 64 bytes, all that is looked at, are the same in both: they add no error,
        // so the same frames behind other such bytes give the same ratios.
        std::vector<uint8_t> trg = distort(ref, 14);
        std::copy(ref.begin(), ref.begin() + 64, trg.begin());
        const std::string a = dir.file("a.yuv", ref), b = dir.file("b.yuv", trg);
        std::vector<uint8_t> neutral = ref, neutral_trg = trg;
        std::fill(neutral.begin(), neutral.begin() + 64, 0x10);
        std::fill(neutral_trg.begin(), neutral_trg.begin() + 64, 0x10);
        const std::string c = dir.file("c.yuv", neutral), d = dir.file("d.yuv", neutral_trg);
        const ToolResult expected = run_tool({"-w8", "-h8", c, d});
        ASSERT_NE(expected.out.find("\n    3\t"), std::string::npos);
        const ToolResult r = run_tool({"-w8", "-h8", a, b});
        EXPECT_EQ(r.out, heading(a, b) + body(expected.out)) << start;
        EXPECT_EQ(r.err, "") << start;
    }
}

// Raw frames smaller than the bytes that are looked at (2 x 2: 6 bytes), through a pipe: the
// bytes read ahead are the first frames, whether the input is longer than them (100 bytes) or
// shorter (30 bytes, and 63), so the report is that of the same bytes in a file. So also for
// frames whose first byte is 0x47, which may begin a transport stream and is read ahead up to
// SIGNATURE_MAX_BYTES: inputs around that size.
TEST(Y4mInput, SmallRawFramesThroughAPipe)
{
    ScratchDir dir;
    const size_t far = SIGNATURE_MAX_BYTES;
    const struct {
        size_t size;
        int first;  // the first byte of both inputs, or -1 for a random one
    } cases[] = {{100, -1},     {30, -1},      {63, -1},          {64, -1},
                 {65, -1},      {100, 0x47},   {far - 1, 0x47},   {far, 0x47},
                 {far + 1, 0x47}, {3000, 0x47}};
    for (const auto& c : cases) {
        const size_t size = c.size;
        std::vector<uint8_t> ref = random_bytes(size, 15);
        if (c.first >= 0)
            ref[0] = uint8_t(c.first);
        std::vector<uint8_t> trg = distort(ref, 16);
        if (c.first >= 0)
            trg[0] = uint8_t(c.first);
        const std::string a = dir.file("a.yuv", ref), b = dir.file("b.yuv", trg);
        const ToolResult file = run_tool({"-w2", "-h2", a, b});
        const ToolResult piped = run_with_pipe({"-w2", "-h2", a, "/dev/stdin"}, trg, 5);
        EXPECT_EQ(piped.out, heading(a, "/dev/stdin") + body(file.out)) << size << " bytes";
        EXPECT_EQ(piped.err, "");
        const ToolResult piped_ref = run_with_pipe({"-w2", "-h2", "/dev/stdin", b}, ref, 64);
        EXPECT_EQ(piped_ref.out, heading("/dev/stdin", b) + body(file.out)) << size << " bytes";
    }
}

// A mapped Y4M target that another process cuts, or appends to, while the tool is in the middle
// of it, paced by a raw reference through a FIFO (read in the Y4M file's format): a cut at a
// FRAME line, after it, in the planes or one byte short of the frame's end ends the pair as
// the file's end would, silently; a cut inside a FRAME line leaves a line cut off, as read()
// then finds it. Frames appended are read.
TEST(Y4mInput, MappedFileCutOrGrownUnderTheTool)
{
    constexpr int w = 256, h = 256;
    constexpr size_t n = size_t(w) * h * 3 / 2;
    constexpr size_t step = 6 + n;
    const std::string header = "YUV4MPEG2 W256 H256 F25:1 C420jpeg\n";
    const size_t at3 = header.size() + 2 * step;  // frame 3's FRAME line
    const std::vector<uint8_t> ref = random_bytes(5 * n, 17);
    const std::vector<uint8_t> trg = y4m_stream(header, distort(ref, 18), n);
    ScratchDir dir;
    const std::string ref_file = dir.file("ref.yuv", ref);
    auto report_of = [&](size_t frames) {
        const std::string t =
            dir.file("t.y4m", {trg.begin(), trg.begin() + long(header.size() + frames * step)});
        return body(run_tool({"-w256", "-h256", ref_file, t}).out);
    };
    const std::string two = report_of(2), four = report_of(4);
    const std::string cut_line = "invalid Y4M frame header: the input ends before its line feed";
    const struct {
        const char* what;
        size_t length;
        const char* message;
    } cuts[] = {
        {"at frame 3's FRAME line", at3, nullptr},
        {"inside frame 3's FRAME line", at3 + 3, cut_line.c_str()},
        {"right after frame 3's FRAME line", at3 + 6, nullptr},
        {"in the middle of frame 3", at3 + 6 + n / 2 + 3, nullptr},
        {"one byte short of frame 3", at3 + step - 1, nullptr},
    };
    // Runs the pair with the reference written to its FIFO frame by frame, before_frame(k, tool)
    // called before frame k.
    auto paced = [&](const std::string& file,
                     const std::function<void(size_t, pid_t)>& before_frame) {
        const std::string fifo = dir / "ref.fifo";
        unlink(fifo.c_str());
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const RunningTool tool = start_tool({fifo, file});
        const int fd = open_fifo_writer(fifo);
        if (fd < 0) {
            kill(tool.pid, SIGKILL);
            ADD_FAILURE() << "the tool did not open the FIFO within 20 s";
        } else {
            for (size_t k = 0; k < 5; k++) {
                before_frame(k, tool.pid);
                if (write(fd, ref.data() + k * n, n) != ssize_t(n))
                    break;
            }
            close(fd);
        }
        return finish_tool(tool);
    };
    for (const auto& cut : cuts) {
        const std::string file = dir.file("trg.y4m", trg);
        const ToolResult r = paced(file, [&](size_t k, pid_t pid) {
            if (k == 2) {
                // The tool waits for the FIFO's third frame, the file mapped (qemu's threads
                // cannot tell).
                wait_until_sleeping(under_emulator() ? ""
                                                     : "/proc/" + std::to_string(pid) + "/stat");
                EXPECT_EQ(truncate(file.c_str(), off_t(cut.length)), 0);
            }
        });
        EXPECT_EQ(r.out, heading(dir / "ref.fifo", file) + two) << cut.what;
        const std::string err =
            cut.message ? "error - " + std::string(cut.message) + " (" + file + ") [trg]\n" : "";
        EXPECT_EQ(r.err, err) << cut.what;
        EXPECT_EQ(r.status, 0) << cut.what;
    }

    // Grown: two frames when the tool opens it (mapped), frames 3 and 4 appended each before the
    // reference frame that lets the tool reach it.
    const std::string file =
        dir.file("growing.y4m", {trg.begin(), trg.begin() + long(header.size() + 2 * step)});
    static_assert(2 * step >= MAP_MIN_BYTES, "the target is mapped");
    const int appender = open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(appender, 0);
    const ToolResult r = paced(file, [&](size_t k, pid_t) {
        if (k == 2 || k == 3) {
            EXPECT_EQ(write(appender, trg.data() + header.size() + k * step, step), ssize_t(step));
        }
    });
    close(appender);
    EXPECT_EQ(r.out, heading(dir / "ref.fifo", file) + four);
    EXPECT_EQ(r.err, "");
}

// A Y4M input that is the file the report goes to is refused before anything of it is read,
// as a raw one is.
TEST(Y4mInput, Y4mFileThatIsTheReportsOwn)
{
    ScratchDir dir;
    const std::string y4m =
        dir.file("a.y4m", y4m_stream("YUV4MPEG2 W16 H8\n", random_bytes(2 * 192, 19), 192));
    const int fd = open(y4m.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const ToolResult r = run_tool({y4m, y4m}, {.stdout_fd = fd});
    close(fd);
    EXPECT_EQ(r.err, "error - input file is output file (" + y4m + ") [ref]\n");
    EXPECT_EQ(r.status, 0);
}
