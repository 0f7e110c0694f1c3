// Preloaded into the tool by a test: tmpfile() gives a file that takes every write but gives
// nothing back (/dev/null), as a temporary file lost on a failing disk would.
#undef _FILE_OFFSET_BITS
#include <cstdio>

extern "C" FILE* tmpfile()
{
    return fopen("/dev/null", "w+");
}

#ifdef __GLIBC__
extern "C" FILE* tmpfile64()
{
    return fopen("/dev/null", "w+");
}
#endif
