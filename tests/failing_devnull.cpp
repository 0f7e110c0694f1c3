// Preloaded into the tool by a test: /dev/null cannot be opened, as in a chroot or container
// without it; every other path opens as usual.
#include "open_shim.h"

#include <cerrno>
#include <cstring>

namespace {

int shim_open(const char* name, const char* path, int flags, mode_t mode)
{
    if (strcmp(path, "/dev/null") == 0) {
        errno = ENOENT;
        return -1;
    }
    return real_open(name, path, flags, mode);
}

}  // namespace
