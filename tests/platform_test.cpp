// The platform layer's reading and its closing of standard output, each on its own.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform.h"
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

// Waits until thread tid sleeps in the kernel, as a reader blocked on an empty pipe does;
// where /proc cannot tell, a pause stands in. Either way the test stays correct: a signal that
// comes before the read only makes the case weaker, never wrong.
void wait_until_blocked(pid_t tid)
{
    const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (int tries = 0; tid != 0 && tries < 500; tries++) {
        std::ifstream in(stat);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t paren = text.rfind(')');
        if (paren == std::string::npos || paren + 2 >= text.size())
            break;
        if (text[paren + 2] == 'S')
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void wait_for_signals(int n)
{
    for (int tries = 0; signals_caught < n && tries < 5000; tries++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// A signal whose handler was installed without SA_RESTART makes a blocked read() fail with
// EINTR, before any byte of the frame and again in its middle; the frame still arrives whole.
TEST(ReadFrame, CompletesAFrameAcrossInterruptedReads)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct sigaction action{}, previous{};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the read is interrupted, not resumed
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    signals_caught = 0;

    std::vector<uint8_t> frame(3000);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = uint8_t(i * 7 + 1);
    const pthread_t reader = pthread_self();
    const pid_t reader_tid = current_tid();
    std::thread writer([&] {
        wait_until_blocked(reader_tid);
        pthread_kill(reader, SIGUSR1);
        wait_for_signals(1);
        EXPECT_EQ(write(fds[1], frame.data(), 1000), 1000);
        wait_until_blocked(reader_tid);
        pthread_kill(reader, SIGUSR1);
        wait_for_signals(2);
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
