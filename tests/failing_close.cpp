// Preloaded into the tool by a test: closing descriptor 1 does its work, then fails with EIO,
// as NFS or a quota-limited file system reports a write that failed only at the close.
#include <cerrno>
#include <dlfcn.h>

extern "C" int close(int fd)
{
    using CloseFn = int (*)(int);
    static const CloseFn real_close = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "close"));
    const int result = real_close(fd);
    if (fd == 1 && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}
