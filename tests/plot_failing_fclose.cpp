// Preloaded into frmcmp-plot by a test: fclose() on standard output does its work, then fails
// with EIO, as NFS or a quota-limited file system reports a write that failed only at the close.
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>

extern "C" int fclose(FILE* stream)
{
    using FcloseFn = int (*)(FILE*);
    static const FcloseFn real_fclose = reinterpret_cast<FcloseFn>(dlsym(RTLD_NEXT, "fclose"));
    const bool standard_output = stream == stdout;
    const int result = real_fclose(stream);
    if (standard_output && result == 0) {
        errno = EIO;
        return EOF;
    }
    return result;
}
