// Preloaded into the tool by a test: every open file but a regular one says it lies on device
// 0 at inode 0, as a system may say of a file with no identity of its own (a device, a pipe);
// a regular file is told as it is.
// Both fstat and fstat64 are defined here, so neither may be renamed into the other.
#undef _FILE_OFFSET_BITS
#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>

#ifndef __THROW
#define __THROW
#endif

namespace {

template <typename Stat>
int nameless_unless_regular(const char* name, int fd, Stat* st)
{
    using StatFn = int (*)(int, Stat*);
    const StatFn real = reinterpret_cast<StatFn>(dlsym(RTLD_NEXT, name));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    const int r = real(fd, st);
    if (r == 0 && !S_ISREG(st->st_mode)) {
        st->st_dev = 0;
        st->st_ino = 0;
    }
    return r;
}

}  // namespace

extern "C" int fstat(int fd, struct stat* st) __THROW
{
    return nameless_unless_regular("fstat", fd, st);
}

#ifdef __GLIBC__
extern "C" int fstat64(int fd, struct stat64* st) __THROW
{
    return nameless_unless_regular("fstat64", fd, st);
}
#endif
