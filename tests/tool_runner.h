// Runs the built frmcmp executable as a child process and collects what it wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ToolResult {
    std::string out;      // everything written on standard output
    std::string err;      // everything written on standard error
    int status;           // exit status, or 128 + signal number
    long max_rss_kib;     // peak resident memory of the child
};

// How the tool finds a signal when it starts, as a shell or parent process may leave it.
enum class SignalState {
    untouched,  // as the test process has it: the default action
    ignored,    // SIG_IGN, which exec keeps
    blocked,    // in the signal mask, which exec keeps
};

struct ToolOptions {
    int stdin_fd = -1;        // -1: /dev/null; -2: closed; otherwise that descriptor
    int stdout_fd = -1;       // -1: captured; -2: closed; otherwise that descriptor
    bool stderr_to_stdout = false;  // 2>&1: both streams into one, in the order written
    bool stderr_closed = false;     // 2>&-: the tool starts without descriptor 2
    std::string preload = {}; // a shared library for LD_PRELOAD, empty for none
    long max_open_files = 0;  // RLIMIT_NOFILE for the child; 0 leaves it alone
    long max_address_space = 0;  // RLIMIT_AS in bytes; 0 leaves it alone
    SignalState sigbus = SignalState::untouched;
};

struct RunningTool {
    pid_t pid;
    std::string out_path;
    std::string err_path;
};

RunningTool start_tool(const std::vector<std::string>& args, const ToolOptions& options = {});
ToolResult finish_tool(const RunningTool& tool);
ToolResult run_tool(const std::vector<std::string>& args, const ToolOptions& options = {});

// Runs body in a forked child of the test process, with standard output on stdout_fd and
// standard error captured in the result's err; the child ends with body's result through
// _exit, so no stream is flushed or closed on its way out unless body does it.
ToolResult run_in_child(int stdout_fd, const std::function<int()>& body);

// True when the tool runs under an emulator (qemu-user): its memory, address-space limit
// and dynamic loader are then the emulator's, not the tool's.
bool under_emulator();

// Why a shim cannot be preloaded into the tool here (ToolOptions::preload), or null when it can.
const char* why_nothing_can_be_preloaded();

// Why the tool cannot be run under an address-space limit (RLIMIT_AS) that means what a test
// wants here, or null when it can.
const char* why_no_address_space_limit();

// Waits until the process or thread whose /proc stat file is stat_path sleeps in the kernel,
// as a reader blocked on an empty pipe or FIFO does, for up to 5 s; where /proc cannot tell
// (no such file, or an empty path), a pause of 100 ms stands in. Tests that use it must stay
// correct either way: only how strong a case is may depend on it.
void wait_until_sleeping(const std::string& stat_path);

// Opens the writing end of a FIFO that the tool reads, waiting up to 20 s for the tool to
// open its end; -1 when it never does (a tool that failed to start must fail its test, not
// hang it). Writes block from then on.
int open_fifo_writer(const std::string& fifo);

// The help text exactly as the tool prints it.
extern const char* const HELP;

// A fresh directory for one test's files, removed with everything in it by the destructor.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// n frames of w x h in planar 4:2:0, every sample of frame k at plane p set by fill(k, p, i).
std::vector<uint8_t> make_frames(int w, int h, int n, uint8_t (*fill)(int frame, int plane, int i));

// "%.4f" of the platform's NaN from 0 x infinity, as the average line of an empty pair shows.
std::string nan_text();
