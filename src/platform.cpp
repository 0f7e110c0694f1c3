// The one file that knows which operating system it runs on. Each system gets a handful of
// primitives (open, read, close, aligned allocation, the standard streams, the facts of a
// file, mapping a file and surviving its faults); everything above them is shared. Features are
// tested by what the system defines wherever a macro exists (POSIX_FADV_SEQUENTIAL,
// F_RDAHEAD, MADV_HUGEPAGE, MADV_SEQUENTIAL, O_CLOEXEC), by name only for Windows, whose C
// library is a different interface altogether.
#include "platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#else
#include <fcntl.h>
#include <csetjmp>
#include <csignal>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Largest request handed to one read(): Linux returns at most about 2 GiB per call and
// Windows' _read takes an unsigned int, so 1 GiB suits every system.
constexpr uint64_t MAX_READ_REQUEST = uint64_t(1) << 30;

constexpr uint64_t HUGE_PAGE = uint64_t(2) << 20;

}  // namespace

#ifdef _WIN32

namespace {


// UTF-8 copy of a wide string, or null. The caller frees it.
char* utf8_from_wide(const wchar_t* wide)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return nullptr;
    char* text = static_cast<char*>(malloc(size_t(n)));
    if (text && WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, n, nullptr, nullptr) != n) {
        free(text);
        return nullptr;
    }
    return text;
}

// Wide copy of a UTF-8 string, or null when it is not valid UTF-8. The caller frees it.
wchar_t* wide_from_utf8(const char* text)
{
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0)
        return nullptr;
    wchar_t* wide = static_cast<wchar_t*>(malloc(size_t(n) * sizeof(wchar_t)));
    if (wide && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, n) != n) {
        free(wide);
        return nullptr;
    }
    return wide;
}

// The C runtime hands main() the command line in the ANSI code page, which cannot hold most
// of Unicode; the wide command line, split by the system's own rules, can. The strings live
// until the process ends.
bool utf8_arguments(int& argc, char**& argv)
{
    int wide_argc = 0;
    wchar_t** wide_argv = CommandLineToArgvW(GetCommandLineW(), &wide_argc);
    if (!wide_argv)
        return false;
    char** utf8_argv = static_cast<char**>(calloc(size_t(wide_argc) + 1, sizeof(char*)));
    if (!utf8_argv) {
        LocalFree(wide_argv);
        return false;
    }
    for (int i = 0; i < wide_argc; i++) {
        utf8_argv[i] = utf8_from_wide(wide_argv[i]);
        if (!utf8_argv[i]) {
            LocalFree(wide_argv);
            return false;
        }
    }
    LocalFree(wide_argv);
    argc = wide_argc;
    argv = utf8_argv;
    return true;
}

// The C runtime keeps descriptors 0 to 2 for the standard streams even when the process
// has no console, so _open never hands them to an input file.
bool standard_streams_ready()
{
    return _setmode(_fileno(stdout), _O_BINARY) != -1 && _setmode(_fileno(stderr), _O_BINARY) != -1;
}

int system_open(const char* path)
{
    wchar_t* wide = wide_from_utf8(path);
    if (!wide)
        return -1;
    // A directory cannot be opened here, unlike on POSIX systems where it fails at the read.
    const int fd = _wopen(wide, _O_RDONLY | _O_BINARY | _O_SEQUENTIAL | _O_NOINHERIT);
    free(wide);
    return fd;
}

int64_t system_read(int fd, uint8_t* dst, uint64_t n)
{
    return _read(fd, dst, unsigned(n));
}

int system_close(int fd)
{
    return _close(fd);
}

void* system_aligned_alloc(size_t alignment, size_t bytes)
{
    return _aligned_malloc(bytes, alignment);
}

void system_aligned_free(void* p)
{
    _aligned_free(p);
}

int stream_descriptor(FILE* stream)
{
    return _fileno(stream);
}

}  // namespace

bool file_facts(int fd, FileFacts& facts)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(h, &info))
        return false;
    facts.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    facts.size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    facts.device = info.dwVolumeSerialNumber;
    facts.inode = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

bool file_size(int fd, uint64_t& size)
{
    const int64_t n = _filelengthi64(fd);
    if (n < 0)
        return false;
    size = uint64_t(n);
    return true;
}

bool seek_input(int fd, uint64_t offset)
{
    return _lseeki64(fd, int64_t(offset), SEEK_SET) >= 0;
}

bool input_offset(int fd, uint64_t& offset)
{
    const int64_t at = _lseeki64(fd, 0, SEEK_CUR);
    if (at < 0)
        return false;
    offset = uint64_t(at);
    return true;
}

// tmpfile() of Microsoft's C runtimes creates its file in the root folder of the current
// drive, where a user may not write: the file is made in the user's temporary folder instead,
// deleted by the system once closed (_O_TEMPORARY), as tmpfile()'s is.
FILE* open_scratch_file()
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"frm", 0, path) == 0)
        return nullptr;
    const int fd = _wopen(path, _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED |
                                    _O_NOINHERIT | _O_TRUNC);
    if (fd < 0) {
        DeleteFileW(path);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "w+b");
    if (!file)
        _close(fd);
    return file;
}

// Windows inputs are always read: a mapped file that shrinks or fails there raises an
// exception that this layer does not catch, so no file is mapped.
bool mapping_ready()
{
    return false;
}

uint64_t page_bytes()
{
    return 4096;
}

uint8_t* map_file(int, uint64_t, uint64_t)
{
    return nullptr;
}

void unmap_file(uint8_t*, uint64_t) {}

// Nothing is mapped, so nothing is guarded.
Guarded run_guarded(const GuardedWindow*, const uint8_t* const*, void (*run)(void*), void* context)
{
    run(context);
    return Guarded{true, {false, false}, -1};
}

#else

namespace {


// Any of descriptors 0, 1 and 2 that is closed gets /dev/null opened read-only in its place.
// Reading it gives an empty input and writing to it fails, just as on the closed descriptor,
// but no file that the tool opens later can take its number: /dev/stdin would otherwise name
// the first input file and compare it with itself.
bool standard_streams_ready()
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = open("/dev/null", O_RDONLY);
        if (null != fd) {
            if (null >= 0)
                close(null);
            return false;
        }
    }
    return true;
}

int system_open(const char* path)
{
    int flags = O_RDONLY | O_NOCTTY;
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#endif
    const int fd = open(path, flags);
    if (fd < 0)
        return fd;
#if defined(POSIX_FADV_SEQUENTIAL)
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#elif defined(F_RDAHEAD)
    (void)fcntl(fd, F_RDAHEAD, 1);
#endif
    return fd;
}

int64_t system_read(int fd, uint8_t* dst, uint64_t n)
{
    return read(fd, dst, size_t(n));
}

int system_close(int fd)
{
    return close(fd);
}

void* system_aligned_alloc(size_t alignment, size_t bytes)
{
    void* p = nullptr;
    if (posix_memalign(&p, alignment, bytes) != 0)
        return nullptr;
#ifdef MADV_HUGEPAGE
    if (alignment >= HUGE_PAGE)
        (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void system_aligned_free(void* p)
{
    free(p);
}

// Mapped inputs. A file that shrinks while mapped (another process truncates it) or whose pages
// cannot be read (an I/O error, a network file system gone) raises SIGBUS at the access,
// which is in the middle of a kernel. The handler below turns such a fault into a jump back
// to run_guarded, but only for a fault that the kernel raised at an address inside a window
// that is being read under its guard; any other fault is a bug of the tool's and ends the
// process as it always did, and a SIGBUS that a process sent does what it would do without
// the handler.

// What the handler reads. Written only while it is disarmed; the signal fences keep the
// compiler from moving those writes past the arming.
struct FaultGuard {
    sigjmp_buf resume;
    volatile sig_atomic_t armed;
    volatile sig_atomic_t probing;  // the frames are measured; the probes are being read
    volatile sig_atomic_t culprit;  // which window faulted: 0 or 1
    volatile uintptr_t low[2];      // the windows in use, [low, high); empty when not mapped
    volatile uintptr_t high[2];
    struct sigaction previous;      // the action before ours: default or ignored, in the tool
    volatile sig_atomic_t sent_ignored;  // a SIGBUS sent before ours was ignored or blocked
};

FaultGuard fault_guard;

// Whether a process sent the signal (kill, sigqueue, tgkill, raise) rather than the kernel
// raising it for an access: only a fault's address means anything. Linux numbers the senders'
// codes 0 and below; other systems give them values of their own (macOS: 0x10001 and up).
bool sent_by_process(const siginfo_t* info)
{
    const int code = info->si_code;
    return code <= 0 || code == SI_USER || code == SI_QUEUE || code == SI_TIMER ||
           code == SI_ASYNCIO || code == SI_MESGQ;
}

// A SIGBUS that a process sent does what it would have done without the handler: nothing when
// it was ignored or blocked, the earlier handler when there was one, and otherwise it ends the
// process by this signal. Either way the guard stays as it was and the handler stays in place.
void as_without_handler(int signal_number, siginfo_t* info, void* context)
{
    const struct sigaction& previous = fault_guard.previous;
    if (fault_guard.sent_ignored)
        return;
    if (previous.sa_handler == SIG_DFL) {
        struct sigaction default_action = {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        (void)sigaction(signal_number, &default_action, nullptr);
        (void)raise(signal_number);  // not blocked in the handler (SA_NODEFER): it ends here
        return;
    }
    if (previous.sa_flags & SA_SIGINFO)
        previous.sa_sigaction(signal_number, info, context);
    else
        previous.sa_handler(signal_number);
}

void on_bus_error(int signal_number, siginfo_t* info, void* context)
{
    if (sent_by_process(info)) {
        as_without_handler(signal_number, info, context);
        return;
    }
    if (fault_guard.armed) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
        for (int i = 0; i < 2; i++) {
            if (at >= fault_guard.low[i] && at < fault_guard.high[i]) {
                fault_guard.armed = 0;
                fault_guard.culprit = i;
                siglongjmp(fault_guard.resume, 1);
            }
        }
    }
    // Not a page of an input: put the earlier action back and return; the access runs again
    // and faults under that action, so the process ends with SIGBUS as it would have.
    (void)sigaction(signal_number, &fault_guard.previous, nullptr);
}

// Installs the handler the first time a file is to be mapped. SA_NODEFER leaves SIGBUS
// unblocked inside the handler, so the jump out of it needs no saved signal mask (no system
// call per frame to save one). A fault whose SIGBUS is blocked ends the process whatever the
// handler, so SIGBUS is unblocked; one that a process sent while it was blocked, which would
// have waited forever, is then taken and ignored.
bool fault_handler_installed()
{
    static const bool installed = [] {
        sigset_t bus, before;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        if (sigprocmask(SIG_BLOCK, nullptr, &before) != 0 ||
            sigaction(SIGBUS, nullptr, &fault_guard.previous) != 0)
            return false;
        fault_guard.sent_ignored =
            sigismember(&before, SIGBUS) == 1 || fault_guard.previous.sa_handler == SIG_IGN;
        struct sigaction action = {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, nullptr) == 0 &&
               sigprocmask(SIG_UNBLOCK, &bus, nullptr) == 0;
    }();
    return installed;
}

int stream_descriptor(FILE* stream)
{
    return fileno(stream);
}

}  // namespace

bool file_facts(int fd, FileFacts& facts)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0)
        return false;
    facts.regular = S_ISREG(st.st_mode);
    facts.size = uint64_t(st.st_size);
    facts.device = uint64_t(st.st_dev);
    facts.inode = uint64_t(st.st_ino);
    return true;
}

bool file_size(int fd, uint64_t& size)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0)
        return false;
    size = uint64_t(st.st_size);
    return true;
}

bool seek_input(int fd, uint64_t offset)
{
    return offset <= uint64_t(INT64_MAX) && lseek(fd, off_t(offset), SEEK_SET) >= 0;
}

bool input_offset(int fd, uint64_t& offset)
{
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0)
        return false;
    offset = uint64_t(at);
    return true;
}

FILE* open_scratch_file()
{
    return tmpfile();
}

bool mapping_ready()
{
    return fault_handler_installed();
}

uint64_t page_bytes()
{
    static const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    return page;
}

// The pages are not populated at the mapping (MAP_POPULATE): on a page that cannot be read,
// Linux retries that populate forever inside mmap() instead of failing, and measured on
// page-cached files it saves nothing.
uint8_t* map_file(int fd, uint64_t start, uint64_t bytes)
{
    if (bytes > SIZE_MAX || start > uint64_t(INT64_MAX))
        return nullptr;
    void* p = mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED, fd, off_t(start));
    if (p == MAP_FAILED)
        return nullptr;
#ifdef MADV_SEQUENTIAL
    (void)madvise(p, size_t(bytes), MADV_SEQUENTIAL);
#endif
    return static_cast<uint8_t*>(p);
}

void unmap_file(uint8_t* window, uint64_t bytes)
{
    if (window)
        (void)munmap(window, size_t(bytes));
}

Guarded run_guarded(const GuardedWindow windows[2], const uint8_t* const probes[2],
                    void (*run)(void*), void* context)
{
    for (int i = 0; i < 2; i++) {
        const uintptr_t low = reinterpret_cast<uintptr_t>(windows[i].start);
        fault_guard.low[i] = windows[i].start ? low : 0;
        fault_guard.high[i] = windows[i].start ? low + uintptr_t(windows[i].bytes) : 0;
    }
    fault_guard.probing = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (sigsetjmp(fault_guard.resume, 0) != 0) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // A fault on a probe proves nothing either way: the sizes will tell.
        if (fault_guard.probing)
            return Guarded{true, {false, false}, -1};
        return Guarded{false, {false, false}, fault_guard.culprit};
    }
    fault_guard.armed = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    run(context);
    // The probes must be read after every byte of the frames, also by a processor that
    // reorders loads: what they prove is that the file was long enough once those were read.
    std::atomic_thread_fence(std::memory_order_acquire);
    fault_guard.probing = 1;
    for (int i = 0; i < 2; i++) {
        if (probes[i])
            (void)*static_cast<volatile const uint8_t*>(probes[i]);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fault_guard.armed = 0;
    return Guarded{true, {probes[0] != nullptr, probes[1] != nullptr}, -1};
}

#endif

bool start_process(int& argc, char**& argv)
{
#ifdef _WIN32
    if (!utf8_arguments(argc, argv))
        return false;
#else
    (void)argc;
    (void)argv;
#endif
    return standard_streams_ready();
}

bool close_stdout()
{
    const bool written = fflush(stdout) == 0 && !ferror(stdout);
    return system_close(1) == 0 && written;  // standard output is descriptor 1 everywhere
}

uint8_t* alloc_frame_buffer(uint64_t bytes)
{
    // At most half the address space: on a 32-bit system a larger block would rarely be found
    // in one piece, and refusing it every time beats failing by the memory map of the moment.
    if (bytes == 0 || bytes > SIZE_MAX / 2)
        return nullptr;
    if (bytes < HUGE_PAGE)
        return static_cast<uint8_t*>(system_aligned_alloc(64, size_t(bytes)));
    const size_t rounded = size_t(frame_buffer_bytes(bytes));
    if (void* p = system_aligned_alloc(size_t(HUGE_PAGE), rounded))
        return static_cast<uint8_t*>(p);
    // Rounding up and aligning to huge pages add up to 4 MiB, which can take a buffer near the
    // limit past the largest block the allocator grants (PTRDIFF_MAX with 32-bit glibc): such a
    // buffer goes without huge pages rather than be refused.
    return static_cast<uint8_t*>(system_aligned_alloc(64, size_t(bytes)));
}

uint64_t frame_buffer_bytes(uint64_t bytes)
{
    if (bytes < HUGE_PAGE)
        return bytes;
    return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
}

void free_frame_buffer(uint8_t* buffer)
{
    system_aligned_free(buffer);
}

int open_input(const char* path)
{
    return system_open(path);
}

void close_input(int fd)
{
    (void)system_close(fd);
}

int64_t read_frame(int fd, uint8_t* dst, uint64_t n)
{
    uint64_t got = 0;
    while (got < n) {
        const uint64_t want = n - got < MAX_READ_REQUEST ? n - got : MAX_READ_REQUEST;
        const int64_t r = system_read(fd, dst + got, want);
        if (r > 0)
            got += uint64_t(r);
        else if (r == 0)
            break;
        else if (errno != EINTR)
            return -1;
    }
    return int64_t(got);
}

int64_t read_some(int fd, uint8_t* dst, uint64_t n)
{
    const uint64_t want = n < MAX_READ_REQUEST ? n : MAX_READ_REQUEST;
    for (;;) {
        const int64_t r = system_read(fd, dst, want);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

OutputFile output_file(FILE* out)
{
    FileFacts facts;
    if (!file_facts(stream_descriptor(out), facts) || !facts.regular)
        return OutputFile{false, 0, 0};
    return OutputFile{true, facts.device, facts.inode};
}
