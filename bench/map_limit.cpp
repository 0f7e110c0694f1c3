// The limit: maps both files whole and touches every byte once, with no frames, no arithmetic
// beyond an xor per 8 bytes and no report. Nothing that reads page-cached inputs can be faster.
// usage: map_limit ref.yuv trg.yuv
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Xor of every 8-byte word of the file (and its tail bytes); 0 for an empty file.
bool touch_file(const char* path, uint64_t& sum)
{
    const int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return false;
    const size_t n = size_t(st.st_size);
    if (n == 0)
        return close(fd) == 0;
    int flags = MAP_SHARED;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    void* p = mmap(nullptr, n, PROT_READ, flags, fd, 0);
    if (p == MAP_FAILED)
        return false;
    (void)madvise(p, n, MADV_SEQUENTIAL);
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    uint64_t x = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        memcpy(&word, bytes + i, 8);
        x ^= word;
    }
    for (; i < n; i++)
        x ^= bytes[i];
    sum ^= x;
    munmap(p, n);
    return close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fputs("usage: map_limit ref.yuv trg.yuv\n", stderr);
        return 1;
    }
    uint64_t sum = 0;
    if (!touch_file(argv[1], sum) || !touch_file(argv[2], sum))
        return 1;
    printf("%llx\n", (unsigned long long)sum);
    return 0;
}
