// Preloaded into the tool by a test: every block from posix_memalign ends right before a page
// that cannot be touched (a block of a whole number of pages ends at it exactly; a smaller
// alignment puts the block's end within that alignment of it), so that writing past the end
// of an aligned buffer, such as the frame buffer, kills the tool with SIGSEGV or fails the
// read() that writes there, in any build. The blocks are mapped on their own and unmapped by
// free(); everything else goes to the C library.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Block {
    void* start;  // what posix_memalign returned
    void* mapping;
    size_t length;
};

// The tool holds a handful of aligned blocks at once.
Block blocks[64];

using FreeFn = void (*)(void*);
FreeFn real_free = nullptr;

// Found once, when the library is loaded: dlsym inside free() may itself call free().
__attribute__((constructor)) void find_free()
{
    real_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
}

size_t round_up(size_t n, size_t step)
{
    return (n + step - 1) / step * step;
}

}  // namespace

extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t align = alignment > page ? alignment : page;
    const size_t span = round_up(size == 0 ? 1 : size, page);
    const size_t length = align + span + page;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
    if (mapping == MAP_FAILED)
        return ENOMEM;
    const uintptr_t first = round_up(reinterpret_cast<uintptr_t>(mapping), align);
    const uintptr_t guard = first + span;
    mprotect(reinterpret_cast<void*>(guard), page, PROT_NONE);
    const uintptr_t start =
        alignment > page ? first : guard - round_up(size == 0 ? 1 : size, alignment);
    for (Block& b : blocks) {
        if (!b.start) {
            b = Block{reinterpret_cast<void*>(start), mapping, length};
            *out = b.start;
            return 0;
        }
    }
    munmap(mapping, length);
    return ENOMEM;
}

extern "C" void free(void* p)
{
    if (!p)
        return;
    for (Block& b : blocks) {
        if (b.start == p) {
            munmap(b.mapping, b.length);
            b = Block{};
            return;
        }
    }
    if (real_free)  // before it is found, the loader's own few blocks are let go
        real_free(p);
}
