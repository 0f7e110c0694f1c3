// The platform layer on its own: frames read or mapped, mapped files that shrink, grow or fault
// under the tool, SIGBUS sent by a process, the report's own file as an input, interrupted
// reads, and the closing of standard output.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#if __has_include(<sys/syscall.h>)
#include <sys/syscall.h>  // SYS_tgkill, SYS_rt_tgsigqueueinfo where the system has them
#endif
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frame_input.h"
#include "platform.h"
#include "sqdiff.h"
#include "tool_runner.h"

namespace {

std::atomic<int> signals_caught{0};

void count_signal(int)
{
    signals_caught++;
}

// The kernel's id of the calling thread where /proc can tell its state; 0 elsewhere.
pid_t current_tid()
{
#ifdef __linux__
    return gettid();
#else
    return 0;
#endif
}

// Waits until thread tid sleeps in the kernel, as a reader blocked on an empty pipe does. A
// signal that comes before the read only makes the case weaker, never wrong.
void wait_until_blocked(pid_t tid)
{
    wait_until_sleeping(tid != 0 ? "/proc/self/task/" + std::to_string(tid) + "/stat" : "");
}

void wait_for_signals(int n)
{
    for (int tries = 0; signals_caught < n && tries < 5000; tries++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Once thread tid of reader is blocked, interrupts it with SIGUSR1 and waits until it has
// counted n signals in all.
void interrupt_when_blocked(pthread_t reader, pid_t tid, int n)
{
    wait_until_blocked(tid);
    pthread_kill(reader, SIGUSR1);
    wait_for_signals(n);
}

// Counts SIGUSR1 with a handler installed without SA_RESTART, so that a blocked read() is
// interrupted, not resumed; the count starts at 0. Returns the action it replaces.
struct sigaction count_interruptions()
{
    struct sigaction action{}, previous{};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    EXPECT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    signals_caught = 0;
    return previous;
}

}  // namespace

// A signal whose handler was installed without SA_RESTART makes a blocked read() fail with
// EINTR, before any byte of the frame and again in its middle; the frame still arrives whole.
TEST(ReadFrame, CompletesAFrameAcrossInterruptedReads)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const struct sigaction previous = count_interruptions();

    std::vector<uint8_t> frame(3000);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = uint8_t(i * 7 + 1);
    const pthread_t reader = pthread_self();
    const pid_t reader_tid = current_tid();
    std::thread writer([&] {
        interrupt_when_blocked(reader, reader_tid, 1);
        EXPECT_EQ(write(fds[1], frame.data(), 1000), 1000);
        interrupt_when_blocked(reader, reader_tid, 2);
        EXPECT_EQ(write(fds[1], frame.data() + 1000, 2000), 2000);
        close(fds[1]);
    });
    std::vector<uint8_t> got(frame.size(), 0);
    const int64_t n = read_frame(fds[0], got.data(), got.size());
    writer.join();
    close(fds[0]);
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(signals_caught, 2);
    EXPECT_EQ(n, int64_t(frame.size()));
    EXPECT_EQ(got, frame);
}

// read_some, which takes what an input has (the first bytes, a FRAME line), is interrupted the
// same way before any byte has come: it reads again and gives the bytes, not 0 (an end of
// input) nor an error.
TEST(ReadSome, ReadsAgainWhenInterrupted)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const struct sigaction previous = count_interruptions();

    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    const pthread_t reader = pthread_self();
    const pid_t reader_tid = current_tid();
    std::thread writer([&] {
        interrupt_when_blocked(reader, reader_tid, 1);
        EXPECT_EQ(write(fds[1], bytes, sizeof bytes), ssize_t(sizeof bytes));
        close(fds[1]);
    });
    uint8_t got[64] = {};
    const int64_t n = read_some(fds[0], got, sizeof got);
    writer.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(signals_caught, 1);
    ASSERT_EQ(n, int64_t(sizeof bytes));
    EXPECT_EQ(memcmp(got, bytes, sizeof bytes), 0);
    // Then the end of the input, while errno still says EINTR from the interruption (a read
    // that succeeds leaves it alone): the end is 0, not an interruption to read again, which
    // would read 0 for ever (ended by the alarm here).
    EXPECT_EXIT(
        {
            alarm(10);
            errno = EINTR;
            _exit(read_some(fds[0], got, sizeof got) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    close(fds[0]);
}

// close_stdout flushes what is still buffered and closes descriptor 1. Output that cannot be
// written (here /dev/full, or a write that already failed) makes it return false; written
// output makes it return true and reaches the file.
TEST(CloseStdout, DetectsLostOutputAndClosesDescriptorOne)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "this system has no /dev/full";
    // The child's exit status: bit 0 when close_stdout said true, bit 1 when descriptor 1 is
    // closed afterwards.
    auto close_after = [](size_t bytes) {
        return [bytes] {
            const std::string text(bytes, 'x');
            fputs(text.c_str(), stdout);
            const bool ok = close_stdout();
            return (ok ? 1 : 0) | (fcntl(1, F_GETFD) == -1 ? 2 : 0);
        };
    };
    ScratchDir dir;
    const std::string path = dir / "out.txt";
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    EXPECT_EQ(run_in_child(file, close_after(10)).status, 1 | 2);
    close(file);
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, std::string(10, 'x'));

    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // Still in the buffer when close_stdout runs: only its flush can find the loss.
    EXPECT_EQ(run_in_child(full, close_after(10)).status, 2);
    // Lost while it was written, long before close_stdout.
    EXPECT_EQ(run_in_child(full, close_after(BUFSIZ * 4)).status, 2);
    close(full);
}

// The frame buffer's size: as asked below 2 MiB; from 2 MiB on, rounded up to whole huge
// pages, at each edge and for frame pairs that are no multiple of them (1080p: 6,220,800).
TEST(FrameBuffer, SizeRoundsUpToHugePages)
{
    constexpr uint64_t MIB = uint64_t(1) << 20;
    const struct {
        uint64_t asked, reserved;
    } cases[] = {
        {1, 1},
        {2 * 1382400, 4 * MIB},
        {2 * MIB - 1, 2 * MIB - 1},
        {2 * MIB, 2 * MIB},
        {2 * MIB + 1, 4 * MIB},
        {4 * MIB - 1, 4 * MIB},
        {4 * MIB, 4 * MIB},
        {2 * 3110400, 6 * MIB},
        {uint64_t(3) << 31, uint64_t(3) << 31},
        {(uint64_t(3) << 31) + 1, (uint64_t(3) << 31) + 2 * MIB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_buffer_bytes(c.asked), c.reserved) << c.asked;
    // Every byte asked for is writable, the last one included.
    for (const uint64_t bytes : {2 * MIB - 1, 2 * MIB + 1, uint64_t(2 * 3110400)}) {
        uint8_t* buffer = alloc_frame_buffer(bytes);
        ASSERT_NE(buffer, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % (bytes >= 2 * MIB ? 2 * MIB : 64), 0u)
            << bytes;
        memset(buffer, 0x5a, size_t(bytes));
        EXPECT_EQ(buffer[bytes - 1], 0x5a);
        free_frame_buffer(buffer);
    }
    EXPECT_EQ(alloc_frame_buffer(0), nullptr);
}

namespace {

std::vector<uint8_t> random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = uint8_t(rng());
    return bytes;
}

uint64_t page()
{
    return uint64_t(sysconf(_SC_PAGESIZE));
}

// What a test measures: both frames read whole by one kernel, as the tool does.
struct Reading {
    const uint8_t* ref;
    const uint8_t* trg;
    size_t n;
    SqdiffFn fn;
    uint64_t sum;
};

void read_frames(void* context)
{
    Reading& r = *static_cast<Reading*>(context);
    r.sum = r.fn(r.ref, r.trg, r.n);
}

// One input opened for frames of n bytes, with its own frame buffer.
struct Opened {
    FrameInput in{};
    std::vector<uint8_t> buffer;
    bool ok = false;
    Opened(const std::string& path, uint64_t n) : buffer(n)
    {
        ok = open_frame_input(in, path.c_str(), OutputFile{}) == OpenStatus::opened;
        if (ok)
            start_frames(in, buffer.data(), n);
    }
    ~Opened()
    {
        if (ok)
            close_frame_input(in);
    }
};

}  // namespace

// Frames of many sizes, with windows from one page up, so that frames start anywhere in a page
// and straddle page and window boundaries: every frame that a mapped input gives is the bytes
// that the read path gives, and every kernel this CPU runs measures it as the reference does
// on a copy. A kernel that reads a byte past its frame faults where a window ends. Files are
// long enough to be mapped (MAP_MIN_BYTES).
TEST(FrameInput, MappedFramesAreTheFrames)
{
    struct Case {
        int w, h, frames;
        uint64_t window;  // 0: the input's own window size
    };
    const Case cases[] = {
        {2, 2, 0, 1},          // 6-byte frames, one-page windows: many frames straddle pages
        {14, 14, 0, 1},        // 294 bytes, never a divisor of the page
        {14, 14, 0, 3},        // windows of three pages
        {3, 3, 0, 1},          // 13 bytes: now and then a frame ends one byte past a page
        {352, 288, 12, 1},     // CIF: a frame spans 38 pages, larger than the wanted window
        {352, 288, 60, 0},     // CIF in the real windows
        {1920, 1080, 4, 5},    // 1080p
        {1920, 1080, 4, 0},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const uint64_t n = uint64_t(c.w) * c.h * 3 / 2;
        const int frames = std::max(c.frames, int(MAP_MIN_BYTES / n) + 1);
        const std::vector<uint8_t> ref = random_bytes(n * frames + 5, 1);  // 5: a partial frame
        const std::vector<uint8_t> trg = random_bytes(n * frames, 2);
        const std::string ref_path = dir.file("ref.yuv", ref), trg_path = dir.file("trg.yuv", trg);
        Opened mapped_ref(ref_path, n), mapped_trg(trg_path, n), read_ref(ref_path, n);
        ASSERT_TRUE(mapped_ref.ok && mapped_trg.ok && read_ref.ok);
        ASSERT_TRUE(mapped_ref.in.mapped) << "a regular file is mapped";
        read_ref.in.mapped = false;  // the same file through read()
        if (c.window) {
            mapped_ref.in.window_size = c.window * page();
            mapped_trg.in.window_size = c.window * page();
        }
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " window " +
                                 std::to_string(c.window);
        const unsigned flags = cpu_flags();
        int got = 0;
        for (;; got++) {
            const uint8_t *r = nullptr, *t = nullptr, *copy = nullptr;
            const FrameStatus status = next_frame(mapped_ref.in, r);
            ASSERT_EQ(next_frame(read_ref.in, copy), status) << what;
            if (status != FrameStatus::whole)
                break;
            ASSERT_EQ(next_frame(mapped_trg.in, t), FrameStatus::whole) << what;
            ASSERT_TRUE(mapped_ref.in.mapped && mapped_trg.in.mapped) << what << ": read, not mapped";
            ASSERT_EQ(memcmp(r, copy, n), 0) << what << " frame " << got;
            const uint64_t expected = sqdiff_c(ref.data() + size_t(got) * n,
                                               trg.data() + size_t(got) * n, size_t(n));
            for (const SqdiffVariant& v : sqdiff_variants()) {
                if ((v.needs & flags) != v.needs)
                    continue;
                Reading reading{r, t, size_t(n), v.fn, 0};
                const FrameInput* culprit = nullptr;
                ASSERT_EQ(measure_in_place(mapped_ref.in, mapped_trg.in, read_frames, &reading,
                                           &culprit),
                          FrameStatus::whole);
                EXPECT_EQ(reading.sum, expected)
                    << what << " frame " << got << " variant " << v.name;
            }
        }
        EXPECT_EQ(got, frames) << what;
        const uint8_t* none = nullptr;
        EXPECT_EQ(next_frame(mapped_trg.in, none), FrameStatus::end) << what;
    }
}

// Y4M frames behind FRAME lines of any length up to the bound, in windows of one page and up:
// lines and frames straddle pages and windows, and every frame that a mapped input gives is the
// one that the read path gives after the same lines, also for 6-byte frames many to a page.
// Files end right after a frame, which is mapped too, or one byte short of the last: both
// paths end there.
TEST(FrameInput, MappedY4mFramesAreTheFrames)
{
    struct Case {
        const char* header;
        uint64_t n;       // frame bytes
        uint64_t window;  // pages; 0: the input's own window size
        bool short_last;  // a last frame one byte short after the whole ones
    };
    const Case cases[] = {
        {"YUV4MPEG2 W2 H2\n", 6, 1, false},
        {"YUV4MPEG2 W2 H2\n", 6, 1, true},
        {"YUV4MPEG2 W14 H14 C420jpeg\n", 294, 1, true},
        {"YUV4MPEG2 W14 H14 C420jpeg\n", 294, 3, false},
        {"YUV4MPEG2 W31 H9 C444p10\n", 31 * 9 * 3 * 2, 2, true},
        {"YUV4MPEG2 W352 H288\n", 352 * 288 * 3 / 2, 0, false},
    };
    ScratchDir dir;
    std::mt19937 rng(21);
    for (const Case& c : cases) {
        const std::string what = std::string(c.header, strlen(c.header) - 1) + ", window " +
                                 std::to_string(c.window) + (c.short_last ? ", short" : "");
        std::vector<uint8_t> bytes(c.header, c.header + strlen(c.header));
        std::vector<uint64_t> at;  // where each frame's planes start
        while (bytes.size() < 2 * MAP_MIN_BYTES) {
            // Mostly bare lines, some with parameters, a few close to the bound.
            const uint32_t kind = rng() % 8;
            const size_t params = kind < 5 ? 0 : kind < 7 ? rng() % 40 : Y4M_LINE_MAX - 7 - rng() % 8;
            std::string line = "FRAME";
            if (params)
                line += " " + std::string(params - 1, char('a' + rng() % 26));
            line += "\n";
            bytes.insert(bytes.end(), line.begin(), line.end());
            at.push_back(bytes.size());
            for (uint64_t i = 0; i < c.n; i++)
                bytes.push_back(uint8_t(rng()));
        }
        if (c.short_last) {
            const std::string last = "FRAME\n";
            bytes.insert(bytes.end(), last.begin(), last.end());
            bytes.insert(bytes.end(), c.n - 1, 0x5a);
        }
        const std::string path = dir.file("a.y4m", bytes);
        Opened mapped(path, c.n), read(path, c.n);
        ASSERT_TRUE(mapped.ok && read.ok) << what;
        ASSERT_TRUE(mapped.in.mapped && mapped.in.kind == InputKind::y4m) << what;
        read.in.mapped = false;  // the same file through read(), from the same place
        if (c.window)
            mapped.in.window_size = c.window * page();
        for (size_t k = 0; k <= at.size(); k++) {
            const uint8_t *m = nullptr, *r = nullptr;
            const FrameStatus status = next_frame(mapped.in, m);
            ASSERT_EQ(next_frame(read.in, r), status) << what << " frame " << k;
            if (k == at.size()) {
                EXPECT_EQ(status, FrameStatus::end) << what;
                break;
            }
            ASSERT_EQ(status, FrameStatus::whole) << what << " frame " << k;
            ASSERT_TRUE(mapped.in.mapped) << what << ": read, not mapped, at frame " << k;
            ASSERT_EQ(memcmp(m, bytes.data() + at[k], c.n), 0) << what << " frame " << k;
            ASSERT_EQ(memcmp(r, bytes.data() + at[k], c.n), 0) << what << " frame " << k;
            Reading reading{m, r, size_t(c.n), select_sqdiff(cpu_flags()), 1};
            const FrameInput* culprit = nullptr;
            ASSERT_EQ(measure_in_place(mapped.in, read.in, read_frames, &reading, &culprit),
                      FrameStatus::whole);
            EXPECT_EQ(reading.sum, 0u) << what << " frame " << k;
        }
    }
}

// skip_frames(k) leaves an input where k calls of next_frame would: the same status, then the
// same frames to the end and the same rest. Raw files read within the bytes read ahead and
// beyond them, and mapped in windows of one page and in the real ones (jumped by their offset);
// Y4M files read and mapped, with FRAME lines of any length; each with a partial frame at its
// end or none, skipped by nothing, one frame, most, all, one more and the largest count. The
// reference is the same file read frame by frame.
TEST(FrameInput, SkipIsReadingAndDropping)
{
    struct Case {
        const char* what;
        bool y4m;
        uint64_t n;       // frame bytes
        int frames;       // whole frames
        uint64_t tail;    // bytes of a partial frame after them
        bool mapped;
        uint64_t window;  // pages; 0: the input's own window size
    };
    const uint64_t map_frames = MAP_MIN_BYTES / 294 + 3;
    const Case cases[] = {
        {"raw read, within the bytes read ahead", false, 6, 7, 5, false, 0},
        {"raw read, beyond the bytes read ahead", false, 294, 40, 0, false, 0},
        {"raw mapped, one-page windows", false, 294, int(map_frames), 5, true, 1},
        {"raw mapped", false, 294, int(map_frames), 0, true, 0},
        {"Y4M read", true, 294, 9, 100, false, 0},
        {"Y4M mapped, one-page windows", true, 294, int(map_frames), 100, true, 1},
    };
    ScratchDir dir;
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        if (c.y4m) {
            const std::string header = "YUV4MPEG2 W14 H14 C420jpeg\n";
            bytes.assign(header.begin(), header.end());
        }
        for (int k = 0; k <= c.frames; k++) {
            if (k == c.frames && c.tail == 0)
                break;
            if (c.y4m) {
                const std::string line =
                    k % 3 == 1 ? "FRAME Ib " + std::string(rng() % 60, 'x') + "\n" : "FRAME\n";
                bytes.insert(bytes.end(), line.begin(), line.end());
            }
            for (uint64_t i = 0; i < (k < c.frames ? c.n : c.tail); i++)
                bytes.push_back(uint8_t(rng()));
        }
        const std::string path = dir.file(c.y4m ? "a.y4m" : "a.yuv", bytes);
        const uint64_t counts[] = {0, 1, uint64_t(c.frames) - 2, uint64_t(c.frames),
                                   uint64_t(c.frames) + 1, UINT64_MAX};
        for (const uint64_t count : counts) {
            const std::string what = std::string(c.what) + ", skip " + std::to_string(count);
            Opened skipped(path, c.n), read(path, c.n);
            ASSERT_TRUE(skipped.ok && read.ok) << what;
            ASSERT_EQ(skipped.in.mapped, c.mapped) << what;
            read.in.mapped = false;
            if (c.window)
                skipped.in.window_size = c.window * page();
            FrameStatus expected = FrameStatus::whole;
            for (uint64_t k = 0; k < count && expected == FrameStatus::whole; k++) {
                const uint8_t* frame = nullptr;
                expected = next_frame(read.in, frame);
            }
            ASSERT_EQ(skip_frames(skipped.in, count), expected) << what;
            for (int k = 0; expected == FrameStatus::whole; k++) {
                const uint8_t *a = nullptr, *b = nullptr;
                expected = next_frame(read.in, b);
                ASSERT_EQ(next_frame(skipped.in, a), expected) << what << " frame " << k;
                if (expected == FrameStatus::whole) {
                    ASSERT_EQ(memcmp(a, b, size_t(c.n)), 0) << what << " frame " << k;
                }
            }
            const InputRest x = rest_of_input(skipped.in), y = rest_of_input(read.in);
            EXPECT_TRUE(x.known == y.known && x.frames == y.frames && x.partial == y.partial)
                << what;
        }
    }
}

namespace {

// 128 x 128 frames: 24576 bytes, six 4 KiB pages, so with such pages every frame starts on one.
constexpr uint64_t CUT_FRAME = 128 * 128 * 3 / 2;

// Measures the next frame pair of ref and trg; the status and which input it concerns.
FrameStatus measure_next(Opened& ref, Opened& trg, const FrameInput** culprit)
{
    const uint8_t *r = nullptr, *t = nullptr;
    if (next_frame(ref.in, r) != FrameStatus::whole || next_frame(trg.in, t) != FrameStatus::whole)
        return FrameStatus::end;
    Reading reading{r, t, size_t(CUT_FRAME), select_sqdiff(cpu_flags()), 0};
    return measure_in_place(ref.in, trg.in, read_frames, &reading, culprit);
}

}  // namespace

// A file cut by another process while its window is mapped: the frame that the cut falls in
// or lies before is not whole and ends the input, as a short read() would; the frames before
// were whole and measured. A cut in the frame's last page leaves zeros there, not a fault,
// and must not pass for data: the page after the frame is gone then, which shows where the
// window holds that page, and otherwise the file's size shows it. A cut right after the frame
// leaves it whole.
TEST(FrameInput, FileCutWhileMapped)
{
    struct Case {
        const char* what;
        uint64_t length;    // of the file after the cut
        bool cut_trg;       // which input is cut
        uint64_t window;    // window size; 0: the input's own, which holds the whole file
        FrameStatus status; // of frame 3
    };
    const uint64_t n = CUT_FRAME;
    const FrameStatus end = FrameStatus::end;
    const Case cases[] = {
        {"between frames 2 and 3", 2 * n, false, 0, end},
        {"in the first page of frame 3", 2 * n + 100, false, 0, end},
        {"in the last page of frame 3", 3 * n - 100, false, 0, end},
        {"one byte short of frame 3", 3 * n - 1, false, 0, end},
        {"to nothing", 0, false, 0, end},
        {"the target, in the middle of frame 3", 2 * n + n / 2 + 7, true, 0, end},
        {"the target, in its last page", 3 * n - 1, true, 0, end},
        {"in the last page of frame 3, which ends its window", 3 * n - 100, false, 3 * n, end},
        {"the target, one byte short, frame 3 ending its window", 3 * n - 1, true, 3 * n, end},
        {"right after frame 3", 3 * n, false, 0, FrameStatus::whole},
        {"the target, right after frame 3", 3 * n, true, 0, FrameStatus::whole},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const std::string ref_path = dir.file("ref.yuv", random_bytes(8 * n, 3));
        const std::string trg_path = dir.file("trg.yuv", random_bytes(8 * n, 4));
        Opened ref(ref_path, n), trg(trg_path, n);
        ASSERT_TRUE(ref.ok && trg.ok && ref.in.mapped && trg.in.mapped);
        if (c.window)
            ref.in.window_size = trg.in.window_size = c.window;
        const FrameInput* culprit = nullptr;
        ASSERT_EQ(measure_next(ref, trg, &culprit), FrameStatus::whole) << c.what;
        ASSERT_EQ(measure_next(ref, trg, &culprit), FrameStatus::whole) << c.what;

        // Frame 3 is mapped and handed out; then the file shrinks.
        const uint8_t *r = nullptr, *t = nullptr;
        ASSERT_EQ(next_frame(ref.in, r), FrameStatus::whole);
        ASSERT_EQ(next_frame(trg.in, t), FrameStatus::whole);
        ASSERT_EQ(truncate((c.cut_trg ? trg_path : ref_path).c_str(), off_t(c.length)), 0);
        Reading reading{r, t, size_t(n), select_sqdiff(cpu_flags()), 0};
        culprit = nullptr;
        EXPECT_EQ(measure_in_place(ref.in, trg.in, read_frames, &reading, &culprit), c.status)
            << c.what;
        if (c.status == end) {
            EXPECT_EQ(culprit, c.cut_trg ? &trg.in : &ref.in) << c.what;
            // Grown back before the pair's summary, a cut input's rest stays unknown: the
            // bytes it held when it was cut are gone.
            ASSERT_EQ(truncate((c.cut_trg ? trg_path : ref_path).c_str(), off_t(8 * n)), 0);
            EXPECT_FALSE(rest_of_input(c.cut_trg ? trg.in : ref.in).known) << c.what;
        }
    }
}

// A file that grows while it is read (an encoder still writing it) is read to its end, as
// read() would: once the bytes that it held when opened are used up, read() goes on.
TEST(FrameInput, FileThatGrowsIsReadToItsEnd)
{
    const uint64_t n = CUT_FRAME;
    const uint64_t at_open = 6;  // frames: 147456 bytes, enough to be mapped
    static_assert(6 * CUT_FRAME >= MAP_MIN_BYTES);
    const std::vector<uint8_t> bytes = random_bytes((at_open + 4) * n + 9, 5);
    ScratchDir dir;
    // Each step: bytes appended, then the frames that must come whole before the end.
    const struct {
        uint64_t appended;
        int frames;
    } steps[] = {
        {n, 1},          // the file grows by exactly one frame
        {2 * n, 2},      // by two
        {n + 9, 1},      // by one frame and a part of the next, which ends the input
    };
    const std::string path =
        dir.file("growing.yuv", {bytes.begin(), bytes.begin() + long(at_open * n)});
    Opened in(path, n);
    ASSERT_TRUE(in.ok && in.in.mapped);
    const uint8_t* frame = nullptr;
    for (uint64_t k = 0; k < at_open; k++)
        ASSERT_EQ(next_frame(in.in, frame), FrameStatus::whole);
    EXPECT_EQ(next_frame(in.in, frame), FrameStatus::end) << "nothing appended yet";

    const int writer = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    uint64_t written = at_open * n, taken = at_open;
    for (const auto& step : steps) {
        ASSERT_EQ(write(writer, bytes.data() + written, step.appended), ssize_t(step.appended));
        written += step.appended;
        for (int k = 0; k < step.frames; k++, taken++) {
            ASSERT_EQ(next_frame(in.in, frame), FrameStatus::whole) << "frame " << taken + 1;
            EXPECT_EQ(memcmp(frame, bytes.data() + taken * n, n), 0) << "frame " << taken + 1;
        }
        EXPECT_EQ(next_frame(in.in, frame), FrameStatus::end) << "after frame " << taken;
    }
    close(writer);
}

// Frames start at the descriptor's offset: what a shell left of a shared file, or a skipped
// header, is where the input begins, on the mapped path as on the read path.
TEST(FrameInput, FramesStartAtTheDescriptorsOffset)
{
    const uint64_t n = 6;
    const std::vector<uint8_t> bytes = random_bytes(MAP_MIN_BYTES + 4 * n, 6);
    ScratchDir dir;
    const std::string path = dir.file("a.yuv", bytes);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 5, SEEK_SET), 5);
    const std::string by_descriptor = "/dev/fd/" + std::to_string(fd);
    Opened in(by_descriptor, n);
    ASSERT_TRUE(in.ok && in.in.mapped);
    // Linux reopens the file behind /dev/fd/N at offset 0; other systems share the offset.
    const uint64_t start = uint64_t(lseek(in.in.fd, 0, SEEK_CUR));
    const uint8_t* frame = nullptr;
    ASSERT_EQ(next_frame(in.in, frame), FrameStatus::whole);
    EXPECT_EQ(memcmp(frame, bytes.data() + start, n), 0) << "starting at " << start;
    close(fd);
}

namespace {

// Maps a file of the test's own, cuts it and reads a page that is gone.
void touch_cut_mapping(void* path)
{
    const char* p = static_cast<const char*>(path);
    const int fd = open(p, O_RDONLY);
    void* map = mmap(nullptr, 4 * page(), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED || truncate(p, 0) != 0)
        _exit(3);
    (void)static_cast<volatile const uint8_t*>(map)[2 * page()];
}

// Where the fault of a death test happens.
enum class FaultAt {
    other_mapping,            // a mapping of the test's own, outside measure_in_place
    other_mapping_measuring,  // the same, inside measure_in_place
    input_not_measuring,      // an input's own window, cut, after measure_in_place returned
};

// With an input pair mapped, faults at one of those places.
void fault_elsewhere(const std::string& input, const std::string& other, FaultAt at)
{
    Opened ref(input, page()), trg(input, page());
    const uint8_t *r = nullptr, *t = nullptr;
    if (!ref.in.mapped || next_frame(ref.in, r) != FrameStatus::whole ||
        next_frame(trg.in, t) != FrameStatus::whole)
        _exit(2);
    const FrameInput* culprit = nullptr;
    Reading reading{r, t, size_t(page()), sqdiff_c, 0};
    switch (at) {
    case FaultAt::other_mapping:
        touch_cut_mapping(const_cast<char*>(other.c_str()));
        break;
    case FaultAt::other_mapping_measuring:
        (void)measure_in_place(ref.in, trg.in, touch_cut_mapping,
                               const_cast<char*>(other.c_str()), &culprit);
        break;
    case FaultAt::input_not_measuring:
        if (measure_in_place(ref.in, trg.in, read_frames, &reading, &culprit) !=
                FrameStatus::whole ||
            truncate(input.c_str(), 0) != 0)
            _exit(4);
        (void)static_cast<volatile const uint8_t*>(r)[page() / 2];
        break;
    }
    _exit(0);
}

bool killed_by_bus_error(int status)
{
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) ||
           (FRMCMP_SANITIZED && WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

}  // namespace

// Only the windows of the frames being measured are guarded, and only while they are: a fault
// anywhere else, on a truncated mapping of the test's own inside measure_in_place or outside
// it, or on an input's own window once measuring is over, still ends the process with SIGBUS
// (or, under the sanitizers, with their report).
TEST(FrameInputDeathTest, OtherFaultsStillKill)
{
    ScratchDir dir;
    const struct {
        FaultAt at;
        const char* what;
    } cases[] = {
        {FaultAt::other_mapping, "another mapping, outside measuring"},
        {FaultAt::other_mapping_measuring, "another mapping, while measuring"},
        {FaultAt::input_not_measuring, "an input's window, after measuring"},
    };
    for (const auto& c : cases) {
        const std::string input =
            dir.file("a.yuv", random_bytes(size_t(std::max(4 * page(), MAP_MIN_BYTES)), 7));
        const std::string other = dir.file("other.bin", random_bytes(4 * page(), 8));
        EXPECT_EXIT(fault_elsewhere(input, other, c.at), killed_by_bus_error, "") << c.what;
    }
}

namespace {

// Opens a mapped input of 6-byte frames in one-page windows, takes mapped_frames frames, then
// leaves the process no address space for another window: the input goes on through read(),
// from the frame where the mapping failed, to its end. Exits 0 when every frame was the
// file's.
void read_on_when_mapping_fails(const std::string& path, const std::vector<uint8_t>& bytes,
                                uint64_t mapped_frames)
{
    const uint64_t n = 6;
    Opened in(path, n);
    in.in.window_size = page();
    const uint8_t* frame = nullptr;
    if (!in.in.mapped)
        _exit(2);
    uint64_t k = 0;
    for (; k < mapped_frames; k++) {
        if (next_frame(in.in, frame) != FrameStatus::whole || memcmp(frame, bytes.data() + k * n, n))
            _exit(2);
    }
    FILE* statm = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!statm || fscanf(statm, "%lu", &pages) != 1)
        _exit(3);
    fclose(statm);
    const rlimit limit{rlim_t(pages * page()), rlim_t(pages * page())};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(4);
    for (; k * n < bytes.size(); k++) {
        if (next_frame(in.in, frame) != FrameStatus::whole || memcmp(frame, bytes.data() + k * n, n))
            _exit(5);
    }
    if (next_frame(in.in, frame) != FrameStatus::end)
        _exit(6);
    _exit(in.in.mapped ? 7 : 0);
}

}  // namespace

// A file whose next window cannot be mapped (no address space left, as on a 32-bit system)
// is read from where the mapping stopped, also when that is its first frame.
TEST(FrameInputDeathTest, MappingThatFailsFallsBackToReading)
{
    if (FRMCMP_SANITIZED)
        GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
    if (under_emulator())
        GTEST_SKIP() << "an address-space limit applies to the emulator, not to the code in it";
    if (access("/proc/self/statm", R_OK) != 0)
        GTEST_SKIP() << "no /proc/self/statm to size the address-space limit from";
    ScratchDir dir;
    const std::vector<uint8_t> bytes = random_bytes(6 * (MAP_MIN_BYTES / 6 + 2000), 9);
    const std::string path = dir.file("a.yuv", bytes);
    for (const uint64_t mapped_frames : {0, 1, 1000}) {
        EXPECT_EXIT(read_on_when_mapping_fails(path, bytes, mapped_frames),
                    testing::ExitedWithCode(0), "")
            << "mapping fails after " << mapped_frames << " frames";
    }
}

namespace {

// How a test sends SIGBUS to its own process, as another process could.
enum class Sender {
    kill,      // kill(): SI_USER
    sigqueue,  // rt_tgsigqueueinfo with a fault's address in a window: SI_QUEUE
    tgkill,    // tgkill(): SI_TKILL
    kernel,    // rt_tgsigqueueinfo with an address in a window and a code the kernel gives
};

struct Sending {
    Sender how;
    const uint8_t* address;  // inside the ref input's window
    int code = 0;            // for Sender::kernel
};

void send_bus_error(void* context)
{
    const Sending& s = *static_cast<Sending*>(context);
    switch (s.how) {
    case Sender::kill:
        kill(getpid(), SIGBUS);
        break;
    case Sender::sigqueue:
    case Sender::kernel: {
#ifdef SYS_rt_tgsigqueueinfo
        siginfo_t info;
        memset(&info, 0, sizeof info);
        info.si_signo = SIGBUS;
        info.si_code = s.how == Sender::kernel ? s.code : SI_QUEUE;
        info.si_addr = const_cast<uint8_t*>(s.address);
        syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid), SIGBUS, &info);
#endif
        break;
    }
    case Sender::tgkill:
#ifdef SYS_tgkill
        syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), SIGBUS);
#endif
        break;
    }
}

// Measures a mapped pair while the process sends itself SIGBUS; exits 3 when measure_in_place
// took it for a fault of its own (a read error), 4 when the process went on as if nothing
// had come.
void measure_while_sent(const std::string& input, Sender how, int code = 0)
{
    Opened ref(input, page()), trg(input, page());
    const uint8_t *r = nullptr, *t = nullptr;
    if (!ref.in.mapped || next_frame(ref.in, r) != FrameStatus::whole ||
        next_frame(trg.in, t) != FrameStatus::whole)
        _exit(2);
    Sending sending{how, r + 1, code};
    const FrameInput* culprit = nullptr;
    const FrameStatus status = measure_in_place(ref.in, trg.in, send_bus_error, &sending, &culprit);
    _exit(status == FrameStatus::failed ? 3 : 4);
}

}  // namespace

// A SIGBUS that a process sends (kill, sigqueue, tgkill) is no fault of a page: it ends the
// process as it would without the handler, even while a mapped pair is measured and even when
// its address field points into a window; it is never taken for a read error.
TEST(FrameInputDeathTest, SentSigbusEndsTheProcess)
{
    ScratchDir dir;
    const std::string input = dir.file("a.yuv", random_bytes(MAP_MIN_BYTES, 10));
    const struct {
        Sender how;
        const char* what;
        bool available;
    } cases[] = {
        {Sender::kill, "kill", true},
#ifdef SYS_rt_tgsigqueueinfo
        {Sender::sigqueue, "sigqueue with an address in the window", true},
#else
        {Sender::sigqueue, "sigqueue", false},
#endif
#ifdef SYS_tgkill
        {Sender::tgkill, "tgkill", true},
#else
        {Sender::tgkill, "tgkill", false},
#endif
    };
    for (const auto& c : cases) {
        if (c.available) {
            EXPECT_EXIT(measure_while_sent(input, c.how), killed_by_bus_error, "") << c.what;
        }
    }
}

namespace {

// Why the process cannot send itself a SIGBUS with a fault's code and address, or null.
const char* why_no_fault_coded_sigbus()
{
    if (under_emulator())
        return "qemu-user takes a SIGBUS with a fault's code for a fault of its own";
#ifndef SYS_rt_tgsigqueueinfo
    return "this system cannot queue a signal with its information";
#else
    return nullptr;
#endif
}

#ifdef SYS_rt_tgsigqueueinfo
// Measures a mapped pair whose reference is cut to nothing while its frame is handed out, so
// that the measurement faults; then sends the process a SIGBUS with a fault's code and an
// address in that frame, outside any measurement. Exits 5 when the process goes on, 2 when
// the measurement did not fault.
void sent_after_a_fault(const std::string& ref_path, const std::string& trg_path)
{
    const uint64_t n = CUT_FRAME;
    Opened ref(ref_path, n), trg(trg_path, n);
    const uint8_t *r = nullptr, *t = nullptr;
    if (!ref.in.mapped || next_frame(ref.in, r) != FrameStatus::whole ||
        next_frame(trg.in, t) != FrameStatus::whole || truncate(ref_path.c_str(), 0) != 0)
        _exit(2);
    Reading reading{r, t, size_t(n), select_sqdiff(cpu_flags()), 0};
    const FrameInput* culprit = nullptr;
    if (measure_in_place(ref.in, trg.in, read_frames, &reading, &culprit) != FrameStatus::end)
        _exit(2);
    Sending sending{Sender::kernel, r + 1, BUS_ADRERR};
    send_bus_error(&sending);
    _exit(5);
}
#endif

}  // namespace

// Once a measurement's fault has been taken, the guard is no longer armed: a SIGBUS that comes
// later, outside any measurement, with an address in a window it guarded, is not taken for a
// fault of the measurement that has ended (which would jump back into it): it goes to the
// action before the guard's, here none, and the process goes on.
TEST(FrameInputDeathTest, GuardDisarmedAfterAFault)
{
    if (const char* why = why_no_fault_coded_sigbus())
        GTEST_SKIP() << why;
#ifdef SYS_rt_tgsigqueueinfo
    ScratchDir dir;
    const std::string ref = dir.file("ref.yuv", random_bytes(8 * CUT_FRAME, 3));
    const std::string trg = dir.file("trg.yuv", random_bytes(8 * CUT_FRAME, 4));
    EXPECT_EXIT(sent_after_a_fault(ref, trg), ::testing::ExitedWithCode(5), "");
#endif
}

// A SIGBUS with a code that only the kernel gives, for an address in a window, is taken as a
// fault of that page: a read error, as when the page cannot be read. Linux lets a process send
// itself such codes; another process cannot.
TEST(FrameInputDeathTest, KernelCodedSigbusIsAFault)
{
    if (const char* why = why_no_fault_coded_sigbus())
        GTEST_SKIP() << why;
#ifdef SYS_rt_tgsigqueueinfo
    ScratchDir dir;
    const std::string input = dir.file("a.yuv", random_bytes(MAP_MIN_BYTES, 10));
    const int codes[] = {BUS_ADRALN, BUS_ADRERR, BUS_OBJERR, int(SI_KERNEL)};
    for (const int code : codes)
        EXPECT_EXIT(measure_while_sent(input, Sender::kernel, code), ::testing::ExitedWithCode(3),
                    "")
            << "si_code " << code;
#endif
}

// A mapped input whose size cannot be asked any more (fstat fails) is a read error, never the
// end of the input; so is one that read() cannot go on with once its mapped bytes are used up.
TEST(FrameInput, SizeThatCannotBeAskedIsAReadError)
{
    const uint64_t n = CUT_FRAME;
    static_assert(6 * CUT_FRAME >= MAP_MIN_BYTES);
    ScratchDir dir;
    const std::string path = dir.file("a.yuv", random_bytes(6 * n, 11));
    Opened ref(path, n), trg(path, n);
    ASSERT_TRUE(ref.ok && trg.ok && ref.in.mapped && trg.in.mapped);
    ref.in.window_size = 3 * n;  // frame 3 ends its window: its size is asked after measuring
    const FrameInput* culprit = nullptr;
    ASSERT_EQ(measure_next(ref, trg, &culprit), FrameStatus::whole);
    ASSERT_EQ(measure_next(ref, trg, &culprit), FrameStatus::whole);
    const uint8_t *r = nullptr, *t = nullptr;
    ASSERT_EQ(next_frame(ref.in, r), FrameStatus::whole);
    ASSERT_EQ(next_frame(trg.in, t), FrameStatus::whole);
    const int fd = ref.in.fd;
    ref.in.fd = -1;  // any call on it fails
    Reading reading{r, t, size_t(n), select_sqdiff(cpu_flags()), 0};
    EXPECT_EQ(measure_in_place(ref.in, trg.in, read_frames, &reading, &culprit), FrameStatus::failed);
    EXPECT_EQ(culprit, &ref.in);

    ref.in.fd = fd;
    for (int k = 3; k < 6; k++)
        ASSERT_EQ(next_frame(trg.in, t), FrameStatus::whole);
    const int trg_fd = trg.in.fd;
    trg.in.fd = -1;
    EXPECT_EQ(next_frame(trg.in, t), FrameStatus::failed) << "after the mapped bytes";
    trg.in.fd = trg_fd;
}

// A regular file is mapped when MAP_MIN_BYTES or more lie from where its frames start, and
// read below that: raw files, and Y4M files whose header comes first, at each side of the
// bound. Either way its frames are its bytes.
TEST(FrameInput, MappedFromMapMinBytesOn)
{
    const std::string header = "YUV4MPEG2 W2 H2\n";
    const struct {
        bool y4m;
        uint64_t after_header;  // the bytes from where the frames start
        bool mapped;
    } cases[] = {
        {false, MAP_MIN_BYTES - 1, false},
        {false, MAP_MIN_BYTES, true},
        {true, MAP_MIN_BYTES - 1, false},
        {true, MAP_MIN_BYTES, true},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = random_bytes(size_t(c.after_header), 13);
        const uint64_t n = 6;
        if (c.y4m) {
            const std::string line = "FRAME\n";
            std::copy(line.begin(), line.end(), bytes.begin());
            bytes.insert(bytes.begin(), header.begin(), header.end());
        }
        const std::string path = dir.file(c.y4m ? "a.y4m" : "a.yuv", bytes);
        Opened in(path, n);
        ASSERT_TRUE(in.ok);
        EXPECT_EQ(in.in.mapped, c.mapped) << (c.y4m ? "Y4M, " : "raw, ") << c.after_header;
        const uint8_t* frame = nullptr;
        ASSERT_EQ(next_frame(in.in, frame), FrameStatus::whole);
        const size_t at = c.y4m ? header.size() + 6 : 0;
        EXPECT_EQ(memcmp(frame, bytes.data() + at, n), 0) << c.after_header;
    }
}

// What is left of an input after the frames it gave, from its size: whole frames and whether
// a partial one follows, for raw files mapped and read; for Y4M files, only a rest of bare
// FRAME lines and whole frames is counted, anything else is unknown; a pipe's rest is unknown
// until its end is met, then nothing.
TEST(FrameInput, RestOfAnInput)
{
    ScratchDir dir;
    const struct {
        uint64_t n;  // frame bytes: 6 is read, 24576 mapped
        uint64_t extra;
    } raw_cases[] = {{6, 0},         {6, 1},         {6, 5},
                     {CUT_FRAME, 0}, {CUT_FRAME, 1}, {CUT_FRAME, CUT_FRAME - 1}};
    for (const auto& c : raw_cases) {
        const std::string what = std::to_string(c.n) + " + " + std::to_string(c.extra);
        const std::string path = dir.file("a.yuv", random_bytes(size_t(8 * c.n + c.extra), 14));
        Opened in(path, c.n);
        ASSERT_TRUE(in.ok);
        EXPECT_EQ(in.in.mapped, c.n == CUT_FRAME) << what;
        const uint8_t* frame = nullptr;
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(next_frame(in.in, frame), FrameStatus::whole) << what;
        const InputRest rest = rest_of_input(in.in);
        EXPECT_TRUE(rest.known) << what;
        EXPECT_EQ(rest.frames, 5u) << what;
        EXPECT_EQ(rest.partial, c.extra != 0) << what;
    }
    // Y4M: 8 frames of 6 bytes behind bare lines, then extra bytes.
    const std::string header = "YUV4MPEG2 W2 H2\n";
    const struct {
        const char* what;
        std::string tail;  // after the 8 frames
        bool known;
        uint64_t frames;
    } y4m_cases[] = {
        {"nothing after", "", true, 5},
        {"a bare line and a frame after", "FRAME\nabcdef", true, 6},
        {"a line with parameters and a frame after", "FRAME Ixx\nabcdef", false, 0},
        {"a partial frame after", "FRAME\nabc", false, 0},
        {"one byte after", "F", false, 0},
    };
    for (const auto& c : y4m_cases) {
        std::string text = header;
        for (int k = 0; k < 8; k++)
            text += "FRAME\n" + std::string(6, char('a' + k));
        text += c.tail;
        const std::string path = dir.file("a.y4m", std::vector<uint8_t>(text.begin(), text.end()));
        Opened in(path, 6);
        ASSERT_TRUE(in.ok) << c.what;
        const uint8_t* frame = nullptr;
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(next_frame(in.in, frame), FrameStatus::whole) << c.what;
        const InputRest rest = rest_of_input(in.in);
        EXPECT_EQ(rest.known, c.known) << c.what;
        if (c.known) {
            EXPECT_EQ(rest.frames, c.frames) << c.what;
            EXPECT_FALSE(rest.partial) << c.what;
        }
    }
    // A pipe: unknown while it goes on, nothing once its end was met.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::vector<uint8_t> bytes = random_bytes(6 * 4 + 2, 15);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fds[1]);
    Opened in("/dev/fd/" + std::to_string(fds[0]), 6);
    ASSERT_TRUE(in.ok);
    const uint8_t* frame = nullptr;
    ASSERT_EQ(next_frame(in.in, frame), FrameStatus::whole);
    EXPECT_FALSE(rest_of_input(in.in).known);
    for (int k = 1; k < 4; k++)
        ASSERT_EQ(next_frame(in.in, frame), FrameStatus::whole);
    ASSERT_EQ(next_frame(in.in, frame), FrameStatus::end);
    const InputRest rest = rest_of_input(in.in);
    EXPECT_TRUE(rest.known);
    EXPECT_EQ(rest.frames, 0u);
    EXPECT_TRUE(rest.partial);
    close(fds[0]);
}

// The file that the report is written to is never an input, by any name (here a hard link),
// whether it would be read or mapped; another file is, whatever its content, and an output
// that is not a regular file (/dev/null) refuses nothing.
TEST(FrameInput, TheReportsOwnFileIsNoInput)
{
    ScratchDir dir;
    for (const uint64_t size : {uint64_t(0), MAP_MIN_BYTES}) {  // read, then mapped
        const std::string what = "a report file of " + std::to_string(size) + " bytes";
        const std::vector<uint8_t> bytes(size_t(size), 'x');
        const std::string report = dir.file("report.txt", bytes);
        const std::string other = dir.file("other.txt", bytes);
        const std::string link_path = dir / "link.txt";
        unlink(link_path.c_str());
        ASSERT_EQ(link(report.c_str(), link_path.c_str()), 0);
        FILE* out = fopen(report.c_str(), "ab");
        ASSERT_NE(out, nullptr);
        const OutputFile output = output_file(out);
        EXPECT_TRUE(output.regular) << what;
        for (const std::string& path : {report, link_path}) {
            FrameInput in{};
            EXPECT_EQ(open_frame_input(in, path.c_str(), output),
                      OpenStatus::is_output)
                << what << ", opened as " << path;
        }
        FrameInput in{};
        ASSERT_EQ(open_frame_input(in, other.c_str(), output), OpenStatus::opened)
            << what;
        EXPECT_EQ(in.mapped, size >= MAP_MIN_BYTES) << what;
        close_frame_input(in);
        fclose(out);
    }
    FILE* null = fopen("/dev/null", "wb");
    ASSERT_NE(null, nullptr);
    const OutputFile output = output_file(null);
    EXPECT_FALSE(output.regular);
    FrameInput in{};
    ASSERT_EQ(open_frame_input(in, "/dev/null", output), OpenStatus::opened);
    close_frame_input(in);
    fclose(null);
}

namespace {

// In a process that has mapped nothing yet, with SIGBUS ignored: measures a mapped pair while
// the process sends itself SIGBUS, then cuts the reference and reads a page that is gone, in
// the same measuring. Exits 0 when the cut ended the input as a cut does.
void cut_after_ignored_signal(const std::string& input)
{
    signal(SIGBUS, SIG_IGN);
    Opened ref(input, page()), trg(input, page());
    const uint8_t *r = nullptr, *t = nullptr;
    if (!ref.in.mapped || next_frame(ref.in, r) != FrameStatus::whole ||
        next_frame(trg.in, t) != FrameStatus::whole)
        _exit(2);
    struct Context {
        const std::string& path;
        const uint8_t* frame;
    } context{input, r};
    auto send_then_cut = [](void* p) {
        const Context& c = *static_cast<Context*>(p);
        kill(getpid(), SIGBUS);
        if (truncate(c.path.c_str(), 0) != 0)
            _exit(3);
        (void)static_cast<volatile const uint8_t*>(c.frame)[page() / 2];
    };
    const FrameInput* culprit = nullptr;
    const FrameStatus status = measure_in_place(ref.in, trg.in, send_then_cut, &context, &culprit);
    _exit(status == FrameStatus::end && culprit == &ref.in ? 0 : 4);
}

}  // namespace

// A sent SIGBUS that the process ignores changes nothing, not even inside measuring: the guard
// stays armed, and a cut met in the same measuring still ends the input. The handler is
// installed once per process, so this runs in a fresh one.
TEST(FrameInputDeathTest, IgnoredSentSigbusLeavesTheGuardArmed)
{
    if (under_emulator())
        GTEST_SKIP() << "a fresh process runs the test binary again, which only the emulator can";
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchDir dir;
    const std::string input = dir.file("a.yuv", random_bytes(MAP_MIN_BYTES, 12));
    EXPECT_EXIT(cut_after_ignored_signal(input), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

namespace {

// Two files of three pages, mapped whole, then cut to one page: byte page() of either is gone.
struct CutPair {
    ScratchDir dir;
    int fd[2] = {-1, -1};
    uint8_t* map[2] = {nullptr, nullptr};
    bool ok = true;
    CutPair()
    {
        for (int i = 0; i < 2; i++) {
            const std::string path =
                dir.file(i ? "b.bin" : "a.bin", random_bytes(size_t(3 * page()), unsigned(20 + i)));
            fd[i] = open(path.c_str(), O_RDONLY);
            map[i] = fd[i] >= 0 ? map_file(fd[i], 0, 3 * page()) : nullptr;
            ok = ok && map[i] && truncate(path.c_str(), off_t(page())) == 0;
        }
    }
    ~CutPair()
    {
        for (int i = 0; i < 2; i++) {
            unmap_file(map[i], 3 * page());
            if (fd[i] >= 0)
                close(fd[i]);
        }
    }
};

// Reads one byte, when there is one to read.
void touch_byte(void* at)
{
    if (at)
        (void)*static_cast<volatile const uint8_t*>(at);
}

// Reads a gone page of the second file with a guard whose windows end right before it.
void fault_past_window(bool no_window)
{
    CutPair pair;
    if (!pair.ok || !mapping_ready())
        _exit(2);
    const GuardedWindow windows[2] = {{pair.map[0], 3 * page()},
                                      {no_window ? nullptr : pair.map[1], page()}};
    const uint8_t* const probes[2] = {nullptr, nullptr};
    (void)run_guarded(windows, probes, touch_byte, pair.map[1] + page());
    _exit(0);
}

}  // namespace

// run_guarded on its own: which probes it reports read, which window it names for a fault
// (its first and last byte), a fault on a probe, and the guard armed again for the next run.
TEST(RunGuarded, ProbesAndFaultsOfEachWindow)
{
    CutPair pair;
    ASSERT_TRUE(pair.ok && mapping_ready());
    const int64_t gone = int64_t(page()), none = -1;
    struct Case {
        const char* what;
        uint64_t extra[2];  // window i holds page() + extra[i] bytes
        int touch;          // the input read while running (-1: none), at its byte `at`
        int64_t at;
        int64_t probe[2];   // where each probe points, or none
        Guarded expected;
    };
    const Case cases[] = {
        {"the reference's probe only", {0, 0}, -1, 0, {0, none}, {true, {true, false}, -1}},
        {"the target's probe only", {0, 0}, -1, 0, {none, 7}, {true, {false, true}, -1}},
        {"both probes", {0, 0}, -1, 0, {5, 9}, {true, {true, true}, -1}},
        {"no probe", {0, 0}, 0, 3, {none, none}, {true, {false, false}, -1}},
        {"the target faults", {2 * page(), 2 * page()}, 1, gone, {0, 0},
         {false, {false, false}, 1}},
        {"the reference faults", {2 * page(), 2 * page()}, 0, gone + 9, {0, 0},
         {false, {false, false}, 0}},
        {"the target's last byte faults", {0, 1}, 1, gone, {none, none},
         {false, {false, false}, 1}},
        {"the reference's last byte faults", {1, 0}, 0, gone, {none, none},
         {false, {false, false}, 0}},
        {"the target's probe faults", {0, 2 * page()}, -1, 0, {0, gone},
         {true, {false, false}, -1}},
        {"the reference's probe faults", {2 * page(), 0}, -1, 0, {gone, 0},
         {true, {false, false}, -1}},
        {"a run after the faults", {0, 0}, 1, 11, {1, 2}, {true, {true, true}, -1}},
    };
    for (const Case& c : cases) {
        const GuardedWindow windows[2] = {{pair.map[0], page() + c.extra[0]},
                                          {pair.map[1], page() + c.extra[1]}};
        const uint8_t* probes[2];
        for (int i = 0; i < 2; i++)
            probes[i] = c.probe[i] == none ? nullptr : pair.map[i] + c.probe[i];
        uint8_t* const at = c.touch < 0 ? nullptr : pair.map[c.touch] + c.at;
        const Guarded got = run_guarded(windows, probes, touch_byte, at);
        EXPECT_EQ(got.measured, c.expected.measured) << c.what;
        EXPECT_EQ(got.probed[0], c.expected.probed[0]) << c.what;
        EXPECT_EQ(got.probed[1], c.expected.probed[1]) << c.what;
        EXPECT_EQ(got.faulted, c.expected.faulted) << c.what;
    }
}

// A fault one byte past a window, or in an input that has no window, is not survived.
TEST(RunGuardedDeathTest, FaultPastTheWindowsKills)
{
    EXPECT_EXIT(fault_past_window(false), killed_by_bus_error, "") << "right past the window";
    EXPECT_EXIT(fault_past_window(true), killed_by_bus_error, "") << "no window";
}
