// Preloaded into the tool by a test: /dev/null cannot be opened, as in a chroot or container
// without it; every other path opens as usual.
// Both open and open64 are defined here, so neither may be renamed into the other.
#undef _FILE_OFFSET_BITS
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

using OpenFn = int (*)(const char*, int, ...);

int open_unless_dev_null(const char* name, const char* path, int flags, va_list args)
{
    if (strcmp(path, "/dev/null") == 0) {
        errno = ENOENT;
        return -1;
    }
    const OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, name));
    const mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(args, int)) : 0;
    return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = open_unless_dev_null("open", path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = open_unless_dev_null("open64", path, flags, args);
    va_end(args);
    return fd;
}
