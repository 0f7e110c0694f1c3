// Child-process runner and scratch files for the end-to-end tests.
#include "tool_runner.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

const char* const HELP =
    "frmcmp - calc SNR raw 420 files\n"
    "usage: frmcmp [option] ref.420 trg.420 [more.420 pair.420 ..]\n"
    "option:\n"
    "  -w width  (default: 720)\n"
    "  -h height (default: 480)\n"
    "  --pix-fmt name  layout of raw input (default: yuv420p), one of:\n"
    "      yuv420p yuv420p9le yuv420p10le yuv420p12le yuv420p14le yuv420p16le\n"
    "      yuv422p yuv422p9le yuv422p10le yuv422p12le yuv422p14le yuv422p16le\n"
    "      yuv444p yuv444p9le yuv444p10le yuv444p12le yuv444p14le yuv444p16le\n"
    "  --peak full|scaled     peak of N-bit samples: 2^N-1 (default) or 255*2^(N-8)\n"
    "  --format tsv|csv|json|xml  report format (default: tsv)\n"
    "  --skip-ref N           skip the first N frames of each reference\n"
    "  --skip-trg N           skip the first N frames of each target\n"
    "  --frames N             compare at most N frames (default: 0, all)\n"
    "  --ssim     SSIM beside the SNR (--metric ssim)\n"
    "  --metric name[,name...]  metrics measured beside PSNR, of:\n"
    "      psnr ssim ciede2000 float_ssim float_ms_ssim psnr_hvs\n"
    "  --aom-ctc v6.0|v7.0  the metrics of libvmaf's --aom_ctc less VMAF and CAMBI\n"
    "      (PSNR with peak 255*2^(N-8), capped; APSNR; ciede2000, float_ssim and\n"
    "      float_ms_ssim in dB, psnr_hvs)\n"
    "  --help     this text, on standard output\n"
    "  --version  the version\n"
    "Y4M inputs carry their own size and format.\n";

namespace {

// The emulator command line that runs the tool, from CMAKE_CROSSCOMPILING_EMULATOR with its
// words joined by '|'; empty for a native build.
std::vector<std::string> emulator()
{
    std::vector<std::string> words;
    std::string word;
    // Splits FRMCMP_EMULATOR at each '|' and drops empty words, so "a|-L|/x" gives three words,
    // "a||b|" gives two, and an empty macro gives none.
    for (const char* p = FRMCMP_EMULATOR;; p++) {
        if (*p == '|' || *p == '\0') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*p == '\0')
                break;
        } else {
            word += *p;
        }
    }
    return words;
}

// A test writes into pipes that the tool may have stopped reading: that must fail the write,
// not kill the test process. The tool itself gets the default disposition back.
const bool sigpipe_ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ScratchDir::ScratchDir()
{
    // TempDir() ends in a separator, and mkdtemp replaces the six X's in place, so tmpl becomes
    // the created path. On failure the test is marked failed but carries on with the unreplaced
    // template as its path.
    std::string tmpl = testing::TempDir() + "frmcmp-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        ADD_FAILURE() << "mkdtemp failed";
    path = tmpl;
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor; whatever
    // cannot be removed stays.
    std::filesystem::remove_all(path, ec);
}

std::string ScratchDir::file(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    // The unnamed ofstream is closed at the end of its statement, so the file is complete on disk
    // before its path is returned.
    const std::string p = *this / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             std::streamsize(bytes.size()));
    return p;
}

std::vector<uint8_t> make_frames(int w, int h, int n, uint8_t (*fill)(int, int, int))
{
    // Chroma is a quarter of luma, with odd sizes rounded down: 16 x 8 gives 128 + 2 x 32 = 192
    // bytes a frame, and 3 x 3 gives 9 + 1 + 1. Each frame is laid out Y, Cb, Cr, with i counting
    // from 0 again in each plane.
    const int luma = w * h, chroma = (w / 2) * (h / 2);
    std::vector<uint8_t> bytes;
    for (int k = 0; k < n; k++) {
        for (int i = 0; i < luma; i++)
            bytes.push_back(fill(k, 0, i));
        for (int p = 1; p <= 2; p++)
            for (int i = 0; i < chroma; i++)
                bytes.push_back(fill(k, p, i));
    }
    return bytes;
}

std::string nan_text()
{
    // volatile makes the product computed at run time from these values, so the text, sign
    // included, is what this platform's arithmetic and printf give.
    volatile double zero = 0.0, inf = INFINITY;
    char text[32];
    snprintf(text, sizeof text, "%.4f", zero * inf);
    return text;
}

RunningTool start_tool(const std::vector<std::string>& args, const ToolOptions& options)
{
    RunningTool tool;
    char out_tmpl[] = "/tmp/frmcmp-out-XXXXXX";
    char err_tmpl[] = "/tmp/frmcmp-err-XXXXXX";
    // Both capture files are made before fork, so the parent knows their paths; the child takes
    // the descriptors as 1 and 2, and the parent closes its copies after the fork.
    const int out_fd = mkstemp(out_tmpl);
    const int err_fd = mkstemp(err_tmpl);
    tool.out_path = out_tmpl;
    tool.err_path = err_tmpl;

    // argv points into prefix and args, which outlive the child's execvp. argv[0] is the
    // emulator's first word when there is one, else the tool, and execvp searches PATH only for a
    // name without a slash.
    const std::vector<std::string> prefix = emulator();
    std::vector<char*> argv;
    for (const std::string& word : prefix)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(FRMCMP_PATH));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    tool.pid = fork();
    if (tool.pid == 0) {
        (void)sigpipe_ignored;
        // The test process ignores SIGPIPE, and exec would keep that, so the child puts the
        // default action back before starting the tool.
        signal(SIGPIPE, SIG_DFL);
        if (options.stdin_fd == -2)
            close(0);
        else
            dup2(options.stdin_fd >= 0 ? options.stdin_fd : open("/dev/null", O_RDONLY), 0);
        if (options.stdout_fd == -2)
            close(1);
        else
            dup2(options.stdout_fd >= 0 ? options.stdout_fd : out_fd, 1);
        // Standard error is arranged after standard output, so 2>&1 duplicates the descriptor 1
        // already chosen above, including a caller's stdout_fd.
        if (options.stderr_closed)
            close(2);
        else
            dup2(options.stderr_to_stdout ? 1 : err_fd, 2);
        // Leave the child nothing open but its standard streams.
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        // Limits are set after the descriptors are arranged, so they cannot refuse the
        // redirections. Soft and hard limits are equal, so the tool cannot raise them again.
        if (options.max_open_files > 0) {
            const rlimit limit{rlim_t(options.max_open_files), rlim_t(options.max_open_files)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (options.max_address_space > 0) {
            const rlimit limit{rlim_t(options.max_address_space), rlim_t(options.max_address_space)};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.sigbus == SignalState::ignored) {
            signal(SIGBUS, SIG_IGN);
        } else if (options.sigbus == SignalState::blocked) {
            sigset_t bus;
            sigemptyset(&bus);
            sigaddset(&bus, SIGBUS);
            sigprocmask(SIG_BLOCK, &bus, nullptr);
        }
        // Extra flags are appended to any inherited ASAN_OPTIONS, each behind a ':'.
        std::string asan_options = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
        // AddressSanitizer's own SIGBUS handler would take the place of an ignored SIGBUS.
        if (options.sigbus != SignalState::untouched)
            asan_options += ":handle_sigbus=0";
        if (!options.preload.empty()) {
            setenv("LD_PRELOAD", options.preload.c_str(), 1);
            // The sanitizers' runtime wants to be loaded first; the shim does not mind.
            asan_options += ":verify_asan_link_order=0";
        }
        setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. 127 is the shell's status for a command not found, and
        // _exit leaves the stdio buffers copied from the test process unflushed, so nothing is
        // written twice.
        _exit(127);
    }
    close(out_fd);
    close(err_fd);
    return tool;
}

ToolResult finish_tool(const RunningTool& tool)
{
    int wstatus = 0;
    rusage usage{};
    // wait4 blocks until the child ends and fills usage with its resources, so the capture files
    // are complete before they are read.
    wait4(tool.pid, &wstatus, 0, &usage);
    ToolResult r;
    r.out = slurp(tool.out_path);
    r.err = slurp(tool.err_path);
    // A normal exit gives its code. A death by signal gives 128 plus the signal, so SIGKILL (9)
    // gives 137, as a shell reports it.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
#ifdef __APPLE__
    r.max_rss_kib = usage.ru_maxrss / 1024;  // bytes there, KiB on Linux
#else
    r.max_rss_kib = usage.ru_maxrss;
#endif
    // The capture files are removed here, so a RunningTool can be finished only once.
    unlink(tool.out_path.c_str());
    unlink(tool.err_path.c_str());
    return r;
}

void wait_until_sleeping(const std::string& stat_path)
{
    // Polls every 2 ms, up to 2500 times. The state letter is two bytes after the last ')',
    // because the command name in parentheses may itself hold ')' or spaces: in "1234 (frmcmp) S
    // 1", ')' is at 12 and 'S' at 14.
    for (int tries = 0; !stat_path.empty() && tries < 2500; tries++) {
        std::ifstream in(stat_path);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const size_t paren = text.rfind(')');
        // An unreadable or malformed file, like a timeout, ends the polling and falls through to
        // the fixed pause.
        if (paren == std::string::npos || paren + 2 >= text.size())
            break;
        if (text[paren + 2] == 'S')
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

int open_fifo_writer(const std::string& fifo)
{
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 2000; tries++) {
        // A nonblocking write-only open of a FIFO fails while no reader has it open, so this polls
        // every 10 ms, up to 2000 times, instead of blocking in open.
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd >= 0)
        fcntl(fd, F_SETFL, 0);  // blocking writes from here on
    return fd;
}

bool under_emulator()
{
    return !emulator().empty();
}

const char* why_no_address_space_limit()
{
    // Checked in order, so the first reason that applies is the one returned.
    if (FRMCMP_SANITIZED)
        return "the sanitizers need more address space than the limit leaves";
    if (under_emulator())
        return "an address-space limit applies to the emulator, not to the tool in it";
#ifdef __APPLE__
    return "macOS does not enforce RLIMIT_AS";
#else
    return nullptr;
#endif
}

ToolResult run_tool(const std::vector<std::string>& args, const ToolOptions& options)
{
    // Blocks until the tool exits, so input given through options must already be complete, or fed
    // from elsewhere, when this is called.
    return finish_tool(start_tool(args, options));
}

ToolResult run_in_child(int stdout_fd, const std::function<int()>& body)
{
    char err_tmpl[] = "/tmp/frmcmp-err-XXXXXX";
    // Only standard error is captured. out stays empty, max_rss_kib is 0, and standard output goes
    // wherever stdout_fd leads.
    const int err_fd = mkstemp(err_tmpl);
    // Whatever the test process has buffered must not be written twice.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(stdout_fd, 1);
        dup2(err_fd, 2);
        setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);  // as for a file, whatever the parent's is
        // body runs in a copy of the test process, so nothing it changes in memory reaches the
        // test. Its return value becomes the exit status, of which only the low 8 bits survive.
        _exit(body());
    }
    close(err_fd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ToolResult r;
    r.err = slurp(err_tmpl);
    // Mapped as in finish_tool: an exit code, or 128 plus the signal that ended the child.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.max_rss_kib = 0;
    unlink(err_tmpl);
    return r;
}

const char* why_nothing_can_be_preloaded()
{
    // Checked in order, so an emulated build reports the emulator even when it is also static.
    if (under_emulator())
        return "a preloaded shim is built for the host, not the emulated tool";
    if (FRMCMP_STATIC)
        return "the tool is linked statically, so nothing can be preloaded into it";
#ifdef __APPLE__
    return "macOS preloads with DYLD_INSERT_LIBRARIES and interposing, not LD_PRELOAD";
#else
    return nullptr;
#endif
}
