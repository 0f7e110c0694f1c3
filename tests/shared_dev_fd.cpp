// Preloaded into the tool by a test: /dev/fd/N and /dev/stdin open as a duplicate of
// descriptor N (0 for /dev/stdin), sharing its file offset, as macOS and the BSDs open them;
// Linux opens the file again, at offset 0. Every other path opens as usual.
#include "open_shim.h"

#include <cstdlib>
#include <cstring>

namespace {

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

int shim_open(const char* name, const char* path, int flags, mode_t mode)
{
    const int named = named_descriptor(path);
    if (named >= 0)
        return fcntl(named, (flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    return real_open(name, path, flags, mode);
}

}  // namespace
