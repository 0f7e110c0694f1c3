// The open() and open64() of a shim preloaded into the tool by a test. The file that includes
// this one defines shim_open, which decides for each path; real_open opens it as usual.
// Both names are defined, so that neither may be renamed into the other: include this first,
// before any header that reads _FILE_OFFSET_BITS.
#undef _FILE_OFFSET_BITS
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

// name is "open" or "open64", whichever the tool called.
int real_open(const char* name, const char* path, int flags, mode_t mode)
{
    using OpenFn = int (*)(const char*, int, ...);
    const OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, name));
    return real(path, flags, mode);
}

int shim_open(const char* name, const char* path, int flags, mode_t mode);

int open_with_args(const char* name, const char* path, int flags, va_list args)
{
    const mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(args, int)) : 0;
    return shim_open(name, path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = open_with_args("open", path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = open_with_args("open64", path, flags, args);
    va_end(args);
    return fd;
}
