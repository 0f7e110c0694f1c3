// The one file that knows which operating system it runs on. Each system gets a handful of
// primitives (open, read, close, aligned allocation, the standard streams); everything
// above them is shared. Features are tested by what the system defines wherever a macro
// exists (POSIX_FADV_SEQUENTIAL, F_RDAHEAD, MADV_HUGEPAGE, O_CLOEXEC), by name only for
// Windows, whose C library is a different interface altogether.
#include "platform.h"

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
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Largest request handed to one read(): Linux returns at most about 2 GiB per call and
// Windows' _read takes an unsigned int, so 1 GiB suits every system.
constexpr uint64_t MAX_READ_REQUEST = uint64_t(1) << 30;

constexpr uint64_t HUGE_PAGE = uint64_t(2) << 20;

#ifdef _WIN32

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

#else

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

#endif

}  // namespace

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
    const size_t rounded = size_t((bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE);
    if (void* p = system_aligned_alloc(size_t(HUGE_PAGE), rounded))
        return static_cast<uint8_t*>(p);
    // Rounding up and aligning to huge pages add up to 4 MiB, which can take a buffer near the
    // limit past the largest block the allocator grants (PTRDIFF_MAX with 32-bit glibc): such a
    // buffer goes without huge pages rather than be refused.
    return static_cast<uint8_t*>(system_aligned_alloc(64, size_t(bytes)));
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
