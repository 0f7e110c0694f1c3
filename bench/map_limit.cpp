// The limit: maps both files whole and touches every byte once, with no frames, no arithmetic
// beyond an xor per 8 bytes and no report: what reading page-cached inputs costs at the least.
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
    // Four independent chains, so that the loads, not the xors, set the pace.
    uint64_t x[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; k++) {
            uint64_t word;
            memcpy(&word, bytes + i + 8 * k, 8);
            x[k] ^= word;
        }
    }
    for (; i < n; i++)
        x[0] ^= bytes[i];
    sum ^= x[0] ^ x[1] ^ x[2] ^ x[3];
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
