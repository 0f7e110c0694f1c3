// Preloaded into the tool by a test: /dev/fd/N and /dev/stdin open as a duplicate of
// descriptor N (0 for /dev/stdin), sharing its file offset, as macOS and the BSDs open them;
// Linux opens the file again, at offset 0. Every other path opens as usual.
// Both open and open64 are defined here, so neither may be renamed into the other.
#undef _FILE_OFFSET_BITS
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

using OpenFn = int (*)(const char*, int, ...);

// The descriptor that path names, or -1 for a path that names none.
int named_descriptor(const char* path)
{
    if (strcmp(path, "/dev/stdin") == 0)
        return 0;
    if (strncmp(path, "/dev/fd/", 8) != 0 || path[8] < '0' || path[8] > '9')
        return -1;
    char* end = nullptr;
    const long n = strtol(path + 8, &end, 10);
    return *end == '\0' && n < 1024 ? int(n) : -1;
}

int open_sharing(const char* name, const char* path, int flags, va_list args)
{
    const int named = named_descriptor(path);
    if (named >= 0)
        return fcntl(named, (flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    const OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, name));
    const mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(args, int)) : 0;
    return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = open_sharing("open", path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = open_sharing("open64", path, flags, args);
    va_end(args);
    return fd;
}
